// Joining a folder and a name with one backslash, as the shell's path append
// does for the paths this program builds.
#pragma once

#include <string>

namespace tavrix {

inline std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
  if (folder.empty() || folder.back() == L'\\') return folder + name;
  return folder + L"\\" + name;
}

inline std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '\\') return folder + name;
  return folder + "\\" + name;
}

}  // namespace tavrix
