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

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "base/handles.h"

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
// the started process, empty when it could not be started.
using ElevatedStarter = std::function<unique_handle(const std::wstring& file, const std::wstring& parameters)>;
unique_handle StartElevatedHidden(const std::wstring& file, const std::wstring& parameters);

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
  unique_handle process;  // the started copy
  bool started() const { return error == RelaunchError::kNone; }
};

// Copies `ownPath` to "<temp>\<relaunch folder>\uninstall.exe" as described
// above and starts the copy with BuildRelaunchParameters. Any failure starts
// nothing and is logged.
RelaunchResult RelaunchAsUninstaller(const std::wstring& ownPath, const std::wstring& tempFolder,
                                     const std::vector<std::wstring>& arguments,
                                     const ElevatedStarter& start = StartElevatedHidden);

// The uninstall command waits for the uninstall it started, so a parent
// program that removes or reinstalls right after does not race it. The copy
// hands its exit code over through a file in the relaunch folder (which only
// administrators can write) as soon as its work is done, then removes the
// installed "uninstall.exe" once this process has ended.
extern const wchar_t kRelaunchResultName[];  // "uninstall.result"

// The parent's wait: the exit code the copy published, or the copy's own
// exit code when it ended without publishing one.
int WaitForRelaunchedUninstall(const RelaunchResult& relaunch);

// True when `modulePath` lies in a folder of the relaunch folder's name.
bool IsRelaunchedCopy(const std::wstring& modulePath);
// The copy's side: writes `exitCode` whole under a temporary name beside
// `modulePath`, then renames it to kRelaunchResultName.
void PublishRelaunchResult(const std::wstring& modulePath, int exitCode);
// The copy's side, after publishing: waits at most `waitMs` for the parent
// process (the one that started this copy, running `uninstallerPath`) to
// end, then deletes "uninstall.exe" and "uninstall.exe.bin" of its folder and
// the folder when empty, without following links. The copy itself and its
// folder are removed at the next restart.
void RemoveUninstallerAfterParent(const std::wstring& modulePath, const std::wstring& uninstallerPath, DWORD waitMs);

}  // namespace tavrix
