// The dialog's side of the install and uninstall flows: the main button and
// the checks of the chosen folder, the snapshot each flow starts from, the
// workers' thread entries, the flows' requests on the dialog thread, and the
// slots whose steps the flows carry.
#include <windows.h>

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

// The two flags are separate bits of one LPARAM, so a single posted message carries the page
// number and both results: ok with a restart travels as 1 | 2 = 3. ShowStage packs them and
// OnFlowPage tests each bit on the dialog thread. A further flag has to take the next free bit, 4.
constexpr LPARAM kPageResultOk = 1;
constexpr LPARAM kPageRestartNeeded = 2;
// How long the full bar stays on view before FinishUninstallPage replaces it.
constexpr UINT kUninstallDoneDelayMs = 200;
// The dialog's boxes answer in the engine's codes.
static_assert(kCmdBoxDefault == kAnswerDefault && kCmdBoxOk == kAnswerOk);

}  // namespace

// ---- the view the run reports to ------------------------------------------------------

void SetupDlg::ShowStage(int page, bool lastResultOk, bool restartNeeded) {
  ::PostMessageW(hwnd_, kMsgShowPage, static_cast<WPARAM>(page),
                 (lastResultOk ? kPageResultOk : 0) | (restartNeeded ? kPageRestartNeeded : 0));
}

// The value is stored without any message. The animation thread reads it for each frame and
// PaintProgressPage divides it by 10 for the text, so 437 shows as 43%.
void SetupDlg::ShowProgress(int thousandths) { progress_ = thousandths; }

// Posting lets the caller go on at once; SetUninstallProgress then touches the controls on the
// dialog thread.
void SetupDlg::ShowUninstallProgress(int kind, int value) {
  ::PostMessageW(hwnd_, kMsgUninstallProgress, static_cast<WPARAM>(kind), static_cast<LPARAM>(value));
}

// Gives the user's answer to the caller, whichever thread it runs on. The dialog thread goes
// straight to AskHere; another thread sends a message and stays blocked until the box has been
// answered there. kAnswerNone means that nothing was asked.
int SetupDlg::Ask(Question question) {
  // A closing dialog asks nothing more.
  if (!hwnd_ || closing_) return kAnswerNone;
  if (::GetWindowThreadProcessId(hwnd_, nullptr) == ::GetCurrentThreadId()) return AskHere(question);
  return static_cast<int>(::SendMessageW(hwnd_, kMsgShowBox, static_cast<WPARAM>(question), 0));
}

// Called when the worker is through. The results are picked up later by OnWorkerDone, so the
// dialog's fields change on its own thread.
void SetupDlg::WorkerEnded() { ::PostMessageW(hwnd_, kMsgWorkerDone, 0, 0); }

void SetupDlg::ReportsEnded() { ::PostMessageW(hwnd_, kMsgReportsDone, 0, 0); }

void SetupDlg::StartChecksEnded() { ::PostMessageW(hwnd_, kMsgStartChecked, 0, 0); }

// Returns false and leaves *result alone for a message it does not know, so the caller can go on
// with it. A handled message gets a zero result, except kMsgShowBox, whose TRUE tells Windows to
// use the value stored in DWLP_MSGRESULT.
bool SetupDlg::HandleSetupMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) {
  switch (message) {
    case kMsgShowPage:
      OnFlowPage(static_cast<int>(wParam), lParam);
      break;
    case kMsgUninstallProgress:
      SetUninstallProgress(static_cast<int>(wParam), static_cast<int>(lParam));
      break;
    // closing_ is tested here as well as in Ask, because the dialog can begin to close after Ask
    // has looked but before this message is handled. The waiting thread then gets kAnswerNone
    // instead of a box.
    case kMsgShowBox: {
      // A dialog procedure answers a sent message through DWLP_MSGRESULT.
      const LONG_PTR answer = closing_ ? kAnswerNone : AskHere(static_cast<Question>(wParam));
      ::SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, answer);
      *result = TRUE;
      return true;
    }
    case kMsgWorkerDone:
      OnWorkerDone();
      break;
    // The after-close action runs before the dialog can end, whether or not the start work is
    // done.
    case kMsgReportsDone:
      run_->RunAfterCloseActionOnce();
      // A start report or check still under way is left to the deadline timer.
      if (run_->startWorkDone()) ::EndDialog(hwnd_, 0);
      break;
    default:
      return false;
  }
  *result = 0;
  return true;
}

// The two results are stored before ShowPage because its finish page reads them: lastResultOk_
// decides whether the main button shows, and restartNeeded_ decides its caption.
void SetupDlg::OnFlowPage(int page, LPARAM flags) {
  lastResultOk_ = (flags & kPageResultOk) ? 1 : 0;
  restartNeeded_ = (flags & kPageRestartNeeded) ? 1 : 0;
  ShowPage(page);
  pageType_ = page;
}

// Must run on the dialog thread, which is why Ask and kMsgShowBox lead here. A value outside the
// enumeration shows no box and yields kAnswerNone.
int SetupDlg::AskHere(Question question) {
  switch (question) {
    case Question::kInstallFailed:
      return ::MessageBoxW(nullptr, L"Install Failed!", L"ERROR", MB_OK);
    case Question::kRestartNeeded:
      return ShowMessageBox(hwnd_, GetProductNameW(), GetText(43), GetText(11));
    case Question::kStopInstall:
      return ShowQuestionBox(hwnd_, GetProductNameW(), GetText(92), GetText(19), GetText(20));
  }
  return kAnswerNone;
}

// Copies the finished run's results into the dialog's fields. TakeWorkerResult comes first, but
// its wish to close is held back until the copying is over, so OnClose finds the final folder and
// flags. finishState_ is raised to 3 for a finished install and otherwise keeps its value.
void SetupDlg::OnWorkerDone() {
  const bool close = run_->TakeWorkerResult();
  if (isInstallMode_) {
    const InstallResult& r = run_->installResult();
    installDir_ = r.folder;
    installOk_ = r.installOk ? 1 : 0;
    lastResultOk_ = r.lastResultOk ? 1 : 0;
    restartNeeded_ = r.restartNeeded ? 1 : 0;
    finishPageOpened_ = r.finishPageOpened ? 1 : 0;
    if (r.finished) finishState_ = 3;
  } else {
    restartNeeded_ = run_->uninstallResult().restartNeeded ? 1 : 0;
  }
  if (close && hwnd_) OnClose();
}

// ---- install ------------------------------------------------------------------------

void SetupDlg::OnBtnInstall() {
  ::KillTimer(hwnd_, kCountdownTimer);
  WriteLog("SetupDlg::OnBtnInstall, eInstall(%d).\n", pageType_.load());
  // The main button's meaning depends on the page. On the finish page it restarts the computer or
  // runs the product and then closes the dialog; on the start page it begins an install. A click
  // on another page is logged and dropped, so a running install is not started twice.
  if (pageType_ == kPageFinished) {
    if (restartNeeded_) {
      RestartComputer();
    } else {
      // The choice is recorded before the window closes, so it is already set when WM_CLOSE is
      // handled.
      run_->choices().runAppFromFinish = true;
      RunApp(L" --installmode");
    }
    ::SendMessageW(hwnd_, WM_CLOSE, 0, 0);  // this thread's own window
    return;
  }
  if (pageType_ != kPageStart) {
    WriteLog("OnBtnInstall(what ?\?\?)");
    return;
  }
  // After a refused check the normal dialog stays on the start page for another try. A silent run
  // has no user to correct the folder, so it closes; the message is posted so that this handler
  // returns first.
  if (!CheckBeforeInstall()) {
    if (silent_) ::PostMessageW(hwnd_, WM_CLOSE, 0, 0);
    return;
  }
  WriteLog("OnBtnInstall(OnInstall)");
  ShowFolderArea(false);
  SetVisible(customInstallBox_, false);
  SetVisible(versionLabel_, false);
  SetVisible(countdownText_, false);
  // Bit 1 is the desktop box and bit 2 the programme box: both ticked give 3, the programme box
  // alone gives 2. A silent run keeps the flags it already has. BuildFolderArea reads the same
  // bits to preset the boxes.
  if (!silent_) cfgFlags_ = (IsChecked(desktopBox_) ? 1u : 0u) | (IsChecked(programmeBox_) ? 2u : 0u);
  // The page and the animation stage are set before the thread and the run start, so that neither
  // meets the values of the start page. Stage 0 makes the thread render the intro.
  pageType_ = kPageInstalling;
  finishState_ = 0;
  animationStage_ = 0;
  ShowPage(kPageInstalling);
  // One animation thread serves the dialog until closing_ is set. If an install is begun again,
  // the thread is still running and picks up the reset stage by itself.
  if (!animationStarted_) {
    animationStarted_ = true;
    StartThread(animationThread_, &SetupDlg::AnimationThread);
  }
  installRunning_ = 1;
  run_->StartInstall(MakeInstallRun());
}

// Gathers the facts about package, system and folder, lets the run judge them, and keeps what
// MakeInstallRun needs later. It has to succeed before MakeInstallRun is called, since the folder
// and its two companion values come from here.
bool SetupDlg::CheckBeforeInstall() {
  InstallCheckInputs inputs;
  inputs.package64 = packageHeader_.is64Bit != 0;
  inputs.windows64 = Is64BitWindows();
  inputs.osSupported = IsOsSupported();
  inputs.canInstall = CanInstall();
  inputs.folder = installDir_;
  // What stands in the edit box wins over installDir_, because the user may have typed a path
  // without using the browser.
  if (!silent_ && editWindow_) {
    // Holds 519 characters and the terminator; GetWindowTextW cuts a longer text to fit.
    wchar_t text[520] = {};
    ::GetWindowTextW(editWindow_, text, 520);
    inputs.folder = text;
  }
  inputs.proposed = proposedInstallDir_;
  inputs.payloadSize = packageHeader_.payloadSize;
  const InstallCheck check = run_->CheckInstallFolder(inputs);
  // The folder is taken over even when the check refuses it, so the next attempt starts from the
  // checked form. An empty one leaves installDir_ as it was.
  if (!check.folder.empty()) installDir_ = check.folder;
  createdFolderRoot_ = check.createdRoot;
  securedFolder_ = check.securedFolder;
  if (!check.status.done()) {
    if (silent_ || check.status.reasonTextId == 0) {
      WriteLog("Message (silent run, not shown): %s", WideToUtf8(GetText(check.status.reasonTextId)).c_str());
    } else {
      ShowMessageBox(hwnd_, AnsiToWide(GetPackageProductName()), GetText(check.status.reasonTextId), GetText(11));
    }
    return false;
  }
  return true;
}

// The package's bitness decides the name, not that of Windows: a 32-bit package on 64-bit Windows
// still gives the 32-bit name.
std::wstring SetupDlg::MainExeName() const {
  return AnsiToWide(packageHeader_.is64Bit ? Product().GetMainExeName64() : Product().GetMainExeName());
}

// Builds a self-contained snapshot of options, boxes and header on the calling thread, so the
// install does not have to read the dialog's controls. Call it after cfgFlags_ and the checked
// folder have been settled.
InstallRun SetupDlg::MakeInstallRun() const {
  const SetupOptions& options = run_->options();
  InstallRun run;
  run.setupFile = setupFilePath_;
  run.folder = installDir_;
  run.createdFolderRoot = createdFolderRoot_;
  run.securedFolder = securedFolder_;
  run.mainExe = MainExeName();
  run.silent = silent_;
  run.runAppOption = options.runApp() != 0;
  run.addPlanOption = options.addPlan() != 0;
  run.createDesktopIcon = options.createDesktopIcon() != 0;
  run.storeBuild = run_->storeBuild();
  // A box that was never built reads as unticked, because IsChecked accepts null.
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

// ---- uninstall ----------------------------------------------------------------------

void SetupDlg::StartUninstall() {
  if (Product().IsWideUninstallLayout()) {
    StartWideUninstall();
    return;
  }
  // The narrow layout has no separate progress page. Its controls are hidden first, then the label
  // and the bar are brought back as the progress display.
  for (CommonCtrl* control : std::initializer_list<CommonCtrl*>{keepSettingsBox_, keepSettingsLabel_, uninstallButton_,
                                                                cancelButton_, closeButton_, minimiseButton_}) {
    SetVisible(control, false);
  }
  if (keepSettingsLabel_) {
    // The settings label is reused as the caption. Its right edge is kept while its bottom moves
    // to 378, exactly where the bar begins.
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
  // Taken from the stored choice, not from the check box, so the two have to be kept in step.
  run.keepConfiguration = run_->choices().keepConfiguration;
  run.header = packageHeader_;
  return run;
}

void SetupDlg::StartUninstallWorker() { run_->StartUninstall(MakeUninstallRun()); }

// Runs on the dialog thread for each posted report. The kind decides whether value matters: it is
// used for kUninstallPosition and ignored for the start and the finish.
void SetupDlg::SetUninstallProgress(int kind, int value) {
  switch (kind) {
    case kUninstallStarted:
      if (uninstallBar_) uninstallBar_->SetPosition(0);
      if (questionText_) questionText_->SetText(GetText(26));
      break;
    case kUninstallFinished:
      if (Product().IsWideUninstallLayout()) {
        // The wide layout needs just the mark here; the bar and the delayed page change belong to
        // the narrow one.
        uninstallDone_ = 1;
      } else {
        if (uninstallBar_) uninstallBar_->SetPosition(100);
        // The timer leaves the full bar visible for a moment. If there is no window or the timer
        // cannot be set, the last page is shown at once, so the dialog never waits for a tick that
        // will not come.
        if (!hwnd_ || !::SetTimer(hwnd_, kUninstallDoneTimer, kUninstallDoneDelayMs, nullptr)) FinishUninstallPage();
      }
      break;
    case kUninstallPosition:
      // A value above 100 is dropped, not clamped, so the bar keeps its last position.
      if (uninstallBar_ && value <= 100) uninstallBar_->SetPosition(value);
      break;
    default:
      break;
  }
}

// Turns the progress display into the last page. The cancel button is reused: with its new command
// and caption it finishes instead of cancelling. uninstallDone_ is set once the controls are
// ready.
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

}  // namespace tavrix
