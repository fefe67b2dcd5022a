#include "engine/setup_run.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>
#include <utility>

#include "base/folders.h"
#include "base/jfile.h"
#include "base/handles.h"
#include "base/log.h"
#include "base/logged_thread.h"
#include "base/path_join.h"
#include "base/text_convert.h"
#include "engine/header_fields.h"
#include "engine/install_recovery.h"
#include "net/endpoints.h"
#include "package/package_unpack.h"
#include "portable/header_field.h"
#include "product/languages.h"
#include "product/product_config.h"
#include "stats/web_token.h"
#include "system/os_info.h"
#include "system/process_control.h"
#include "system/uninstall_entry.h"

namespace tavrix {
namespace {

// The reports of a run end at the latest this long after the dialog closes
// (with the process's own end, within 5 s of the run's work); a transfer
// started then may last no longer, and the dialog ends at the deadline
// whatever a report is still waiting for.
constexpr uint32_t kReportBudgetMs = 4000;
constexpr uint32_t kReportDeadlineGraceMs = 300;
// The closing report waits for the installed-files check only while this
// much of the budget is left: the rest is the report's own (two attempts and
// a pause).
constexpr uint32_t kResultReportReserveMs = 2500;
constexpr int kCheckWaits = 60;
constexpr int kCheckWaitMs = 500;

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

std::string LowerAscii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

SetupRun::SetupRun(SetupOptions options) : options_(std::move(options)) {
  storeBuild_ = installMode() && options_.IsStoreBuild();
}

SetupRun::~SetupRun() { JoinThreads(); }

void SetupRun::TakeOptions(SetupOptions options) {
  options_ = std::move(options);
  storeBuild_ = installMode() && options_.IsStoreBuild();
}

void SetupRun::Attach(SetupView* view, SetupSlots* slots) {
  view_ = view;
  slots_ = slots;
}

void SetupRun::OpenPackage() {
  setupFilePath_ = options_.filePath();
  if (!installMode()) {
    const std::wstring copy = headerCopyPath_.empty() ? setupFilePath_ + L".bin" : headerCopyPath_;
    if (SUCCEEDED(ReadHeaderCopy(copy.c_str(), &header_))) return;
    header_ = PackageHeader();
    RegisteredProduct product;
    if (FindEntryOfFolder(ParentFolderOf(setupFilePath_), &product)) {
      const size_t length = std::min(product.productName.size(), sizeof header_.productName - 1);
      std::memcpy(header_.productName, product.productName.data(), length);
      header_.is64Bit = product.is64Bit ? 1 : 0;
      WriteLog("No header copy (%s): the product is the entry %s, which names the uninstaller's folder",
               WideToOem(copy).c_str(), product.keyName.c_str());
    } else {
      WriteLog("No header copy (%s) and no entry names the uninstaller's folder", WideToOem(copy).c_str());
    }
    return;
  }
  if (OpenSetupFileToInstall(setupFilePath_.c_str(), setupFile_)) {
    ReadPackageHeader(setupFile_, &header_);
    services_.unpack = FlowServices::HeldFileUnpacker(setupFile_);
    return;
  }
  // Nothing is unpacked from a file that was not opened and held.
  WriteLog("Setup file not held (error %d): %s", setupFile_.lastError(), WideToOem(setupFilePath_).c_str());
  services_.unpack = [](const std::wstring&, const std::wstring&, const UnpackCallback&, const UnpackOptions&) {
    return UnpackOutcome{-1, kUnpackOpenFileError, "OpenFileError"};
  };
}

void SetupRun::StartThread(std::thread& slot, std::function<void()> body) {
  if (slot.joinable()) slot.join();
  slot = StartLoggedThread(std::move(body));
}

void SetupRun::StartWorker(std::function<void()> work) {
  workerRunning_ = true;
  StartThread(worker_, [this, work = std::move(work)] {
    work();
    workerRunning_ = false;
    if (view_) view_->WorkerEnded();
  });
}

void SetupRun::JoinThreads(const std::function<void()>& whileWorkerRuns) {
  closing_ = 1;  // the start report's retries stop
  while (workerRunning_ && worker_.joinable() && whileWorkerRuns) whileWorkerRuns();
  for (std::thread* t : {&startChecks_, &worker_, &startReport_, &check_, &finish_}) {
    if (t->joinable()) t->join();
  }
}

// ---- facts --------------------------------------------------------------------------

void SetupRun::SetSurveyAnswer(std::wstring reason, std::wstring detail) {
  surveyReason_ = std::move(reason);
  surveyDetail_ = std::move(detail);
}

LinkContext SetupRun::MakeLinkContext() const {
  LinkContext context;
  context.machineId = GetMachineId();
  context.webToken = GetWebToken();
  context.companyWord = LowerAscii(Product().GetCompanyName());
  context.productKey = LowerAscii(Product().GetProductKey());
  context.version = HeaderField(header_.version);
  context.channel = channel_;
  context.package64 = header_.is64Bit != 0;
  context.installMode = installMode();
  return context;
}

void SetupRun::OpenProgressView() {
  if (options_.outputProgress()) progressView_.Open(options_.outputProgressName());
}

// ---- reports and the check ---------------------------------------------------------

void SetupRun::StartReports(std::unique_ptr<IRunReporter> reporter) {
  ownReporter_ = std::move(reporter);
  reporter_ = ownReporter_.get();
  if (!reporter_) return;
  reporter_->SetChannel(channel_);
  startReportDone_ = 0;
  StartThread(startReport_, [this] {
    RetryReport([this] { return reporter_->SendStartReport(); }, RetryPolicy{}, &reportDeadline_,
                [](int milliseconds) { ::Sleep(static_cast<DWORD>(milliseconds)); }, [this] { return closing_ != 0; });
    startReportDone_ = 1;
  });
}

void SetupRun::StartInstalledFilesCheck(const std::wstring& folder) {
  checkFolder_ = folder;
  if (checkFolder_.empty()) return;
  checkDone_ = 0;
  StartThread(check_, [this] {
    slots().CheckInstalledFiles();
    checkDone_ = 1;
  });
}

void SetupRun::CheckInstalledFiles() {
  if (checkFolder_.empty()) return;
  std::wstring folder = checkFolder_;
  if (folder.back() != L'\\') folder += L'\\';
  if (!FileExists(folder + L"devcon.exe")) {
    WriteLog("TokenChecker not found,wait 2 s\n");
    ::Sleep(2000);
    if (!FileExists(folder + L"devcon.exe")) {
      WriteLog("TokenChecker not found,%s\n", WideToOem(folder).c_str());
      WIN32_FIND_DATAW data;
      unique_find find(::FindFirstFileW((folder + L"*.exe").c_str(), &data));
      DWORD error = find ? ERROR_SUCCESS : ::GetLastError();
      if (error == ERROR_FILE_NOT_FOUND) {
        WriteLog("empty\n");
      } else if (!find) {
        WriteLog("get install file list not fail\n");
      } else {
        std::string names;
        do {
          names += WideToOem(data.cFileName) + "|";
        } while (::FindNextFileW(find.get(), &data));
        WriteLog("%s\n", names.c_str());
      }
    }
  }
  if (reporter_) reporter_->QueryCookieToken(WideToAnsi(folder));
}

// Runs on the closing thread; reads only what the view fixed before asking
// to close (the choices are atomics, the survey answer was set before).
void SetupRun::FinishAndReport() {
  // The check's answer goes into the report when it comes in time; the
  // report itself never waits past its reserve, and never for the start report.
  for (int waited = 0;
       !checkDone_ && waited < kCheckWaits * kCheckWaitMs && reportDeadline_.Remaining() > kResultReportReserveMs;
       waited += 50) {
    ::Sleep(50);
  }
  if (!reporter_) return;
  if (!installMode()) {
    UninstallChoices c;
    c.keepConfiguration = choices_.keepConfiguration;
    c.silent = silent();
    c.reason = WideToOem(surveyReason_);  // the wide layout's survey; empty otherwise
    c.detail = WideToUtf8(surveyDetail_);
    c.shellResult = LastWebPageResult();
    reporter_->SetUninstallChoices(c);
  } else {
    InstallChoices c;
    c.addPlan = choices_.joinProgramme;
    c.createDesktop = choices_.desktopShortcut;
    c.autoInstall = choices_.autoInstall;
    // Started because of the run-after-install box, not from the finish page.
    c.runApp = choices_.runAppFromFinish && !choices_.autoRunApp;
    c.changeInstallPath = choices_.changeInstallPath;
    c.autoRunApp = choices_.autoRunApp;
    c.silent = silent();
    c.shellResult = LastWebPageResult();
    reporter_->SetInstallChoices(c);
  }
  RetryReport([this] { return reporter_->SendResultReport(); }, RetryPolicy{}, &reportDeadline_,
              [](int milliseconds) { ::Sleep(static_cast<DWORD>(milliseconds)); });
}

// ---- the work -----------------------------------------------------------------------

std::wstring SetupRun::ProposeFolder() {
  if (silent() && !options_.installPath().empty()) {
    proposedFolder_ = options_.installPath();
  } else if (installMode()) {
    const std::string old = slots().FindOldInstallPath();
    proposedFolder_ = AnsiToWide(old.empty() ? slots().GetDefaultInstallDir() : old);
  }
  return proposedFolder_;
}

bool SetupRun::IsProductRunning() const {
  const std::wstring exeName = header_.is64Bit ? GetMainExeName64W() : GetMainExeNameW();
  const std::wstring folder = CurrentFolder();
  return IsProcessRunning(exeName, folder.empty() ? nullptr : folder.c_str());
}

InstallCheck SetupRun::CheckInstallFolder(const InstallCheckInputs& inputs) {
  InstallCheck check = tavrix::CheckInstallFolder(inputs, services_);
  if (!check.status.done()) {
    End(RunEnd::CheckFailed(check.status));
    WriteLog("Exit code : %d", exitCode_);
  } else if (check.folderChanged) {
    choices_.changeInstallPath = true;
  }
  return check;
}

InstallResult SetupRun::RunInstall(InstallRun run) {
  installFlow_ = std::make_unique<InstallFlow>(std::move(run), reporter_, slots(), requests(), services_, cancel_);
  return RunCaught<InstallResult>([this] { return installFlow_->Run(); });
}

UninstallResult SetupRun::RunUninstall(UninstallRun run) {
  uninstallFlow_ =
      std::make_unique<UninstallFlow>(std::move(run), reporter_, slots(), requests(), services_, cancel_);
  return RunCaught<UninstallResult>([this] { return uninstallFlow_->Run(); });
}

void SetupRun::StartInstall(InstallRun run) {
  installFlow_ = std::make_unique<InstallFlow>(std::move(run), reporter_, slots(), requests(), services_, cancel_);
  StartWorker([this] { installResult_ = RunCaught<InstallResult>([this] { return installFlow_->Run(); }); });
}

void SetupRun::StartUninstall(UninstallRun run) {
  uninstallFlow_ =
      std::make_unique<UninstallFlow>(std::move(run), reporter_, slots(), requests(), services_, cancel_);
  StartWorker([this] { uninstallResult_ = RunCaught<UninstallResult>([this] { return uninstallFlow_->Run(); }); });
}

bool SetupRun::TakeWorkerResult() {
  if (worker_.joinable()) worker_.join();  // it has made its last call
  bool close = false;
  if (installMode()) {
    choices_.autoRunApp = installResult_.runAfterInstallChosen;
    End(RunEnd::WorkerReturned(installResult_.status, installResult_.restartNeeded));
    close = installResult_.closeDialog;
  } else {
    if (uninstallResult_.appFromStore) storeBuild_ = true;
    End(RunEnd::WorkerReturned(uninstallResult_.status, uninstallResult_.restartNeeded));
    close = uninstallResult_.closeDialog;
  }
  WriteLog("Exit code : %d", exitCode_);
  return close || closeAfterWorker_;
}

int SetupRun::SetProgress(int kind, int value) {
  if (installFlow_) return installFlow_->SetProgress(kind, value);
  Publish(ProgressAfterEvent(kind, value, progress_));
  return 1;
}

// ---- what the flows ask ------------------------------------------------------------

void SetupRun::ShowStage(int page, bool lastResultOk, bool restartNeeded) {
  if (view_) view_->ShowStage(page, lastResultOk, restartNeeded);
}

int SetupRun::Ask(Question question) {
  if (closing_) return kAnswerNone;  // a closing run asks nothing more
  if (silent()) {
    // Nobody can answer in a silent run: the question goes to the log.
    WriteLog("Message (silent run, not shown): %s",
             question == Question::kInstallFailed ? "Install Failed!" : WideToOem(GetText(43)).c_str());
    return SilentAnswer(question);
  }
  return view_ ? view_->Ask(question) : kAnswerNone;
}

void SetupRun::Publish(int thousandths) {
  progress_ = thousandths;
  if (options_.outputProgress()) progressView_.WritePosition(thousandths);
  if (view_) view_->ShowProgress(thousandths);
}

void SetupRun::UninstallProgress(int kind, int value) {
  if (view_) view_->ShowUninstallProgress(kind, value);
}

// ---- closing ------------------------------------------------------------------------

CloseStep SetupRun::RequestClose(const CloseRequest& request) {
  if (closing_) return CloseStep::kStay;  // the reports of an earlier close are running
  if (installMode() && !silent() && !request.onFinishedPage && !closeAfterWorker_) {
    if (!IsYes(view_ ? view_->Ask(Question::kStopInstall) : kAnswerNone)) return CloseStep::kStay;
    if (workerRunning_) {
      // The worker stops at its next file and takes its work back; the view
      // closes when it has returned.
      WriteLog("Install stop requested.");
      cancel_.Cancel();
      closeAfterWorker_ = true;
      return CloseStep::kHideAndWait;
    }
    if (request.onStartPage) End(RunEnd::ClosedBeforeWork());
  }
  if (workerRunning_) {
    closeAfterWorker_ = true;  // the result is not known before the worker ends
    return CloseStep::kWait;
  }
  if (!installMode() && !uninstallFlow_ && !silent()) End(RunEnd::ClosedBeforeWork());
  closing_ = 1;
  finishDone_ = 0;
  // A transfer that starts now cannot outlast the reports' deadline.
  reportDeadlineMs_ = ArmReportDeadline();
  StartThread(finish_, [this] {
    slots().FinishAndReport();
    finishDone_ = 1;
    if (view_) view_->ReportsEnded();
  });
  return CloseStep::kEndAfterReports;
}

void SetupRun::RunAfterCloseActionOnce() {
  if (afterCloseDone_ || installMode() || !storeBuild_) return;
  afterCloseDone_ = true;
  // A store installation also loses its data once the dialog has closed.
  UninstallFlow::RemoveStoreUserData();
}

void SetupRun::RunStartChecks() {
  // An install of this product that ended before it could finish (killed,
  // the power cut) is taken back or finished before anything reads its folder.
  if (installMode() && recoverAtStart_) RecoverInterruptedInstalls(std::wstring());
  OpenPackage();
}

void SetupRun::StartChecksInBackground() {
  StartThread(startChecks_, [this] {
    // The view hears the end whatever happens: it waits for it before anything can install.
    struct TellWhenDone {
      SetupView* view;
      ~TellWhenDone() {
        if (view) view->StartChecksEnded();
      }
    } done{view_};
    RunStartChecks();
  });
}

void SetupRun::TakeStartChecks() {
  if (startChecks_.joinable()) startChecks_.join();
}

PackageHeader SetupRun::PeekHeader() const {
  PackageHeader header;
  if (FAILED(ReadPackageHeader(options_.filePath().c_str(), &header))) header = PackageHeader();
  return header;
}

unsigned SetupRun::ArmReportDeadline() {
  reportDeadline_.Arm(kReportBudgetMs);
  TransferLimits limits = CurrentTransferLimits();
  limits.maxTotalSeconds = std::min<long>(limits.maxTotalSeconds, kReportBudgetMs / 1000);
  SetTransferLimits(limits);
  return kReportBudgetMs + kReportDeadlineGraceMs;
}

}  // namespace tavrix
