// Folders the system names: the shell's special folders and the process's
// current folder, both within the path limit (base/path_limit.h).
#pragma once

#include <string>
#include <vector>

namespace tavrix {

// The shell's special folder `csidl` (a CSIDL_ value) as it is now, without a
// trailing backslash; empty when the shell has no such folder.
std::wstring SpecialFolderPath(int csidl);
// The process's current folder; empty when it cannot be read or does not fit
// the path limit.
std::wstring CurrentFolder();
// The names of what is in `folder` (not below it), without "." and "..";
// with `foldersOnly`, the sub-folders (links to folders included) only.
std::vector<std::wstring> FolderEntryNames(const std::wstring& folder, bool foldersOnly = false);

}  // namespace tavrix
