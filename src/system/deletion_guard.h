// Guards for deleting whole folders whose path came from outside (the
// registry, the command line): a refusal list decided on the folder's real
// path, the ownership test of an installation of ours, and deletes that never
// follow junctions, symbolic links or hard links.
#pragma once

#include <windows.h>

#include <string>

#include "base/handles.h"

namespace tavrix {

// False (and `reason` filled, the refusal logged) when `path` must not be
// deleted recursively. The path must be a plain absolute path on a drive
// (not relative, UNC or device, no "." or ".." parts, no wildcards, at most
// 260 characters). The decision is made on the folder's real path as the
// system resolves it (long names, trailing dots and blanks dropped, links
// followed) as well as on the path as given, against the protected folders
// resolved the same way: the root of any volume; the Windows folder or
// anything inside it; a Program Files root, ProgramData, the Users folder,
// any user's profile (this user's, another's, one listed elsewhere by the
// system) and its shell folders (Desktop, Documents, Downloads, OneDrive,
// AppData, ...), this user's shell folders wherever they are, the temporary
// folder, or a folder holding any of them. A folder below one of those
// (e.g. "C:\Program Files (x86)\Tavrix") passes.
bool IsDeletableInstallFolder(const std::wstring& path, std::wstring* reason);
// The reason IsDeletableInstallFolder would give, without logging it; empty
// when the folder passes (also the test for a folder the setup takes over).
std::wstring ProtectedFolderRefusal(const std::wstring& path);

// The folder at `path` opened for deletion when it may be deleted as an
// installation of ours: not a link itself, IsDeletableInstallFolder accepts
// its real path, and it holds "uninstall.exe" and "uninstall.exe.bin" as
// plain files (the uninstaller and its header copy every install writes).
// With `namedByEntry` (the caller found the product's entry naming this
// folder as its InstallLocation: only an administrator writes it) the
// uninstaller alone is enough, so an uninstall that an earlier version
// ended after deleting the header copy can still be finished.
// Otherwise empty, with `reason` filled and the refusal logged. Delete the
// folder through the handle (DeleteTreeByHandle in base/no_follow.h), so that
// what was checked is what goes.
unique_file OpenOwnInstallFolder(const std::wstring& path, std::wstring* reason, bool namedByEntry = false);

// Deletes a file or a folder tree through handles (DeleteTreeNoFollow in
// base/no_follow.h): every level above it is opened without following a
// link, and a link there, or a level that cannot be opened, refuses the
// delete (logged); a folder is deleted only when IsDeletableInstallFolder
// accepts its real path. A junction or symbolic link met below (or given
// itself) is removed as a link; what it points to is never touched (where
// the system only opens the target, as Wine does, the link stays).
// Read-only files are made writable first. True when nothing is left at
// `path` (also when it did not exist).
bool RemoveTreeNoFollow(const std::wstring& path);

}  // namespace tavrix
