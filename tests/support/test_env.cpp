/*
 * Gives tests their surroundings: paths as Wine spells them, scratch folders, readers for files
 * and DACLs, child processes and Unix links. Paths of the build and source trees start as Unix
 * strings and become Z: paths in WinePathOf; UnixPathOf goes the other way by asking Wine.
 * RunProcess, ChildProcess and MakeUnixLink all start programs through StartProcess and so share
 * its retries. TempDir and ChildProcess clean up in their destructors, so a test that returns
 * early leaves neither folder nor child to the next one.
 */
#include "support/test_env.h"

#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/handles.h"
#include "base/no_follow.h"
#include "base/paths.h"

namespace tavrix::test {

std::wstring WinePathOf(const std::string& unixPath) {
  std::wstring path = L"Z:";
  // The cast through unsigned char stops a byte above 0x7F from being sign-extended: 0xE9 becomes
  // U+00E9, not U+FFE9. "/a/b" comes out as "Z:\a\b".
  for (char c : unixPath) path += c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
  return path;
}

std::wstring BuildPath(const std::string& relative) {
  return WinePathOf(std::string(TAVRIX_BUILD_DIR_UNIX) + "/" + relative);
}

std::wstring SourcePath(const std::string& relative) {
  return WinePathOf(std::string(TAVRIX_SOURCE_DIR_UNIX) + "/" + relative);
}

std::wstring SetupExePath(SetupBuild build) {
  return BuildPath(build == SetupBuild::kRelease ? "src/setup.exe" : "src/setup-testhooks.exe");
}

std::vector<std::string> WritersOf(const std::wstring& path, bool* daclProtected) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PACL dacl = nullptr;
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                              &descriptor) != ERROR_SUCCESS) {
    return {"<unreadable>"};
  }
  // The DACL pointer leads into the descriptor's memory, so this owner has to live until the last
  // entry has been read.
  unique_local owner(descriptor);
  if (daclProtected) {
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    *daclProtected = ::GetSecurityDescriptorControl(descriptor, &control, &revision) && (control & SE_DACL_PROTECTED);
  }
  // A null DACL lets everyone do everything, while a DACL with no entries lets nobody in. The
  // second kind passes through the loop and gives an empty list.
  if (!dacl) return {"<no DACL: everyone>"};
  constexpr DWORD kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                                 FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
  std::vector<std::string> writers;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    // Only plain allow entries are looked at; a deny entry is passed over, not subtracted from the
    // others.
    if (!::GetAce(dacl, i, &ace) || static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    // One matching bit is enough. The generic rights are in the mask because an entry may hold
    // them unmapped.
    if (!(allowed->Mask & kWriteRights)) continue;
    wchar_t* text = nullptr;
    if (!::ConvertSidToStringSidW(&allowed->SidStart, &text)) continue;
    unique_local textOwner(text);
    writers.emplace_back(text, text + std::wcslen(text));
  }
  // std::unique drops only neighbouring duplicates, so the sort must come first. An account with
  // two allow entries is then listed once.
  std::sort(writers.begin(), writers.end());
  writers.erase(std::unique(writers.begin(), writers.end()), writers.end());
  return writers;
}

TempDir::TempDir(const std::wstring& tag) {
  static std::atomic<unsigned> counter{0};
  std::wstring base = TempFolder();
  for (;;) {
    // The process id keeps test programs running side by side apart, and the counter keeps folders
    // within one process apart. A name that already exists makes CreateDirectoryW fail, and the
    // next number is tried, so an old folder is not reused.
    path_ = base + L"tavrix-test-" + tag + L"-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
            std::to_wstring(counter++);
    if (::CreateDirectoryW(path_.c_str(), nullptr)) break;
  }
}

TempDir::~TempDir() { RemoveTree(path_); }

std::string UnixPathOf(const std::wstring& path) {
  using ToUnixFn = char*(CDECL*)(const wchar_t*);
  HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
  // Only Wine's kernel32 exports this function. Elsewhere the lookup gives null and the result is
  // an empty string.
  auto toUnix = reinterpret_cast<ToUnixFn>(
      reinterpret_cast<void*>(::GetProcAddress(kernel32, "wine_get_unix_file_name")));
  char* unix = toUnix ? toUnix(path.c_str()) : nullptr;
  if (!unix) return {};
  // Copied first, because the string lies on the process heap and the caller has to free it.
  std::string result = unix;
  ::HeapFree(::GetProcessHeap(), 0, unix);
  return result;
}

bool MakeUnixLink(const std::wstring& link, const std::wstring& target) {
  const std::string unixLink = UnixPathOf(link), unixTarget = UnixPathOf(target);
  if (unixLink.empty() || unixTarget.empty()) return false;
  // ln takes the target first and the link second. The quotes keep a path with spaces in one
  // argument, and "--" ends the options.
  std::wstring command = L"/bin/ln -s -- \"";
  command += std::wstring(unixTarget.begin(), unixTarget.end()) + L"\" \"";
  command += std::wstring(unixLink.begin(), unixLink.end()) + L"\"";
  PROCESS_INFORMATION process{};
  if (!StartProcess(nullptr, command, process)) return false;
  // A Unix program has no Windows process: Wine leaves no handle to own
  // here (what it leaves in the record is not one), so none is closed.
  // Wine shows a link to a folder as a reparse point; a link to a file only
  // as its target, reached by the link's name.
  return WaitFor(
      [&] {
        const DWORD attributes = ::GetFileAttributesW(link.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return false;
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return true;
        const std::wstring reached = ResolvePath(link);
        return !(attributes & FILE_ATTRIBUTE_DIRECTORY) && !reached.empty() && SamePath(reached, ResolvePath(target));
      },
      5000, 20);
}

void RemoveTree(const std::wstring& path) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  // A link to a folder carries both attributes and must not be entered, or the content of its
  // target would be deleted.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    WIN32_FIND_DATAW data;
    unique_find find(::FindFirstFileW((path + L"\\*").c_str(), &data));
    if (find) {
      do {
        std::wstring name = data.cFileName;
        // Following "." would recurse without end, and ".." would climb out of the tree.
        if (name != L"." && name != L"..") RemoveTree(path + L"\\" + name);
      } while (::FindNextFileW(find.get(), &data));
    }
    // The search handle is closed before the folder is removed, since an open handle would keep
    // the folder in place.
    find.reset();
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::RemoveDirectoryW(path.c_str());
  } else {
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    // DeleteFileW refuses a link to a folder, which also ends up in this branch; RemoveDirectoryW
    // then removes the link alone.
    if (!::DeleteFileW(path.c_str())) ::RemoveDirectoryW(path.c_str());
  }
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadFileBytes(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::map<std::wstring, std::string> FilesBelow(const std::wstring& root, const std::vector<std::wstring>& leaveOut) {
  std::map<std::wstring, std::string> files;
  namespace fs = std::filesystem;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    const std::wstring relative = it->path().lexically_relative(root).wstring();
    if (std::find(leaveOut.begin(), leaveOut.end(), relative) != leaveOut.end()) {
      // Must be called before the loop advances, as the increment would otherwise step into the
      // folder left out.
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_directory()) {
      // A folder with content gets no entry of its own, since the files in it show that it exists.
      if (fs::is_empty(it->path(), error) && !error) files[relative + L"\\"] = "";
      // The loop condition tests the same variable, so an error left from is_empty would end the
      // walk early.
      error.clear();
    } else {
      files[relative] = ReadFileBytes(it->path().wstring());
    }
  }
  return files;
}

void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool StartProcess(const wchar_t* application, std::wstring commandLine, PROCESS_INFORMATION& info) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  for (int attempt = 1;; ++attempt) {
    info = PROCESS_INFORMATION{};
    // CreateProcessW may write into the command line, so it gets the buffer of the by-value
    // parameter.
    if (::CreateProcessW(application, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                         &info)) {
      return true;
    }
    const DWORD error = ::GetLastError();
    // At most three starts are made, 200 ms apart. The error code is saved and set again so that
    // the caller can still read it.
    if (attempt == 3 || error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
        error == ERROR_BAD_EXE_FORMAT) {
      ::SetLastError(error);
      return false;
    }
    ::Sleep(200);
  }
}

ProcessResult RunProcess(const std::wstring& commandLine, DWORD timeoutMs) {
  ProcessResult result;
  ChildProcess child(commandLine);
  if (!child.started()) return result;
  result.started = true;
  // On a timeout `finished` stays false and `exitCode` 0, and the destructor of `child` ends the
  // process on return.
  if (::WaitForSingleObject(child.handle(), timeoutMs) == WAIT_OBJECT_0) {
    result.finished = true;
    ::GetExitCodeProcess(child.handle(), &result.exitCode);
  }
  return result;
}

ChildProcess::ChildProcess(const std::wstring& commandLine) {
  PROCESS_INFORMATION info{};
  if (!StartProcess(nullptr, commandLine, info)) return;
  process_.reset(info.hProcess);
  // The thread handle is closed at the end of the constructor. The process handle stays open,
  // which also keeps Windows from giving the id to another process.
  unique_handle thread(info.hThread);
  id_ = info.dwProcessId;
}

ChildProcess::~ChildProcess() { End(); }

void ChildProcess::End() {
  // The wait of 0 ms only polls. A child that has already ended keeps its own exit code, and a
  // second call does nothing.
  if (!process_ || ::WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0) return;
  ::TerminateProcess(process_.get(), 1);
  ::WaitForSingleObject(process_.get(), 5000);
}

unique_handle MakeSquattingMutex(const std::wstring& name) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // The string names Everyone (WD) as owner and has a single entry that allows Everyone all access
  // (GA).
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:WDD:(A;;GA;;;WD)", SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
    return unique_handle();
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  // The attributes only point to the descriptor, so it is freed after CreateMutexW has returned.
  unique_local held(descriptor);
  return unique_handle(::CreateMutexW(&attributes, FALSE, name.c_str()));
}

}  // namespace tavrix::test
