// Where the dialog hands over to the install and uninstall flows: the main
// button, the install worker, the uninstall start and its progress. The
// flows' own steps (the install checks, the after-install step, the
// uninstall work) are filled in by the flows; until then the worker unpacks
// the payload and shows the finish page, and the uninstall worker runs
// UninstallWork.
#include <windows.h>

#include <atomic>

#include "app/jfile.h"
#include "app/log.h"
#include "app/options.h"
#include "app/text_convert.h"
#include "package/package_unpack.h"
#include "product/languages.h"
#include "product/product_config.h"
#include "setup/setup_dlg.h"
#include "system/process_control.h"
#include "ui/message_box.h"

namespace tavrix {
namespace {

// The frame-rendering thread runs once per process.
std::atomic<bool> g_animationStarted{false};

}  // namespace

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
    ::SendMessageW(hwnd_, WM_CLOSE, 0, 0);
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
  if (!g_animationStarted.exchange(true)) StartThread(animationThread_, &SetupDlg::AnimationThread);
  StartThread(workerThread_, &SetupDlg::InstallWorker);
}

bool SetupDlg::CheckBeforeInstall() {
  std::wstring folder = installDir_;
  if (!silent_ && editWindow_) {
    wchar_t text[520] = {};
    ::GetWindowTextW(editWindow_, text, 520);
    folder = text;
  }
  CreateDirectoryChain(folder);
  WriteLog("Install Path Info : %s .", WideToOem(folder).c_str());
  if (!PathExists(folder)) {
    ShowMessageBox(hwnd_, AnsiToWide(GetPackageProductName()), GetText(34), GetText(11));
    return false;
  }
  if (folder != proposedInstallDir_) choices_.changeInstallPath = true;
  installDir_ = folder;
  return true;
}

void SetupDlg::InstallWorker() {
  installRunning_ = 1;
  if (eventReporter_) eventReporter_->MarkStarted();
  if (!setupFilePath_.empty()) {
    WriteLog("Do Install File : %s", WideToOem(setupFilePath_).c_str());
    int32_t result = InstallFile(setupFilePath_, installDir_);
    installOk_ = result >= 0 ? 1 : 0;
    if (result < 0) {
      WriteLog("Install File FAILED error code = %0X, last error = %d.\n", static_cast<unsigned>(result),
               GetLastUnpackError());
      ShowPage(kPageFinished);
      pageType_ = kPageFinished;
      if (eventReporter_) eventReporter_->MarkFinished(false, GetLastUnpackError(), GetLastUnpackErrorName(), false);
      return;
    }
    progress_ = 1000;
    ShowPage(kPageFinished);
    pageType_ = kPageFinished;
  }
  finishState_ = 3;
  ShowPage(kPageFinished);
  pageType_ = kPageFinished;
  WriteLog("Finish(AfterInstall)");
  if (eventReporter_) {
    eventReporter_->MarkFinished(true, GetLastUnpackError(), GetLastUnpackErrorName(), finishPageOpened_ != 0);
  }
  if (silent_) {
    choices_.autoRunApp = false;
    ::SendMessageW(hwnd_, WM_CLOSE, 0, 0);
  } else {
    choices_.autoRunApp = IsChecked(runAfterBox_);
  }
}

void SetupDlg::StartUninstall() {
  if (!Product().IsWideUninstallLayout()) {
    for (CommonCtrl* control : std::initializer_list<CommonCtrl*>{
             keepSettingsBox_, keepSettingsLabel_, uninstallButton_, cancelButton_, closeButton_, minimiseButton_}) {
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
  }
  StartThread(workerThread_, &SetupDlg::UninstallWorker);
}

void SetupDlg::UninstallWorker() {
  if (eventReporter_) eventReporter_->MarkStarted();
  UninstallWork();
}

void SetupDlg::SetUninstallProgress(int kind, int value) {
  switch (kind) {
    case 0:
      if (uninstallBar_) uninstallBar_->SetPosition(0);
      if (questionText_) questionText_->SetText(GetText(26));
      break;
    case 1:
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
      uninstallDone_ = 1;
      break;
    case 3:
      if (uninstallBar_ && value <= 100) uninstallBar_->SetPosition(value);
      break;
    default:
      break;
  }
}

void SetupDlg::AfterCloseAction() {}  // the uninstall flow removes a store installation's data

}  // namespace tavrix
