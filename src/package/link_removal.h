// Removing a junction or symbolic link itself, never what it points to.
#pragma once

#include <windows.h>

#include <string>

namespace tavrix {

// A directory link goes with RemoveDirectoryW (which never enters it); a
// file link, or a directory link the system only lets go as a file, with
// DeleteFileW. Neither call follows the link.
inline bool RemoveLinkItself(const std::wstring& path) {
  return ::RemoveDirectoryW(path.c_str()) || ::DeleteFileW(path.c_str());
}

}  // namespace tavrix
