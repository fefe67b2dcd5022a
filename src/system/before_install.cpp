#include "system/before_install.h"

#include <windows.h>

#include <cstdint>

#include "base/jfile.h"
#include "base/log.h"
#include "base/no_follow.h"
#include "base/path_join.h"
#include "base/text_convert.h"
#include "product/product_config.h"
#include "system/deletion_guard.h"
#include "system/process_control.h"
#include "system/registry.h"
#include "system/services.h"
#include "system/shortcuts.h"
#include "system/uninstall_entry.h"

namespace tavrix {
namespace {

constexpr int kDeletePasses = 3;
const wchar_t kInstallerTemp[] = L"InstallerTemp";
const wchar_t kUninstallerName[] = L"uninstall.exe";
const wchar_t kHeaderCopyName[] = L"uninstall.exe.bin";

// The entry is gone when its key no longer opens (DeleteUninstallKey does not say).
bool EntryRemains(const std::string& keyName) {
  libtessera::CMyRegKey key;
  return key.Open(Services().machineRoot, std::string(kUninstallRoot) + "\\" + keyName) != ERROR_FILE_NOT_FOUND;
}

// The shortcuts, then the entry: what shows the installation goes last.
bool RemoveShortcutsAndEntry(const std::string& keyName, const std::wstring& shortcutName, bool keepShortcuts) {
  if (!keepShortcuts) RemoveShortcuts(shortcutName);
  DeleteUninstallKey(keyName);
  if (!EntryRemains(keyName)) return true;
  WriteLog("The entry of the earlier 32-bit installation (%s) could not be deleted.\n", keyName.c_str());
  return false;
}

}  // namespace

bool RemoveEarlier32BitInstallation(const PackageFields& package, const std::wstring& installFolder,
                                    const std::wstring& keepShortcuts) {
  if (!package.is64Bit) return false;
  std::string keyName = Product().GetUninstallKeyName();
  if (keyName.empty()) keyName = package.productName;
  std::string location;
  if (!ReadInstallLocation(keyName, &location) || location.empty()) {
    // No entry (any more), or one that names no folder (it is left as it
    // is): nothing for this removal to do, now or in a later run.
    return true;
  }
  std::wstring folder = AnsiToWide(location);
  const std::wstring shortcutName = AnsiToWide(keyName);
  const bool newShortcutsNamedAlike = !keepShortcuts.empty() && shortcutName == keepShortcuts;
  if (!installFolder.empty() && SamePath(ResolvePath(folder), ResolvePath(installFolder))) {
    // Installed over: the folder is the new product's now.
    WriteLog("The earlier 32-bit installation at (%s) was installed over: its entry goes.\n", location.c_str());
    return RemoveShortcutsAndEntry(keyName, shortcutName, newShortcutsNamedAlike);
  }
  std::wstring reason;
  // The same ownership test as the uninstall's: a folder that does not hold
  // our uninstaller and its header copy may be anything the user keeps there.
  unique_file own = OpenOwnInstallFolder(folder, &reason);
  if (!own) {
    WriteLog("Keep the 32-bit installation at (%s).\n", location.c_str());
    return false;
  }
  // Only what runs from this folder: a process of the same name elsewhere
  // (the new product's, started by its own step) is not the earlier one's.
  const std::wstring realFolder = FinalPathOf(own.get());
  if (!realFolder.empty()) EndProcessesInFolder(realFolder);
  // Through the handle that was checked: the folder cannot be swapped for
  // another (or for a link) between the test and the delete. The uninstaller
  // and its header copy go last, so a folder left part-way still passes the
  // ownership test and the next run can finish it.
  bool folderGone = false;
  for (int pass = 0; pass < kDeletePasses && !folderGone; ++pass) {
    folderGone =
        DeleteTreeContentByHandle(own.get(), {kUninstallerName, kHeaderCopyName}) && DeleteTreeByHandle(own.get());
  }
  own.reset();
  if (!folderGone) {
    // Its entry is still the way to it (its uninstall, the next run).
    WriteLog("The earlier 32-bit installation at (%s) could not be deleted whole: its entry and shortcuts stay.\n",
             location.c_str());
    return false;
  }
  return RemoveShortcutsAndEntry(keyName, shortcutName, newShortcutsNamedAlike);
}

bool PrepareProgramFolder(const std::wstring& programFolder, bool* restartNeeded) {
  *restartNeeded = false;
  std::wstring tempFolder = JoinPath(programFolder, kInstallerTemp);
  // Without a program folder the joined name would be relative to whatever
  // the current folder is: nothing is deleted or created then.
  if (!programFolder.empty()) {
    // Neither the delete nor the creation goes through a link on the way.
    RemoveTreeNoFollow(tempFolder);
    std::wstring why;
    if (!CreateFolderNoFollow(tempFolder, &why)) {
      WriteLog("InstallerTemp not created (%s): %s\n", WideToAnsi(tempFolder).c_str(), WideToAnsi(why).c_str());
    }
  }
  std::vector<std::wstring> names = GetFilesToRemoveW();
  WriteLog("Begin move file of delay remove.\n");
  WriteLog("move file %d\n", static_cast<int>(names.size()));
  for (const std::wstring& name : names) {
    if (name.empty() || programFolder.empty()) continue;
    std::wstring from = JoinPath(programFolder, name);
    if (!FileExists(from)) continue;
    std::wstring to = JoinPath(tempFolder, name);
    if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_COPY_ALLOWED)) {
      WriteLog("MoveFileEx error : %p. old=%s, new=%s\n",
               reinterpret_cast<void*>(static_cast<uintptr_t>(::GetLastError())), WideToAnsi(from).c_str(),
               WideToAnsi(to).c_str());
    }
  }
  WriteLog("end move file of delay remove.\n");
  return true;
}

bool ProcessBeforeInstall(const std::wstring& programFolder, const PackageFields& package, bool* restartNeeded) {
  RemoveEarlier32BitInstallation(package);
  return PrepareProgramFolder(programFolder, restartNeeded);
}

}  // namespace tavrix
