#include "setup/setup_dlg.h"

#include <windowsx.h>

#include <algorithm>

#include "base/jfile.h"
#include "base/log.h"
#include "base/logged_thread.h"
#include "base/options.h"
#include "base/text_convert.h"
#include "engine/header_fields.h"
#include "portable/number_text.h"
#include "product/languages.h"
#include "product/product_config.h"
#include "system/before_install.h"
#include "system/os_info.h"
#include "system/process_control.h"
#include "system/registry.h"
#include "system/uninstall_entry.h"
#include "ui/message_box.h"
#include "ui/resource_ids.h"

namespace tavrix {
namespace {

// The start checks of a shown install wait this long at most for its first paint.
constexpr UINT kStartChecksUnpaintedMs = 1000;

std::wstring FolderOf(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::string ReplaceColons(std::string text) {
  std::replace(text.begin(), text.end(), ':', '.');
  return text;
}

std::string LoadChannelString() {
  char text[64] = {};
  int n = ::LoadStringA(::GetModuleHandleW(nullptr), res::kChannelString, text, sizeof text);
  return n > 0 ? std::string(text, n) : std::string("official");
}

}  // namespace

SetupDlg::SetupDlg(SetupRun* run)
    : ownRun_(run ? nullptr : std::make_unique<SetupRun>(GetSetupOptions())), run_(run ? run : ownRun_.get()) {
  fixedSize_ = 1;
  width_ = kPageWidth;
  height_ = kPageHeight;
  closeFlags_ = 0;  // Enter and Escape do not end the dialog
  run_->Attach(this, this);
}

SetupDlg::~SetupDlg() {
  closing_ = 1;
  JoinThreads();
  run_->Attach(nullptr, nullptr);
  run_->progressView().Close();
}

void SetupDlg::StartThread(std::thread& slot, void (SetupDlg::*body)()) {
  if (slot.joinable()) slot.join();
  slot = StartLoggedThread([this, body] { (this->*body)(); });
}

void SetupDlg::JoinThreads() {
  run_->JoinThreads([] {
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_SENDMESSAGE);
    MSG message;
    ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // delivers the messages sent to this thread
  });
  for (std::thread* t : {&repaintThread_, &animationThread_}) {
    if (t->joinable()) t->join();
  }
}

// ---- start-up -----------------------------------------------------------------

INT_PTR SetupDlg::OnInitDialog(HWND window) {
  if (ownRun_) ownRun_->TakeOptions(GetSetupOptions());
  const SetupOptions& options = run_->options();
  silent_ = options.silent() != 0;

  // 1-2. Mode, size and first page.
  isInstallMode_ = options.runMode() == kRunInstall ? 1 : 0;
  if (isInstallMode_) {
    width_ = kPageWidth;
    height_ = kPageHeight;
    pageType_ = kPageStart;
  } else if (Product().IsWideUninstallLayout()) {
    width_ = 750;
    height_ = 568;
    pageType_ = kPageSurvey;
  } else {
    width_ = kPageWidth;
    height_ = kPageHeight;
    pageType_ = kPageStart;
  }

  // 3-4. Base initialisation, title and icons.
  CommonDlg::OnInitDialog(window);
  ::SetWindowTextA(window, (Product().GetProductName() + " Installer").c_str());
  HICON icon = ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(res::kSetupIcon));
  ::SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  ::SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));

  // An interactive install paints its start page first: the start checks
  // (the recovery of an interrupted install, the setup file held and its
  // signer checked) run on their own thread after the first paint, and the
  // rest of the start-up follows on this thread once they have ended
  // (kMsgStartChecked). Nothing can start the install before: the countdown
  // starts afterwards, and the main button and a close are held until then.
  // Any other run does every step here, in the same order.
  startDeferred_ = isInstallMode_ && !silent_ && options.showWindow();

  // 5. The setup file, and its package header (the header copy beside
  // "uninstall.exe" in uninstall mode).
  if (!startDeferred_) {
    run_->RunStartChecks();
    TakePackage();
  }

  // 6-7. Texts and channel.
  InitLanguage(GetProductNameW().c_str(), 0);
  channel_ = options.appFrom().empty() ? LoadChannelString() : WideToAnsi(options.appFrom());
  run_->SetChannel(channel_);

  // 8-9. Fonts and painting set-up.
  MakeFonts();
  LoadPictures();

  if (startDeferred_) {
    // The start page, with the version the setup file's header names until
    // the checked one replaces it.
    startPending_ = true;
    // A window that is not painted (started minimised) starts its checks all the same.
    ::SetTimer(window, kStartChecksTimer, kStartChecksUnpaintedMs, nullptr);
    BuildPages();
    ShowVersionTexts(run_->PeekHeader());
    return 1;
  }
  FinishStart();
  return 1;
}

void SetupDlg::TakePackage() {
  setupFilePath_ = run_->setupFilePath();
  packageHeader_ = run_->header();
}

void SetupDlg::OnFirstPaint() {
  if (!startPending_ || startChecksStarted_) return;
  startChecksStarted_ = true;
  ::KillTimer(hwnd_, kStartChecksTimer);
  run_->StartChecksInBackground();
}

void SetupDlg::OnStartChecked() {
  if (!startPending_) return;
  run_->TakeStartChecks();
  startPending_ = false;
  TakePackage();
  FinishStart();
  if (closeAsked_) ::PostMessageW(hwnd_, WM_CLOSE, 0, 0);
}

void SetupDlg::ShowVersionTexts(const PackageHeader& header) {
  // 13. Version texts.
  const std::string version = HeaderField(header.version);
  std::string displayVersion;
  if (isInstallMode_) {
    displayVersion = version + " " + HeaderField(header.versionSuffix) + " (" + HeaderField(header.packageDate) + ")";
  }
  if (versionLabel_) {
    if (displayVersion.empty()) {
      versionLabel_->SetVisible(false);
    } else {
      versionLabel_->SetText(AnsiToWide(displayVersion));
      versionLabel_->SetVisible(true);
    }
  }
  packageVersion_ = ReplaceColons(version);
}

void SetupDlg::AddFolderArea() {
  const size_t firstStatic = statics_.size(), firstClickable = clickable_.size();
  BuildFolderArea();
  paintList_.insert(paintList_.end(), statics_.begin() + firstStatic, statics_.end());
  paintList_.insert(paintList_.end(), clickable_.begin() + firstClickable, clickable_.end());
  // Ticked while the area was being made: it shows at once.
  if (IsChecked(customInstallBox_)) ShowFolderArea(true);
  run_->choices().desktopShortcut = IsChecked(desktopBox_);
  run_->choices().joinProgramme = IsChecked(programmeBox_);
}

// Steps 10 to 21 of the start-up, on the dialog thread, once the package is known.
void SetupDlg::FinishStart() {
  const SetupOptions& options = run_->options();
  HWND window = hwnd_;

  // 10. Remembered choices of the last interactive install.
  const std::string cfgKey = MakeUninstallKeyName(HeaderField(packageHeader_.programFolder));
  ReadUninstallDword(cfgKey, "cfg_flag", &cfgFlags_);
  WriteLog("Read Setup Cfg Flag : %d, root(%s), key(%s).\n", static_cast<int>(cfgFlags_), cfgKey.c_str(), "cfg_flag");

  // 11. Machine identity.
  WriteLog("Serial number is: %s", GetMachineId().c_str());

  // The proposed folder.
  installDir_ = proposedInstallDir_ = run_->ProposeFolder();

  // 12. Pages (the start page of an interactive install was built before
  // its first paint; the folder area, which shows the proposed folder and
  // the remembered choices, is built now).
  if (!startDeferred_) BuildPages();
  if (isInstallMode_ && !silent_) AddFolderArea();

  // 13. Version texts.
  ShowVersionTexts(packageHeader_);

  // 14. Option and source.
  option_ = WideToAnsi(options.option());
  source_ = WideToAnsi(options.source());
  WriteLog("Option: %s.\n", option_.c_str());
  WriteLog("Source: %s.\n", source_.c_str());

  // 15. Repaint thread.
  StartThread(repaintThread_, &SetupDlg::RepaintThread);

  // 16-18. The run's facts and its reporter.
  RunFacts facts;
  facts.runId = NewGuidText();
  facts.productKey = Product().GetProductKey();
  facts.option = option_;
  facts.source = source_;
  facts.version = packageVersion_;
  facts.secondLogPath = WideToAnsi(FolderOf(GetLog().path()) + L"installEx.log");
  facts.logPath = GetLog().path();
  facts.webDomain = Product().GetWebDomain();
  facts.package64 = packageHeader_.is64Bit != 0;
  facts.productId = facts.package64 ? Product().GetProductId64() : Product().GetProductId();
  facts.productName = Product().GetProductName();
  facts.userText = ReservedText();
  facts.windows64 = Is64BitWindows();
  facts.silent = silent_;
  facts.startMode = options.startModeOnline() ? "online" : "offline";
  if (isInstallMode_) {
    facts.installType = InstallTypeName(GetInstallType());
    WriteLog("Install type %s.\n", facts.installType.c_str());
  }
  run_->StartReports(MakeRunReporter(facts, Product().GetStatsApiUrl(), isInstallMode_ != 0));

  // 19. Diagnostic thread.
  if (isInstallMode_) run_->StartInstalledFilesCheck(installDir_);

  // 20. Progress shared memory.
  run_->OpenProgressView();

  // 21. Silent start, or the auto-start countdown.
  if (silent_) {
    if (isInstallMode_) {
      OnBtnInstall();
    } else {
      StartUninstall();
    }
  } else if (isInstallMode_) {
    if (installAsked_) {
      OnBtnInstall();  // the main button, pressed while the start checks ran
    } else if (countdownText_ && countdownText_->IsVisible()) {
      ::SetTimer(window, kCountdownTimer, 1000, nullptr);  // not stopped by the custom-install box meanwhile
    }
  }
}

InstallType SetupDlg::GetInstallType() { return tavrix::GetInstallType(); }

// ---- progress -------------------------------------------------------------------

int SetupDlg::SetProgress(int kind, int value) {
  if (!run_->installFlow() && kind == kProgressSucceeded) lastResultOk_ = 1;
  return run_->SetProgress(kind, value);
}

// ---- messages -------------------------------------------------------------------

INT_PTR SetupDlg::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR result = 0;
  if (HandleSetupMessage(message, wParam, lParam, &result)) return result;
  switch (message) {
    case WM_CLOSE:
      if (startPending_) {
        closeAsked_ = true;  // closed once the start checks have ended
        return 0;
      }
      return OnClose();
    case kMsgStartChecked:
      OnStartChecked();
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_TIMER:
      OnTimer(wParam);
      return 0;
    case WM_MOUSEMOVE:
      return RouteMouseMessage(clickable_, message, wParam, lParam, buttonDown_);
    case WM_LBUTTONDOWN:
      ::OutputDebugStringW(L"SetupDlg::WM_LBUTTONDOWN\n");
      return RouteMouseMessage(clickable_, message, wParam, lParam, buttonDown_);
    case WM_LBUTTONUP:
      ::OutputDebugStringW(L"SetupDlg::WM_LBUTTONUP\n");
      return RouteMouseMessage(clickable_, message, wParam, lParam, buttonDown_);
    default:
      return CommonDlg::HandleMessage(message, wParam, lParam);
  }
}

INT_PTR SetupDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  auto toggle = [](CheckButtonCtrl* box) {
    if (!box) return false;
    box->SetCheck(box->GetCheck() ? 0 : 1);
    return box->GetCheck() != 0;
  };
  switch (static_cast<int>(wParam)) {
    case kCmdSurveyEntry:
      OnSurveyCommand(static_cast<int>(lParam));
      return 1;
    case kCmdLink:
      OnProductTileCommand(static_cast<int>(lParam));
      return 1;
    case kCmdClose:
    case kCmdCancel:
    case kCmdFinish:
      // Closing the uninstall dialog from its last page opens the uninstall page.
      if (!isInstallMode_ && pageType_ == kPageUninstallDone && !run_->storeBuild()) {
        const std::string page = Product().GetUninstallPageUrl();
        if (!page.empty()) OpenVersionedPage(page);
      }
      ::PostMessageW(hwnd_, WM_CLOSE, 0, 0);
      return 1;
    case kCmdMinimise:
      ::ShowWindow(hwnd_, SW_MINIMIZE);
      return 1;
    case kCmdMainButton:
      if (startPending_) {
        installAsked_ = true;  // the install starts once the start checks have ended
        return 1;
      }
      OnBtnInstall();
      return 1;
    case kCmdCustomInstall:
      ShowFolderArea(toggle(customInstallBox_));
      return 1;
    case kCmdLicence:
      if (mainButton_) mainButton_->SetEnabled(toggle(licenceBox_));
      return 1;
    case kCmdTermsLink:
      OpenLinkPage(Product().GetTermsOfUseUrl(), HeaderField(packageHeader_.version), false, 0);
      return 1;
    case kCmdPrivacyLink:
      OpenLinkPage(Product().GetPrivacyPolicyUrl(), HeaderField(packageHeader_.version), false, 0);
      return 1;
    case kCmdBrowse:
      BrowseForFolder();
      return 1;
    case kCmdDesktopShortcut:
      run_->choices().desktopShortcut = toggle(desktopBox_);
      return 1;
    case kCmdJoinProgramme:
      run_->choices().joinProgramme = toggle(programmeBox_);
      return 1;
    case kCmdKeepSettings:
      run_->choices().keepConfiguration = toggle(keepSettingsBox_);
      return 1;
    case kCmdUninstall:
      StartUninstall();
      return 1;
    case kCmdRunAfterInstall:
      toggle(runAfterBox_);
      return 1;
    default:
      return CommonDlg::OnCommand(wParam, lParam);
  }
}

void SetupDlg::OnTimer(UINT_PTR id) {
  if (id == kCountdownTimer && !startPending_) {  // set once the start checks have ended
    if (countdownText_) {
      countdownText_->SetText(ReplaceAll(GetText(53), kSecondsPlaceholder, WideNumber(countdown_)));
    }
    --countdown_;
    if (countdown_ < 0) {
      ::KillTimer(hwnd_, kCountdownTimer);
      run_->choices().autoInstall = true;
      OnBtnInstall();
    }
  }
  if (id == kUninstallTimer) OnUninstallCountdown();  // the wide uninstall layout's page 5
  if (id == kUninstallDoneTimer) {
    ::KillTimer(hwnd_, kUninstallDoneTimer);
    FinishUninstallPage();
  }
  if (id == kProcessCheckTimer) CheckProductStopped();
  if (id == kStartChecksTimer) OnFirstPaint();
  if (id == kReportDeadlineTimer) {
    ::KillTimer(hwnd_, kReportDeadlineTimer);
    if (run_->reportsUnfinished()) {
      WriteLog("Reports left unfinished at the deadline.");
      reportsAbandoned_ = true;
    }
    run_->RunAfterCloseActionOnce();  // also when the final report did not end in time
    ::EndDialog(hwnd_, 0);
  }
}

// ---- closing ----------------------------------------------------------------------

INT_PTR SetupDlg::OnClose() {
  CloseRequest request;
  request.onStartPage = pageType_ == kPageStart;
  request.onFinishedPage = pageType_ == kPageFinished;
  switch (run_->RequestClose(request)) {
    case CloseStep::kStay:
    case CloseStep::kWait:
      return 0;
    case CloseStep::kHideAndWait:
      ::ShowWindow(hwnd_, SW_HIDE);
      return 0;
    case CloseStep::kEndAfterReports:
      closing_ = 1;
      // The dialog ends at ReportsEnded, or at the deadline.
      ::SetTimer(hwnd_, kReportDeadlineTimer, run_->reportDeadlineMs(), nullptr);
      // Hidden last: hiding may wait on other windows, the reports' time runs already.
      ::ShowWindow(hwnd_, SW_HIDE);
      return 0;
  }
  return 0;
}

void SetupDlg::FinishAndReport() { run_->standardSlots().FinishAndReport(); }

// ---- threads ------------------------------------------------------------------------

void SetupDlg::RepaintThread() {
  bool preloaded = false;
  while (!closing_) {
    ::InvalidateRect(hwnd_, nullptr, FALSE);
    if (!preloaded) {  // after the first paint request: the pictures of the later pages
      EnsurePictures();
      preloaded = true;
    }
    int page = pageType_;
    ::Sleep(page == kPageInstalling ? 10 : page == kPageSurvey ? 500 : 200);
  }
}

void SetupDlg::CheckInstalledFiles() { run_->standardSlots().CheckInstalledFiles(); }

// ---- operations ----------------------------------------------------------------------

void SetupDlg::OnCreate() { shadow_.Create(hwnd_, true); }

// The standard bodies are the run's.
void SetupDlg::CreateShortcuts(const ShortcutSet& set) { run_->standardSlots().CreateShortcuts(set); }

bool SetupDlg::RemoveShortcuts(const std::wstring& shortcutName) {
  return run_->standardSlots().RemoveShortcuts(shortcutName);
}

bool SetupDlg::RunMainProgram(const std::wstring& folder, const std::wstring& exeName, bool newInstall,
                              bool* restartNeeded) {
  return run_->standardSlots().RunMainProgram(folder, exeName, newInstall, restartNeeded);
}

bool SetupDlg::RunOldUninstaller(bool full, const std::wstring& folder, const std::wstring& exeName,
                                 bool* restartNeeded) {
  return run_->standardSlots().RunOldUninstaller(full, folder, exeName, restartNeeded);
}

int32_t SetupDlg::InstallFile(const std::wstring& setupFile, const std::wstring& folder) {
  return run_->standardSlots().InstallFile(setupFile, folder);
}

void SetupDlg::UninstallWork() { run_->standardSlots().UninstallWork(); }

bool SetupDlg::HasRegisteredInstallPath() { return run_->standardSlots().HasRegisteredInstallPath(); }

bool SetupDlg::ProcessBeforeInstall(InstallChanges& changes, const std::wstring& folder, bool* restartNeeded) {
  return run_->standardSlots().ProcessBeforeInstall(changes, folder, restartNeeded);
}

void SetupDlg::RemoveListedFiles(const std::wstring& folder) { run_->standardSlots().RemoveListedFiles(folder); }

void SetupDlg::CreateIcons(bool newInstall, bool relatedPresent) {
  run_->standardSlots().CreateIcons(newInstall, relatedPresent);
}

std::string SetupDlg::MakeUninstallKeyName(const std::string& name) {
  return run_->standardSlots().MakeUninstallKeyName(name);
}

std::string SetupDlg::MakeDisplayName(const std::string& name) { return run_->standardSlots().MakeDisplayName(name); }

std::string SetupDlg::GetPackageProductName() { return run_->standardSlots().GetPackageProductName(); }

std::string SetupDlg::FindOldInstallPath() { return run_->standardSlots().FindOldInstallPath(); }

int SetupDlg::ShowFinishWebPage(bool newInstall, bool relatedPresent) {
  return run_->standardSlots().ShowFinishWebPage(newInstall, relatedPresent);
}

// From the worker (through its flow) or, once it has ended, from the finish page.
void SetupDlg::RunApp(const std::wstring& arguments) { run_->standardSlots().RunApp(arguments); }

void SetupDlg::BeforeInstallHook(const std::wstring& folder, const std::wstring& exeName) {
  run_->standardSlots().BeforeInstallHook(folder, exeName);
}

bool SetupDlg::IsNewInstall(const std::wstring& folder) { return run_->standardSlots().IsNewInstall(folder); }

bool SetupDlg::NeedsRestartAfter(DWORD exitCode) { return run_->standardSlots().NeedsRestartAfter(exitCode); }

bool SetupDlg::IsRelatedProductInstalled() { return run_->standardSlots().IsRelatedProductInstalled(); }

bool SetupDlg::CanInstall() { return run_->standardSlots().CanInstall(); }

bool SetupDlg::IsOsSupported() { return run_->standardSlots().IsOsSupported(); }

std::string SetupDlg::GetDefaultInstallDir() { return run_->standardSlots().GetDefaultInstallDir(); }

std::string SetupDlg::ReservedText() { return run_->standardSlots().ReservedText(); }

std::string SetupDlg::PassThrough(const std::string& value) { return run_->standardSlots().PassThrough(value); }

}  // namespace tavrix
