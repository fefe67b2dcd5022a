/*
 * Runs the setup as a child process, breaks it off at a named point and examines what is left on
 * disk and in the registry. StartInstall hands the point over in environment variables; after
 * that, test and child signal each other through files in pauses_. A paused run goes StartInstall,
 * Reached, Go, Finish, while InstallKilledAt terminates the process instead of letting it go on.
 * Tree reduces a folder to digests, so that a broken install can be compared with the one
 * Reference records.
 */
#include "fault_fixture.h"

#include <functional>

#include "base/jfile.h"
#include "base/text_convert.h"

namespace tavrix::test {
namespace {

const wchar_t kPendingRecords[] = L"Software\\Tavrix\\Tavrix\\PendingInstalls";

// Drops everything from the first colon, which a file name cannot hold: "copy:3" with ".go" gives
// "copy.go". Points that differ only after the colon therefore share their files.
std::wstring PointFile(const TempDir& pauses, const std::string& point, const wchar_t* suffix) {
  return pauses / (Utf8ToWide(point.substr(0, point.find(':'))) + suffix);
}

}  // namespace

// Maps each name to size and hash, as in "5:1234". std::hash promises equal results only within
// one run of a program, so digests must not be stored for a later one. launch.log is left out and
// never makes two trees differ.
Files Tree(const std::wstring& root) {
  Files files;
  for (const auto& [name, bytes] : FilesBelow(root)) {
    if (name != L"launch.log")
      files[name] = std::to_string(bytes.size()) + ":" + std::to_string(std::hash<std::string>()(bytes));
  }
  return files;
}

std::string Names(const Files& files) {
  std::string names;
  for (const auto& entry : files) names += WideToUtf8(entry.first) + " ";
  return names;
}

// Where both have a name, the digest from over wins. The first argument is a copy, so the caller's
// map stays as it was.
Files Merged(Files under, const Files& over) {
  for (const auto& [name, digest] : over) under[name] = digest;
  return under;
}

std::vector<std::wstring> PendingRecordFolders() {
  std::vector<std::wstring> folders;
  unique_hkey records;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPendingRecords, 0, KEY_READ | KEY_WOW64_32KEY, records.put()) !=
      ERROR_SUCCESS) {
    return folders;
  }
  wchar_t run[256];
  for (DWORD index = 0;; ++index) {
    // Must be set again on each pass, because RegEnumKeyExW overwrites it with the length of the
    // name it found.
    DWORD length = 256;
    if (::RegEnumKeyExW(records.get(), index, run, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    wchar_t folder[1024] = {};
    // Counted in bytes and one character short of the buffer, 1023 * 2 = 2046, so the last
    // character stays zero.
    DWORD size = sizeof folder - sizeof(wchar_t);
    if (::RegGetValueW(records.get(), run, L"Folder", RRF_RT_REG_SZ, nullptr, folder, &size) == ERROR_SUCCESS)
      folders.emplace_back(folder);
  }
  return folders;
}

bool ProductKeyLeft() {
  // The 32-bit and 64-bit views can hold separate keys, so one left in either counts.
  for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
    unique_hkey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Tavrix", 0, KEY_READ | view, key.put()) == ERROR_SUCCESS)
      return true;
  }
  return false;
}

void RemoveProductKeys() {
  for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
    unique_hkey software;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software", 0, KEY_ALL_ACCESS | view, software.put()) == ERROR_SUCCESS)
      ::RegDeleteTreeW(software.get(), L"Tavrix");
  }
}

Holder::Holder(const std::wstring& mode, const std::wstring& target) : signals_(L"holder") {
  process_ = std::make_unique<ChildProcess>(L"\"" + BuildPath("tests/support/holder.exe") + L"\" \"" +
                                            signals_.path() + L"\" " + mode + L" \"" + target + L"\"");
  // The wait also ends when the holder exits early, which saves the full 20 seconds; the last
  // check then tells a holder that is ready from one that has died.
  holding_ = process_->started() &&
             WaitFor([&] { return FileExists(signals_ / L"ready") ||
                                  ::WaitForSingleObject(process_->handle(), 0) == WAIT_OBJECT_0; },
                     20000) &&
             FileExists(signals_ / L"ready");
  EXPECT_TRUE(holding_) << "the holder did not take hold of " << WideToUtf8(target);
}

void Holder::Release() {
  WriteFileBytes(signals_ / L"release", "");
  EXPECT_EQ(::WaitForSingleObject(process_->handle(), 10000), WAIT_OBJECT_0) << "the holder did not let go";
  holding_ = false;
}

void FaultTest::SetUp() {
  FlowTest::SetUp();
  RemoveProductKeys();
}

unique_handle FaultTest::StartInstall(const std::wstring& setup, const std::wstring& arguments,
                                      const std::string& crashAt, const std::string& pauseAt) {
  // A child gets its copy of the environment when it is created. The variables are cleared right
  // after the start, or the next program started here would inherit them.
  if (!crashAt.empty()) ::SetEnvironmentVariableA("TAVRIX_CRASH_AT", crashAt.c_str());
  // A .go file left from an earlier run is deleted first, as it could release the new pause at
  // once.
  if (!pauseAt.empty()) {
    ::DeleteFileW(PointFile(pauses_, pauseAt, L".go").c_str());
    ::SetEnvironmentVariableA("TAVRIX_PAUSE_AT", pauseAt.c_str());
    ::SetEnvironmentVariableW(L"TAVRIX_PAUSE_FOLDER", pauses_.path().c_str());
  }
  unique_handle process =
      StartProgram(L"\"" + setup + L"\" /install /silent" + (arguments.empty() ? L"" : L" " + arguments));
  ::SetEnvironmentVariableA("TAVRIX_CRASH_AT", nullptr);
  ::SetEnvironmentVariableA("TAVRIX_PAUSE_AT", nullptr);
  ::SetEnvironmentVariableW(L"TAVRIX_PAUSE_FOLDER", nullptr);
  return process;
}

DWORD FaultTest::Install(const std::wstring& setup, const std::string& crashAt, const std::wstring& arguments) {
  unique_handle process = StartInstall(setup, arguments, crashAt);
  return Finish(process.get());
}

// TerminateProcess returns before the process is gone, so Finish waits for the end. The result is
// 9 if the kill took effect, or the setup's own code if it had already ended.
DWORD FaultTest::InstallKilledAt(const std::wstring& setup, const std::string& point, const std::wstring& arguments) {
  unique_handle process = StartInstall(setup, arguments, "", point);
  EXPECT_TRUE(Reached(point, process.get())) << "not paused at " << point << "\n" << SetupLogSince(logStart_);
  ::TerminateProcess(process.get(), 9);
  return Finish(process.get());
}

bool FaultTest::Reached(const std::string& point, HANDLE process) {
  const std::wstring reached = PointFile(pauses_, point, L".reached");
  WaitFor([&] { return FileExists(reached) || !process || ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0; },
          120000);
  // Asked again because the wait also ends on the process's exit or after two minutes. The marker
  // is then deleted, so the same point can be awaited again.
  const bool waiting = FileExists(reached);
  ::DeleteFileW(reached.c_str());
  return waiting;
}

void FaultTest::Go(const std::string& point) { WriteFileBytes(PointFile(pauses_, point, L".go"), ""); }

DWORD FaultTest::Finish(HANDLE process) {
  // This value, 4294967295, is returned with a test failure if there is no process or it runs
  // longer than three minutes.
  DWORD code = ~0u;
  if (!process || ::WaitForSingleObject(process, 180000) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "the setup did not end";
    if (process) ::TerminateProcess(process, 1);
    return code;
  }
  ::GetExitCodeProcess(process, &code);
  return code;
}

void FaultTest::QuietUninstall(const std::wstring& folder) {
  unique_handle relauncher = StartProgram(EntryValue(L"QuietUninstallString"));
  EXPECT_EQ(Finish(relauncher.get()), 0u) << SetupLogSince(logStart_);
  EXPECT_FALSE(EntryExists());
  EXPECT_TRUE(DesktopShortcuts().empty());
  // The folder may outlast the process waited for above, so its removal gets another 10 seconds.
  EXPECT_TRUE(WaitFor([&] { return !PathExists(folder); }, 10000, 100)) << Names(Tree(folder));
}

Files FaultTest::Reference(const std::wstring& setup, std::wstring* folder) {
  EXPECT_EQ(Install(setup), 0u) << SetupLogSince(logStart_);
  *folder = EntryValue(L"InstallLocation");
  // The folder has to be read from the entry and listed before the uninstall, which removes both.
  const Files files = Tree(*folder);
  QuietUninstall(*folder);
  return files;
}

}  // namespace tavrix::test
