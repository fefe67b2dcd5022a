// The one dialog of the setup in install and uninstall mode: its state, its
// forty operations in slot order, its start-up, the pages and their
// painting, the progress animation and the closing sequence. The object
// created is the subclass VidurevIrideDuzazozevo (vidurev_dlg.h). The run
// itself (its flows, worker, reports, close policy and exit code) is the
// engine's SetupRun: the dialog is its view (SetupView) and the table of its
// slots (SetupSlots), whose standard bodies are the run's (RunSlots).
//
// Threads: the dialog thread alone touches controls, pages, timers, message
// boxes and painting state; it paints on WM_PAINT. The other threads post
// kMsg* messages to it or publish atomics it reads: the repaint thread only
// invalidates the window; the frame-rendering thread (AnimationThread) hands
// frames over through FrameSlots; the run's threads (the start checks after
// an interactive install's first paint, the worker, the reports) call the
// SetupView methods, which post page changes, progress and the ends of the
// start checks, the worker and the reports, and send the questions they
// wait for. Nothing sleeps on the dialog
// thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/handles.h"
#include "engine/flow_services.h"
#include "engine/install_checks.h"
#include "engine/install_flow.h"
#include "engine/progress_memory.h"
#include "engine/run_exit.h"
#include "engine/run_reporter.h"
#include "engine/setup_run.h"
#include "engine/uninstall_flow.h"
#include "engine/view_protocol.h"
#include "engine/web_links.h"
#include "portable/header_field.h"
#include "portable/package_header.h"
#include "product/product_config.h"
#include "setup/ripple.h"
#include "stats/event_reporter.h"
#include "system/shortcuts.h"
#include "ui/bm_data.h"
#include "ui/common_ctrl.h"
#include "ui/common_dlg.h"
#include "ui/wnd_shadow.h"

namespace tavrix {

enum PageType : int {
  kPageStart = 0,       // install button, custom-install box, countdown (also the whole uninstall dialog)
  kPageInstalling = kEnginePageInstalling,  // progress animation
  kPageFinished = kEnginePageFinished,      // start the program (or restart)
  kPageSurvey = 4,      // wide uninstall layout only
  kPageUninstalling = 5,
  kPageUninstallDone = 6,
  kPageUninstallFailed = 7,
};

// Command ids of the page controls.
enum SetupCommand : int {
  kCmdSurveyEntry = 1000,
  kCmdClose = 1612,
  kCmdMinimise = 1613,
  kCmdMainButton = 1614,
  kCmdCustomInstall = 1615,
  kCmdLicence = 1616,
  kCmdTermsLink = 1617,
  kCmdBrowse = 1619,
  kCmdDesktopShortcut = 1620,
  kCmdJoinProgramme = 1622,
  kCmdPrivacyLink = 1623,
  kCmdKeepSettings = 1624,
  kCmdUninstall = 1625,
  kCmdCancel = 1626,
  kCmdFinish = 1627,
  kCmdRunAfterInstall = 1631,
  kCmdLink = 2000,
};

constexpr UINT_PTR kCountdownTimer = 1;
constexpr UINT_PTR kUninstallTimer = 100;
constexpr UINT_PTR kUninstallDoneTimer = 101;   // the 200 ms before the uninstall page shows its end
constexpr UINT_PTR kProcessCheckTimer = 102;    // the wide layout's wait for the product to end
constexpr UINT_PTR kReportDeadlineTimer = 103;  // the reports' deadline has passed: the dialog ends
constexpr UINT_PTR kStartChecksTimer = 104;     // a shown install not painted yet starts its start checks

// What the other threads post (or, for a box, send) to the dialog thread.
enum SetupMessage : UINT {
  kMsgShowPage = WM_APP + 1,           // wParam page, lParam bit 0 last result ok, bit 1 restart needed
  kMsgUninstallProgress = WM_APP + 2,  // wParam kind, lParam value
  kMsgShowBox = WM_APP + 3,            // sent; wParam a FlowBox; the box's answer is the result
  kMsgWorkerDone = WM_APP + 4,         // the worker has returned its result
  kMsgReportsDone = WM_APP + 5,        // FinishAndReport has ended: the dialog ends
  kMsgStartChecked = WM_APP + 6,       // the start checks have ended (SetupRun::RunStartChecks)
};
constexpr int kCountdownStart = 30;
constexpr int kFolderAreaHeight = 175;

class SetupDlg : public CommonDlg, public SetupSlots, public SetupView {
 public:

  // Shows `run`, which the entry built and which outlives the dialog. A
  // dialog made without one (tests) owns a run with the options as they
  // stand when it is made, taken again when it starts.
  explicit SetupDlg(SetupRun* run = nullptr);
  // Frees the buffers, closes the progress view, stops and joins the threads.
  ~SetupDlg() override;  // 0
  // The process exit code of the run (ExitCode), final once the dialog has ended.
  int exitCode() const { return run_->exitCode(); }
  // The dialog ended at the reports' deadline with a report still under way:
  // its thread cannot be joined, the process ends without waiting for it.
  bool reportsAbandoned() const { return reportsAbandoned_; }
  INT_PTR OnInitDialog(HWND window) override;                                  // 1
  INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;  // 3
  INT_PTR OnCommand(WPARAM wParam, LPARAM lParam) override;                    // 4
  // Paints the current page (WM_PAINT, dialog thread).
  void OnPaint() override;  // 6
  // Attaches the dialog's own shadow, visible.
  void OnCreate() override;                                        // 7
  void CreateShortcuts(const ShortcutSet& set) override;            // 11
  bool RemoveShortcuts(const std::wstring& shortcutName) override;  // 12
  bool RunMainProgram(const std::wstring& folder, const std::wstring& exeName, bool newInstall,
                              bool* restartNeeded) override;  // 13
  bool RunOldUninstaller(bool full, const std::wstring& folder, const std::wstring& exeName,
                                 bool* restartNeeded) override;  // 14
  // Unpacks the payload of `setupFile` into `folder`; negative on failure.
  int32_t InstallFile(const std::wstring& setupFile, const std::wstring& folder) override;   // 15
  void UninstallWork() override;                                                             // 16
  virtual void OnTimer(UINT_PTR id);                                                        // 17
  bool HasRegisteredInstallPath() override;                                                  // 18
  virtual INT_PTR OnClose();                                                                // 19
  void FinishAndReport() override;                                                           // 20
  void CheckInstalledFiles() override;                                                       // 21
  bool ProcessBeforeInstall(InstallChanges& changes, const std::wstring& folder, bool* restartNeeded) override;       // 22
  void RemoveListedFiles(const std::wstring& folder) override;                               // 23
  void CreateIcons(bool newInstall, bool relatedPresent) override;                           // 24
  std::string MakeUninstallKeyName(const std::string& name) override;                        // 25
  std::string MakeDisplayName(const std::string& name) override;                             // 26
  std::string GetPackageProductName() override;                                              // 27
  std::string FindOldInstallPath() override;                                                 // 28
  int ShowFinishWebPage(bool newInstall, bool relatedPresent) override;                      // 29
  void RunApp(const std::wstring& arguments) override;                                       // 30
  void BeforeInstallHook(const std::wstring& folder, const std::wstring& exeName) override;  // 31
  bool IsNewInstall(const std::wstring& folder) override;                                    // 32
  bool NeedsRestartAfter(DWORD exitCode) override;                                           // 33
  bool IsRelatedProductInstalled() override;                                                 // 34
  bool CanInstall() override;                                                                // 35
  bool IsOsSupported() override;                                                             // 36
  // Narrow text (ANSI code page).
  std::string GetDefaultInstallDir() override;                 // 37
  std::string ReservedText() override;                         // 38
  std::string PassThrough(const std::string& value) override;  // 39

  InstallType GetInstallType();
  // kind: a ProgressKind (kProgressFailed shows the system message box); then "pos:N" to the progress shared memory when asked. The
  // running install flow's progress events (any thread); without one, the
  // progress alone.
  int SetProgress(int kind, int value);
  void ShowPage(int pageType);
  void ShowFolderArea(bool show);
  void OnBtnInstall();
  void StartUninstall();
  // Dialog thread; kind is an UninstallProgressKind. kUninstallFinished fills the bar; 200 ms later (timer 101) the
  // normal layout's page shows its end (FinishUninstallPage).
  void SetUninstallProgress(int kind, int value);

  // The view the run reports to: page changes, progress and the ends are
  // posted to the dialog thread; a question is sent there and waited for
  // (asked at once on the dialog thread itself).
  void ShowStage(int page, bool lastResultOk, bool restartNeeded) override;
  void ShowProgress(int thousandths) override;
  void ShowUninstallProgress(int kind, int value) override;
  int Ask(Question question) override;
  void WorkerEnded() override;
  void ReportsEnded() override;
  void StartChecksEnded() override;

  SetupRun& run() { return *run_; }
  // The services the flows run with (tests: before the dialog starts).
  void SetFlowServices(FlowServices services) { run_->SetServices(std::move(services)); }
  const FlowServices& flowServices() const { return run_->services(); }

  // ---- state, read by tests and the flows ----
  int pageType() const { return pageType_.load(); }
  int progress() const { return progress_.load(); }
  int countdown() const { return countdown_; }
  // Radius of the finish picture's disc in the last animation frame.
  int revealRadius() const { return revealRadius_.load(); }
  bool isInstallMode() const { return isInstallMode_ != 0; }
  const std::wstring& installDir() const { return installDir_; }
  const PackageHeader& packageHeader() const { return packageHeader_; }
  uint32_t cfgFlags() const { return cfgFlags_; }
  const std::string& channel() const { return channel_; }
  const RunChoices& choices() const { return run_->choices(); }
  ButtonColorCtrlEx* mainButton() const { return mainButton_; }
  CheckButtonCtrlEx* customInstallBox() const { return customInstallBox_; }
  StaticCtrl* countdownText() const { return countdownText_; }
  HWND editWindow() const { return editWindow_; }

 protected:
  // ---- pages (setup_dlg_pages.cpp) ----
  void MakeFonts();
  void LoadPictures();
  void EnsurePictures();
  void BuildPages();
  void BuildInstallPage();
  void BuildCustomInstallBox();
  // The folder area below the start page (its controls hidden), with the
  // proposed folder and the remembered choices.
  void BuildFolderArea();
  // BuildFolderArea on pages already built: its controls join the paint and
  // click lists, and it shows when the custom-install box is ticked already.
  void AddFolderArea();
  void BuildUninstallPage();
  // The close and minimise buttons, the two logos and the version label.
  void BuildHeader(COLORREF versionColour);
  void PaintPicturePage(HDC window, const BMData& background, bool withFolderArea);
  void PaintProgressPage(HDC window);
  void AnimationThread();
  void BrowseForFolder();
  template <typename Ctrl>
  Ctrl* Add(std::unique_ptr<Ctrl> control, bool clickable);
  HBITMAP Bitmap(int resourceId);
  CheckButtonCtrlEx* MakeFolderBox(int left, int top, int right, int bottom, int textId, int command);
  HyLinkCtrlEx* MakeFolderLink(int left, int top, int right, int bottom, int textId, int command);
  void SetVisible(CommonCtrl* control, bool visible);
  bool IsChecked(const CheckButtonCtrl* box) const;

  // ---- flows (setup_dlg_flows.cpp): the dialog's side of the install and uninstall flows ----
  bool CheckBeforeInstall();
  // kMsgWorkerDone: the run takes the worker's result; the pages follow it.
  void OnWorkerDone();
  // The run as it stands now, for the flow about to start.
  InstallRun MakeInstallRun() const;
  UninstallRun MakeUninstallRun() const;
  void StartUninstallWorker();
  void FinishUninstallPage();
  // The run's requests, on the dialog thread.
  void OnFlowPage(int page, LPARAM flags);
  int AskHere(Question question);
  // kMsg* on the dialog thread; false for other messages.
  bool HandleSetupMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result);
  // The main program's file name for this package's architecture.
  std::wstring MainExeName() const;

  // ---- web links (setup_dlg_links.cpp) ----
  // `base` + `suffix` through the three builders, then opened.
  void OpenLinkPage(const std::string& base, const std::string& suffix, bool popup, int kind);
  // `base` through the three builders, then "&v=" + the version, then opened
  // (survey entries, recommended products, the uninstall page).
  void OpenVersionedPage(const std::string& base);

  // ---- wide uninstall layout (setup_dlg_wide.cpp) ----
  // The survey title, the Continue and Cancel buttons and the page-5 bar are
  // questionText_, uninstallButton_, cancelButton_ and uninstallBar_, so the
  // uninstall flow's SetUninstallProgress acts on them in either layout.
  //
  // One uninstall reason of the survey: its box and what its flags add while
  // it is ticked (1 an edit box, 2 a follow-up text, 4 an action button, 8 a
  // link after the text's last line). The rectangles are set by LayoutSurvey.
  struct SurveyEntry {
    CheckButtonCtrlEx* checkBox = nullptr;
    UninstallReason reason;
    RECT rowRect{};
    StaticCtrl* followUpText = nullptr;
    ButtonCtrlEx* actionButton = nullptr;
    HyLinkCtrlEx* link = nullptr;
    HWND editWindow = nullptr;  // a real "edit" child of the dialog
    RECT editRect{};
  };
  // One tile of the maker's other products and the page it opens.
  struct ProductTile {
    ButtonColorWithTitleCtrl* button = nullptr;
    std::wstring link;
  };
  // Page 4, pages 5 to 7, the header; called by BuildUninstallPage.
  void BuildWidePages();
  void BuildSurveyEntry(const UninstallReason& reason, size_t index);
  // ShowPage for the page types 4 to 7; sets pageType.
  void ShowWidePage(int page);
  void ShowSurveyPage(bool show);
  void ShowUninstallingPage(bool show);
  void ShowUninstallEndPage(bool show);
  // Places the entries from the top of the survey area and moves its bottom;
  // enables Continue once an entry is ticked. Needs the dialog's DC.
  void LayoutSurvey();
  // Command 1000 with the id of an entry's box, action button or link.
  void OnSurveyCommand(int id);
  // Command 2000 with the id of a product tile.
  void OnProductTileCommand(int id);
  // The run's survey answer: the reason (English) and the edit box's words
  // of the first ticked entry; both empty when none is ticked.
  void CollectSurveyReason();
  // Timer 100: the estimate of page 5, then page 6 once the worker is done.
  void OnUninstallCountdown();
  // Timer 102: asks again while the product runs, else starts the worker.
  void CheckProductStopped();
  // The painters of page 4 and of pages 5 to 7; the survey's returns the
  // ticked entry's edit rectangle, or null.
  void PaintWidePage(HDC window, int page);
  const RECT* PaintSurveyPage(HDC memory, const RECT& client);
  void PaintWideEndPage(HDC memory, const RECT& client);
  // Copies `area` of a page painted off-screen to the window; with a `hole`
  // (a real edit window), everything around it as four pieces.
  static void CopyToWindow(HDC window, HDC memory, const RECT& area, const RECT* hole);
  StaticCtrl* MakeWideText(int left, int top, int right, int bottom, const std::wstring& text, HFONT font,
                           COLORREF colour, int format);
  HBITMAP WideBitmap(int resourceId);
  void StartWideUninstall();

  // ---- start-up (setup_dlg.cpp) ----
  // The run's setup file path and package header, once its start checks have ended.
  void TakePackage();
  // After a paint (or timer 104, when none came in time): starts the start
  // checks once, when they wait for the first paint.
  void OnFirstPaint();
  // kMsgStartChecked: the rest of the start-up (FinishStart), then a close
  // asked for meanwhile.
  void OnStartChecked();
  // The start-up's steps after the package: remembered choices, machine
  // identity, proposed folder, pages, versions, reporter, diagnostic,
  // progress view, then the silent start or the countdown (or the install
  // the main button asked for while the checks ran).
  void FinishStart();
  // The version label and packageVersion_ from `header`.
  void ShowVersionTexts(const PackageHeader& header);

  // ---- threads ----
  // Invalidates the window every 10 ms on page 1, 500 ms on page 4 and
  // 200 ms otherwise, until closing; WM_PAINT does the painting.
  void RepaintThread();
  void StartThread(std::thread& slot, void (SetupDlg::*body)());
  // Joins every thread, the run's too; while the worker runs, the questions
  // it sent are answered (a closing dialog shows none), so it cannot wait on
  // this thread.
  void JoinThreads();

  // The run this dialog shows (run_: the entry's, or ownRun_).
  std::unique_ptr<SetupRun> ownRun_;
  SetupRun* run_ = nullptr;

  // Base fields of the pages: the page centre, buffers, pictures, fonts.
  std::atomic<uint8_t> closing_{0};  // written by the dialog thread
  std::atomic<uint8_t> lastResultOk_{1};
  std::atomic<int> pageType_{kPageStart};  // written by the dialog thread
  std::atomic<int> finishState_{0};
  std::wstring setupFilePath_;
  std::wstring installDir_;          // dialog thread; handed to the flow by value
  std::wstring proposedInstallDir_;  // the folder proposed at start-up
  int isInstallMode_ = 0;
  PackageHeader packageHeader_;
  std::atomic<int> progress_{0};  // published by the install flow
  uint32_t cfgFlags_ = 0xFFFFFFFFu;
  std::atomic<uint8_t> installRunning_{0};
  std::atomic<uint8_t> installOk_{0};
  std::atomic<uint8_t> finishPageOpened_{0};
  std::string packageVersion_;
  std::string option_;
  std::string source_;
  std::string channel_;
  std::atomic<uint8_t> restartNeeded_{0};
  std::atomic<uint8_t> uninstallDone_{0};
  bool silent_ = false;
  // Dialog thread: the start-up waits for the first paint and the start
  // checks (an interactive install); they have not ended yet; they have
  // started; the main button or a close came meanwhile.
  bool startDeferred_ = false;
  bool startPending_ = false;
  bool startChecksStarted_ = false;
  bool installAsked_ = false;
  bool closeAsked_ = false;
  int countdown_ = kCountdownStart;
  CWndShadow shadow_;

  // Fonts (all owned): title and text of the initialisation, and the page fonts.
  unique_hfont titleFont_, textFont_, bigFont_, buttonFont_, bodyFont_, bodyUnderlineFont_, smallFont_, questionFont_,
      labelFont_, uninstallButtonFont_;
  // The eight pictures read by the painters, by resource id.
  BMData picture190_, picture132_, picture133_, picture183_, picture182_, picture184_, picture185_, picture191_;
  std::vector<unique_hbitmap> controlBitmaps_;
  PageColors pageColors_{};

  // Controls (owned), the clickable list and the paint list.
  std::vector<std::unique_ptr<CommonCtrl>> controls_;
  std::vector<CommonCtrl*> statics_;
  std::vector<ButtonCtrlEx*> clickable_;
  std::vector<CommonCtrl*> paintList_;
  bool buttonDown_ = false;
  ButtonColorCtrlEx* mainButton_ = nullptr;
  StaticCtrl* mainPicture_ = nullptr;
  StaticCtrl* countdownText_ = nullptr;
  ButtonCtrlEx* closeButton_ = nullptr;
  ButtonCtrlEx* minimiseButton_ = nullptr;
  StaticCtrl* logo_ = nullptr;
  StaticCtrl* secondLogo_ = nullptr;
  StaticCtrl* versionLabel_ = nullptr;
  CheckButtonCtrlEx* customInstallBox_ = nullptr;
  CheckButtonCtrlEx* licenceBox_ = nullptr;
  HyLinkCtrlEx* licenceLink_ = nullptr;
  HWND editWindow_ = nullptr;
  ButtonCtrlEx* browseButton_ = nullptr;
  CheckButtonCtrlEx* desktopBox_ = nullptr;
  CheckButtonCtrlEx* runAfterBox_ = nullptr;
  CheckButtonCtrlEx* programmeBox_ = nullptr;
  HyLinkCtrlEx* programmeLink_ = nullptr;
  StaticCtrl* questionText_ = nullptr;
  StaticCtrl* uninstallPicture_ = nullptr;
  CheckButtonCtrl* keepSettingsBox_ = nullptr;
  StaticCtrl* keepSettingsLabel_ = nullptr;
  ButtonCtrlEx* uninstallButton_ = nullptr;
  ButtonCtrlEx* cancelButton_ = nullptr;
  ProcessCtrl* uninstallBar_ = nullptr;

  // Wide uninstall layout (setup_dlg_wide.cpp). The survey's controls are owned
  // by controls_ but kept out of the paint list: the survey painter draws
  // them; surveyClickable_ joins the clickable list after the paint list is
  // made, so they take the mouse.
  std::vector<SurveyEntry> surveyEntries_;
  std::vector<ButtonCtrlEx*> surveyClickable_;
  std::vector<ProductTile> productTiles_;
  RECT surveyArea_{};
  int countdownSeconds_ = 30;  // 25 to 35, drawn when the pages are built
  int uninstallCounter_ = 0;   // set to countdownSeconds_ on timer 100's first tick
  bool uninstallCounterSet_ = false;
  // Each picture loaded once (owned by controlBitmaps_).
  std::vector<std::pair<int, HBITMAP>> wideBitmaps_;
  unique_hfont wideNameFont_, wideTitleFont_, wideTextFont_, wideBoldFont_, wideLinkHoverFont_;
  StaticCtrl* productNameLabel_ = nullptr;
  StaticCtrl* moreAppsTitle_ = nullptr;
  StaticCtrl* statusHeading_ = nullptr;
  StaticCtrl* uninstallingLabel_ = nullptr;
  StaticCtrl* uninstallCountdownText_ = nullptr;
  ButtonCtrlEx* finishButton_ = nullptr;

  std::wstring createdFolderRoot_;  // what the folder checks created (dialog thread)
  FileIdentity securedFolder_;      // which folder they secured (dialog thread)
  bool reportsAbandoned_ = false;   // dialog thread
  bool animationStarted_ = false;   // the frame-rendering thread runs once per dialog

  // Painting (dialog thread): the display buffer of pages 0 and 2; the
  // animation hands its frames over through the two frame slots.
  std::vector<uint32_t> displayBuffer_;
  RippleGeometry geometry_;
  std::once_flag picturesLoaded_;
  std::unique_ptr<RippleRenderer> ripple_;  // made by the frame-rendering thread
  std::unique_ptr<FrameSlots> frames_;
  std::atomic<int> animationStage_{0};
  std::atomic<int> revealRadius_{0};

  std::thread repaintThread_, animationThread_;
};

}  // namespace tavrix
