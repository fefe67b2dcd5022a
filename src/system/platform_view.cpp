#include "system/platform_view.h"

#include <shlobj.h>

#include "base/folders.h"
#include "base/path_limit.h"

namespace tavrix {

std::wstring ProgramFiles32() {
#ifdef _WIN64
  return SpecialFolderPath(CSIDL_PROGRAM_FILESX86);
#else
  return SpecialFolderPath(CSIDL_PROGRAM_FILES);
#endif
}

std::wstring ProgramFilesNative() {
#ifdef _WIN64
  return SpecialFolderPath(CSIDL_PROGRAM_FILES);
#else
  // A 32-bit process on 64-bit Windows finds the native folder only here.
  wchar_t path[kMaxPathChars] = {};
  DWORD n = ::GetEnvironmentVariableW(L"ProgramW6432", path, kMaxPathChars);
  if (n > 0 && n < kMaxPathChars) return path;
  return SpecialFolderPath(CSIDL_PROGRAM_FILES);
#endif
}

}  // namespace tavrix
