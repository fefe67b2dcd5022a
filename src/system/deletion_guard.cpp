#include "system/deletion_guard.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "base/folders.h"
#include "base/handles.h"
#include "base/jfile.h"
#include "base/log.h"
#include "base/no_follow.h"
#include "base/path_limit.h"
#include "base/paths.h"
#include "base/text_convert.h"
#include "system/services.h"

namespace tavrix {
namespace {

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

// Folders every profile has (or may have) that hold the user's own files,
// protected in every profile, not only in this user's.
const wchar_t* const kProfileFolders[] = {L"Desktop",        L"Documents",
                                          L"Downloads",      L"Music",
                                          L"Pictures",       L"Videos",
                                          L"Favorites",      L"Links",
                                          L"Contacts",       L"Searches",
                                          L"AppData",        L"AppData\\Roaming",
                                          L"AppData\\Local", L"AppData\\LocalLow",
                                          L"Saved Games",    L"OneDrive"};

const wchar_t kProfileListKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";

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
    // Windows drops trailing dots and blanks: a part made only of them names its parent.
    if (start < path.size() && part.find_first_not_of(L". ") == std::wstring::npos) return L"not a plain folder path";
    start = end + 1;
  }
  return {};
}

// The path as Windows reads it: trailing dots and blanks of every part
// dropped, short names made long where the folder exists; lower case.
std::wstring CanonicalText(const std::wstring& normal) {
  std::wstring result;
  size_t start = 0;
  while (start <= normal.size()) {
    size_t end = normal.find(L'\\', start);
    if (end == std::wstring::npos) end = normal.size();
    std::wstring part = normal.substr(start, end - start);
    if (start > 0) {
      while (!part.empty() && (part.back() == L'.' || part.back() == L' ')) part.pop_back();
      result += L'\\';
    }
    result += part;
    start = end + 1;
  }
  wchar_t longPath[kMaxPathChars + 1] = {};
  DWORD n = ::GetLongPathNameW(result.c_str(), longPath, kMaxPathChars + 1);
  if (n > 0 && n <= kMaxPathChars) result.assign(longPath, n);
  return Lower(Normalize(result));
}

// Both forms of a folder: its canonical text and, where it exists, its real path.
std::vector<std::wstring> FormsOf(const std::wstring& path) {
  std::vector<std::wstring> forms;
  if (path.empty()) return forms;
  forms.push_back(CanonicalText(Normalize(path)));
  std::wstring real = Lower(Normalize(ResolvePath(path)));
  if (!real.empty() && real != forms.front()) forms.push_back(real);
  return forms;
}

std::wstring KnownFolder(REFKNOWNFOLDERID id) {
  wchar_t* path = nullptr;
  std::wstring result;
  if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path)) && path) result = path;
  ::CoTaskMemFree(path);
  return result;
}

std::wstring EnvironmentFolder(const wchar_t* name) {
  wchar_t value[kMaxPathChars] = {};
  DWORD n = ::GetEnvironmentVariableW(name, value, kMaxPathChars);
  return n > 0 && n < kMaxPathChars ? std::wstring(value, n) : std::wstring();
}

// Profile folders the system lists (they need not lie in the Users folder).
std::vector<std::wstring> ListedProfiles() {
  std::vector<std::wstring> profiles;
  unique_hkey list;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProfileListKey, 0, KEY_READ | KEY_WOW64_64KEY, list.put()) !=
      ERROR_SUCCESS) {
    return profiles;
  }
  for (DWORD index = 0; index < 4096; ++index) {
    wchar_t sid[256] = {};
    DWORD length = 256;
    if (::RegEnumKeyExW(list.get(), index, sid, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    wchar_t path[kMaxPathChars] = {};
    DWORD size = sizeof path - sizeof(wchar_t);
    if (::RegGetValueW(list.get(), sid, L"ProfileImagePath", RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ, nullptr, path,
                       &size) == ERROR_SUCCESS &&
        path[0]) {
      profiles.push_back(path);
    }
  }
  return profiles;
}

// The sub-folders of a folder (links included: a link is a name here too).
std::vector<std::wstring> SubFolders(const std::wstring& folder) { return FolderEntryNames(folder, true); }

class ProtectedFolders {
 public:
  ProtectedFolders() {
    const SystemServices& services = Services();
    for (const ProtectedFolder& folder : kProtectedFolders) Add(services.shellFolder(folder.csidl), folder.what);
    Add(EnvironmentFolder(L"ProgramW6432"), L"Program Files folder");
    Add(KnownFolder(FOLDERID_Downloads), L"user shell folder");
    Add(KnownFolder(FOLDERID_SkyDrive), L"user shell folder");
    for (const wchar_t* name : {L"OneDrive", L"OneDriveConsumer", L"OneDriveCommercial"})
      Add(EnvironmentFolder(name), L"user shell folder");
    Add(TempFolder(), L"temporary folder");

    // Every profile: the ones in the Users folder and the ones the system lists.
    const std::wstring profile = Normalize(services.shellFolder(CSIDL_PROFILE));
    const size_t slash = profile.rfind(L'\\');
    std::vector<std::wstring> profiles = ListedProfiles();
    if (slash != std::wstring::npos && slash > 2) {
      const std::wstring users = profile.substr(0, slash);
      Add(users, L"Users folder");
      for (std::wstring& form : FormsOf(users)) usersForms_.push_back(std::move(form));
      for (const std::wstring& name : SubFolders(users)) profiles.push_back(users + L"\\" + name);
    }
    for (const std::wstring& other : profiles) {
      Add(other, L"user profile");
      // A profile that really lies in the Users folder has its shell folders
      // protected by name (InUsersFolder); one elsewhere has them listed here.
      bool elsewhere = false;
      for (const std::wstring& form : FormsOf(other)) elsewhere = elsewhere || InUsersFolder(form) != L"user profile";
      if (!elsewhere) continue;
      for (const wchar_t* name : kProfileFolders) Add(other + L"\\" + name, L"user shell folder");
      for (const std::wstring& name : SubFolders(other)) {
        if (name.compare(0, 8, L"OneDrive") == 0) Add(other + L"\\" + name, L"user shell folder");
      }
    }
  }

  // The reason `forms` (of one candidate) is refused, or empty.
  std::wstring RefusalFor(const std::vector<std::wstring>& forms) const {
    // The folder itself first, so the reason names it; then one that holds it.
    for (const auto& folder : folders_) {
      for (const std::wstring& form : forms) {
        if (folder.first == form) return folder.second;
      }
    }
    // Any name in the Users folder is a profile, existing or not, and its
    // shell folders are protected with it.
    for (const std::wstring& form : forms) {
      std::wstring why = InUsersFolder(form);
      if (!why.empty()) return why;
    }
    for (const auto& folder : folders_) {
      for (const std::wstring& form : forms) {
        if (IsSameOrInside(folder.first, form)) return folder.second;
      }
    }
    return {};
  }

 private:
  void Add(const std::wstring& path, const wchar_t* what) {
    for (std::wstring& form : FormsOf(path)) {
      if (form.size() > 3) folders_.emplace_back(std::move(form), what);
    }
  }

  std::wstring InUsersFolder(const std::wstring& form) const {
    for (const std::wstring& users : usersForms_) {
      if (form.size() <= users.size() + 1 || !IsSameOrInside(form, users)) continue;
      const std::wstring rest = form.substr(users.size() + 1);
      const size_t slash = rest.find(L'\\');
      if (slash == std::wstring::npos) return L"user profile";
      const std::wstring inside = rest.substr(slash + 1);
      if (inside.compare(0, 8, L"onedrive") == 0 && inside.find(L'\\') == std::wstring::npos) {
        return L"user shell folder";
      }
      for (const wchar_t* name : kProfileFolders) {
        if (inside == Lower(name)) return L"user shell folder";
      }
    }
    return {};
  }

  std::vector<std::pair<std::wstring, std::wstring>> folders_;
  std::vector<std::wstring> usersForms_;
};

// The root of the volume (or share) a real path lies on, lower case.
bool IsVolumeRoot(const std::wstring& real) {
  wchar_t root[kMaxPathChars + 1] = {};
  if (!::GetVolumePathNameW(real.c_str(), root, kMaxPathChars + 1)) return false;
  return Lower(Normalize(root)) == real;
}

// Logs and reports a refusal; always false.
bool Refuse(const std::wstring& path, std::wstring* reason, const std::wstring& why) {
  WriteLog("Refuse to delete folder (%s): %s.\n", WideToOem(path).c_str(), WideToOem(why).c_str());
  if (reason) *reason = why;
  return false;
}

// Why a path as given, with its real path (empty when the folder does not
// exist), is no folder to delete or take over; empty when it may be.
std::wstring RefusalOf(const std::wstring& path, const std::wstring& realPath) {
  if (path.empty()) return L"empty path";
  if (path.size() > kMaxPathChars) return L"path too long";
  const std::wstring normal = Normalize(path);
  std::wstring shape = ShapeProblem(normal.size() == 2 ? normal + L"\\" : normal);
  if (!shape.empty()) return shape;
  if (normal.size() == 2) return L"drive root";

  std::vector<std::wstring> forms{CanonicalText(normal)};
  const std::wstring real = Lower(Normalize(realPath));
  if (!real.empty() && real != forms.front()) forms.push_back(real);
  for (const std::wstring& form : forms) {
    if (form.size() <= 2 || IsVolumeRoot(form) || (form.size() == 3 && form[1] == L':')) return L"drive root";
  }
  for (const std::wstring& windows : FormsOf(Services().shellFolder(CSIDL_WINDOWS))) {
    for (const std::wstring& form : forms) {
      if (IsSameOrInside(form, windows)) return L"Windows folder";
    }
  }
  return ProtectedFolders().RefusalFor(forms);
}

bool Decide(const std::wstring& path, const std::wstring& realPath, std::wstring* reason) {
  std::wstring why = RefusalOf(path, realPath);
  if (!why.empty()) return Refuse(path, reason, why);
  if (reason) reason->clear();
  return true;
}

}  // namespace

std::wstring ProtectedFolderRefusal(const std::wstring& path) {
  return RefusalOf(path, path.empty() ? std::wstring() : ResolvePath(path));
}

bool IsDeletableInstallFolder(const std::wstring& path, std::wstring* reason) {
  return Decide(path, path.empty() ? std::wstring() : ResolvePath(path), reason);
}

unique_file OpenOwnInstallFolder(const std::wstring& path, std::wstring* reason, bool namedByEntry) {
  if (!Decide(path, path.empty() ? std::wstring() : ResolvePath(path), reason)) return {};
  // The folder opened must be a folder with no link on the way to it, and
  // the folder decided on.
  FolderLevels own = OpenFolderLevels(Normalize(path));
  if (own.result != LevelsResult::kOpened) {
    Refuse(path, reason, own.result == LevelsResult::kMissing ? L"folder missing" : L"a link or not a folder");
    return {};
  }
  if (!Decide(path, own.finalPath, reason)) return {};
  if (EntryKindIn(own.folder.get(), L"uninstall.exe") != EntryKind::kFile) {
    Refuse(path, reason, L"no uninstall.exe");
    return {};
  }
  if (!namedByEntry && EntryKindIn(own.folder.get(), L"uninstall.exe.bin") != EntryKind::kFile) {
    Refuse(path, reason, L"no header copy");
    return {};
  }
  return std::move(own.folder);
}

bool RemoveTreeNoFollow(const std::wstring& path) {
  std::wstring why;
  const TreeDeletion done =
      DeleteTreeNoFollow(path, [](const std::wstring& finalPath) { return RefusalOf(finalPath, finalPath); }, &why);
  if (done == TreeDeletion::kDeleted || done == TreeDeletion::kNothingThere) return true;
  WriteLog("Folder not deleted (%s): %s.\n", WideToOem(path).c_str(), WideToOem(why).c_str());
  return false;
}

}  // namespace tavrix
