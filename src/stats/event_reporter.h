// The setup's two reports to the maker's statistics service: a "start" event
// when the dialog has initialised and a final event when it closes, each one
// JSON document with the user information, an "app" object and the event
// body; a failed run also uploads its logs as a ZIP archive.
//
// Threads: the start report runs on its own thread, QueryCookieToken on the
// diagnostic thread (it sets cookieCheckDone last), the final report on the
// closing thread. The start and the final report may run at the same time:
// the final report never waits for the start report (which may wait up to
// 30 s for the cookie check); what both read is atomic or under a short lock,
// and the user information is asked for by one of them at a time (the final
// report goes without it rather than wait while the start report asks).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "base/handles.h"
#include "stats/json_object.h"
#include "stats/web_stats_manager.h"

namespace tavrix {

// Of each log attached to a failed run's report only the last this many bytes
// are sent.
constexpr size_t kMaxAttachedLogBytes = 4 * 1024 * 1024;

// Built by the setup dialog and copied into the reporter.
struct EventRecord {
  std::string runId;  // a new GUID as 32 upper-case hexadecimal digits
  std::string productKey;
  std::string option;         // the /option value
  std::string source;         // the /source value
  std::string version;        // the package version
  std::string secondLogPath;  // "installEx.log" in the log folder (ANSI)
  std::wstring logPath;       // the file the run's log writes: "install.log" of a failure's archive
  std::string webDomain;
  std::string productId;  // the 64-bit product id for a 64-bit package
  std::string productName;
  std::string userText;
  std::string startMode;  // "online" or "offline"
  bool is64BitPackage = false;
  bool is64BitWindows = false;
  std::string installType;  // install mode: "new", "reinstall" or "overwrite"
};

// What the reports take from the rest of the system. Defaults() reads the
// clock, locale, temporary folder and debug file itself; the machine
// identifier, the short Windows name and the UI language code come from
// subsystems above this one, so the setup fills them in (they are empty
// until then). Tests replace any of them.
struct ReportInputs {
  std::function<std::string()> machineId;
  std::function<std::string()> windowsName;     // short Windows version name
  std::function<std::string()> languageCode;    // three-letter code of the UI language
  std::function<std::string()> systemLanguage;  // English name of the user default locale's language
  std::function<int()> systemPrimaryLanguage;   // primary id of the system default language
  std::function<uint32_t()> nowSeconds;         // milliseconds since system start / 1000
  std::function<std::string()> localTime;       // "%d-%02d-%02d_%02d:%02d:%02d"
  std::function<std::wstring()> tempFolder;     // with its trailing backslash
  // Absolute folder of the user-profile cache file, with its trailing
  // backslash: by default the running program's own folder.
  std::function<std::wstring()> statsCacheFolder;
  std::function<bool()> testTokenFromCookies;   // test mode (both builds): "test_token_from_cookies" = 1
  std::function<void(int milliseconds)> sleep;
  StatsLogCallback log = nullptr;  // WriteLog by default

  static ReportInputs Defaults();
};

// The end of one run's reporting: open until armed (when the run's work is
// over), then a fixed time later. Any thread may arm or read it.
class ReportDeadline {
 public:
  void Arm(uint32_t milliseconds);
  bool armed() const { return due_.load() != 0; }
  // Milliseconds left; a large number while not armed, 0 once passed.
  uint32_t Remaining() const;

 private:
  std::atomic<uint64_t> due_{0};  // GetTickCount64 value, 0 = not armed
};

// The reports' one retry loop: calls `attempt` until it succeeds, at most
// `attempts` times, pausing `intervalMs` between tries through `sleep` (never
// beyond the deadline). A passed deadline (may be null) ends the retries, not
// the first attempt; `stop` (may be empty) ends them all. True when an
// attempt succeeded.
struct RetryPolicy {
  int attempts = 10;
  int intervalMs = 500;
};
bool RetryReport(const std::function<bool()>& attempt, const RetryPolicy& policy, const ReportDeadline* deadline,
                 const std::function<void(int milliseconds)>& sleep, const std::function<bool()>& stop = {});

// The preferred API region for a primary language id: "JPN" (17), "GER" (7), else "ENU".
std::string RegionForLanguage(int primaryLanguage);

class ReportClient {
 public:
  explicit ReportClient(ReportInputs inputs);
  virtual ~ReportClient() = default;

  // Asks the user-profile service for the user information (polling every
  // 200 ms until the request is done) and returns the cache text; also sets
  // the process-wide web token (only from information the service gave in
  // this process) and, when the user has no token, useCookiesToken.
  std::string FetchUserInfo(const std::string& domain, const std::string& productId, const std::string& productKey,
                            bool is64BitPackage);
  // Stores GetTokenFromCookies's result and always sets cookieCheckDone.
  void QueryCookieToken(const std::string& text);
  void SetChannel(const std::string& channel) { channel_ = channel; }

  bool userInfoFetched() const { return userInfoFetched_.load(); }
  bool useCookiesToken() const { return useCookiesToken_.load(); }
  int cookieTokenResult() const { return cookieTokenResult_.load(); }
  bool cookieCheckDone() const { return cookieCheckDone_.load(); }

 protected:
  WebStatsConfig MakeConfig() const;

  std::string domain_;
  std::string productId_;
  std::string productKey_;
  std::string channel_;
  std::atomic<bool> userInfoFetched_{false};
  std::atomic<bool> useCookiesToken_{false};
  std::atomic<int> cookieTokenResult_{0};
  bool clientIs64BitPackage_ = false;
  std::atomic<int> cookieFlags_{0};  // bit 0: brand-site cookie, bit 1: other product site cookie (never set here)
  std::atomic<bool> cookieCheckDone_{false};
  ReportInputs inputs_;
};

class EventReporter : public ReportClient {
 public:
  EventReporter(const EventRecord& record, const std::string& statsUrl, bool isInstall,
                ReportInputs inputs = ReportInputs::Defaults());

  void MarkStarted();
  void MarkFinished(bool success, int errorCode, const std::string& errorText, bool showThankYou);
  // A started run the user stopped: reported as "cancel", without logs.
  void MarkCancelled();
  void SetInstallChoices(bool addPlan, bool createDesktop, bool autoInstall, bool runApp, bool changeInstallPath,
                         bool autoRunApp, bool silent, int shellResult);
  void SetUninstallChoices(bool keepConfiguration, bool silent, const std::string& reason, const std::string& detail,
                           int shellResult);
  // "cancel" when the work never started, else "success" or "failed".
  std::string GetStatusText() const;

  // One attempt each; true when the service accepted the event.
  bool SendStartReport();
  bool SendResultReport();
  // RetryReport over one send: up to 10 attempts, 500 ms apart, until one
  // is accepted or the deadline (may be null) has passed.
  bool SendStartReportWithRetries(const ReportDeadline* deadline = nullptr);
  bool SendResultReportWithRetries(const ReportDeadline* deadline = nullptr);

  // The archive path for the second log: its ".log" extension becomes ".zip".
  static std::string ArchivePathFor(const std::string& secondLogPath);

 private:
  bool SendWithRetries(bool (EventReporter::*send)(), const ReportDeadline* deadline);
  CJsonObject BuildApp() const;
  CJsonObject BuildStartBody();
  CJsonObject BuildResultBody() const;
  std::string BuildDocument(const CJsonObject& body, const std::string& userInfoText) const;
  bool WantsLogs() const;
  // Makes the log archive and returns its handle, open for reading and
  // deleting (empty when it could not be made); the tokens of this run are
  // scrubbed from the logs it holds.
  unique_file BuildLogArchive(const std::wstring& archivePath, const std::string& userInfoText) const;
  std::string UserInfoText() const;
  // Asks the service (one report at a time) and keeps the answer; with
  // `orSkip`, returns what is known at once while the other report asks.
  std::string FetchAndKeepUserInfo(bool orSkip);

  std::string statsUrl_;
  std::string runId_, productKey_, option_, source_, secondLogPath_, webDomain_, productId_, productName_, userText_,
      startMode_, version_;
  std::string systemLanguage_;
  mutable std::mutex userInfoLock_;  // guards userInfoText_ (held only to copy it)
  std::string userInfoText_;
  std::mutex fetchLock_;  // one user-information request at a time
  bool is64BitPackage_ = false;
  bool is64BitWindows_ = false;
  bool started_ = false;
  bool cancelled_ = false;
  uint32_t startSecond_ = 0;
  uint32_t endSecond_ = 0;
  bool isInstall_ = true;
  bool addPlan_ = true;
  bool createDesktop_ = true;
  bool autoInstall_ = true;
  bool runApp_ = false;
  bool autoRunApp_ = true;
  bool silent_ = false;
  int shellResult_ = -1;
  bool changeInstallPath_ = false;
  bool success_ = false;
  int errorCode_ = 0;
  std::string lastError_;
  bool showThankYou_ = false;
  bool keepConfiguration_ = true;
  std::string uninstallReason_;
  std::string uninstallDetail_;
  std::string installType_;
  std::wstring logPath_;  // the run's log, attached as "install.log"
};

}  // namespace tavrix
