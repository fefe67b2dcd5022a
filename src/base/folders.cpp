/*
 * Wraps three Win32 folder queries so that a failure comes back as an empty string or list, never
 * as an error code.
 */
#include "base/folders.h"

#include <windows.h>

#include <shlobj.h>

#include "base/handles.h"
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
  // A buffer that is too small makes the call return the size it needs, terminator included, so a
  // count of kMaxPathChars or more means no path was stored.
  return n > 0 && n < kMaxPathChars ? std::wstring(folder, n) : std::wstring();
}

std::vector<std::wstring> FolderEntryNames(const std::wstring& folder, bool foldersOnly) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  unique_find find(::FindFirstFileW((folder + L"\\*").c_str(), &data));
  // A folder that cannot be listed gives the same empty result as one with no entries.
  if (!find) return names;
  do {
    const std::wstring name = data.cFileName;
    const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (name != L"." && name != L".." && (folder || !foldersOnly)) names.push_back(name);
  } while (::FindNextFileW(find.get(), &data));
  return names;
}

}  // namespace tavrix
