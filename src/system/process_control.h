// Finding and ending the product's processes, rights, starting a program as
// the desktop user, and the forced restart. Every operation swallows its
// failures; a missing process counts as done.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "base/handles.h"
#include "base/no_follow.h"

namespace tavrix {

// True when a process with that program file name (compared without regard
// to case) runs and, when `folderText` is given, its program path contains
// that text (case-sensitive) or cannot be read.
bool IsProcessRunning(const std::wstring& exeName, const wchar_t* folderText = nullptr);
// Ends the first process IsProcessRunning would accept (exit code 0). True
// when such a process was found, also when ending it failed.
bool KillProcessByName(const std::wstring& exeName, const wchar_t* folderText = nullptr);
// KillProcessByName(name) once for every name of the product's process list.
void CloseProductProcesses();
// For every listed file name holding ".exe": KillProcessByName(name, the
// current directory of this process).
void CloseListedFileProcesses();
// Deletes every listed file found in the program folder; when that fails,
// ends a process of that name instead (the file is not deleted again).
void RemoveListedFiles(const std::wstring& programFolder);

// True when `path` lies inside `folder` at any depth: `folder` plus a
// backslash is a prefix of `path`, compared without regard to case ("C:\A"
// holds "C:\a\x.exe", not "C:\AB\x.exe" nor "C:\A" itself). A trailing
// backslash of `folder` is ignored; an empty folder holds nothing.
bool PathLiesInFolder(const std::wstring& path, const std::wstring& folder);
// Ends every process (but this one) whose program file lies in `folder`, a
// real path (FinalPathOf): each program path is resolved to its real path
// (links followed, long names) before PathLiesInFolder compares it, so a
// process of the same name elsewhere is never ended. Each process is judged
// and ended through one handle of it (a process id reused meanwhile is not
// ended); one whose path cannot be read, or that may not be opened, is left.
// Waits at most `waitMs` for the ended processes to have gone (their files
// are free then). Returns how many were ended.
int EndProcessesInFolder(const std::wstring& folder, DWORD waitMs = 5000);

// Membership of the process token in the built-in Administrators group.
bool IsUserAdmin();
bool IsUserAdminReal();
// Primary token duplicated from the taskbar's process, or empty.
unique_handle GetShellUserToken();
// Starts a program as the desktop user. Before Vista or without
// administrator rights: the shell's "open" verb (true when its result exceeds
// 32). Otherwise CreateProcessWithTokenW with the shell's token, the
// profile-loading flag, `program` as application name (none when empty),
// `parameters` as command line; false when no token can be taken.
bool RunAsDesktopUser(const std::wstring& program, const std::wstring& parameters, const std::wstring& folder,
                      int showCommand);
// The command line that opens `url` with the shell's handler of https
// addresses (the registered browser): the handler's command with the
// address as its one quoted argument in place of "%1" (or after the command
// when it has none). Empty when the address is no plain https address (no
// blank, quote or control character; at most 4096 characters) or no handler
// is registered.
std::wstring UrlHandlerCommand(const std::wstring& url);
// A handler command such as `"C:\B\b.exe" -- "%1"` with `url` put in as one
// quoted argument where "%1" (or "%L") stands, "%*" dropped; appended when
// the command has no place for it.
std::wstring FillUrlCommand(const std::wstring& command, const std::wstring& url);
// Opens a web page so that the browser never runs elevated: before Vista or
// without administrator rights the shell's "open" verb; otherwise the
// handler's command line (UrlHandlerCommand) started with the desktop user's
// token, never through a command interpreter. With no desktop-user token
// (a SYSTEM run, session 0) nothing is opened. True when started.
bool OpenUrlAsDesktopUser(const std::wstring& url);
// The token road of RunAsDesktopUser (the real service behind the seam).
bool RunWithShellTokenReal(const std::wstring& application, const std::wstring& commandLine,
                           const std::wstring& folder);

// How long the product's own install and uninstall steps may run: 180 s, or
// in the test-hook build the debug file's "child_wait_seconds" when it is set.
DWORD ChildProgramWaitMs();
// Starts `program` with the "runas" verb, hidden, with `parameters`, and
// waits for it at most `timeoutMs`; a program still running then is ended
// with exit code 0. True when the shell started it (result above 32);
// `exitCode` gets the program's exit code (0 when it was not started). The
// log's file is closed first (ILog::Close), so the program can delete the
// folder that holds it. The program must be a plain file with one name
// reached without a link, held against writers, renames and deletes until it
// has started; when `written` is known (the file this run wrote there), it
// must be that very file. Otherwise nothing is started (false).
bool RunElevatedAndWait(const std::wstring& program, const std::wstring& parameters, DWORD timeoutMs, DWORD* exitCode,
                        const FileIdentity& written = {});
// Starts `file` hidden with the given parameters and this process's own
// token (from an elevated process, the child is elevated too, with no
// prompt), letting it inherit the handles `inherited` and no other; the
// started process, empty when it could not be started.
unique_handle StartHiddenInheriting(const std::wstring& file, const std::wstring& parameters,
                                    const std::vector<HANDLE>& inherited);
// Enables SeShutdownPrivilege for this process.
bool EnableShutdownPrivilege();
// Logs "Do Restart ...", enables the privilege (logging "Get privilege fail !"
// when that fails) and asks Windows to restart, forcing programs closed.
void RestartComputer();

}  // namespace tavrix
