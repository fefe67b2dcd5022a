// The install and uninstall flows of the dialog: the main button, the checks
// of the chosen folder, the install worker and its after-install step, the
// installed program's runs, and the uninstall worker.
#include <windows.h>

#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <initializer_list>

#include "app/jfile.h"
#include "app/log.h"
#include "app/options.h"
#include "app/paths.h"
#include "app/text_convert.h"
#include "package/package_unpack.h"
#include "product/languages.h"
#include "product/product_config.h"
#include "setup/child_parameters.h"
#include "setup/setup_dlg.h"
#include "system/command_line.h"
#include "system/deletion_guard.h"
#include "system/os_info.h"
#include "system/path_join.h"
#include "system/process_control.h"
#include "system/registry.h"
#include "system/uninstall_entry.h"
#include "ui/message_box.h"

namespace tavrix {
namespace {

// The frame-rendering thread runs once per process.
std::atomic<bool> g_animationStarted{false};

std::wstring ParentFolder(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring FileNameOf(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// The user's roaming application-data folder, empty when unknown.
std::wstring AppDataFolder() {
  wchar_t path[MAX_PATH] = {};
  // Callers that delete below this folder must test for the empty result first, as UninstallWork
  // and RemoveStoreUserData do.
  if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
  return path;
}

}  // namespace

// ---- install ------------------------------------------------------------------------

void SetupDlg::OnBtnInstall() {
  ::KillTimer(hwnd_, kCountdownTimer);
  // The same button serves two pages: on the start page it begins the install, on the finished
  // page it restarts the computer or runs the program and then closes the dialog. On other pages a
  // click is just logged.
  WriteLog("SetupDlg::OnBtnInstall, eInstall(%d).\n", pageType_.load());
  if (pageType_ == kPageFinished) {
    if (restartNeeded_) {
      RestartComputer();
    } else {
      choices_.runAppFromFinish = true;
      RunApp(L" --installmode");
    }
    ::SendMessageW(hwnd_, WM_CLOSE, 0, 0);
    return;
  }
  if (pageType_ != kPageStart) {
    // The backslashes keep the question marks and the bracket from forming a trigraph, which older
    // language modes turn into a square bracket.
    WriteLog("OnBtnInstall(what ?\?\?)");
    return;
  }
  if (!CheckBeforeInstall()) {
    // Posted and not sent, so this handler returns before the close is dealt with. In a silent run
    // nobody could correct the input.
    if (silent_) ::PostMessageW(hwnd_, WM_CLOSE, 0, 0);
    return;
  }
  WriteLog("OnBtnInstall(OnInstall)");
  ShowFolderArea(false);
  SetVisible(customInstallBox_, false);
  SetVisible(versionLabel_, false);
  SetVisible(countdownText_, false);
  // Bit 0 is the desktop box and bit 1 the programme box, so both ticked give 3. A silent run
  // keeps the flags it already has.
  if (!silent_) cfgFlags_ = (IsChecked(desktopBox_) ? 1u : 0u) | (IsChecked(programmeBox_) ? 2u : 0u);
  // The page and the progress state are set before the threads start, so that these never see the
  // values of the start page.
  pageType_ = kPageInstalling;
  finishState_ = 0;
  animationStage_ = 0;
  // exchange returns the former value, so exactly one caller sees false and starts the thread,
  // even if two came at once.
  if (!g_animationStarted.exchange(true)) StartThread(animationThread_, &SetupDlg::AnimationThread);
  StartThread(workerThread_, &SetupDlg::InstallWorker);
}

// Checks the platform, then the folder, then the free space, and stops at the first failure with a
// message. On success installDir_ holds the folder the worker will use.
bool SetupDlg::CheckBeforeInstall() {
  auto fail = [this](int textId, bool logged) {
    if (logged) WriteLog("OnBtnInstall(MySkinMessagxBox)");
    ShowMessageBox(hwnd_, AnsiToWide(GetPackageProductName()), GetText(textId), GetText(11));
    return false;
  };
  // The result doubles as the id of the message text; 0 means that the platform is fine.
  if (int failure =
          PlatformCheckFailure(packageHeader_.is64Bit != 0, Is64BitWindows(), IsOsSupported(), CanInstall())) {
    return fail(failure, true);
  }
  std::wstring folder = installDir_;
  // The edit field wins over installDir_ in an interactive run. The buffer takes 519 characters
  // and the terminator.
  if (!silent_ && editWindow_) {
    wchar_t text[520] = {};
    ::GetWindowTextW(editWindow_, text, 520);
    folder = text;
  }
  // Created before the checks, because the test below needs an existing folder. A failure to
  // create it shows up there.
  if (!folder.empty()) CreateDirectoryChain(folder);
  WriteLog("Install Path Info : %s .", WideToOem(folder).c_str());
  if (folder.empty() || !PathExists(folder)) return fail(34, false);

  const std::wstring before = installDir_;
  installDir_ = folder;
  const uint64_t requiredMb = RequiredMegabytes(packageHeader_.payloadSize, folder);
  const uint64_t freeMb = FreeMegabytesFor(folder);
  WriteLog("FreeSpace Info : %lld MB in %s .", static_cast<long long>(freeMb), WideToOem(folder).c_str());
  // Equality is refused too: 500 MB free for 500 MB needed does not pass.
  if (freeMb <= requiredMb) return fail(35, false);
  if (folder != before) choices_.changeInstallPath = true;
  return true;
}

std::wstring SetupDlg::MainExeName() const {
  return AnsiToWide(packageHeader_.is64Bit ? Product().GetMainExeName64() : Product().GetMainExeName());
}

// Body of the worker thread. After a successful unpacking, or without a setup file to unpack, it
// shows the finished page and decides whether the program is started. The WM_CLOSE messages are
// sent, so the thread waits until the dialog has handled them.
void SetupDlg::InstallWorker() {
  installRunning_ = 1;
  if (eventReporter_) eventReporter_->MarkStarted();
  // When InstallPayload returns false it has already shown the finished page. For a pending
  // restart RestartRoad has sent the close message itself, which is why that case is left out
  // below.
  if (!setupFilePath_.empty() && !InstallPayload()) {
    // A failed silent run ends too: nobody is there to close its dialog.
    if (silent_ && !restartNeeded_) ::SendMessageW(hwnd_, WM_CLOSE, 0, 0);
    return;
  }
  finishState_ = 3;
  ShowPage(kPageFinished);
  pageType_ = kPageFinished;
  WriteLog("Finish(AfterInstall)");
  // After an unpacking CreateIcons has already reported the result; without a setup file this is
  // the first report of the finish.
  if (eventReporter_) {
    eventReporter_->MarkFinished(true, GetLastUnpackError(), GetLastUnpackErrorName(), finishPageOpened_ != 0);
  }
  if (silent_) {
    choices_.autoRunApp = false;
    // In a silent run the command-line option decides about starting the program, not the check
    // box.
    if (GetSetupOptions().runApp()) RunApp(L" --installmode --runapp");
    ::SendMessageW(hwnd_, WM_CLOSE, 0, 0);
    return;
  }
  // With the box unticked the dialog stays open on the finished page, and OnBtnInstall handles the
  // next click.
  if (!IsChecked(runAfterBox_)) {
    choices_.autoRunApp = false;
    return;
  }
  choices_.autoRunApp = true;
  RunApp(L" --installmode --runapp");
  ::SendMessageW(hwnd_, WM_CLOSE, 0, 0);
}

// Returns false both for a failed unpacking and for a needed restart; restartNeeded_ tells the two
// apart. The order is fixed: processes are closed and the earlier state is read before the files
// are replaced.
bool SetupDlg::InstallPayload() {
  WriteLog("Do Install File : %s", WideToOem(setupFilePath_).c_str());
  CloseProductProcesses();
  // Falls back to the default folder if the chosen one has vanished or was never created.
  if (!PathExists(installDir_)) installDir_ = AnsiToWide(GetDefaultInstallDir());
  const std::wstring exeName = MainExeName();
  BeforeInstallHook(installDir_, exeName);
  WriteLog("Install Path : %s", WideToOem(installDir_).c_str());
  // Both questions are asked before unpacking, which would change what is found on the disk.
  // CreateIcons needs the answers about the state before.
  const bool related = IsRelatedProductInstalled();
  const bool newInstall = IsNewInstall(installDir_);
  // Closed a second time, because a process started since the first call could still hold files
  // that are about to be replaced.
  CloseProductProcesses();
  WriteLog("Begin depack file.\n");
  bool restart = false;
  // A failure here is logged and the install goes on; a requested restart is what stops it.
  if (!ProcessBeforeInstall(installDir_, &restart)) WriteLog("process Before Install Error.\n");
  restartNeeded_ = restart ? 1 : 0;
  if (restartNeeded_) {
    RestartRoad();
    return false;
  }
  const int32_t result = InstallFile(setupFilePath_, installDir_);
  // InstallFile returns an HRESULT, whose failures are negative, so zero and positive codes both
  // count as success.
  installOk_ = result >= 0 ? 1 : 0;
  if (result < 0) {
    WriteLog("Install File FAILED error code = %0X, last error = %d.\n", static_cast<unsigned>(result),
             GetLastUnpackError());
    ShowPage(kPageFinished);
    pageType_ = kPageFinished;
    if (eventReporter_) eventReporter_->MarkFinished(false, GetLastUnpackError(), GetLastUnpackErrorName(), false);
    return false;
  }
  // Progress runs to 1000, which is also the value RestartRoad uses for a full bar.
  progress_ = 1000;
  // CreateIcons initialises COM and leaves it open; the CoUninitialize further down is its
  // counterpart and has to run on this same thread.
  CreateIcons(newInstall, related);
  WriteLog("UpdateCtrlStatus(AfterInstall)");
  ShowPage(kPageFinished);
  pageType_ = kPageFinished;
  ::CoUninitialize();
  return true;
}

// Nothing is unpacked: the setup runs again after the next logon.
void SetupDlg::RestartRoad() {
  // The question comes first, but the answer just decides about restarting now. The setup is
  // registered either way, and this is done before the restart so that it is not lost.
  const int answer = ShowMessageBox(hwnd_, GetProductNameW(), GetText(43), GetText(11));
  SetProgress(1, 1000);
  ShowPage(kPageFinished);
  pageType_ = kPageFinished;
  std::string valueName = Product().GetProductName();
  // "My App" becomes the value name "My_App_Once".
  std::replace(valueName.begin(), valueName.end(), ' ', '_');
  const std::string path = WideToAnsi(setupFilePath_);
  const int registered = SetRunOnceValue(valueName + "_Once", path);
  WriteLog("Add Run Once : Rel = %d, path(%s)", registered ? 1 : 0, path.c_str());
  if (eventReporter_) {
    eventReporter_->MarkFinished(true, GetLastUnpackError(), GetLastUnpackErrorName(), finishPageOpened_ != 0);
  }
  if (answer == kCmdBoxDefault || answer == kCmdBoxOk) RestartComputer();
  ::SendMessageW(hwnd_, WM_CLOSE, 0, 0);
}

int32_t SetupDlg::InstallFile(const std::wstring& setupFile, const std::wstring& folder) {
  // 259 characters are MAX_PATH less the terminator; a longer folder path is cut.
  std::wstring target = folder.substr(0, std::min<size_t>(folder.size(), 259));
  // The unpacker gets back what SetProgress returns. The third argument is not used.
  UnpackCallback callback = [this](int kind, int value, int) { return SetProgress(kind, value); };
  HRESULT result = UnpackSetupPackage(setupFile.c_str(), callback, target.c_str(), true, true);
  WriteLog("Install File Result %0X", static_cast<unsigned>(result));
  return static_cast<int32_t>(result);
}

// Does the work that follows a good unpacking: shortcuts, finish page, report, first run of the
// program and uninstall entry. Runs on the worker thread and relies on installDir_ and the package
// header being final.
void SetupDlg::CreateIcons(bool newInstall, bool relatedPresent) {
  const std::wstring exeName = MainExeName();
  ::CoInitialize(nullptr);
  WriteLog("Create Icons for %s", packageHeader_.is64Bit ? "x64" : "x86");
  ShortcutSet set;
  set.programFolder = installDir_;
  set.mainProgram = exeName;
  set.shortcutName = AnsiToWide(MakeDisplayName(Product().GetProductName()));
  // The version is appended directly to the address, so the home page text has to end in a way
  // that allows this.
  set.webAddress = AnsiToWide(Product().GetHomePageUrl() + packageVersion_);
  set.desktop =
      DesktopShortcutWanted(silent_, cfgFlags_, IsChecked(desktopBox_), GetSetupOptions().createDesktopIcon() != 0);
  set.startMenu = set.commonStartMenu = storeBuild_ != 0;
  // Old shortcuts go first, since they may have the same name as the new ones.
  RemoveOldShortcutFiles(set.shortcutName);
  CreateShortcuts(set);
  for (int i = 0; i < 3; ++i) RefreshShellIcons();
  WriteLog("Refresh Icons Finish.");

  // Must be set before RunMainProgram, which passes the id on to the program.
  installId_ = AnsiToWide(NewRandomId());
  // A store build opens no web page, so its report says that none was opened.
  finishPageOpened_ = storeBuild_ ? 0 : (ShowFinishWebPage(newInstall, relatedPresent) ? 1 : 0);
  WriteLog("New : %d\n", newInstall ? 1 : 0);
  // Reported before the program runs, as RunMainProgram waits for it.
  if (eventReporter_) {
    eventReporter_->MarkFinished(true, GetLastUnpackError(), GetLastUnpackErrorName(), finishPageOpened_ != 0);
  }
  bool restart = false;
  RunMainProgram(installDir_, exeName, newInstall, &restart);
  // Replaces the value from before unpacking. If the program file is missing, restart stays false.
  restartNeeded_ = restart ? 1 : 0;

  UninstallEntryInput entry;
  // A pointer to the member, not a copy, so the header must not change while the entry is written.
  entry.header = &packageHeader_;
  entry.programFolder = installDir_;
  entry.storeBuild = storeBuild_ != 0;
  entry.silent = silent_;
  entry.cfgFlags = cfgFlags_;
  WriteUninstallEntry(entry);
}

// Runs the freshly installed program with its install parameters and waits for it. The exit code
// tells whether a restart is needed. If the file is missing it returns false and leaves
// *restartNeeded alone, so the caller has to set a starting value.
bool SetupDlg::RunMainProgram(const std::wstring& folder, const std::wstring& exeName, bool newInstall,
                              bool* restartNeeded) {
  const std::wstring path = JoinPath(folder, exeName);
  WriteLog("Run MainExe.exe /install");
  if (!FileExists(path)) {
    WriteLog("Run exe failed. main exe con't found\n.");
    return false;
  }
  const SetupOptions& options = GetSetupOptions();
  InstallRunInputs inputs;
  inputs.silent = silent_;
  inputs.joinProgramme = IsChecked(programmeBox_);
  inputs.addPlan = options.addPlan() != 0;
  inputs.installId = installId_;
  inputs.newInstall = newInstall;
  inputs.channel = AnsiToWide(channel_);
  inputs.option = options.option();
  inputs.source = options.source();
  const std::wstring parameters = BuildInstallRunParameters(inputs);
  WriteLog("Run Install Params: %s.\n", WideToAnsi(parameters).c_str());
  DWORD exitCode = 0;
  RunElevatedAndWait(path, parameters, ChildProgramWaitMs(), &exitCode);
  *restartNeeded = NeedsRestartAfter(exitCode);
  return true;
}

// Starts the installed program without waiting for it. Both ways go through RunAsDesktopUser,
// because the setup may run with administrator rights that the program should not inherit.
void SetupDlg::RunApp(const std::wstring& arguments) {
  const SetupOptions& options = GetSetupOptions();
  const std::wstring all = BuildRunAppArguments(arguments, options.option(), options.source());
  const std::wstring path = JoinPath(installDir_, MainExeName());
  if (IsUserAdmin()) {
    // Here the program is part of the command line, so its path is quoted; without that,
    // "C:\Program Files" would be split at the space.
    RunAsDesktopUser(L"", QuoteArgument(path) + L" " + all, L"", SW_SHOWNORMAL);
  } else {
    RunAsDesktopUser(path, all, L"", SW_SHOWNORMAL);
  }
  WriteLog("Run Qelvo!!! %s  - %s \n", WideToAnsi(path).c_str(), WideToAnsi(all).c_str());
  WriteLog("Finish and Close Setup!");
}

// ---- uninstall ----------------------------------------------------------------------

void SetupDlg::StartUninstall() {
  if (Product().IsWideUninstallLayout()) {
    StartWideUninstall();
    return;
  }
  for (CommonCtrl* control : std::initializer_list<CommonCtrl*>{keepSettingsBox_, keepSettingsLabel_, uninstallButton_,
                                                                cancelButton_, closeButton_, minimiseButton_}) {
    // The label is hidden here along with the rest and then brought back below as the status line,
    // with a new place and text.
    SetVisible(control, false);
  }
  if (keepSettingsLabel_) {
    const CommonRect& r = keepSettingsLabel_->GetRect();
    // The new rectangle is built from the old right edge before SetRect replaces it.
    keepSettingsLabel_->SetRect(RECT{10, 348, r.right(), 378});
    keepSettingsLabel_->SetText(GetText(26));
    keepSettingsLabel_->SetVisible(true);
  }
  if (uninstallBar_) {
    uninstallBar_->SetVisible(true);
    uninstallBar_->SetPosition(0);
  }
  StartThread(workerThread_, &SetupDlg::UninstallWorker);
}

void SetupDlg::UninstallWorker() {
  if (eventReporter_) eventReporter_->MarkStarted();
  UninstallWork();
}

// Runs on the worker thread. The installed program does its own cleaning first, as it must still
// exist for that; then come the files, the folder, the shortcuts and the registry entry. User data
// goes last, after the dialog has been told that the uninstall is done.
void SetupDlg::UninstallWork() {
  WriteLog("Begin Uninstall Work. x64mode = %s", packageHeader_.is64Bit ? "true" : "false");
  SetUninstallProgress(0, 0);
  SetUninstallProgress(3, 0);
  storeBuild_ = 0;
  const std::wstring appInfo = JoinPath(JoinPath(AppDataFolder(), GetDataFolderPieceW()), L"AppInfoConfig.ini");
  if (FileExists(appInfo)) {
    wchar_t appFrom[261] = {};
    ::GetPrivateProfileStringW(L"General", L"app_from", L"", appFrom, 261, appInfo.c_str());
    // Has to be read before the data folder is deleted further down. The comparison is exact,
    // including upper and lower case.
    if (std::wstring(appFrom) == L"winstore") storeBuild_ = 1;
  }
  const std::wstring exeName = MainExeName();
  const std::wstring folder = ParentFolder(setupFilePath_);
  BeforeInstallHook(folder, exeName);
  CloseListedFileProcesses();
  CloseProductProcesses();
  bool restart = false;
  // The flag is the reverse of keeping the settings: 0 in keepConfiguration_ asks for the full
  // uninstall.
  RunOldUninstaller(keepConfiguration_ == 0, folder, exeName, &restart);
  restartNeeded_ = restart ? 1 : 0;
  RemoveListedFiles(folder);
  // Processes are closed again, since the program has just been run and a running process would
  // keep its files from being deleted.
  CloseListedFileProcesses();
  CloseProductProcesses();

  WriteLog("Begin delete file.(%s)", WideToAnsi(folder).c_str());
  if (IsOwnProgramFolder(folder)) DeleteDirectoryTree(folder);
  WriteLog("End delete file.");
  RemoveShortcuts(AnsiToWide(MakeDisplayName(GetPackageProductName())));
  RefreshShellIcons();
  WriteLog("RefreshIcons.");
  WriteLog("End Remove AppConfig.");
  const std::string keyName = BuildUninstallKeyName(packageHeader_);
  DeleteUninstallKey(keyName);
  WriteLog("End DeleteUninstallItem. szProgram(%s)", keyName.c_str());
  // In the narrow layout each call pauses for 200 ms, 600 ms in all. Each call also sets
  // uninstallDone_.
  for (int i = 0; i < 3; ++i) SetUninstallProgress(1, 0);
  if (eventReporter_) eventReporter_->MarkFinished(true, 0, std::string(), false);
  WriteLog("Uninstall work SUCCEE.");
  if (storeBuild_) RemoveStoreUserData();
  const std::wstring appData = AppDataFolder();
  // An empty folder would leave a relative path to delete, so it is tested before anything is
  // joined to it.
  if (!keepConfiguration_ && !appData.empty() && PathExists(appData)) {
    const std::wstring dataFolder = JoinPath(appData, GetDataFolderPieceW());
    // Windows refuses to delete files marked read-only, so the mark is removed first.
    ClearReadOnlyTree(dataFolder);
    // The repeats give files that were still in use another chance.
    for (int i = 0; i < 5; ++i) DeleteDirectoryTree(dataFolder);
  }
  if (silent_) ::PostMessageW(hwnd_, WM_CLOSE, 0, 0);
}

// The program folder is deleted only when it is the folder of the running
// uninstaller's "/file", holds our "uninstall.exe" with its header copy, and
// is not one of the folders no uninstall may take.
bool SetupDlg::IsOwnProgramFolder(const std::wstring& folder) {
  std::wstring reason;
  const std::wstring name = FileNameOf(setupFilePath_);
  // The name is compared without regard to case, as Windows file names are. The header copy tested
  // next is the same path with ".bin" added, here "uninstall.exe.bin".
  if (::lstrcmpiW(name.c_str(), L"uninstall.exe") != 0 || !FileExists(setupFilePath_)) {
    reason = L"no uninstall.exe";
  } else if (!FileExists(setupFilePath_ + L".bin")) {
    reason = L"no header copy";
  } else if (!IsDeletableInstallFolder(folder, &reason)) {
    // reason filled
  } else {
    // Reached when none of the three tests above objected; otherwise the reason is logged and the
    // folder stays.
    return true;
  }
  WriteLog("Program folder not deleted (%s): %s", WideToAnsi(folder).c_str(), WideToAnsi(reason).c_str());
  return false;
}

// Counterpart of RunMainProgram for the uninstall: waits for the program and reads the restart
// wish from its exit code. If the file is missing it returns false, and *restartNeeded keeps the
// caller's value.
bool SetupDlg::RunOldUninstaller(bool full, const std::wstring& folder, const std::wstring& exeName,
                                 bool* restartNeeded) {
  const std::wstring path = JoinPath(folder, exeName);
  WriteLog("Uninstall Path (%s)\n", WideToAnsi(path).c_str());
  if (!FileExists(path)) return false;
  const wchar_t* parameters = full ? L"/full_uninstall" : L"/uninstall";
  WriteLog("Uninstall Param (%s)\n", WideToAnsi(parameters).c_str());
  DWORD exitCode = 0;
  RunElevatedAndWait(path, parameters, ChildProgramWaitMs(), &exitCode);
  *restartNeeded = NeedsRestartAfter(exitCode);
  return true;
}

// Kind 0 resets the display, kind 3 sets the bar in percent, kind 1 marks the end; other kinds are
// ignored. UninstallWork calls it on the worker thread, so the pause below does not hold up the
// dialog thread.
void SetupDlg::SetUninstallProgress(int kind, int value) {
  switch (kind) {
    case 0:
      if (uninstallBar_) uninstallBar_->SetPosition(0);
      if (questionText_) questionText_->SetText(GetText(26));
      break;
    case 1:
      // The narrow layout changes its page right here: the full bar stays visible for a moment,
      // then the cancel button comes back as the finish button. The wide layout leaves this to
      // OnUninstallCountdown.
      if (!Product().IsWideUninstallLayout()) {
        if (uninstallBar_) uninstallBar_->SetPosition(100);
        ::Sleep(200);
        SetVisible(uninstallBar_, false);
        SetVisible(keepSettingsLabel_, false);
        if (cancelButton_) {
          cancelButton_->SetCommandId(kCmdFinish);
          cancelButton_->SetText(GetText(28));
          cancelButton_->SetVisible(true);
        }
        if (questionText_) questionText_->SetText(GetText(27));
      }
      // OnUninstallCountdown waits for this flag before it shows the finished page, so it is set
      // last.
      uninstallDone_ = 1;
      break;
    case 3:
      if (uninstallBar_ && value <= 100) uninstallBar_->SetPosition(value);
      break;
    default:
      break;
  }
}

// Removes the store build's data from the roaming and the documents folder, under the company name
// or, if that is empty, the data folder name.
void SetupDlg::RemoveStoreUserData() {
  std::wstring name = GetCompanyNameW();
  if (name.empty()) name = GetDataFolderNameW();
  const std::wstring appData = AppDataFolder();
  if (!appData.empty() && PathExists(appData)) {
    // With an empty name the path to delete could be the roaming folder itself, with the data of
    // other programs, so nothing is deleted then.
    if (name.empty()) {
      WriteLog("get appdata path fail!\n");
    } else {
      const std::wstring folder = JoinPath(appData, name);
      ClearReadOnlyTree(folder);
      for (int i = 0; i < 2; ++i) DeleteDirectoryTree(folder);
    }
  }
  const std::wstring documents = DocumentsFolder();
  // The name is tested here again for the same reason: without it the user's documents folder
  // would be the target.
  if (!documents.empty() && PathExists(documents) && !name.empty()) {
    for (int i = 0; i < 2; ++i) DeleteDirectoryTree(JoinPath(documents, name));
  }
}

// A store installation also loses its data once the dialog has closed.
void SetupDlg::AfterCloseAction() { RemoveStoreUserData(); }

}  // namespace tavrix
