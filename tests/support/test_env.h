// Helpers shared by the tests: temporary folders inside the test prefix,
// paths of built programs, child processes with real exit codes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/handles.h"

namespace tavrix::test {

// A Linux path of the build or source tree as Wine sees it (Z:\...).
std::wstring WinePathOf(const std::string& unixPath);
std::wstring BuildPath(const std::string& relative);   // under the build tree of this architecture
std::wstring SourcePath(const std::string& relative);  // under the repository
// The Unix path Wine gives a Windows path (wine_get_unix_file_name); empty when none.
std::string UnixPathOf(const std::wstring& path);

// The two builds of the setup. Each end-to-end test names the one it runs:
// the release build (no test settings: production web addresses, no debug
// keys beyond setup_test_mode and setup_test_language) or the test-hook
// build, which reads the TAVRIX_* variables and the extra debug keys
// (src/base/test_mode.h).
enum class SetupBuild { kRelease, kTestHooks };
std::wstring SetupExePath(SetupBuild build);

// A fresh folder under the temporary folder, removed with its content on destruction.
class TempDir {
 public:
  explicit TempDir(const std::wstring& tag = L"t");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::wstring& path() const { return path_; }
  std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

 private:
  std::wstring path_;
};

void RemoveTree(const std::wstring& path);

// The accounts (string SIDs, sorted) that an allow entry of the file or
// folder's DACL grants any right to write, delete or change rights; one
// "<...>" item when there is no DACL to read. Wine keeps DACLs but does not
// enforce them, so rights are tested by reading them back. `dacl_protected`
// (optional) tells whether inheritance from the parent is blocked.
std::vector<std::string> WritersOf(const std::wstring& path, bool* daclProtected = nullptr);
std::string ReadFileBytes(const std::wstring& path);
// Every file below `root` (relative name → bytes), an empty folder as
// "name\" → ""; the entries of `root` named in `leaveOut` are not entered.
std::map<std::wstring, std::string> FilesBelow(const std::wstring& root,
                                               const std::vector<std::wstring>& leaveOut = {});
void WriteFileBytes(const std::wstring& path, const std::string& bytes);

// A mutex of `name` made the way a standard process would squat it: its owner
// is Everyone, not Administrators or SYSTEM (under Wine every process is an
// administrator, so the owner is set explicitly).
unique_handle MakeSquattingMutex(const std::wstring& name);

// Makes `link` (a Windows path whose folder exists) a Unix symbolic link to
// `target`, as a user's junction or symbolic link would stand there. Wine
// makes no links itself, but starts Unix programs (here /bin/ln), shows
// a link to a folder as a reparse point, and opens every link only as its
// target. True once the link is seen (a link to a file: once its name leads
// to the target).
bool MakeUnixLink(const std::wstring& link, const std::wstring& target);

// CreateProcessW for tests. Wine now and then fails to start a process at
// all ("err:virtual:virtual_alloc_first_teb wine: failed to map the shared
// user data: c0000018", CreateProcess error 1359): nothing of the program
// ran, so such a start is tried again, twice at most. A missing or
// malformed program fails at once. `application` may be null.
bool StartProcess(const wchar_t* application, std::wstring commandLine, PROCESS_INFORMATION& info);

struct ProcessResult {
  bool started = false;
  bool finished = false;  // false when the wait ran out (the child is then ended)
  DWORD exitCode = 0;
};
// Runs `commandLine` (program path quoted by the caller where needed) and waits.
ProcessResult RunProcess(const std::wstring& commandLine, DWORD timeoutMs = 60000);

// A child started from `commandLine` without waiting; one still running when
// this is destroyed is ended (exit code 1) and waited for.
class ChildProcess {
 public:
  explicit ChildProcess(const std::wstring& commandLine);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  bool started() const { return static_cast<bool>(process_); }
  DWORD id() const { return id_; }
  HANDLE handle() const { return process_.get(); }
  // Ends the child (exit code 1) and waits up to 5 s for it.
  void End();

 private:
  unique_handle process_;
  DWORD id_ = 0;
};

// Waits until `predicate` holds or the time runs out; returns its last answer.
template <typename Predicate>
bool WaitFor(Predicate predicate, DWORD timeoutMs = 20000, DWORD stepMs = 50) {
  for (DWORD waited = 0;; waited += stepMs) {
    if (predicate()) return true;
    if (waited >= timeoutMs) return false;
    ::Sleep(stepMs);
  }
}

}  // namespace tavrix::test
