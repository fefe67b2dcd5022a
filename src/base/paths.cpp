#include "base/paths.h"

#include <windows.h>

#include <shlobj.h>

#include <cstdlib>

#include "base/folders.h"
#include "base/jfile.h"
#include "base/no_follow.h"
#include "base/path_limit.h"

namespace tavrix {

std::wstring DocumentsFolder() { return SpecialFolderPath(CSIDL_PERSONAL); }

std::wstring TempFolder() {
  wchar_t path[kMaxPathChars + 1] = {};
  DWORD n = ::GetTempPathW(kMaxPathChars + 1, path);
  return n > 0 && n <= kMaxPathChars ? std::wstring(path, n) : std::wstring();
}

std::wstring ModulePath() {
  wchar_t path[kMaxPathChars] = {};
  DWORD n = ::GetModuleFileNameW(nullptr, path, kMaxPathChars);
  return n > 0 && n < kMaxPathChars ? std::wstring(path, n) : std::wstring();
}

std::wstring LogFolder(const std::wstring& dataFolderPiece) {
  std::wstring folder = DocumentsFolder() + L"\\" + dataFolderPiece + L"\\Log\\";
  CreateFolderNoFollow(folder);
  return folder;
}

std::string EnvironmentOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::string(value) : fallback;
}

std::wstring DebugConfigPath() { return DocumentsFolder() + L"\\QelvoDebugConfig.ini"; }

int ReadDebugConfigInt(const wchar_t* key, int fallback) {
  std::wstring path = DebugConfigPath();
  if (!FileExists(path)) return fallback;
  return static_cast<int>(::GetPrivateProfileIntW(L"root", key, fallback, path.c_str()));
}

}  // namespace tavrix
