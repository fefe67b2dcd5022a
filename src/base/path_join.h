// Joining a folder and a name with one backslash, as the shell's path append
// does for the paths this program builds.
#pragma once

#include <string>

namespace tavrix {

inline std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
  if (folder.empty() || folder.back() == L'\\') return folder + name;
  return folder + L"\\" + name;
}

// The folder part of `path` (before its last separator), without the
// separator; empty when there is none.
inline std::wstring ParentFolderOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// The last part of `path` (after its last separator); all of it when there is none.
inline std::wstring LastPathPart(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// A path that names its drive and root ("C:\\..." or "\\\\server\\..."): it
// means the same whatever the current folder and drive are.
inline bool IsAbsolutePath(const std::wstring& path) {
  const auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  if (path.size() >= 3 && path[1] == L':' && separator(path[2]))
    return (path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z');
  return path.size() >= 2 && separator(path[0]) && separator(path[1]);
}

inline std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '\\') return folder + name;
  return folder + "\\" + name;
}

}  // namespace tavrix
