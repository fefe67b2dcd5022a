#include "base/folders.h"

#include <windows.h>

#include <shlobj.h>

#include "base/path_limit.h"

namespace tavrix {

std::wstring SpecialFolderPath(int csidl) {
  wchar_t path[kMaxPathChars] = {};
  if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
  return path;
}

std::wstring CurrentFolder() {
  wchar_t folder[kMaxPathChars] = {};
  const DWORD n = ::GetCurrentDirectoryW(kMaxPathChars, folder);
  return n > 0 && n < kMaxPathChars ? std::wstring(folder, n) : std::wstring();
}

}  // namespace tavrix
