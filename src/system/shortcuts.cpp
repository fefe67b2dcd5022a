#include "system/shortcuts.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdlib>
#include <string>

#include "base/handles.h"
#include "base/jfile.h"
#include "base/log.h"
#include "base/no_follow.h"
#include "base/path_join.h"
#include "base/text_convert.h"
#include "portable/number_text.h"
#include "product/languages.h"
#include "system/deletion_guard.h"
#include "system/services.h"

namespace tavrix {
namespace {

constexpr int kDefaultIconSize = 32;
constexpr DWORD kRefreshPauseMs = 200;
constexpr int kRemovalPasses = 3;
// A shell link file is a few kilobytes; this bounds the copy of a draft.
constexpr size_t kMaxShortcutBytes = 1 << 20;

// Releases a COM interface pointer.
template <typename T>
class com_ptr {
 public:
  com_ptr() = default;
  ~com_ptr() {
    if (p_) p_->Release();
  }
  com_ptr(const com_ptr&) = delete;
  com_ptr& operator=(const com_ptr&) = delete;
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  void** put_void() { return reinterpret_cast<void**>(&p_); }

 private:
  T* p_ = nullptr;
};

// COM for the current thread when it has none; left again on destruction.
class com_scope {
 public:
  com_scope() : hr_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~com_scope() {
    if (SUCCEEDED(hr_)) ::CoUninitialize();
  }
  com_scope(const com_scope&) = delete;
  com_scope& operator=(const com_scope&) = delete;

 private:
  HRESULT hr_;
};

bool FolderExists(const std::wstring& path) {
  DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// One plain name: no separators, not "." or "..", not empty.
bool IsPlainName(const std::wstring& name) {
  return !name.empty() && name != L"." && name != L".." && name.find_first_of(L"\\/:") == std::wstring::npos;
}

const wchar_t kWindowMetricsKey[] = L"Control Panel\\Desktop\\WindowMetrics";
const wchar_t kShellIconSize[] = L"Shell Icon Size";

void WriteIconSize(int size) {
  unique_hkey key;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, kWindowMetricsKey, 0, KEY_SET_VALUE, key.put()) != ERROR_SUCCESS) return;
  std::wstring text = WideNumber(size);
  ::RegSetValueExW(key.get(), kShellIconSize, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

// Three passes over the Start-menu groups and the Quick Launch and pinned
// task bar links of a name (and the desktop link when asked).
void RemoveLinkPasses(const std::wstring& shortcutName, bool desktopToo) {
  std::wstring linkName = shortcutName + L".lnk";
  for (int pass = 0; pass < kRemovalPasses; ++pass) {
    DeleteStartMenuGroup(shortcutName);
    if (desktopToo) DeleteShortcutFile(kDesktop, linkName);
    DeleteShortcutFile(kQuickLaunch, linkName);
    DeleteShortcutFile(kPinnedTaskBar, linkName);
  }
}

// Whether the removal left something of ours at `name` in the kind's
// folder. A link at the name, or on the way to the folder, was not followed
// and is not removed where the system opens links as their targets: it is
// logged and left, and is no failure. True when nothing that should have
// gone is left.
bool NothingLeftAt(int kind, const std::wstring& name) {
  const std::wstring folder = ShellFolderPath(kind);
  if (folder.empty() || !IsPlainName(name)) return true;
  LevelOptions lookup;
  lookup.forChanges = false;
  const FolderLevels levels = OpenFolderLevels(folder, lookup);
  const std::wstring path = JoinPath(folder, name);
  if (levels.result == LevelsResult::kMissing) return true;
  if (levels.result == LevelsResult::kRefused) {
    WriteLog("Shortcut left alone (%s): its folder has a link on its way.", WideToUtf8(path).c_str());
    return true;
  }
  switch (EntryKindIn(levels.folder.get(), name)) {
    case EntryKind::kMissing:
      // A name held open by another process cannot be opened to be looked
      // at and reads as missing there: its attributes tell.
      if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
      WriteLog("Shortcut not removed: %s", WideToUtf8(path).c_str());
      return false;
    case EntryKind::kLink:
      WriteLog("Shortcut left alone (%s): a link stands at its name.", WideToUtf8(path).c_str());
      return true;
    default:
      WriteLog("Shortcut not removed: %s", WideToUtf8(path).c_str());
      return false;
  }
}

void BroadcastMetricsChange() { ::PostMessageW(HWND_BROADCAST, WM_SETTINGCHANGE, SPI_SETNONCLIENTMETRICS, 0); }

}  // namespace

std::wstring ShellFolderPath(int kind) {
  const SystemServices& services = Services();
  switch (kind) {
    case kQuickLaunch:
      return services.shellFolder(CSIDL_APPDATA) + L"\\Microsoft\\Internet Explorer\\Quick Launch";
    case kPinnedTaskBar:
      return services.shellFolder(CSIDL_APPDATA) +
             L"\\Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\TaskBar";
    case kUserPrograms:
      return services.shellFolder(CSIDL_PROGRAMS);
    case kCommonPrograms:
      return services.shellFolder(CSIDL_COMMON_PROGRAMS);
    case kCallerFolder:
      return {};
    default:
      return services.shellFolder(CSIDL_DESKTOPDIRECTORY);
  }
}

bool CreateShortcut(const std::wstring& target, const std::wstring& folder, const std::wstring& name,
                    const std::wstring& workingFolder, WORD hotKey, const std::wstring& description,
                    const std::wstring& iconFile, const std::wstring& arguments, int showCommand) {
  if (target.empty()) return false;
  com_scope com;
  com_ptr<IShellLinkW> link;
  if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.put_void()))) {
    return false;
  }
  link->SetPath(target.c_str());
  link->SetIconLocation(iconFile.empty() ? target.c_str() : iconFile.c_str(), 0);
  if (!arguments.empty()) link->SetArguments(arguments.c_str());
  if (!workingFolder.empty()) link->SetWorkingDirectory(workingFolder.c_str());
  if (hotKey != 0) link->SetHotkey(hotKey);
  if (!description.empty()) link->SetDescription(description.c_str());
  link->SetShowCmd(showCommand);
  // The shortcut folders are the user's to write: saving by path would
  // follow a link planted at the name. The link object is saved into memory
  // and its bytes written to the name without following a link there.
  com_ptr<IPersistStream> persist;
  if (FAILED(link->QueryInterface(IID_IPersistStream, persist.put_void()))) return false;
  com_ptr<IStream> stream;
  if (FAILED(::CreateStreamOnHGlobal(nullptr, TRUE, reinterpret_cast<IStream**>(stream.put_void())))) return false;
  if (FAILED(persist->Save(stream.get(), TRUE))) return false;
  HGLOBAL memory = nullptr;
  if (FAILED(::GetHGlobalFromStream(stream.get(), &memory))) return false;
  STATSTG stat{};
  if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)) || stat.cbSize.QuadPart == 0 ||
      stat.cbSize.QuadPart > kMaxShortcutBytes) {
    return false;
  }
  const void* bytes = ::GlobalLock(memory);
  if (!bytes) return false;
  unique_file out = OpenForWriteNoFollow(folder + L"\\" + name + L".lnk", WriteMode::kReplace);
  const bool written = out && WriteAll(out.get(), bytes, static_cast<size_t>(stat.cbSize.QuadPart));
  ::GlobalUnlock(memory);
  return written;
}

HRESULT CreateShortcutIn(const std::wstring& target, const std::wstring& workingFolder, const std::wstring& name,
                         int kind, const std::wstring& subFolder, const std::wstring& description,
                         const std::wstring& iconFile, const std::wstring& arguments) {
  if (target.empty() || name.empty()) return E_POINTER;
  std::wstring folder = kind == kCallerFolder ? workingFolder : ShellFolderPath(kind);
  if (!FolderExists(folder)) return E_FAIL;
  if (!subFolder.empty()) {
    folder = JoinPath(folder, subFolder);
    // The Start-menu group lies in the user's folders: a link on the way is
    // not created through (nor written through, CreateShortcut).
    if (!CreateFolderNoFollow(folder)) return E_FAIL;
  }
  return CreateShortcut(target, folder, name, workingFolder, 0, description, iconFile, arguments, SW_SHOWNORMAL)
             ? S_OK
             : E_FAIL;
}

bool DeleteShortcutFile(int kind, const std::wstring& fileName) {
  std::wstring folder = ShellFolderPath(kind);
  if (!FolderExists(folder)) return false;
  // Quick Launch and the pinned links lie in the user's AppData: a link
  // planted at the name, or a linked folder on the way, is not followed.
  if (IsPlainName(fileName)) DeleteFileNoFollow(JoinPath(folder, fileName));
  return true;
}

bool DeleteShortcutFolder(int kind, const std::wstring& folderName) {
  std::wstring folder = ShellFolderPath(kind);
  if (!FolderExists(folder)) return false;
  // An empty or composite name would reach the Start-menu folder itself or beyond it.
  if (!IsPlainName(folderName)) return false;
  RemoveTreeNoFollow(JoinPath(folder, folderName));
  return true;
}

void DeleteStartMenuGroup(const std::wstring& name) {
  DeleteShortcutFolder(kUserPrograms, name);
  DeleteShortcutFolder(kCommonPrograms, name);
}

bool DesktopShortcutWanted(bool silent, uint32_t cfgFlags, bool desktopBoxTicked, bool createDesktopIcon) {
  bool wanted = silent ? (cfgFlags & 1) != 0 : desktopBoxTicked;
  return wanted && createDesktopIcon;
}

void RemoveOldShortcutFiles(const std::wstring& shortcutName) { RemoveLinkPasses(shortcutName, false); }

void CreateShortcuts(const ShortcutSet& set) {
  std::wstring target = JoinPath(set.programFolder, set.mainProgram);
  std::wstring uninstaller = JoinPath(set.programFolder, L"uninstall.exe");
  const std::wstring& name = set.shortcutName;
  if (set.desktop) {
    CreateShortcutIn(target, set.programFolder, name, kDesktop, L"", name + GetText(40), L"", L"");
    WriteLog("Create DESKTOP Icons Finish.");
  }
  auto menuLinks = [&](int kind) {
    CreateShortcutIn(uninstaller, set.programFolder, GetText(51), kind, name, name + GetText(39), L"", L"");
    CreateShortcutIn(set.webAddress, L"", GetText(50), kind, name, name + GetText(42), L"", L"");
  };
  if (set.startMenu) {
    menuLinks(kUserPrograms);
    WriteLog("Create START_MENU Icons Finish.");
  }
  if (set.commonStartMenu) {
    menuLinks(kCommonPrograms);
    WriteLog("Create COMMON_MENU Icons Finish.");
  }
  CreateShortcutIn(target, set.programFolder, name, kUserPrograms, name, name + GetText(40), L"", L"");
  CreateShortcutIn(target, set.programFolder, name, kCommonPrograms, name, name + GetText(40), L"", L"");
}

bool RemoveShortcuts(const std::wstring& shortcutName) {
  RemoveLinkPasses(shortcutName, true);
  const std::wstring linkName = shortcutName + L".lnk";
  bool gone = true;
  for (int kind : {kDesktop, kQuickLaunch, kPinnedTaskBar}) gone = NothingLeftAt(kind, linkName) && gone;
  for (int kind : {kUserPrograms, kCommonPrograms}) gone = NothingLeftAt(kind, shortcutName) && gone;
  WriteLog("End delete Icon.");
  return gone;
}

void RefreshShellIcons() {
  int oldSize = 0;
  {
    unique_hkey key;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kWindowMetricsKey, 0, KEY_READ, key.put()) == ERROR_SUCCESS) {
      wchar_t text[128] = {};
      DWORD size = sizeof text - sizeof(wchar_t);
      if (::RegQueryValueExW(key.get(), kShellIconSize, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size) ==
          ERROR_SUCCESS) {
        oldSize = static_cast<int>(std::wcstol(text, nullptr, 10));
      }
    }
  }
  if (oldSize <= 0) oldSize = kDefaultIconSize;
  WriteIconSize(oldSize + 1);
  BroadcastMetricsChange();
  ::Sleep(kRefreshPauseMs);
  WriteIconSize(oldSize);
  BroadcastMetricsChange();
}

}  // namespace tavrix
