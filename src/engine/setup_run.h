// One setup run as the engine owns it: the copy of the command line's
// options the entry hands over, the package (the held setup file and its
// header, or the header copy beside an installed uninstaller), the services
// the flows run with, the install or uninstall flow and its worker thread,
// the cancel token, the run's reporter and its threads (the start report,
// the check of the installed files, the closing report) with their
// deadline, the close policy, the user's choices and the run's exit code,
// decided in one place (DecideExitCode) whatever road the run ends on.
//
// It talks to what shows it through two narrow interfaces: a SetupView
// (stages, progress, questions, the worker's and the reports' end) and the
// SetupSlots (the dialog's replaceable operations, so a subclass's
// overrides apply). Without a view nothing is shown; without slots the
// standard bodies (RunSlots) run.
//
// Threads: made on the view's thread, which starts the work, takes the
// worker's result and asks to close. The start checks (RunStartChecks) may
// run on another thread while the view paints; the view reads the package
// only after they have ended. The worker, the report threads and the check
// thread call the view and the slots; the cancel token, the choices, the
// deadline and the flags below may be read from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "base/options.h"
#include "engine/flow_services.h"
#include "engine/install_flow.h"
#include "engine/progress_memory.h"
#include "engine/run_exit.h"
#include "engine/run_reporter.h"
#include "engine/run_slots.h"
#include "engine/setup_view.h"
#include "engine/uninstall_flow.h"
#include "engine/web_links.h"
#include "package/setup_file.h"
#include "portable/package_header.h"
#include "stats/event_reporter.h"

namespace tavrix {

// Choices of the run that the closing report tells.
struct RunChoices {
  std::atomic<bool> autoInstall{false};        // the countdown ran out
  std::atomic<bool> changeInstallPath{false};  // the checked folder differs from the proposed one
  std::atomic<bool> runAppFromFinish{false};   // the main button was pressed on the finish page
  std::atomic<bool> autoRunApp{false};         // the run-after-install box was ticked at the end
  std::atomic<bool> desktopShortcut{false};    // last state of the desktop-shortcut box
  std::atomic<bool> joinProgramme{false};      // last state of the programme-joining box
  std::atomic<bool> keepConfiguration{true};   // uninstall: the user's settings stay
};

// Where the view stands when it asks to close.
struct CloseRequest {
  bool onStartPage = false;     // nothing has started yet
  bool onFinishedPage = false;  // the install's finish page shows
};
// What the view does after asking to close.
enum class CloseStep {
  kStay,             // nothing: not confirmed, or the reports of an earlier close run
  kHideAndWait,      // the install stops at its next file; hide, and close when the worker has ended
  kWait,             // the worker's result is not known yet: close when it has ended
  kEndAfterReports,  // the closing report runs: hide, end at ReportsEnded or at the deadline
};

class SetupRun : private FlowRequests {
 public:
  explicit SetupRun(SetupOptions options);
  // Waits for the run's threads (see JoinThreads).
  ~SetupRun() override;
  SetupRun(const SetupRun&) = delete;
  SetupRun& operator=(const SetupRun&) = delete;

  const SetupOptions& options() const { return options_; }
  // A run made before the command line was read (the dialog's own, in
  // tests) takes its options again when the dialog starts.
  void TakeOptions(SetupOptions options);
  bool installMode() const { return options_.runMode() == kRunInstall; }
  bool silent() const { return options_.silent() != 0; }

  // ---- what shows the run ----
  // The view the run reports to and the slots it calls (null: none shown;
  // the standard bodies). Set before the work starts; cleared only once the
  // run's threads are joined.
  void Attach(SetupView* view, SetupSlots* slots);
  SetupSlots& slots() { return slots_ ? *slots_ : standardSlots_; }
  // The standard bodies of the slots, which the dialog's own call.
  RunSlots& standardSlots() { return standardSlots_; }

  // ---- the package ----
  // Install mode: opens and holds the setup file to the run's end, reads its
  // header and gives the flows an unpacker that reads the held file (one that
  // fails when the file could not be held). Uninstall mode: reads the header
  // copy (UseHeaderCopy's, else the one beside "uninstall.exe"); when there
  // is none, the product's entry that names the uninstaller's folder gives
  // the product's name and architecture (FindEntryOfFolder).
  void OpenPackage();
  // Uninstall mode: the header copy to read, when it is not the one beside
  // "/file" (the relaunched copy reads the one taken along beside itself,
  // never one in the program folder it deletes).
  void UseHeaderCopy(std::wstring path) { headerCopyPath_ = std::move(path); }
  // Install mode: the start checks take back or finish what an interrupted
  // install of the product left (RecoverInterruptedInstalls) before the
  // package is opened. The entry asks for it (the uninstaller recovers
  // before its run is made); a run made in a test does not.
  void RecoverAtStart() { recoverAtStart_ = true; }
  // The start checks: the recovery asked for, then OpenPackage (with the
  // signer rule of a signed setup, which reads the whole file). No install
  // work may start before they have ended; a setup file they refuse leaves
  // the unpacker that fails (the install ends with 1620).
  void RunStartChecks();
  // RunStartChecks on a thread of its own (while the view paints); the view
  // hears StartChecksEnded and then calls TakeStartChecks, which joins it.
  void StartChecksInBackground();
  void TakeStartChecks();
  // Install mode: the header of the setup file "/file" names, read by path
  // without holding or checking the file, for what the first page shows
  // while the start checks run; an empty header when it cannot be read.
  // Nothing the run does is decided on it.
  PackageHeader PeekHeader() const;
  const std::wstring& setupFilePath() const { return setupFilePath_; }
  const PackageHeader& header() const { return header_; }
  // Tests: the package of a run that opens no file.
  void SetHeader(const PackageHeader& header) { header_ = header; }

  // The services the flows run with (tests: replaced before the run starts;
  // OpenPackage sets the unpacker of an install).
  FlowServices& services() { return services_; }
  const FlowServices& services() const { return services_; }
  void SetServices(FlowServices services) { services_ = std::move(services); }
  CancelToken& cancel() { return cancel_; }

  // ---- facts of the run ----
  const std::string& channel() const { return channel_; }
  void SetChannel(std::string channel) { channel_ = std::move(channel); }
  // A store build (the options'; an uninstall learns it from the product).
  bool storeBuild() const { return storeBuild_.load(); }
  void SetStoreBuild(bool store) { storeBuild_ = store; }
  RunChoices& choices() { return choices_; }
  const RunChoices& choices() const { return choices_; }
  // The wide layout's survey answer, for the closing report (view thread,
  // before it asks to close).
  void SetSurveyAnswer(std::wstring reason, std::wstring detail);
  const std::wstring& surveyReason() const { return surveyReason_; }
  const std::wstring& surveyDetail() const { return surveyDetail_; }
  // The inputs of the web-link builders for this run.
  LinkContext MakeLinkContext() const;
  // Opens the progress shared memory the options name, if any.
  void OpenProgressView();
  ProgressSharedMemory& progressView() { return progressView_; }

  // ---- the reports and the check of the installed files ----
  // Takes the run's reporter (null: nothing is reported) and sends the start
  // report on a thread of its own.
  void StartReports(std::unique_ptr<IRunReporter> reporter);
  // Tests: a reporter the caller owns, and no start report.
  void UseReporter(IRunReporter* reporter) { reporter_ = reporter; }
  IRunReporter* reporter() { return reporter_; }
  // Starts slot 21 on a thread of its own for `folder` (install mode).
  void StartInstalledFilesCheck(const std::wstring& folder);

  // ---- the work ----
  // The folder the run proposes (the view's first choice, and what a silent
  // run installs into): the silent run's own "/install_path", an earlier
  // installation's (slot 28), or the default (slot 37); none to uninstall.
  std::wstring ProposeFolder();
  const std::wstring& proposedFolder() const { return proposedFolder_; }
  // Whether the product's main program runs from the current folder (the
  // wide uninstall layout asks the user to end it first).
  bool IsProductRunning() const;
  // The folder checks of the main button: a refusal ends the run (its exit
  // code is decided and logged); a folder other than the proposed one is
  // one of the run's choices.
  InstallCheck CheckInstallFolder(const InstallCheckInputs& inputs);
  // Start the worker on `run`; the view hears WorkerEnded when it returns.
  void StartInstall(InstallRun run);
  void StartUninstall(UninstallRun run);
  // The flows themselves, on the calling thread (tests; the workers run these).
  InstallResult RunInstall(InstallRun run);
  UninstallResult RunUninstall(UninstallRun run);
  bool workerRunning() const { return workerRunning_.load(); }
  bool uninstallStarted() const { return uninstallFlow_ != nullptr; }
  InstallFlow* installFlow() { return installFlow_.get(); }
  UninstallFlow* uninstallFlow() { return uninstallFlow_.get(); }
  // View thread, after WorkerEnded: joins the worker, decides the exit code
  // from its result and logs it. True when the view closes now (the worker
  // asked for it, or a close waited for it).
  bool TakeWorkerResult();
  const InstallResult& installResult() const { return installResult_; }
  const UninstallResult& uninstallResult() const { return uninstallResult_; }
  // The unpacker's events (slot 15's progress): through the install flow
  // while it runs, else the progress alone. Returns 1.
  int SetProgress(int kind, int value);

  // ---- closing ----
  // The view asks to close. An interactive install that has not finished
  // asks the user first (Question::kStopInstall); a worker under way is
  // stopped (install) or waited for; otherwise the closing report starts
  // and the view ends at ReportsEnded or after reportDeadlineMs().
  CloseStep RequestClose(const CloseRequest& request);
  bool closing() const { return closing_.load() != 0; }
  unsigned reportDeadlineMs() const { return reportDeadlineMs_; }
  // The run is closing: the reports end at the latest after the budget; a
  // transfer started from now on cannot outlast it. Returns how long after
  // now the view ends whatever a report still waits for.
  unsigned ArmReportDeadline();
  ReportDeadline& reportDeadline() { return reportDeadline_; }
  // At the reports' deadline: whether a report or check is still under way.
  bool reportsUnfinished() const { return !finishDone_ || !startReportDone_ || !checkDone_; }
  // Whether the start report and the check have ended (the view ends at
  // ReportsEnded only then; otherwise at the deadline).
  bool startWorkDone() const { return startReportDone_ && checkDone_; }
  // After the closing report, or at the deadline when it has not ended: a
  // store installation's uninstall removes its data once.
  void RunAfterCloseActionOnce();

  // Standard bodies of slots 20 and 21 (their threads).
  void FinishAndReport();
  void CheckInstalledFiles();

  // Stops the start report's retries and joins every thread of the run.
  // While the worker runs, `whileWorkerRuns` is called between waits (the
  // dialog answers the questions sent to its thread there).
  void JoinThreads(const std::function<void()>& whileWorkerRuns = {});

  // The run ended on `end`: its exit code is decided from it.
  void End(const RunEnd& end) { exitCode_ = DecideExitCode(end); }
  int exitCode() const { return exitCode_; }

 private:
  // FlowRequests: what the flows ask, handed to the view.
  void ShowStage(int page, bool lastResultOk, bool restartNeeded) override;
  int Ask(Question question) override;
  void Publish(int thousandths) override;
  void UninstallProgress(int kind, int value) override;

  FlowRequests& requests() { return *this; }
  void StartThread(std::thread& slot, std::function<void()> body);
  // `work` on the worker thread; the view hears WorkerEnded when it returns.
  void StartWorker(std::function<void()> work);

  SetupOptions options_;
  std::wstring setupFilePath_;
  std::wstring headerCopyPath_;
  bool recoverAtStart_ = false;
  PackageHeader header_;
  // Held from start-up to the end so the payload unpacked is the one checked.
  SetupFile setupFile_;
  FlowServices services_ = FlowServices::Real();
  CancelToken cancel_;
  ReportDeadline reportDeadline_;
  unsigned reportDeadlineMs_ = 0;
  int exitCode_ = 0;

  SetupView* view_ = nullptr;
  SetupSlots* slots_ = nullptr;
  RunSlots standardSlots_{*this};

  std::string channel_ = "official";
  std::atomic<bool> storeBuild_{false};
  RunChoices choices_;
  std::wstring surveyReason_;  // English reason text
  std::wstring surveyDetail_;  // the user's own words
  ProgressSharedMemory progressView_;
  std::atomic<int> progress_{0};

  std::unique_ptr<IRunReporter> ownReporter_;
  IRunReporter* reporter_ = nullptr;
  std::wstring proposedFolder_;
  std::wstring checkFolder_;
  std::unique_ptr<InstallFlow> installFlow_;
  std::unique_ptr<UninstallFlow> uninstallFlow_;
  InstallResult installResult_;
  UninstallResult uninstallResult_;
  bool closeAfterWorker_ = false;  // view thread
  bool afterCloseDone_ = false;    // view thread

  std::atomic<bool> workerRunning_{false};
  std::atomic<uint8_t> closing_{0};
  std::atomic<uint8_t> finishDone_{1};
  std::atomic<uint8_t> startReportDone_{1};
  std::atomic<uint8_t> checkDone_{1};
  std::thread startChecks_, worker_, startReport_, check_, finish_;
};

}  // namespace tavrix
