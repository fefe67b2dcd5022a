#include "engine/uninstall_flow.h"

#include <shlobj.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "base/folders.h"
#include "base/jfile.h"
#include "base/log.h"
#include "base/no_follow.h"
#include "base/path_join.h"
#include "base/test_mode.h"
#include "base/text_convert.h"
#include "engine/header_fields.h"
#include "engine/view_protocol.h"
#include "package/package_unpack.h"
#include "product/product_config.h"
#include "system/deletion_guard.h"
#include "system/process_control.h"
#include "system/registry.h"
#include "system/shortcuts.h"
#include "system/uninstall_entry.h"

namespace tavrix {
namespace {

// Deletes a folder of the user's (RemoveTreeNoFollow); a file still in use
// may let go a moment later, so a few passes are made.
void RemoveUserFolder(const std::wstring& folder, int passes) {
  for (int pass = 0; pass < passes; ++pass) {
    if (RemoveTreeNoFollow(folder)) return;
  }
}

}  // namespace

UninstallFlow::UninstallFlow(UninstallRun run, IRunReporter* reporter, SetupSlots& slots, FlowRequests& requests,
                             const FlowServices& services, const CancelToken& cancel)
    : run_(std::move(run)),
      reporter_(reporter),
      slots_(slots),
      requests_(requests),
      services_(services),
      cancel_(cancel) {}

bool UninstallFlow::Cancelled() {
  if (!cancel_.cancelled()) return false;
  WriteLog("Uninstall cancelled.");
  result_.status = FlowResult::Cancelled();
  return true;
}

UninstallResult UninstallFlow::Run() {
  if (Cancelled()) return result_;
  if (reporter_) reporter_->MarkStarted();
  slots_.UninstallWork();
  return result_;
}

void UninstallFlow::Work() {
  WriteLog("Begin Uninstall Work. x64mode = %s", run_.header.is64Bit ? "true" : "false");
  requests_.UninstallProgress(kUninstallStarted, 0);
  requests_.UninstallProgress(kUninstallPosition, 0);
  result_.appFromStore = false;
  const std::wstring appData = Services().shellFolder(CSIDL_APPDATA);
  const std::wstring appInfo = JoinPath(JoinPath(appData, GetDataFolderPieceW()), L"AppInfoConfig.ini");
  if (!appData.empty() && FileExists(appInfo)) {
    wchar_t appFrom[261] = {};
    ::GetPrivateProfileStringW(L"General", L"app_from", L"", appFrom, 261, appInfo.c_str());
    if (std::wstring(appFrom) == L"winstore") result_.appFromStore = true;
  }
  const std::wstring& exeName = run_.mainExe;
  const std::wstring folder = ParentFolderOf(run_.uninstallerPath);
  // "/file" must be an installed uninstaller of ours before anything is
  // ended or touched: a setup started from Downloads whose last mode switch
  // is "/uninstall" (the last mode switch wins) names itself here.
  if (!IsInstalledUninstaller(folder)) {
    WriteLog("Uninstall not started: %s is no installed uninstaller; nothing was done (exit code %d).",
             WideToAnsi(run_.uninstallerPath).c_str(), kExitFolderNotOurs);
    result_.status = FlowResult::Failed(0, "no installed uninstaller", kExitFolderNotOurs);
    if (reporter_) reporter_->MarkFinished(false, kExitFolderNotOurs, "no installed uninstaller", false);
    result_.closeDialog = true;
    return;
  }
  slots_.BeforeInstallHook(folder, exeName);
  CloseListedFileProcesses();
  CloseProductProcesses();
  bool restart = false;
  slots_.RunOldUninstaller(!run_.keepConfiguration, folder, exeName, &restart);
  result_.restartNeeded = restart;
  slots_.RemoveListedFiles(folder);
  CloseListedFileProcesses();
  CloseProductProcesses();
  if (Cancelled()) return;  // nothing of ours is deleted yet

  WriteLog("Begin delete file.(%s)", WideToAnsi(folder).c_str());
  unique_file own = DeleteProgramFiles(folder);
  WriteLog("End delete file.");
  if (result_.status.exitCode == kExitUninstallFailed) {
    EndUnfinished("program files left");
    return;
  }
  const bool shortcutsGone = slots_.RemoveShortcuts(AnsiToWide(slots_.MakeDisplayName(slots_.GetPackageProductName())));
  RefreshShellIcons();
  WriteLog("RefreshIcons.");
  if (!shortcutsGone) {
    // The entry stays with its uninstaller, so the same command can take
    // the shortcut later.
    result_.status = FlowResult::Failed(0, "shortcuts left", kExitUninstallFailed);
    EndUnfinished("a shortcut could not be removed");
    return;
  }
  WriteLog("End Remove AppConfig.");
  const std::string keyName = BuildUninstallKeyName(FieldsOfHeader(run_.header));
  const bool entryGone = DeleteUninstallKey(keyName) != 0;
  WriteLog("End DeleteUninstallItem. szProgram(%s)", keyName.c_str());
  if (!entryGone) {
    // An entry that stays names an uninstaller: it and its .bin stay too.
    result_.status = FlowResult::Failed(0, "uninstall entry left", kExitUninstallFailed);
    EndUnfinished("the uninstall entry could not be removed");
    return;
  }
  TestCrashPoint("uninstall-entry-deleted");
  // Only now the uninstaller and its header copy: until the entry has gone,
  // the entry's command can run them again.
  if (own) DeleteUninstallerAndFolder(std::move(own), folder);
  for (int i = 0; i < 3; ++i) requests_.UninstallProgress(kUninstallFinished, 0);
  if (result_.status.done()) {
    if (reporter_) reporter_->MarkFinished(true, 0, std::string(), false);
    WriteLog("Uninstall work SUCCEE.");
  } else {
    if (reporter_) reporter_->MarkFinished(false, result_.status.exitCode, result_.status.logText, false);
    WriteLog("Uninstall work done but the program folder was kept (exit code %d).", result_.status.exitCode);
  }
  if (result_.appFromStore) RemoveStoreUserData();
  if (!run_.keepConfiguration) RemoveDataFolder();
  result_.closeDialog = run_.silent;
}

// The uninstall could not finish (2001, in result_.status): the entry,
// uninstall.exe and its .bin stay, so the same command can finish it later.
void UninstallFlow::EndUnfinished(const char* what) {
  for (int i = 0; i < 3; ++i) requests_.UninstallProgress(kUninstallFinished, 0);
  if (reporter_) reporter_->MarkFinished(false, kExitUninstallFailed, result_.status.logText, false);
  WriteLog("Uninstall work FAILED (exit code %d): %s; the entry and uninstall.exe stay.", kExitUninstallFailed, what);
  result_.closeDialog = run_.silent;
}

unique_file UninstallFlow::OpenOwnFolder(const std::wstring& folder, std::wstring* reason) {
  if (::lstrcmpiW(LastPathPart(run_.uninstallerPath).c_str(), L"uninstall.exe") != 0) {
    *reason = L"no uninstall.exe";
    return {};
  }
  // Only an administrator writes the entry: a folder it names is ours with
  // its uninstaller alone (an earlier version deleted the header copy before
  // the entry, and may have been ended in between).
  return OpenOwnInstallFolder(folder, reason, FindEntryOfFolder(folder, nullptr));
}

// The program folder is deleted only when it is the folder of the running
// uninstaller's "/file", holds our "uninstall.exe" (with its header copy, or
// named by the product's entry), and is not one of the folders no uninstall
// may take. It is deleted through the handle that was checked, so a folder
// swapped in meanwhile is not touched.
unique_file UninstallFlow::DeleteProgramFiles(const std::wstring& folder) {
  std::wstring reason;
  unique_file own = OpenOwnFolder(folder, &reason);
  if (!own) {
    WriteLog("Program folder not deleted (%s): %s", WideToAnsi(folder).c_str(), WideToAnsi(reason).c_str());
    result_.status = FlowResult::Failed(0, "program folder not ours", kExitFolderNotOurs);
    return {};
  }
  // Everything but the uninstaller and its header copy first: when anything
  // else stays, those two stay too, so the same command can finish later.
  static const std::vector<std::wstring> kUninstallerNames = {L"uninstall.exe", L"uninstall.exe.bin"};
  const bool othersGone = DeleteTreeContentByHandle(own.get(), kUninstallerNames, [] {
    TestPausePoint("uninstall-delete");
    TestCrashPoint("uninstall-delete");
  });
  std::vector<std::wstring> left = FolderEntryNames(folder);
  auto isUninstaller = [](const std::wstring& name) {
    return ::lstrcmpiW(name.c_str(), L"uninstall.exe") == 0 || ::lstrcmpiW(name.c_str(), L"uninstall.exe.bin") == 0;
  };
  if (!othersGone || !std::all_of(left.begin(), left.end(), isUninstaller)) {
    WriteLog("Program folder not deleted whole (%s): %d entries left", WideToAnsi(folder).c_str(),
             static_cast<int>(left.size()));
    result_.status = FlowResult::Failed(0, "program files left", kExitUninstallFailed);
    return {};
  }
  return own;
}

void UninstallFlow::DeleteUninstallerAndFolder(unique_file own, const std::wstring& folder) {
  // The header copy after the uninstaller: a folder that still holds
  // uninstall.exe holds its .bin too.
  DeleteTreeContentByHandle(own.get(), {L"uninstall.exe.bin"});
  if (EntryKindIn(own.get(), L"uninstall.exe") == EntryKind::kMissing) DeleteTreeByHandle(own.get());
  own.reset();  // the folder itself goes once its last handle is closed
  if (!PathExists(folder)) {
    result_.folderDeleted = true;
    return;
  }
  // A running "uninstall.exe" (the relauncher that started this run) keeps
  // its file: it goes, then its .bin, once that process has ended.
  result_.onlyUninstallerLeft = true;
}

bool UninstallFlow::IsInstalledUninstaller(const std::wstring& folder) {
  std::wstring reason;
  return static_cast<bool>(OpenOwnFolder(folder, &reason));
}

bool UninstallFlow::RunOldUninstaller(bool full, const std::wstring& folder, const std::wstring& exeName,
                                      bool* restartNeeded) {
  const std::wstring path = JoinPath(folder, exeName);
  WriteLog("Uninstall Path (%s)\n", WideToAnsi(path).c_str());
  if (!FileExists(path)) return false;
  const wchar_t* parameters = full ? L"/full_uninstall" : L"/uninstall";
  WriteLog("Uninstall Param (%s)\n", WideToAnsi(parameters).c_str());
  DWORD exitCode = 0;
  services_.runElevatedAndWait(path, parameters, services_.childWaitMs(), &exitCode, FileIdentity{});
  *restartNeeded = slots_.NeedsRestartAfter(exitCode);
  return true;
}

void UninstallFlow::RemoveDataFolder() {
  const std::wstring appData = Services().shellFolder(CSIDL_APPDATA);
  if (appData.empty() || !PathExists(appData)) return;
  // The user can write every level of it: a link anywhere on the way
  // refuses the delete (RemoveTreeNoFollow).
  RemoveUserFolder(JoinPath(appData, GetDataFolderPieceW()), 5);
}

void UninstallFlow::RemoveStoreUserData() {
  std::wstring name = GetCompanyNameW();
  if (name.empty()) name = GetDataFolderNameW();
  const std::wstring appData = Services().shellFolder(CSIDL_APPDATA);
  if (!appData.empty() && PathExists(appData)) {
    if (name.empty()) {
      WriteLog("get appdata path fail!\n");
    } else {
      const std::wstring folder = JoinPath(appData, name);
      RemoveUserFolder(folder, 2);
    }
  }
  const std::wstring documents = Services().shellFolder(CSIDL_PERSONAL);
  if (!documents.empty() && PathExists(documents) && !name.empty()) {
    RemoveUserFolder(JoinPath(documents, name), 2);
  }
}

}  // namespace tavrix
