// Run mode 2: the installed "uninstall.exe" copies itself under the temporary
// folder and starts that copy elevated and hidden as the uninstaller, so the
// copy can delete the program folder that holds the original.
//
// The temporary folder belongs to the user while the copy runs as
// administrator, so nothing found there is trusted: whatever is at the
// folder's name is removed (links themselves, never what they point to), the
// folder is created anew with rights only SYSTEM and Administrators can write,
// the copy is created there exclusively and started while a read-only handle
// that denies writers and deleters holds it, after its bytes were checked
// against the running image.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tavrix {

extern const wchar_t kRelaunchFolderName[];  // "{A61C40E9-7B3D-4QRS-9E2F-C804WXYZB17}"

// The rights of the relaunch folder: SYSTEM and Administrators full control,
// users read and execute; protected, so nothing is inherited from the
// temporary folder.
extern const wchar_t kRelaunchFolderSddl[];

// "/uninstall /file\"<own path>\"" then each argument that is not exactly
// "/uninstall", appended after one blank and unquoted.
std::wstring BuildRelaunchParameters(const std::wstring& ownPath, const std::vector<std::wstring>& arguments);

// Starts `file` with the "runas" verb, hidden, with the given parameters;
// false when it could not be started.
using ElevatedStarter = std::function<bool(const std::wstring& file, const std::wstring& parameters)>;
bool StartElevatedHidden(const std::wstring& file, const std::wstring& parameters);

// Why a relaunch started nothing (each is also logged with the system's error).
enum class RelaunchError {
  kNone,
  kOwnFileUnreadable,  // the running executable could not be read
  kFolderNotCleared,   // something at the folder's name could not be removed
  kFolderNotCreated,   // the folder could not be created with its rights, or was swapped
  kCopyNotWritten,     // the copy could not be created exclusively or written
  kCopyMismatch,       // the copy, reopened read-only, is not the running image
  kStartFailed,        // the copy could not be started
};

struct RelaunchResult {
  RelaunchError error = RelaunchError::kNone;
  std::wstring copyPath;  // set once the copy was started
  bool started() const { return error == RelaunchError::kNone; }
};

// Copies `ownPath` to "<temp>\<relaunch folder>\uninstall.exe" as described
// above and starts the copy with BuildRelaunchParameters. Any failure starts
// nothing and is logged.
RelaunchResult RelaunchAsUninstaller(const std::wstring& ownPath, const std::wstring& tempFolder,
                                     const std::vector<std::wstring>& arguments,
                                     const ElevatedStarter& start = StartElevatedHidden);

}  // namespace tavrix
