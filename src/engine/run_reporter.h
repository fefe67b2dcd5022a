// What the setup dialog tells the maker's statistics service about a run,
// behind a small interface so that the dialog works without a reporter and a
// test can watch the calls. The statistics subsystem supplies the real
// reporter through SetRunReporterFactory; the default factory makes a
// reporter that does nothing and reports success.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace tavrix {

// The run's facts, gathered by the dialog's initialisation.
struct RunFacts {
  std::string runId;  // a new GUID, 32 upper-case hex digits
  std::string productKey;
  std::string option;
  std::string source;
  std::string version;        // the package version with dots
  std::string secondLogPath;  // "installEx.log" in the log folder
  std::wstring logPath;       // the run's log file
  std::string webDomain;
  std::string productId;  // the 64-bit id for a 64-bit package
  std::string productName;
  std::string userText;   // the dialog's reserved slot 38 (empty)
  std::string startMode;  // "online" or "offline"
  bool package64 = false;
  bool windows64 = false;
  bool silent = false;
  std::string installType;  // install mode only: "new", "reinstall" or "overwrite"
};

struct InstallChoices {
  bool addPlan = false;            // programme-joining box
  bool createDesktop = false;      // desktop-shortcut box
  bool autoInstall = false;        // the countdown started the install
  bool runApp = false;             // the program was started from the finish page
  bool changeInstallPath = false;  // the folder that passed the checks differs from the proposed one
  bool autoRunApp = false;         // run-after-install box
  bool silent = false;
  int shellResult = 0;  // result of the last web page opened
};

struct UninstallChoices {
  bool keepConfiguration = true;
  bool silent = false;
  std::string reason;  // survey reason (OEM narrow text)
  std::string detail;  // survey detail (UTF-8)
  int shellResult = 0;
};

// Calls come from the dialog's threads: SendStartReport from the start-report
// thread, QueryCookieToken from the diagnostic thread, MarkStarted and
// MarkFinished from the worker, the choices and SendResultReport from the
// closing thread. An implementation makes these safe to overlap.
class IRunReporter {
 public:
  virtual ~IRunReporter() = default;
  virtual void SetChannel(const std::string& channel) = 0;
  virtual void MarkStarted() = 0;
  virtual void MarkFinished(bool success, int errorCode, const std::string& errorText, bool showThankYou) = 0;
  // The user stopped the work after it started; the run was taken back.
  virtual void MarkCancelled() = 0;
  virtual void SetInstallChoices(const InstallChoices& choices) = 0;
  virtual void SetUninstallChoices(const UninstallChoices& choices) = 0;
  // True when the service accepted the report.
  virtual bool SendStartReport() = 0;
  virtual bool SendResultReport() = 0;
  // The program folder whose token checker the reporter asks (install mode).
  virtual void QueryCookieToken(const std::string& programFolder) = 0;
};

// Does nothing; every report counts as accepted.
class NullRunReporter : public IRunReporter {
 public:
  void SetChannel(const std::string&) override {}
  void MarkStarted() override {}
  void MarkFinished(bool, int, const std::string&, bool) override {}
  void MarkCancelled() override {}
  void SetInstallChoices(const InstallChoices&) override {}
  void SetUninstallChoices(const UninstallChoices&) override {}
  bool SendStartReport() override { return true; }
  bool SendResultReport() override { return true; }
  void QueryCookieToken(const std::string&) override {}
};

// Makes the run's reporter from its facts, the statistics endpoint and the
// install-mode flag. May return null (the dialog then reports nothing).
using RunReporterFactory =
    std::function<std::unique_ptr<IRunReporter>(const RunFacts& facts, const std::string& statsUrl, bool installMode)>;

// Replaces the process-wide factory (an empty function restores the default);
// set before the dialog starts.
void SetRunReporterFactory(RunReporterFactory factory);
std::unique_ptr<IRunReporter> MakeRunReporter(const RunFacts& facts, const std::string& statsUrl, bool installMode);

}  // namespace tavrix
