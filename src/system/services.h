// The platform services the system operations reach: the registry root of
// the machine keys, shell folders, the process list and termination, the
// shell's execute, the start of a program with the desktop user's token, the
// rights of a file or folder, the restart request and the network adapter list. Each is a function object
// whose default is the real Win32 call; a test replaces exactly the ones it
// needs for the life of a ScopedSystemServices.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "system/os_info.h"

namespace tavrix {

// One running process as the process list shows it.
struct ProcessEntry {
  DWORD pid = 0;
  std::wstring exeName;             // file name only, as the snapshot gives it
  std::wstring modulePath;          // full path of the program file
  bool modulePathReadable = false;  // false when the path could not be read (access denied, ...)
};

struct SystemServices {
  // Parent of every "machine" key (the uninstall entry, the product key,
  // RunOnce). HKEY_LOCAL_MACHINE by default.
  HKEY machineRoot = HKEY_LOCAL_MACHINE;
  // Folder of a CSIDL value, no trailing backslash; empty when unknown.
  std::function<std::wstring(int csidl)> shellFolder;
  // Snapshot of the running processes.
  std::function<std::vector<ProcessEntry>()> listProcesses;
  // Opens the process with terminate rights and ends it with exit code 0.
  std::function<bool(DWORD pid)> terminateProcess;
  std::function<bool()> isUserAdmin;
  std::function<bool()> isVistaOrLater;
  // ShellExecuteW; the result is the shell's (success above 32).
  std::function<intptr_t(const wchar_t* verb, const std::wstring& file, const std::wstring& parameters,
                         const std::wstring& folder, int show)>
      shellExecute;
  // Creates the process with the desktop user's (the taskbar's) token, loading
  // the profile; an empty application name leaves the program to the command line.
  std::function<bool(const std::wstring& application, const std::wstring& commandLine, const std::wstring& folder)>
      runWithShellToken;
  // SetSecurityInfo on an open file or folder with the owner and DACL of
  // `descriptor` (as `what` selects); the result is a Win32 error code.
  std::function<DWORD(HANDLE file, SECURITY_INFORMATION what, PSECURITY_DESCRIPTOR descriptor)> setSecurity;
  // Asks Windows to restart, closing running programs without asking.
  std::function<bool()> requestRestart;
  // Network adapter list and the physical-adapter test of the machine id.
  AdapterLister listAdapters;
  PhysicalAdapterTest isPhysicalAdapter;
};

// The real services.
SystemServices RealSystemServices();
// What the system operations use now.
const SystemServices& Services();

// Installs replacement services and restores the previous ones on
// destruction. Members left empty in the replacement keep the real service.
// The machine id cache is forgotten on both ends. Tests only; not for use
// while another thread runs system operations.
class ScopedSystemServices {
 public:
  explicit ScopedSystemServices(SystemServices replacement);
  ~ScopedSystemServices();
  ScopedSystemServices(const ScopedSystemServices&) = delete;
  ScopedSystemServices& operator=(const ScopedSystemServices&) = delete;

 private:
  SystemServices previous_;
};

}  // namespace tavrix
