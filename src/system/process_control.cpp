/*
 * Finds and ends processes, by name or by the folder they run from, and starts programs with the
 * rights the case calls for. RunAsDesktopUser and OpenUrlAsDesktopUser share a rule: without
 * administrator rights the shell starts the target, with them the token of the desktop shell's
 * process is used, so that the target does not inherit the setup's rights. RunElevatedAndWait goes
 * the other way and holds and checks the file before starting it. The log is shared state: it is
 * closed while such a program runs and reopened on every way out.
 */
#include "system/process_control.h"

#include <shellapi.h>
#include <shlwapi.h>

#include <vector>

#include "base/folders.h"
#include "base/jfile.h"
#include "base/log.h"
#include "base/no_follow.h"
#include "base/path_join.h"
#include "base/paths.h"
#include "base/system_library.h"
#include "base/test_mode.h"
#include "base/text_convert.h"
#include "product/product_config.h"
#include "system/services.h"

namespace tavrix {
namespace {

// An ordinal comparison does not depend on the user's language, so "I" and "i" match on a Turkish
// system too.
bool SameNameIgnoringCase(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// The first process that IsProcessRunning would accept.
bool FindProcess(const std::wstring& exeName, const wchar_t* folderText, DWORD* pid) {
  for (const ProcessEntry& process : Services().listProcesses()) {
    if (!SameNameIgnoringCase(process.exeName, exeName)) continue;
    // Without a folder text the name is enough. With one, the path must contain it, but a process
    // whose path cannot be read is accepted by its name.
    if (!folderText || !process.modulePathReadable || process.modulePath.find(folderText) != std::wstring::npos) {
      *pid = process.pid;
      return true;
    }
  }
  return false;
}

using CreateProcessWithTokenFn = BOOL(WINAPI*)(HANDLE, DWORD, LPCWSTR, LPWSTR, DWORD, LPVOID, LPCWSTR, LPSTARTUPINFOW,
                                               LPPROCESS_INFORMATION);

// Looked up once per process; the library stays loaded for the process.
CreateProcessWithTokenFn CreateProcessWithToken() {
  // The result is kept even when it is null, so a missing function is not looked up again.
  static CreateProcessWithTokenFn fn =
      SystemFunction<CreateProcessWithTokenFn>(L"advapi32.dll", "CreateProcessWithTokenW");
  return fn;
}

constexpr size_t kMaxUrlChars = 4096;

// Decides whether an address may go into a command line or to the shell; both URL functions below
// rely on it.
bool IsPlainHttpsUrl(const std::wstring& url) {
  // The prefix alone has 8 characters, so at least one more must follow.
  if (url.size() <= 8 || url.size() > kMaxUrlChars) return false;
  if (::CompareStringOrdinal(url.c_str(), 8, L"https://", 8, TRUE) != CSTR_EQUAL) return false;
  for (wchar_t c : url) {
    // A space or a quote would end the quoted argument that FillUrlCommand builds, and the rest
    // would reach the browser as arguments of its own.
    if (c <= L' ' || c == L'"' || c == 0x7F) return false;
  }
  return true;
}

}  // namespace

bool IsProcessRunning(const std::wstring& exeName, const wchar_t* folderText) {
  DWORD pid = 0;
  return FindProcess(exeName, folderText, &pid);
}

// Acts on the first match only. True means that a process was found, not that it has already
// ended.
bool KillProcessByName(const std::wstring& exeName, const wchar_t* folderText) {
  DWORD pid = 0;
  if (!FindProcess(exeName, folderText, &pid)) return false;
  Services().terminateProcess(pid);
  return true;
}

void CloseProductProcesses() {
  for (const std::wstring& name : GetProcessListW()) {
    if (!name.empty()) KillProcessByName(name);
  }
}

void CloseListedFileProcesses() {
  // Read once, so every name is matched against the same folder; the product's programs running
  // from elsewhere are left alone if their path can be read.
  std::wstring folder = CurrentFolder();
  for (const std::wstring& name : GetFilesToRemoveW()) {
    if (name.find(L".exe") != std::wstring::npos) KillProcessByName(name, folder.c_str());
  }
}

void RemoveListedFiles(const std::wstring& programFolder) {
  for (const std::wstring& name : GetFilesToRemoveW()) {
    if (name.empty()) continue;
    std::wstring path = JoinPath(programFolder, name);
    if (!FileExists(path)) continue;
    // A delete often fails because the program is running, so the process of that name is ended.
    if (!::DeleteFileW(path.c_str())) KillProcessByName(name);
  }
}

// Tells a folder from one that merely starts alike. For "C:\App\" the length is 6 after trimming:
// "C:\App\x.exe" has its backslash at index 6 and passes, "C:\Apple\x.exe" has an "l" there and
// fails. The folder itself does not lie in itself. Nothing is resolved here, so both paths must
// come in the same form.
bool PathLiesInFolder(const std::wstring& path, const std::wstring& folder) {
  size_t length = folder.size();
  while (length > 0 && folder[length - 1] == L'\\') --length;
  if (length == 0 || path.size() <= length + 1 || path[length] != L'\\') return false;
  return ::CompareStringOrdinal(path.c_str(), static_cast<int>(length), folder.c_str(), static_cast<int>(length),
                                TRUE) == CSTR_EQUAL;
}

// Returns how many processes it ended, including those still on their way out when the time is up.
// `folder` should be a real path, because the program paths are resolved before they are compared.
int EndProcessesInFolder(const std::wstring& folder, DWORD waitMs) {
  // The longest path the system gives a process's program file.
  constexpr DWORD kLongestImagePath = 32768;
  std::vector<unique_handle> ended;
  for (const ProcessEntry& entry : Services().listProcesses()) {
    // The setup may itself run from that folder and must not end itself.
    if (entry.pid == ::GetCurrentProcessId()) continue;
    // One handle serves the query, the ending and the wait, so a process id reused meanwhile
    // cannot bring in another process.
    unique_handle process(
        ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.pid));
    if (!process) continue;
    std::wstring image(kLongestImagePath, L'\0');
    DWORD size = kLongestImagePath;
    // `size` goes in as the room in the buffer and comes out as the length without the null, hence
    // the resize.
    if (!::QueryFullProcessImageNameW(process.get(), 0, image.data(), &size)) continue;
    image.resize(size);
    // The real path, as the folder's: a short name or a link on the way
    // would otherwise hide a process of the folder (or show one of another).
    const std::wstring real = ResolvePath(image);
    if (!PathLiesInFolder(real.empty() ? image : real, folder)) continue;
    if (::TerminateProcess(process.get(), 0)) {
      WriteLog("Ended %s (process %lu), which runs from the folder to delete", WideToUtf8(image).c_str(), entry.pid);
      ended.push_back(std::move(process));
    } else {
      WriteLog("Could not end %s (process %lu, error %lu)", WideToUtf8(image).c_str(), entry.pid, ::GetLastError());
    }
  }
  // TerminateProcess returns before the process is gone, and its files stay in use until then. All
  // waits share one deadline: with 5000 ms and a first process that takes 3000, the second gets
  // 2000; once the time is up, the others are only polled.
  const ULONGLONG deadline = ::GetTickCount64() + waitMs;
  for (const unique_handle& process : ended) {
    const ULONGLONG now = ::GetTickCount64();
    ::WaitForSingleObject(process.get(), now < deadline ? static_cast<DWORD>(deadline - now) : 0);
  }
  return static_cast<int>(ended.size());
}

bool IsUserAdmin() { return Services().isUserAdmin(); }

// A null token means the caller's own. Under UAC an administrator's unelevated token holds the
// group for denial only, so the answer is then false: this tells whether the rights are active,
// not whether the account has them.
bool IsUserAdminReal() {
  SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  // Two sub-authorities make the well-known SID S-1-5-32-544, the built-in Administrators group.
  if (!::AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  &administrators)) {
    return false;
  }
  BOOL member = FALSE;
  if (!::CheckTokenMembership(nullptr, administrators, &member)) member = FALSE;
  ::FreeSid(administrators);
  return member != FALSE;
}

// Gives a token with the rights of the signed-in desktop user, taken from the process that owns
// the taskbar. Empty when no shell is running or any step is refused.
unique_handle GetShellUserToken() {
  HWND tray = ::FindWindowW(L"Shell_TrayWnd", nullptr);
  if (!tray) return {};
  DWORD pid = 0;
  ::GetWindowThreadProcessId(tray, &pid);
  if (pid == 0) return {};
  unique_handle process(::OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid));
  if (!process) return {};
  unique_handle token;
  if (!::OpenProcessToken(process.get(), TOKEN_DUPLICATE, token.put())) return {};
  unique_handle primary;
  // Starting a process takes a primary token, so the shell's token is duplicated as one.
  if (!::DuplicateTokenEx(token.get(), TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation, TokenPrimary, primary.put())) {
    return {};
  }
  return primary;
}

bool RunWithShellTokenReal(const std::wstring& application, const std::wstring& commandLine,
                           const std::wstring& folder) {
  unique_handle token = GetShellUserToken();
  if (!token) return false;
  CreateProcessWithTokenFn create = CreateProcessWithToken();
  if (!create) return false;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // The process-creation functions may write into the command line, so they get a copy.
  std::wstring mutableLine = commandLine;
  // Empty strings become null, which has its own meaning: without an application the command
  // line's first item names the program, and without a folder the current one is used.
  BOOL ok = create(token.get(), LOGON_WITH_PROFILE, application.empty() ? nullptr : application.c_str(),
                   mutableLine.empty() ? nullptr : mutableLine.data(), NORMAL_PRIORITY_CLASS, nullptr,
                   folder.empty() ? nullptr : folder.c_str(), &startup, &info);
  if (!ok) return false;
  // Both handles are owned only to be closed on return; the program runs on without them.
  unique_handle process(info.hProcess);
  unique_handle thread(info.hThread);
  return true;
}

bool RunAsDesktopUser(const std::wstring& program, const std::wstring& parameters, const std::wstring& folder,
                      int showCommand) {
  const SystemServices& services = Services();
  if (!services.isVistaOrLater() || !services.isUserAdmin()) {
    // ShellExecute reports success as a value above 32; lower ones are error codes.
    return services.shellExecute(L"open", program, parameters, folder, showCommand) > 32;
  }
  return services.runWithShellToken(program, parameters, folder);
}

// Puts the address, in quotes, where the registered command has its marker. With U as the address,
// `b.exe -u "%1"` and `b.exe -u %1` both give `b.exe -u "U"`. Inserted text is not scanned again,
// so a "%1" inside the address stays as it is.
std::wstring FillUrlCommand(const std::wstring& command, const std::wstring& url) {
  const std::wstring quoted = L"\"" + url + L"\"";
  std::wstring result;
  bool placed = false;
  for (size_t i = 0; i < command.size(); ++i) {
    // Tested before the bare marker, because replacing only the inner %1 would leave doubled
    // quotes around the address.
    const bool quotedMarker = command.compare(i, 4, L"\"%1\"") == 0 || command.compare(i, 4, L"\"%l\"") == 0 ||
                              command.compare(i, 4, L"\"%L\"") == 0;
    if (quotedMarker) {
      result += quoted;
      placed = true;
      // Three here and one from the loop skip the four characters of the quoted marker.
      i += 3;
    } else if (command[i] == L'%' && i + 1 < command.size() &&
               (command[i + 1] == L'1' || command[i + 1] == L'l' || command[i + 1] == L'L')) {
      result += quoted;
      placed = true;
      ++i;
    } else if (command[i] == L'%' && i + 1 < command.size() && command[i + 1] == L'*') {
      ++i;  // no further arguments
    } else {
      result += command[i];
    }
  }
  // A command without a marker still gets the address, as its last argument.
  if (!placed) result += L" " + quoted;
  return result;
}

std::wstring UrlHandlerCommand(const std::wstring& url) {
  if (!IsPlainHttpsUrl(url)) return {};
  wchar_t command[2048] = {};
  DWORD size = 2048;
  // With ASSOCF_NOTRUNCATE a command too long for the buffer is an error and not a cut-off line.
  if (FAILED(::AssocQueryStringW(ASSOCF_NOTRUNCATE, ASSOCSTR_COMMAND, L"https", L"open", command, &size)) ||
      !command[0]) {
    return {};
  }
  wchar_t expanded[4096] = {};
  DWORD n = ::ExpandEnvironmentStringsW(command, expanded, 4096);
  // The count includes the null, and one above 4096 means the text did not fit, so the unexpanded
  // command is used. The address goes in after the expansion; otherwise percent signs in it could
  // be read as environment variables.
  return FillUrlCommand(n > 0 && n <= 4096 ? expanded : command, url);
}

bool OpenUrlAsDesktopUser(const std::wstring& url) {
  if (!IsPlainHttpsUrl(url)) return false;
  const SystemServices& services = Services();
  // A process that is not elevated starts the browser with its own rights.
  if (!services.isVistaOrLater() || !services.isUserAdmin()) {
    return services.shellExecute(L"open", url, std::wstring(), std::wstring(), SW_SHOWNORMAL) > 32;
  }
  const std::wstring commandLine = UrlHandlerCommand(url);
  // With no usable handler the call fails; it does not fall back to the shell, which would start
  // the browser with the setup's elevated rights.
  if (commandLine.empty()) return false;
  return services.runWithShellToken(std::wstring(), commandLine, std::wstring());
}

bool EnableShutdownPrivilege() {
  unique_handle token;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.put())) return false;
  TOKEN_PRIVILEGES privileges{};
  if (!::LookupPrivilegeValueW(nullptr, L"SeShutdownPrivilege", &privileges.Privileges[0].Luid)) return false;
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!::AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr)) return false;
  // AdjustTokenPrivileges succeeds even when the token lacks the privilege; only the last error
  // tells, so it is read straight after the call.
  return ::GetLastError() != ERROR_NOT_ALL_ASSIGNED;
}

// Three minutes unless the test hook gives a positive number of seconds: 5 gives 5000 ms, while 0
// or less keeps the default.
DWORD ChildProgramWaitMs() {
  constexpr DWORD kChildProgramWaitMs = 180 * 1000;
  const int seconds = TestHookOr(TestHook::kChildWaitSeconds, 0);
  return seconds > 0 ? static_cast<DWORD>(seconds) * 1000 : kChildProgramWaitMs;
}

bool RunElevatedAndWait(const std::wstring& program, const std::wstring& parameters, DWORD timeoutMs, DWORD* exitCode,
                        const FileIdentity& written) {
  *exitCode = 0;
  // Started by path, elevated: the file is held first (no writer, no rename,
  // no delete until it has started) and must be a plain file reached without
  // a link, so the program started is the one at that path in the folder.
  unique_file held = OpenToStartNoFollow(program);
  if (!held) {
    WriteLog("Child program refused: %s is no plain file reached without a link", WideToOem(program).c_str());
    return false;
  }
  // The identity is read from the held handle, so the file compared is the one that starts.
  // Without a known identity this check is left out.
  if (written.known() && !(IdentityOf(held.get()) == written)) {
    WriteLog("Child program refused: %s is not the file this run wrote there", WideToOem(program).c_str());
    return false;
  }
  // The product's own step may delete its folders in Documents, where the
  // log lies: the log lets go of its file while the step runs, and lines of
  // other threads meanwhile wait (bounded) for its end. Every road out of
  // here ends that window; the next line opens the file again, or is not
  // written when its folder has gone.
  GetLog().Close();
  // A destructor does the reopening, so every return below, early or late, is covered.
  struct ReopenLog {
    ~ReopenLog() { GetLog().Reopen(); }
  } reopenLog;
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof info;
  // Without this flag the call gives no process handle, and there would be nothing to wait on.
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = L"runas";
  info.lpFile = program.c_str();
  info.lpParameters = parameters.c_str();
  info.nShow = SW_HIDE;
  ::ShellExecuteExW(&info);
  held.reset();  // started: the program may do with its own file what it likes
  unique_handle process(info.hProcess);
  // Covers a start that failed as well as a user who declined the elevation prompt; the log is
  // reopened on this way out too.
  if (reinterpret_cast<intptr_t>(info.hInstApp) <= 32) return false;
  // The shell can report success without a process handle; then there is no wait and the exit code
  // stays 0.
  if (process) {
    if (::WaitForSingleObject(process.get(), timeoutMs) == WAIT_TIMEOUT) {
      // Reopened ahead of the destructor so that the next line can go to the file at once.
      GetLog().Reopen();
      WriteLog("Child program still running after %lu s, ended.", static_cast<unsigned long>(timeoutMs / 1000));
      ::TerminateProcess(process.get(), 0);
      ::WaitForSingleObject(process.get(), 5000);
    }
    ::GetExitCodeProcess(process.get(), exitCode);
  }
  // True says that the program was started; how it ended is for the caller to read from the exit
  // code.
  return true;
}

void RestartComputer() {
  WriteLog("Do Restart ...");
  // A missing privilege is only logged, and the restart is requested all the same.
  if (!EnableShutdownPrivilege()) WriteLog("Get privilege fail !");
  Services().requestRestart();
}

unique_handle StartHiddenInheriting(const std::wstring& file, const std::wstring& parameters,
                                    const std::vector<HANDLE>& inherited) {
  // The quotes keep a path with spaces together as the program's first argument.
  std::wstring commandLine = L"\"" + file + L"\" " + parameters;
  STARTUPINFOEXW startup{};
  // The size of the whole extended record, which the system expects when the extended flag is set
  // below.
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW;
  startup.StartupInfo.wShowWindow = SW_HIDE;
  // Only the handed-over handles are inherited, not every inheritable one.
  std::vector<HANDLE> list = inherited;
  // The first call is meant to fail: with no list given it only reports how many bytes one needs.
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> attributes(size);
  DWORD flags = 0;
  auto* attributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
  if (size > 0 && !list.empty() && ::InitializeProcThreadAttributeList(attributeList, 1, 0, &size)) {
    // The attribute keeps a pointer to the handle array and does not copy it, so `list` has to
    // live until the process is created and the attribute list deleted.
    if (::UpdateProcThreadAttribute(attributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, list.data(),
                                    list.size() * sizeof(HANDLE), nullptr, nullptr)) {
      startup.lpAttributeList = attributeList;
      flags |= EXTENDED_STARTUPINFO_PRESENT;
    } else {
      ::DeleteProcThreadAttributeList(attributeList);
    }
  }
  PROCESS_INFORMATION info{};
  // Inheritance must be switched on even with a handle list: the list narrows what is inherited,
  // and each handle in it must itself be inheritable.
  const BOOL started = ::CreateProcessW(file.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr,
                                        nullptr, &startup.StartupInfo, &info);
  if (startup.lpAttributeList) ::DeleteProcThreadAttributeList(attributeList);
  if (!started) return {};
  ::CloseHandle(info.hThread);
  // The caller owns the process handle and can wait on it; closing it does not end the process.
  return unique_handle(info.hProcess);
}

}  // namespace tavrix
