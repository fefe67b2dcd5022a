#include "engine/event_run_reporter.h"

#include <mutex>
#include <utility>

#include "product/languages.h"
#include "system/os_info.h"

namespace tavrix {
namespace {

// The dialog's threads may overlap: the start-report thread can still be
// retrying (or waiting up to 30 s for the cookie check) when the closing
// thread sends the final report, and the worker marks the start and the end
// meanwhile. The final report never waits behind the start report: each has
// its own lock (attempts of one report do not overlap), and EventReporter
// keeps what both read safe to share. The choice and mark calls take a state
// lock that the final report also holds while it reads them. QueryCookieToken
// takes none.
class EventRunReporter : public IRunReporter {
 public:
  EventRunReporter(const RunFacts& facts, const std::string& statsUrl, bool installMode, ReportInputs inputs)
      : reporter_(MakeEventRecord(facts), statsUrl, installMode, std::move(inputs)) {}

  void SetChannel(const std::string& channel) override {
    std::lock_guard<std::mutex> state(stateLock_);
    reporter_.SetChannel(channel);
  }
  void MarkStarted() override {
    std::lock_guard<std::mutex> state(stateLock_);
    reporter_.MarkStarted();
  }
  void MarkFinished(bool success, int errorCode, const std::string& errorText, bool showThankYou) override {
    std::lock_guard<std::mutex> state(stateLock_);
    reporter_.MarkFinished(success, errorCode, errorText, showThankYou);
  }
  void MarkCancelled() override {
    std::lock_guard<std::mutex> state(stateLock_);
    reporter_.MarkCancelled();
  }
  void SetInstallChoices(const InstallChoices& c) override {
    std::lock_guard<std::mutex> state(stateLock_);
    reporter_.SetInstallChoices(c.addPlan, c.createDesktop, c.autoInstall, c.runApp, c.changeInstallPath, c.autoRunApp,
                                c.silent, c.shellResult);
  }
  void SetUninstallChoices(const UninstallChoices& c) override {
    std::lock_guard<std::mutex> state(stateLock_);
    reporter_.SetUninstallChoices(c.keepConfiguration, c.silent, c.reason, c.detail, c.shellResult);
  }
  bool SendStartReport() override {
    std::lock_guard<std::mutex> send(startLock_);
    return reporter_.SendStartReport();
  }
  bool SendResultReport() override {
    std::lock_guard<std::mutex> send(resultLock_);
    std::lock_guard<std::mutex> state(stateLock_);
    return reporter_.SendResultReport();
  }
  void QueryCookieToken(const std::string& programFolder) override { reporter_.QueryCookieToken(programFolder); }

 private:
  std::mutex startLock_;
  std::mutex resultLock_;  // taken before stateLock_ when both are held
  std::mutex stateLock_;
  EventReporter reporter_;
};

}  // namespace

ReportInputs SetupReportInputs() {
  ReportInputs inputs = ReportInputs::Defaults();
  inputs.machineId = [] { return GetMachineId(); };
  inputs.windowsName = [] { return GetWindowsName(); };
  inputs.languageCode = [] { return GetLanguageCode(); };
  return inputs;
}

EventRecord MakeEventRecord(const RunFacts& facts) {
  EventRecord record;
  record.runId = facts.runId;
  record.productKey = facts.productKey;
  record.option = facts.option;
  record.source = facts.source;
  record.version = facts.version;
  record.secondLogPath = facts.secondLogPath;
  record.logPath = facts.logPath;
  record.webDomain = facts.webDomain;
  record.productId = facts.productId;
  record.productName = facts.productName;
  record.userText = facts.userText;
  record.startMode = facts.startMode;
  record.is64BitPackage = facts.package64;
  record.is64BitWindows = facts.windows64;
  record.installType = facts.installType;
  return record;
}

void UseEventRunReporter() {
  SetRunReporterFactory([](const RunFacts& facts, const std::string& statsUrl, bool installMode) {
    return MakeEventRunReporter(facts, statsUrl, installMode);
  });
}

std::unique_ptr<IRunReporter> MakeEventRunReporter(const RunFacts& facts, const std::string& statsUrl,
                                                   bool installMode) {
  return MakeEventRunReporter(facts, statsUrl, installMode, SetupReportInputs());
}

std::unique_ptr<IRunReporter> MakeEventRunReporter(const RunFacts& facts, const std::string& statsUrl, bool installMode,
                                                   ReportInputs inputs) {
  return std::make_unique<EventRunReporter>(facts, statsUrl, installMode, std::move(inputs));
}

}  // namespace tavrix
