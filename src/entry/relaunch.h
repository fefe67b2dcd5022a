// Run mode 2: the installed "uninstall.exe" copies itself under the temporary
// folder and starts that copy hidden as the uninstaller, so the copy can
// delete the program folder that holds the original.
//
// The temporary folder belongs to the user while the copy runs as
// administrator, so nothing found there is trusted: whatever is at the
// folder's name is removed (links themselves, never what they point to), the
// folder is created anew with rights only SYSTEM and Administrators can write,
// the copy is created there exclusively and started while a read-only handle
// that denies writers and deleters holds it, after its bytes were checked
// against the running image.
//
// The start: the parent is already elevated, so it starts the copy with
// CreateProcessW (not the shell's "runas" verb, which cannot
// hand handles over) and lets it inherit exactly three handles, named by
// value in "/relaunch_handles:": the one-run lock, the write end of the
// result pipe and a handle of the parent process. The copy never asks for
// the lock by name, so there is no moment in which the lock is free or the
// copy finds its own parent's lock taken; the lock lives until both have
// ended.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "base/handles.h"
#include "system/process_control.h"

namespace tavrix {

extern const wchar_t kRelaunchFolderName[];  // "{A61C40E9-7B3D-4QRS-9E2F-C804WXYZB17}"

// The rights of the relaunch folder: SYSTEM and Administrators full control,
// users read and execute; protected, so nothing is inherited from the
// temporary folder.
extern const wchar_t kRelaunchFolderSddl[];

// "/uninstall /file\"<own path>\"" then each argument that is not exactly
// "/uninstall", appended after one blank and unquoted.
std::wstring BuildRelaunchParameters(const std::wstring& ownPath, const std::vector<std::wstring>& arguments);

// The switch that names the inherited handles: "/relaunch_handles:" and
// three hexadecimal handle values joined by '-' (lock, result pipe, parent).
extern const wchar_t kRelaunchHandlesSwitch[];

// Starts the copy (StartHiddenInheriting of the process layer in the setup).
using CopyStarter = std::function<unique_handle(const std::wstring& file, const std::wstring& parameters,
                                                const std::vector<HANDLE>& inherited)>;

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
  std::wstring copyPath;     // set once the copy was started
  unique_handle process;     // the started copy
  unique_handle resultPipe;  // the read end of the pipe the copy writes its exit code to
  bool started() const { return error == RelaunchError::kNone; }
};

// Copies `ownPath` to "<temp>\<relaunch folder>\uninstall.exe" as described
// above, and its header copy ("<ownPath>.bin", when it is there as a plain
// file) to "uninstall.exe.bin" beside the copy, and starts the copy with BuildRelaunchParameters and the handles
// switch, handing it `lock` (the caller's one-run lock, which the caller
// keeps), the result pipe and this process. Any failure starts nothing and
// is logged.
RelaunchResult RelaunchAsUninstaller(const std::wstring& ownPath, const std::wstring& tempFolder,
                                     const std::vector<std::wstring>& arguments, HANDLE lock,
                                     const CopyStarter& start = StartHiddenInheriting);

// The uninstall command waits for the uninstall it started, so a parent
// program that removes or reinstalls right after does not race it. The copy
// writes its exit code to the inherited pipe as soon as its work is done,
// then removes the installed "uninstall.exe" once this process has ended.
// The parent's wait: the exit code the copy published, or 2001
// (kExitUninstallFailed) when the copy ended without publishing one (killed
// or crashed mid-way), whatever the copy's own exit code: the uninstall did
// not finish, and the same command finishes it.
// The log's file is closed first (ILog::Close): an open file would keep the
// copy from deleting the folder that holds it.
int WaitForRelaunchedUninstall(const RelaunchResult& relaunch);

// True when `modulePath` lies in a folder of the relaunch folder's name.
bool IsRelaunchedCopy(const std::wstring& modulePath);

// The copy's side of the hand-over: the handles "/relaunch_handles:" named,
// each checked (the lock is a mutant of one of the product's lock names, the result channel a
// pipe, the parent a process) and made non-inheritable so that nothing the
// copy starts holds them; a handle that fails its check is left empty.
struct InheritedHandoff {
  unique_handle lock;
  unique_handle resultPipe;
  unique_handle parent;
};
InheritedHandoff AdoptRelaunchHandoff(const std::wstring& value, const std::wstring& productName);

// The copy's side: writes `exitCode` whole to the result pipe and closes it.
void PublishRelaunchResult(unique_handle resultPipe, int exitCode);
// The copy's side, after publishing: waits at most `waitMs` for `parent` (the
// uninstaller that started this copy; may be empty) to end, then deletes
// "uninstall.exe" and, once that has gone, "uninstall.exe.bin" of
// `uninstallerPath`'s folder and the folder when empty, without following
// links. The header copy beside this copy goes now; the copy itself and its
// folder stay until the next run of the setup (RemoveLeftoverRelaunchFolder):
// nothing is left for the system to delete at a restart by a path the user
// could redirect.
void RemoveUninstallerAfterParent(const std::wstring& modulePath, const std::wstring& uninstallerPath, HANDLE parent,
                                  DWORD waitMs);

// A run that holds the one-run lock (install, uninstall; the relaunch clears
// the name itself before it makes the copy) removes the relaunch folder an
// earlier uninstall left in `tempFolder`, whatever is at that name, without
// following a link (a link goes as the link, never what it points to; where
// the system opens only the target, as Wine does, it stays). A copy held by
// a process that is still going away is waited for a moment. Never from the
// relaunched copy itself (`modulePath` in a relaunch folder): it runs from
// there. True when nothing is left at the name; what is left is logged and
// the run goes on.
bool RemoveLeftoverRelaunchFolder(const std::wstring& modulePath, const std::wstring& tempFolder);

}  // namespace tavrix
