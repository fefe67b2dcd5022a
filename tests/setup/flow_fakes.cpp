/*
 * Builds a closed world for in-process setup runs and joins a run to it. FlowFakes makes a private
 * registry root and program folder, then fills a service table with lambdas that answer from its
 * public fields or record the call in them. They capture the object itself, so a test may change
 * payload or processes after construction and the next call sees it; in return the object must
 * outlive each run that uses its services. FlowRun parses a command line and attaches a recording
 * view and slots to the run.
 */
#include "flow_fakes.h"

#include <shlobj.h>

#include "base/jfile.h"
#include "package/package_unpack.h"
#include "system/registry.h"

namespace tavrix::test {

namespace {

SetupOptions Parsed(const std::wstring& commandLine) {
  SetupOptions options;
  options.ParseCommandLineText(commandLine);
  return options;
}

}  // namespace

// Members are built in the order run, view, slots, so the body attaches finished objects.
FlowRun::FlowRun(const std::wstring& commandLine, const PackageHeader& header, const FlowServices& services,
                 IRunReporter* reporter)
    : run(Parsed(commandLine)) {
  run.SetHeader(header);
  run.SetServices(services);
  run.UseReporter(reporter);
  run.Attach(&view, &slots);
}

// view and slots are destroyed before run, so the threads must end and the pointers be cleared
// here, while both still exist.
FlowRun::~FlowRun() {
  run.JoinThreads();
  run.Attach(nullptr, nullptr);
}

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

FlowFakes::FlowFakes() {
  const std::string unique = UniqueName("flow");
  rootPath_ = "Software\\TavrixFlowTests\\" + unique;
  ::RegCreateKeyExA(HKEY_CURRENT_USER, rootPath_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root_, nullptr);
  // As under HKLM, the 32-bit view of "SOFTWARE" is its WOW6432Node from the
  // start (Wine redirects to it once it exists).
  HKEY wow = nullptr;
  ::RegCreateKeyExA(root_, "SOFTWARE\\WOW6432Node", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &wow, nullptr);
  if (wow) ::RegCloseKey(wow);
  ::CreateDirectoryW((shell.root() / L"Documents").c_str(), nullptr);
  // Widened character by character, which is right only for an ASCII name.
  programRoot = L"C:\\tavrix-flow-tests\\" + std::wstring(unique.begin(), unique.end());
  CreateDirectoryChain(programRoot);

  services.machineRoot = root_;
  services.shellFolder = [this](int csidl) { return csidl == CSIDL_PERSONAL ? Documents() : shell.Folder(csidl); };
  services.listProcesses = [this] { return processes; };
  // Records the pid but leaves `processes` alone, so a later listing still shows the process
  // unless the test removes it.
  services.terminateProcess = [this](DWORD pid) {
    ended.push_back(pid);
    return true;
  };
  services.isUserAdmin = [] { return true; };
  services.shellExecute = [this](const wchar_t*, const std::wstring& file, const std::wstring&, const std::wstring&,
                                 int) -> intptr_t {
    openedPages.push_back(std::string(file.begin(), file.end()));
    // ShellExecute reports success as a value above 32.
    return 42;
  };
  services.runWithShellToken = [this](const std::wstring&, const std::wstring& commandLine, const std::wstring&) {
    desktopRuns.push_back(commandLine);
    return true;
  };
  services.requestRestart = [this] {
    ++restarts;
    return true;
  };
  // Writes like the real unpacker: every file it creates or replaces goes
  // into the journal (a replaced file is backed up first), it stops at the
  // next file once cancelled, and a failing unpack fails after its first file.
  services.unpack = [this](const std::wstring&, const std::wstring& folder, const UnpackCallback& progress,
                           const UnpackOptions& options) {
    ++unpacks;
    UnpackOutcome outcome;
    // Must run before the write: FileExists chooses between a backup and a created file, and
    // afterwards the file would exist in both cases.
    auto journal = [&](const std::wstring& path) {
      if (!options.journal) return;
      if (FileExists(path)) {
        options.journal->BackUp(path);
      } else {
        options.journal->createdFiles.push_back(path);
      }
    };
    auto write = [&](const std::wstring& path, const std::string& bytes) {
      journal(path);
      WriteFileBytes(path, bytes);
    };
    // Only kind 4 carries the error code in its event: a cancel sends (4, kUnpackCancelled, 0), a
    // failed unpack (2, 0, 0).
    auto fail = [&](int kind, HRESULT result, int error, const char* name) {
      progress(kind, kind == 4 ? error : 0, 0);
      outcome.result = static_cast<int32_t>(result);
      outcome.lastError = error;
      outcome.errorName = name;
      return outcome;
    };
    progress(0, 0, 0);
    if (!PathExists(folder)) {
      CreateDirectoryChain(folder);
      if (options.journal) options.journal->createdFolders.push_back(folder);
    }
    for (size_t i = 0; i < payload.size(); ++i) {
      // Checked ahead of each payload file, so a cancel set during one file leaves that file
      // written and stops before the next.
      if (options.cancel && options.cancel->load()) return fail(4, E_ABORT, kUnpackCancelled, "10010");
      write(folder + L"\\" + payload[i], "new");
      if (unpackFails) return fail(2, E_FAIL, kUnpackUnzipFileError, "UnzipFileError");
      // Whole percent of the files written: three files give 33, 66, 100.
      progress(100, static_cast<int>((i + 1) * 100 / payload.size()), 0);
      if (duringUnpack) duringUnpack();
    }
    // Reached with unpackFails set only when payload is empty; otherwise the loop has returned
    // after its first file.
    if (unpackFails) return fail(2, E_FAIL, kUnpackUnzipFileError, "UnzipFileError");
    write(folder + L"\\uninstall.exe", "MZ");
    // WriteHeaderCopy does not go through `write`, so the journal entry is made separately, again
    // before the file.
    journal(folder + L"\\uninstall.exe.bin");
    WriteHeaderCopy((folder + L"\\uninstall.exe.bin").c_str(), MakeHeader("Tavrix", false));
    progress(1, 0, 0);
    outcome.errorName = "NoError";
    return outcome;
  };
  services.freeMegabytes = [this](const std::wstring&) { return freeMegabytes; };
  services.runElevatedAndWait = [this](const std::wstring& program, const std::wstring& parameters, DWORD,
                                       DWORD* exitCode, const FileIdentity&) {
    elevatedRuns.push_back(program + L" " + parameters);
    // Runs before the exit code is read, so the callback can still choose elevatedExitCode.
    if (duringElevated) duringElevated();
    *exitCode = elevatedExitCode;
    return true;
  };
  services.childWaitMs = [] { return DWORD{1000}; };
  services.shellOpen = [this](const std::string& url) {
    openedPages.push_back(url);
    return 42;
  };
  services.sleep = [](DWORD) {};
  // Comes last because it is built from the services filled in above.
  scoped_ = std::make_unique<ScopedSystemServices>(services);
}

FlowFakes::~FlowFakes() {
  // Undone before the registry root and folder go, since the lambdas work on both.
  scoped_.reset();
  if (root_) ::RegCloseKey(root_);
  ::RegDeleteTreeA(HKEY_CURRENT_USER, rootPath_.c_str());
  RemoveTree(programRoot);
}

// Looks in both registry views, whereas EntryValue reads the 32-bit one alone.
bool FlowFakes::UninstallKeyExists(const std::string& keyName) const {
  for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
    HKEY key = nullptr;
    if (::RegOpenKeyExA(root_, (std::string(kUninstallRoot) + "\\" + keyName).c_str(), 0, KEY_READ | view, &key) ==
        ERROR_SUCCESS) {
      ::RegCloseKey(key);
      return true;
    }
  }
  return false;
}

std::string FlowFakes::EntryValue(const std::string& keyName, const std::string& value) const {
  HKEY key = nullptr;
  const std::string path = std::string(kUninstallRoot) + "\\" + keyName;
  if (::RegOpenKeyExA(root_, path.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS) return {};
  char text[1024] = {};
  // One byte is held back so that the zero-filled buffer still ends the text when the stored value
  // has no terminator. A value over 1023 bytes fails the query and reads as "".
  DWORD size = sizeof text - 1;
  LONG read = ::RegQueryValueExA(key, value.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
  ::RegCloseKey(key);
  return read == ERROR_SUCCESS ? std::string(text) : std::string();
}

void FlowFakes::WriteEntry(const std::string& keyName, const std::wstring& folder) const {
  const std::string location(folder.begin(), folder.end());
  WriteUninstallString(keyName, "InstallLocation", location);
  WriteUninstallString(keyName, "InstallPath", location);
}

}  // namespace tavrix::test
