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
#include "system/shortcuts.h"
#include "system/uninstall_entry.h"

namespace tavrix {
namespace {

constexpr int kDeletePasses = 3;
const wchar_t kInstallerTemp[] = L"InstallerTemp";

}  // namespace

bool RemoveEarlier32BitInstallation(const PackageFields& package, const std::wstring& installFolder,
                                    const std::wstring& keepShortcuts) {
  if (!package.is64Bit) return false;
  std::string keyName = Product().GetUninstallKeyName();
  if (keyName.empty()) keyName = package.productName;
  std::string location;
  if (!ReadInstallLocation(keyName, &location) || location.empty()) return false;
  std::wstring folder = AnsiToWide(location);
  const std::wstring shortcutName = AnsiToWide(keyName);
  const bool newShortcutsNamedAlike = !keepShortcuts.empty() && shortcutName == keepShortcuts;
  if (!installFolder.empty() && SamePath(ResolvePath(folder), ResolvePath(installFolder))) {
    // Installed over: the folder is the new product's now.
    WriteLog("The earlier 32-bit installation at (%s) was installed over: its entry goes.\n", location.c_str());
    if (!newShortcutsNamedAlike) RemoveShortcuts(shortcutName);
    DeleteUninstallKey(keyName);
    return true;
  }
  std::wstring reason;
  // The same ownership test as the uninstall's: a folder that does not hold
  // our uninstaller and its header copy may be anything the user keeps there.
  unique_file own = OpenOwnInstallFolder(folder, &reason);
  if (!own) {
    WriteLog("Keep the 32-bit installation at (%s).\n", location.c_str());
    return false;
  }
  CloseListedFileProcesses();
  CloseProductProcesses();
  // Through the handle that was checked: the folder cannot be swapped for
  // another (or for a link) between the test and the delete.
  for (int pass = 0; pass < kDeletePasses; ++pass) DeleteTreeByHandle(own.get());
  own.reset();
  if (!newShortcutsNamedAlike) RemoveShortcuts(shortcutName);
  DeleteUninstallKey(keyName);
  return true;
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
