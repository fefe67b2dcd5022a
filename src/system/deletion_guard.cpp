#include "system/deletion_guard.h"

#include <windows.h>

#include <shlobj.h>

#include <vector>

#include "app/jfile.h"
#include "app/log.h"
#include "app/paths.h"
#include "app/text_convert.h"
#include "system/handles.h"
#include "system/services.h"

namespace tavrix {
namespace {

constexpr size_t kMaxPathChars = 260;

struct ProtectedFolder {
  int csidl;
  const wchar_t* what;
};

// Folders that no installation of the product can be, nor hold.
const ProtectedFolder kProtectedFolders[] = {
    {CSIDL_PROGRAM_FILES, L"Program Files folder"},
    {CSIDL_PROGRAM_FILESX86, L"Program Files folder"},
    {CSIDL_PROGRAM_FILES_COMMON, L"Common Files folder"},
    {CSIDL_PROGRAM_FILES_COMMONX86, L"Common Files folder"},
    {CSIDL_COMMON_APPDATA, L"ProgramData folder"},
    {CSIDL_COMMON_DESKTOPDIRECTORY, L"public shell folder"},
    {CSIDL_COMMON_DOCUMENTS, L"public shell folder"},
    {CSIDL_COMMON_PROGRAMS, L"public shell folder"},
    {CSIDL_COMMON_STARTMENU, L"public shell folder"},
    {CSIDL_COMMON_STARTUP, L"public shell folder"},
    {CSIDL_PROFILE, L"user profile"},
    {CSIDL_DESKTOPDIRECTORY, L"user shell folder"},
    {CSIDL_PERSONAL, L"user shell folder"},
    {CSIDL_APPDATA, L"user shell folder"},
    {CSIDL_LOCAL_APPDATA, L"user shell folder"},
    {CSIDL_PROGRAMS, L"user shell folder"},
    {CSIDL_STARTMENU, L"user shell folder"},
    {CSIDL_STARTUP, L"user shell folder"},
    {CSIDL_MYPICTURES, L"user shell folder"},
    {CSIDL_MYMUSIC, L"user shell folder"},
    {CSIDL_MYVIDEO, L"user shell folder"},
    {CSIDL_FAVORITES, L"user shell folder"},
    {CSIDL_TEMPLATES, L"user shell folder"},
    {CSIDL_SENDTO, L"user shell folder"},
    {CSIDL_RECENT, L"user shell folder"},
    {CSIDL_INTERNET_CACHE, L"user shell folder"},
    {CSIDL_COOKIES, L"user shell folder"},
    {CSIDL_HISTORY, L"user shell folder"},
    {CSIDL_NETHOOD, L"user shell folder"},
    {CSIDL_PRINTHOOD, L"user shell folder"},
};

std::wstring Lower(std::wstring text) {
  if (!text.empty()) ::CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

// Backslashes only, no trailing backslash (a drive root keeps "X:").
std::wstring Normalize(const std::wstring& path) {
  std::wstring result = path;
  for (wchar_t& c : result) {
    if (c == L'/') c = L'\\';
  }
  while (!result.empty() && result.back() == L'\\') result.pop_back();
  return result;
}

// True when `inner` is `outer` or lies inside it (both normalized, lower case).
bool IsSameOrInside(const std::wstring& inner, const std::wstring& outer) {
  if (outer.empty() || inner.size() < outer.size()) return false;
  if (inner.compare(0, outer.size(), outer) != 0) return false;
  return inner.size() == outer.size() || inner[outer.size()] == L'\\';
}

bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// The reason a path is not a plain absolute drive path, or empty.
std::wstring ShapeProblem(const std::wstring& path) {
  if (path.size() < 2 || !IsDriveLetter(path[0]) || path[1] != L':' || (path.size() > 2 && path[2] != L'\\')) {
    return L"not an absolute path on a drive";
  }
  size_t start = 3;
  while (start <= path.size()) {
    size_t end = path.find(L'\\', start);
    if (end == std::wstring::npos) end = path.size();
    std::wstring part = path.substr(start, end - start);
    if (start < path.size() && (part.empty() || part == L"." || part == L"..")) return L"not a plain folder path";
    if (part.find_first_of(L"*?<>|\":") != std::wstring::npos) return L"not a plain folder path";
    start = end + 1;
  }
  return {};
}

std::wstring FolderOf(int csidl) { return Lower(Normalize(Services().shellFolder(csidl))); }

// Logs and reports a refusal; always false.
bool Refuse(const std::wstring& path, std::wstring* reason, const std::wstring& why) {
  WriteLog("Refuse to delete folder (%s): %s.\n", WideToOem(path).c_str(), WideToOem(why).c_str());
  if (reason) *reason = why;
  return false;
}

}  // namespace

bool IsDeletableInstallFolder(const std::wstring& path, std::wstring* reason) {
  if (path.empty()) return Refuse(path, reason, L"empty path");
  if (path.size() > kMaxPathChars) return Refuse(path, reason, L"path too long");
  std::wstring normal = Normalize(path);
  std::wstring shape = ShapeProblem(normal.size() == 2 ? normal + L"\\" : normal);
  if (!shape.empty()) return Refuse(path, reason, shape);
  if (normal.size() == 2) return Refuse(path, reason, L"drive root");

  std::wstring candidate = Lower(normal);
  std::wstring windows = FolderOf(CSIDL_WINDOWS);
  if (IsSameOrInside(candidate, windows)) return Refuse(path, reason, L"Windows folder");

  std::vector<std::pair<std::wstring, std::wstring>> protectedFolders;
  for (const ProtectedFolder& folder : kProtectedFolders)
    protectedFolders.emplace_back(FolderOf(folder.csidl), folder.what);
  wchar_t native[MAX_PATH] = {};
  DWORD n = ::GetEnvironmentVariableW(L"ProgramW6432", native, MAX_PATH);
  if (n > 0 && n < MAX_PATH) protectedFolders.emplace_back(Lower(Normalize(native)), L"Program Files folder");
  std::wstring profile = FolderOf(CSIDL_PROFILE);
  size_t slash = profile.rfind(L'\\');
  if (slash != std::wstring::npos && slash > 2)
    protectedFolders.emplace_back(profile.substr(0, slash), L"Users folder");
  protectedFolders.emplace_back(Lower(Normalize(TempFolder())), L"temporary folder");

  // The folder itself first, so the reason names it; then one that holds it.
  for (const auto& folder : protectedFolders) {
    if (!folder.first.empty() && folder.first == candidate) return Refuse(path, reason, folder.second);
  }
  for (const auto& folder : protectedFolders) {
    if (IsSameOrInside(folder.first, candidate)) return Refuse(path, reason, folder.second);
  }
  if (reason) reason->clear();
  return true;
}

bool RemoveTreeNoFollow(const std::wstring& path) {
  if (path.empty()) return false;
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return !PathExists(path);
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    ::SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  }
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    // The link itself: a directory link goes with RemoveDirectory, a file link with DeleteFile.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      ::RemoveDirectoryW(path.c_str());
    } else {
      ::DeleteFileW(path.c_str());
    }
    return ::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES;
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    ::DeleteFileW(path.c_str());
    return ::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES;
  }
  std::vector<std::wstring> children;
  {
    WIN32_FIND_DATAW data;
    unique_find find(::FindFirstFileW((path + L"\\*").c_str(), &data));
    if (find) {
      do {
        std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") children.push_back(path + L"\\" + name);
      } while (::FindNextFileW(find.get(), &data));
    }
  }
  for (const std::wstring& child : children) RemoveTreeNoFollow(child);
  ::RemoveDirectoryW(path.c_str());
  return ::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES;
}

void ClearReadOnlyTree(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  unique_find find(::FindFirstFileW((folder + L"\\*").c_str(), &data));
  if (!find) return;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring path = folder + L"\\" + name;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      ClearReadOnlyTree(path);
    } else if (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
      ::SetFileAttributesW(path.c_str(), data.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
    }
  } while (::FindNextFileW(find.get(), &data));
}

}  // namespace tavrix
