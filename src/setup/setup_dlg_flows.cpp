// The dialog's side of the install and uninstall flows: the main button and
// the checks of the chosen folder, the snapshot each flow starts from, the
// workers' thread entries, the flows' requests on the dialog thread, and the
// slots whose steps the flows carry.
#include <windows.h>

#include <exception>
#include <initializer_list>

#include "base/log.h"
#include "base/options.h"
#include "base/text_convert.h"
#include "product/languages.h"
#include "product/product_config.h"
#include "setup/setup_dlg.h"
#include "system/os_info.h"
#include "system/process_control.h"
#include "ui/message_box.h"

namespace tavrix {
namespace {

constexpr LPARAM kPageResultOk = 1;
constexpr LPARAM kPageRestartNeeded = 2;
constexpr UINT kUninstallDoneDelayMs = 200;
// The dialog's boxes answer in the engine's codes.
static_assert(kCmdBoxDefault == kAnswerDefault && kCmdBoxOk == kAnswerOk);

// Runs a worker's flow; whatever it throws ends up in the log and as a failure.
template <typename Result, typename Body>
Result RunCaught(Body body) {
  try {
    return body();
  } catch (const std::exception& error) {
    WriteLog("Worker ended by an exception: %s", error.what());
  } catch (...) {
    WriteLog("Worker ended by an exception.");
  }
  Result failed;
  failed.status = FlowResult::Failed(0, "exception");
  return failed;
}

}  // namespace

// ---- the flows' requests ------------------------------------------------------------

void SetupDlg::InstallBridge::ShowPage(int page, bool lastResultOk, bool restartNeeded) {
  dialog_.PostToDialog(kMsgShowPage, static_cast<WPARAM>(page),
                       (lastResultOk ? kPageResultOk : 0) | (restartNeeded ? kPageRestartNeeded : 0));
}

int SetupDlg::InstallBridge::ShowBox(FlowBox box) {
  // A closing dialog shows no more boxes.
  if (!dialog_.hwnd_ || dialog_.closing_) return 0;
  return static_cast<int>(::SendMessageW(dialog_.hwnd_, kMsgShowBox, static_cast<WPARAM>(box), 0));
}

void SetupDlg::InstallBridge::Publish(int thousandths) {
  dialog_.progress_ = thousandths;
  if (dialog_.run_->options().outputProgress()) dialog_.progressView_.WritePosition(thousandths);
}

void SetupDlg::UninstallBridge::UninstallProgress(int kind, int value) {
  dialog_.PostToDialog(kMsgUninstallProgress, static_cast<WPARAM>(kind), static_cast<LPARAM>(value));
}

InstallFlowCallbacks& SetupDlg::installCallbacks() {
  if (!installBridge_) installBridge_ = std::make_unique<InstallBridge>(*this);
  return *installBridge_;
}

UninstallFlowCallbacks& SetupDlg::uninstallCallbacks() {
  if (!uninstallBridge_) uninstallBridge_ = std::make_unique<UninstallBridge>(*this);
  return *uninstallBridge_;
}

void SetupDlg::PostToDialog(UINT message, WPARAM wParam, LPARAM lParam) {
  if (hwnd_) {
    ::PostMessageW(hwnd_, message, wParam, lParam);
    return;
  }
  INT_PTR ignored = 0;
  HandleSetupMessage(message, wParam, lParam, &ignored);
}

bool SetupDlg::HandleSetupMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) {
  switch (message) {
    case kMsgShowPage:
      OnFlowPage(static_cast<int>(wParam), lParam);
      break;
    case kMsgUninstallProgress:
      SetUninstallProgress(static_cast<int>(wParam), static_cast<int>(lParam));
      break;
    case kMsgShowBox: {
      // A dialog procedure answers a sent message through DWLP_MSGRESULT.
      const LONG_PTR answer = OnFlowBox(static_cast<FlowBox>(wParam));
      ::SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, answer);
      *result = TRUE;
      return true;
    }
    case kMsgWorkerDone:
      OnWorkerDone();
      break;
    case kMsgReportsDone:
      RunAfterCloseActionOnce();
      // A start report or check still under way is left to the deadline timer.
      if (startReportDone_ && diagDone_) ::EndDialog(hwnd_, 0);
      break;
    default:
      return false;
  }
  *result = 0;
  return true;
}

void SetupDlg::OnFlowPage(int page, LPARAM flags) {
  lastResultOk_ = (flags & kPageResultOk) ? 1 : 0;
  restartNeeded_ = (flags & kPageRestartNeeded) ? 1 : 0;
  ShowPage(page);
  pageType_ = page;
}

int SetupDlg::OnFlowBox(FlowBox box) {
  if (closing_) return 0;
  if (silent_) {
    // Nobody can answer a box in a silent run: its text goes to the log.
    WriteLog("Message (silent run, not shown): %s",
             box == FlowBox::kInstallFailed ? "Install Failed!" : WideToOem(GetText(43)).c_str());
    return SilentBoxAnswer(box);
  }
  switch (box) {
    case FlowBox::kInstallFailed:
      return ::MessageBoxW(nullptr, L"Install Failed!", L"ERROR", MB_OK);
    case FlowBox::kRestartNeeded:
      return ShowMessageBox(hwnd_, GetProductNameW(), GetText(43), GetText(11));
  }
  return 0;
}

void SetupDlg::OnWorkerDone() {
  if (workerThread_.joinable()) workerThread_.join();  // it has posted its last message
  bool close = false;
  if (isInstallMode_) {
    const InstallResult& r = installResult_;
    installDir_ = r.folder;
    installOk_ = r.installOk ? 1 : 0;
    lastResultOk_ = r.lastResultOk ? 1 : 0;
    restartNeeded_ = r.restartNeeded ? 1 : 0;
    finishPageOpened_ = r.finishPageOpened ? 1 : 0;
    if (r.finished) finishState_ = 3;
    choices_.autoRunApp = r.runAfterInstallChosen;
    close = r.closeDialog;
    run_->End(RunEnd::WorkerReturned(r.status, restartNeeded_ != 0));
  } else {
    storeBuild_ = uninstallResult_.appFromStore ? 1 : 0;
    restartNeeded_ = uninstallResult_.restartNeeded ? 1 : 0;
    close = uninstallResult_.closeDialog;
    run_->End(RunEnd::WorkerReturned(uninstallResult_.status, restartNeeded_ != 0));
  }
  WriteLog("Exit code : %d", run_->exitCode());
  if ((close || closeAfterWorker_) && hwnd_) OnClose();
}

// ---- install ------------------------------------------------------------------------

void SetupDlg::OnBtnInstall() {
  ::KillTimer(hwnd_, kCountdownTimer);
  WriteLog("SetupDlg::OnBtnInstall, eInstall(%d).\n", pageType_.load());
  if (pageType_ == kPageFinished) {
    if (restartNeeded_) {
      RestartComputer();
    } else {
      choices_.runAppFromFinish = true;
      RunApp(L" --installmode");
    }
    ::SendMessageW(hwnd_, WM_CLOSE, 0, 0);  // this thread's own window
    return;
  }
  if (pageType_ != kPageStart) {
    WriteLog("OnBtnInstall(what ?\?\?)");
    return;
  }
  if (!CheckBeforeInstall()) {
    if (silent_) ::PostMessageW(hwnd_, WM_CLOSE, 0, 0);
    return;
  }
  WriteLog("OnBtnInstall(OnInstall)");
  ShowFolderArea(false);
  SetVisible(customInstallBox_, false);
  SetVisible(versionLabel_, false);
  SetVisible(countdownText_, false);
  if (!silent_) cfgFlags_ = (IsChecked(desktopBox_) ? 1u : 0u) | (IsChecked(programmeBox_) ? 2u : 0u);
  pageType_ = kPageInstalling;
  finishState_ = 0;
  animationStage_ = 0;
  ShowPage(kPageInstalling);
  if (!animationStarted_) {
    animationStarted_ = true;
    StartThread(animationThread_, &SetupDlg::AnimationThread);
  }
  InstallFlowCallbacks& callbacks = installCallbacks();
  ownInstallFlow_ = std::make_unique<InstallFlow>(MakeInstallRun(), eventReporter_.get(), callbacks, *installBridge_,
                                                  run_->services(), run_->cancel());
  installFlow_ = ownInstallFlow_.get();
  installRunning_ = 1;
  workerRunning_ = true;
  StartThread(workerThread_, &SetupDlg::InstallWorker);
}

bool SetupDlg::CheckBeforeInstall() {
  InstallCheckInputs inputs;
  inputs.package64 = packageHeader_.is64Bit != 0;
  inputs.windows64 = Is64BitWindows();
  inputs.osSupported = IsOsSupported();
  inputs.canInstall = CanInstall();
  inputs.folder = installDir_;
  if (!silent_ && editWindow_) {
    wchar_t text[520] = {};
    ::GetWindowTextW(editWindow_, text, 520);
    inputs.folder = text;
  }
  inputs.proposed = proposedInstallDir_;
  inputs.payloadSize = packageHeader_.payloadSize;
  const InstallCheck check = CheckInstallFolder(inputs, run_->services());
  if (!check.folder.empty()) installDir_ = check.folder;
  createdFolderRoot_ = check.createdRoot;
  if (!check.status.done()) {
    run_->End(RunEnd::CheckFailed(check.status));
    WriteLog("Exit code : %d", run_->exitCode());
    if (silent_) {
      WriteLog("Message (silent run, not shown): %s", WideToUtf8(GetText(check.status.reasonTextId)).c_str());
    } else {
      ShowMessageBox(hwnd_, AnsiToWide(GetPackageProductName()), GetText(check.status.reasonTextId), GetText(11));
    }
    return false;
  }
  if (check.folderChanged) choices_.changeInstallPath = true;
  return true;
}

std::wstring SetupDlg::MainExeName() const {
  return AnsiToWide(packageHeader_.is64Bit ? Product().GetMainExeName64() : Product().GetMainExeName());
}

InstallRun SetupDlg::MakeInstallRun() const {
  const SetupOptions& options = run_->options();
  InstallRun run;
  run.setupFile = setupFilePath_;
  run.folder = installDir_;
  run.createdFolderRoot = createdFolderRoot_;
  run.mainExe = MainExeName();
  run.silent = silent_;
  run.runAppOption = options.runApp() != 0;
  run.addPlanOption = options.addPlan() != 0;
  run.createDesktopIcon = options.createDesktopIcon() != 0;
  run.storeBuild = storeBuild_ != 0;
  run.desktopBox = IsChecked(desktopBox_);
  run.programmeBox = IsChecked(programmeBox_);
  run.runAfterBox = IsChecked(runAfterBox_);
  run.cfgFlags = cfgFlags_;
  run.packageVersion = packageVersion_;
  run.channel = channel_;
  run.option = options.option();
  run.source = options.source();
  run.productName = Product().GetProductName();
  run.homePageUrl = Product().GetHomePageUrl();
  run.header = packageHeader_;
  return run;
}

void SetupDlg::InstallWorker() {
  installResult_ = RunCaught<InstallResult>([this] { return installFlow_->Run(); });
  workerRunning_ = false;
  PostToDialog(kMsgWorkerDone, 0, 0);
}

int32_t SetupDlg::InstallFile(const std::wstring& setupFile, const std::wstring& folder) {
  return installFlow_ ? installFlow_->InstallFile(setupFile, folder) : -1;
}

void SetupDlg::CreateIcons(bool newInstall, bool relatedPresent) {
  if (installFlow_) installFlow_->CreateIcons(newInstall, relatedPresent);
}

bool SetupDlg::RunMainProgram(const std::wstring& folder, const std::wstring& exeName, bool newInstall,
                              bool* restartNeeded) {
  return installFlow_ && installFlow_->RunMainProgram(folder, exeName, newInstall, restartNeeded);
}

// From the worker (through its flow) or, once it has ended, from the finish page.
void SetupDlg::RunApp(const std::wstring& arguments) {
  if (installFlow_) installFlow_->RunApp(arguments);
}

// ---- uninstall ----------------------------------------------------------------------

void SetupDlg::StartUninstall() {
  if (Product().IsWideUninstallLayout()) {
    StartWideUninstall();
    return;
  }
  for (CommonCtrl* control : std::initializer_list<CommonCtrl*>{keepSettingsBox_, keepSettingsLabel_, uninstallButton_,
                                                                cancelButton_, closeButton_, minimiseButton_}) {
    SetVisible(control, false);
  }
  if (keepSettingsLabel_) {
    const CommonRect& r = keepSettingsLabel_->GetRect();
    keepSettingsLabel_->SetRect(RECT{10, 348, r.right(), 378});
    keepSettingsLabel_->SetText(GetText(26));
    keepSettingsLabel_->SetVisible(true);
  }
  if (uninstallBar_) {
    uninstallBar_->SetVisible(true);
    uninstallBar_->SetPosition(0);
  }
  StartUninstallWorker();
}

UninstallRun SetupDlg::MakeUninstallRun() const {
  UninstallRun run;
  run.uninstallerPath = setupFilePath_;
  run.mainExe = MainExeName();
  run.silent = silent_;
  run.keepConfiguration = keepConfiguration_ != 0;
  run.header = packageHeader_;
  return run;
}

void SetupDlg::StartUninstallWorker() {
  ownUninstallFlow_ = std::make_unique<UninstallFlow>(MakeUninstallRun(), eventReporter_.get(), uninstallCallbacks(),
                                                      run_->services(), run_->cancel());
  uninstallFlow_ = ownUninstallFlow_.get();
  workerRunning_ = true;
  StartThread(workerThread_, &SetupDlg::UninstallWorker);
}

void SetupDlg::UninstallWorker() {
  uninstallResult_ = RunCaught<UninstallResult>([this] { return uninstallFlow_->Run(); });
  workerRunning_ = false;
  PostToDialog(kMsgWorkerDone, 0, 0);
}

void SetupDlg::UninstallWork() {
  if (uninstallFlow_) uninstallFlow_->Work();
}

bool SetupDlg::RunOldUninstaller(bool full, const std::wstring& folder, const std::wstring& exeName,
                                 bool* restartNeeded) {
  return uninstallFlow_ && uninstallFlow_->RunOldUninstaller(full, folder, exeName, restartNeeded);
}

void SetupDlg::SetUninstallProgress(int kind, int value) {
  switch (kind) {
    case kUninstallStarted:
      if (uninstallBar_) uninstallBar_->SetPosition(0);
      if (questionText_) questionText_->SetText(GetText(26));
      break;
    case kUninstallFinished:
      if (Product().IsWideUninstallLayout()) {
        uninstallDone_ = 1;
      } else {
        if (uninstallBar_) uninstallBar_->SetPosition(100);
        if (!hwnd_ || !::SetTimer(hwnd_, kUninstallDoneTimer, kUninstallDoneDelayMs, nullptr)) FinishUninstallPage();
      }
      break;
    case kUninstallPosition:
      if (uninstallBar_ && value <= 100) uninstallBar_->SetPosition(value);
      break;
    default:
      break;
  }
}

void SetupDlg::FinishUninstallPage() {
  SetVisible(uninstallBar_, false);
  SetVisible(keepSettingsLabel_, false);
  if (cancelButton_) {
    cancelButton_->SetCommandId(kCmdFinish);
    cancelButton_->SetText(GetText(28));
    cancelButton_->SetVisible(true);
  }
  if (questionText_) questionText_->SetText(GetText(27));
  uninstallDone_ = 1;
}

// A store installation also loses its data once the dialog has closed.
void SetupDlg::AfterCloseAction() { UninstallFlow::RemoveStoreUserData(); }

// After the final report, or at the reports' deadline when it has not ended
// by then: a store installation's uninstall removes its data either way.
void SetupDlg::RunAfterCloseActionOnce() {
  if (afterCloseDone_ || isInstallMode_ || !storeBuild_) return;
  afterCloseDone_ = true;
  AfterCloseAction();
}

}  // namespace tavrix
