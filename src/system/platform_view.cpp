#include "system/platform_view.h"

#include <shlobj.h>

namespace tavrix {
namespace {

std::wstring ShellFolder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
  return path;
}

}  // namespace

std::wstring ProgramFiles32() {
#ifdef _WIN64
  return ShellFolder(CSIDL_PROGRAM_FILESX86);
#else
  return ShellFolder(CSIDL_PROGRAM_FILES);
#endif
}

std::wstring ProgramFilesNative() {
#ifdef _WIN64
  return ShellFolder(CSIDL_PROGRAM_FILES);
#else
  // A 32-bit process on 64-bit Windows finds the native folder only here.
  wchar_t path[MAX_PATH] = {};
  DWORD n = ::GetEnvironmentVariableW(L"ProgramW6432", path, MAX_PATH);
  if (n > 0 && n < MAX_PATH) return path;
  return ShellFolder(CSIDL_PROGRAM_FILES);
#endif
}

}  // namespace tavrix
