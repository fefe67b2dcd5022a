/*
 * Fills the table of platform services with Win32 calls and keeps the one copy that is in force.
 * Callers reach it through Services(), so a swapped member takes effect at their next call.
 * ScopedSystemServices saves that table, installs a completed replacement and moves the saved one
 * back, which works only when scopes end in the reverse order of their start.
 */
#include "system/services.h"

#include <aclapi.h>
#include <shellapi.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include "base/folders.h"
#include "base/handles.h"
#include "base/path_limit.h"
#include "system/process_control.h"

namespace tavrix {
namespace {

// An empty list means the snapshot failed. A process that cannot be opened or queried is still
// listed by pid and name, so callers must check modulePathReadable before they compare paths.
std::vector<ProcessEntry> RealProcessList() {
  std::vector<ProcessEntry> processes;
  unique_handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  // The snapshot call reports failure as INVALID_HANDLE_VALUE, not null; release() keeps that
  // value from being closed as a handle.
  if (!snapshot || snapshot.get() == INVALID_HANDLE_VALUE) {
    snapshot.release();
    return processes;
  }
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless dwSize is set beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
    ProcessEntry process;
    process.pid = entry.th32ProcessID;
    process.exeName = entry.szExeFile;
    unique_handle handle(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
    if (handle) {
      wchar_t path[kMaxPathChars] = {};
      // In: the buffer's capacity in characters. Out: the path's length without the terminator,
      // which assign() relies on.
      DWORD size = kMaxPathChars;
      if (::QueryFullProcessImageNameW(handle.get(), 0, path, &size)) {
        process.modulePath.assign(path, size);
        process.modulePathReadable = true;
      }
    }
    processes.push_back(std::move(process));
  }
  return processes;
}

bool RealTerminate(DWORD pid) {
  // True means termination was started; the process may still exist for a moment afterwards.
  unique_handle process(::OpenProcess(PROCESS_TERMINATE, FALSE, pid));
  return process && ::TerminateProcess(process.get(), 0);
}

intptr_t RealShellExecute(const wchar_t* verb, const std::wstring& file, const std::wstring& parameters,
                          const std::wstring& folder, int show) {
  return reinterpret_cast<intptr_t>(::ShellExecuteW(nullptr, verb, file.c_str(),
                                                    parameters.empty() ? nullptr : parameters.c_str(),
                                                    folder.empty() ? nullptr : folder.c_str(), show));
}

// The owner and DACL pointers point into `descriptor`, which must stay alive until the call
// returns.
DWORD RealSetSecurity(HANDLE file, SECURITY_INFORMATION what, PSECURITY_DESCRIPTOR descriptor) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  BOOL present = FALSE, defaulted = FALSE;
  if ((what & OWNER_SECURITY_INFORMATION) && !::GetSecurityDescriptorOwner(descriptor, &owner, &defaulted)) {
    return ::GetLastError();
  }
  if ((what & DACL_SECURITY_INFORMATION) && !::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) {
    return ::GetLastError();
  }
  return ::SetSecurityInfo(file, SE_FILE_OBJECT, what, owner, nullptr, dacl, nullptr);
}

// ExitWindowsEx needs the shutdown privilege enabled in the process token beforehand. True means
// the restart was initiated, not that it completed.
bool RealRequestRestart() {
  return ::ExitWindowsEx(EWX_REBOOT | EWX_FORCE, SHTDN_REASON_MAJOR_APPLICATION | SHTDN_REASON_FLAG_PLANNED) != 0;
}

// Built at first use, so it is ready even for a caller that runs during static initialization.
SystemServices& Current() {
  static SystemServices services = RealSystemServices();
  return services;
}

}  // namespace

SystemServices RealSystemServices() {
  SystemServices services;
  services.machineRoot = HKEY_LOCAL_MACHINE;
  services.shellFolder = SpecialFolderPath;
  services.listProcesses = RealProcessList;
  services.terminateProcess = RealTerminate;
  services.isUserAdmin = IsUserAdminReal;
  services.isVistaOrLater = IsVistaOrLater;
  services.shellExecute = RealShellExecute;
  services.runWithShellToken = RunWithShellTokenReal;
  services.setSecurity = RealSetSecurity;
  services.requestRestart = RealRequestRestart;
  services.listAdapters = ReadAdapterList;
  services.isPhysicalAdapter = IsPhysicalAdapter;
  return services;
}

const SystemServices& Services() { return Current(); }

ScopedSystemServices::ScopedSystemServices(SystemServices replacement) : previous_(Current()) {
  // Gaps are filled from the real services, not from previous_. If an outer scope replaces
  // isUserAdmin and an inner one only shellFolder, isUserAdmin is the real one inside the inner
  // scope.
  SystemServices real = RealSystemServices();
  if (!replacement.machineRoot) replacement.machineRoot = real.machineRoot;
  if (!replacement.shellFolder) replacement.shellFolder = real.shellFolder;
  if (!replacement.listProcesses) replacement.listProcesses = real.listProcesses;
  if (!replacement.terminateProcess) replacement.terminateProcess = real.terminateProcess;
  if (!replacement.isUserAdmin) replacement.isUserAdmin = real.isUserAdmin;
  if (!replacement.isVistaOrLater) replacement.isVistaOrLater = real.isVistaOrLater;
  if (!replacement.shellExecute) replacement.shellExecute = real.shellExecute;
  if (!replacement.runWithShellToken) replacement.runWithShellToken = real.runWithShellToken;
  if (!replacement.setSecurity) replacement.setSecurity = real.setSecurity;
  if (!replacement.requestRestart) replacement.requestRestart = real.requestRestart;
  if (!replacement.listAdapters) replacement.listAdapters = real.listAdapters;
  if (!replacement.isPhysicalAdapter) replacement.isPhysicalAdapter = real.isPhysicalAdapter;
  Current() = std::move(replacement);
  // Reset after the swap, so that the next id is computed from the adapter services now installed.
  ResetMachineIdCache();
}

ScopedSystemServices::~ScopedSystemServices() {
  Current() = std::move(previous_);
  ResetMachineIdCache();
}

}  // namespace tavrix
