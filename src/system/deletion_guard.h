// Guards for deleting whole folders whose path came from outside (the
// registry, the command line): a refusal list for the folder itself, and a
// recursive delete that never follows junctions or symbolic links.
#pragma once

#include <string>

namespace tavrix {

// False (and `reason` filled, the refusal logged) when `path` must not be
// deleted recursively: empty; not a plain absolute path on a drive (relative,
// UNC or device paths, "." or ".." parts, wildcards); longer than 260
// characters; a drive root; the Windows folder or anything inside it; a
// Program Files root, ProgramData, the Users folder, the user profile, one of
// its shell folders, the temporary folder, or a folder holding any of them.
// A folder below one of those (e.g. "C:\Program Files (x86)\Tavrix") passes.
bool IsDeletableInstallFolder(const std::wstring& path, std::wstring* reason);

// Deletes a file or a folder tree. A junction or symbolic link met on the way
// (or given itself) is deleted as a link; what it points to is never touched.
// Read-only files are made writable first. True when nothing is left at
// `path` (also when it did not exist).
bool RemoveTreeNoFollow(const std::wstring& path);

// Clears the read-only attribute of every file below `folder`, sub-folders
// included; a junction or symbolic link is not entered.
void ClearReadOnlyTree(const std::wstring& folder);

}  // namespace tavrix
