#include "stats/event_reporter.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "base/jfile.h"
#include "base/log.h"
#include "base/no_follow.h"
#include "base/path_join.h"
#include "base/paths.h"
#include "base/test_mode.h"
#include "base/text_convert.h"
#include "stats/jzip.h"
#include "stats/token_redaction.h"
#include "stats/upload_form.h"
#include "stats/web_token.h"

namespace tavrix {

namespace {

constexpr int kCookieWaitPauses = 60;
constexpr int kCookieWaitPauseMs = 500;
constexpr int kUserInfoPollMs = 200;
constexpr int kReportAttempts = 10;
constexpr int kReportRetryMs = 500;
constexpr char kReportIndex[] = "common_soft_install";

const char* TrueFalse(bool value) { return value ? "true" : "false"; }

std::string CurrentLocalTime() {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  char text[64];
  std::snprintf(text, sizeof text, "%d-%02d-%02d_%02d:%02d:%02d", now.wYear, now.wMonth, now.wDay, now.wHour,
                now.wMinute, now.wSecond);
  return text;
}

std::string UserLanguageName() {
  char name[32] = {};
  if (!::GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SENGLANGUAGE, name, sizeof name)) return {};
  return name;
}

std::string TokenIdOf(const std::string& userInfoText) {
  CJsonObject document(userInfoText);
  CJsonObject userInfo;
  std::string token;
  if (document.GetChild("user_info", userInfo) && userInfo.IsObject()) userInfo.GetString("token_id", token);
  return token;
}

}  // namespace

ReportInputs ReportInputs::Defaults() {
  ReportInputs inputs;
  inputs.machineId = [] { return std::string(); };
  inputs.windowsName = [] { return std::string(); };
  inputs.languageCode = [] { return std::string(); };
  inputs.systemLanguage = &UserLanguageName;
  inputs.systemPrimaryLanguage = [] { return static_cast<int>(PRIMARYLANGID(::GetSystemDefaultLangID())); };
  inputs.nowSeconds = [] { return static_cast<uint32_t>(::GetTickCount64() / 1000); };
  inputs.localTime = &CurrentLocalTime;
  inputs.tempFolder = &TempFolder;
  // Where a setup started from its own folder found the file before, by a
  // path that no longer depends on the folder its starter chose; for
  // uninstall.exe, the program folder.
  inputs.statsCacheFolder = [] {
    const std::wstring folder = ParentFolderOf(ModulePath());
    return folder.empty() ? folder : folder + L"\\";
  };
  inputs.testTokenFromCookies = [] { return TokenFromCookiesSetting(); };
  inputs.sleep = [](int milliseconds) { ::Sleep(static_cast<DWORD>(milliseconds)); };
  inputs.log = &WriteLog;
  return inputs;
}

std::string RegionForLanguage(int primaryLanguage) {
  if (primaryLanguage == LANG_JAPANESE) return "JPN";
  if (primaryLanguage == LANG_GERMAN) return "GER";
  return "ENU";
}

// ---- ReportClient --------------------------------------------------------

ReportClient::ReportClient(ReportInputs inputs) : inputs_(std::move(inputs)) {}

WebStatsConfig ReportClient::MakeConfig() const {
  WebStatsConfig config;
  config.appId = productKey_;
  config.platform = clientIs64BitPackage_ ? "x64" : "x86";
  config.machineId = inputs_.machineId();
  config.domain = domain_;
  if (inputs_.statsCacheFolder) config.cacheFolder = inputs_.statsCacheFolder();
  config.region = RegionForLanguage(inputs_.systemPrimaryLanguage());
  return config;
}

std::string ReportClient::FetchUserInfo(const std::string& domain, const std::string& productId,
                                        const std::string& productKey, bool is64BitPackage) {
  domain_ = domain;
  productId_ = productId;
  productKey_ = productKey;
  clientIs64BitPackage_ = is64BitPackage;
  std::shared_ptr<IWebStatsManager> manager;
  if (!CreateWebStatsManager(MakeConfig(), manager)) return {};
  manager->SetLogCallback(inputs_.log);
  if (!manager->IsReady()) return {};
  manager->StartUserInfoRequest();
  while (!manager->IsUserInfoDone()) inputs_.sleep(kUserInfoPollMs);
  std::string cacheText = manager->GetCacheText();
  userInfoFetched_ = true;
  std::string token = manager->GetTokenId();
  // A cache file this process did not write may feed the report text, but
  // its token never becomes the token the finish-page links carry.
  SetWebToken(manager->IsCacheFromService() ? token : std::string());
  manager->WaitForWorkers();
  if (token.empty()) useCookiesToken_ = true;
  return cacheText;
}

void ReportClient::QueryCookieToken(const std::string& text) {
  std::shared_ptr<IWebStatsManager> manager;
  if (CreateWebStatsManager(MakeConfig(), manager)) {
    manager->SetLogCallback(inputs_.log);
    if (manager->IsReady()) {
      int flags = 0;
      cookieTokenResult_ = manager->GetTokenFromCookies(text, 0, &flags);
      cookieFlags_ = flags;
    }
  }
  cookieCheckDone_.store(true);
  if (inputs_.log) inputs_.log("Get Token From Cookies return: %d \n", cookieTokenResult_.load());
}

// ---- EventReporter -------------------------------------------------------

EventReporter::EventReporter(const EventRecord& record, const std::string& statsUrl, bool isInstall,
                             ReportInputs inputs)
    : ReportClient(std::move(inputs)),
      statsUrl_(statsUrl),
      runId_(record.runId),
      productKey_(record.productKey),
      option_(record.option),
      source_(record.source),
      secondLogPath_(record.secondLogPath),
      webDomain_(record.webDomain),
      productId_(record.productId),
      productName_(record.productName),
      userText_(record.userText),
      startMode_(record.startMode),
      version_(record.version),
      systemLanguage_(inputs_.systemLanguage()),
      is64BitPackage_(record.is64BitPackage),
      is64BitWindows_(record.is64BitWindows),
      isInstall_(isInstall),
      installType_(record.installType),
      logPath_(record.logPath) {}

void EventReporter::MarkStarted() {
  started_ = true;
  startSecond_ = inputs_.nowSeconds();
}

void EventReporter::MarkFinished(bool success, int errorCode, const std::string& errorText, bool showThankYou) {
  endSecond_ = inputs_.nowSeconds();
  success_ = success;
  errorCode_ = errorCode;
  lastError_ = errorText;
  showThankYou_ = showThankYou;
}

void EventReporter::MarkCancelled() {
  endSecond_ = inputs_.nowSeconds();
  cancelled_ = true;
  success_ = false;
}

void EventReporter::SetInstallChoices(bool addPlan, bool createDesktop, bool autoInstall, bool runApp,
                                      bool changeInstallPath, bool autoRunApp, bool silent, int shellResult) {
  addPlan_ = addPlan;
  createDesktop_ = createDesktop;
  autoInstall_ = autoInstall;
  runApp_ = runApp;
  changeInstallPath_ = changeInstallPath;
  autoRunApp_ = autoRunApp;
  silent_ = silent;
  shellResult_ = shellResult;
}

void EventReporter::SetUninstallChoices(bool keepConfiguration, bool silent, const std::string& reason,
                                        const std::string& detail, int shellResult) {
  keepConfiguration_ = keepConfiguration;
  silent_ = silent;
  uninstallReason_ = reason;
  uninstallDetail_ = detail;
  shellResult_ = shellResult;
}

std::string EventReporter::GetStatusText() const {
  if (!started_ || cancelled_) return "cancel";
  return success_ ? "success" : "failed";
}

CJsonObject EventReporter::BuildApp() const {
  CJsonObject app;
  app.AddString("language", inputs_.languageCode());
  app.AddString("system_version", inputs_.windowsName());
  app.AddString("id", productKey_);
  app.AddString("type", is64BitPackage_ ? "x64" : "x86");
  app.AddString("version", version_);
  app.AddString("client_id", productId_);
  app.AddString("app_name", productName_);
  app.AddString("app_from", channel_);
  app.AddString("machine_id", inputs_.machineId());
  app.AddString("install_way", "offline");
  app.AddString("start_mode", startMode_);
  return app;
}

CJsonObject EventReporter::BuildStartBody() {
  if (isInstall_) {
    // Waits for the cookie query of the diagnostic thread, 30 seconds at most.
    for (int pause = 0; pause < kCookieWaitPauses && !cookieCheckDone_.load(); ++pause) {
      inputs_.sleep(kCookieWaitPauseMs);
    }
  }
  CJsonObject body;
  body.AddInt("data_version", 4003);
  body.AddString("uuid", runId_);
  body.AddString("option", option_);
  body.AddString("source", source_);
  body.AddString("system_type", is64BitWindows_ ? "x64" : "x86");
  body.AddString("localtime", inputs_.localTime());
  body.AddString("install_status", "start");
  if (isInstall_) {
    body.AddString("install_type", installType_);
    body.AddString("has_norvane_cookie", TrueFalse(cookieFlags_ & 1));
    body.AddString("has_halvorix_cookie", TrueFalse(cookieFlags_ & 2));
  }
  return body;
}

CJsonObject EventReporter::BuildResultBody() const {
  std::string status = GetStatusText();
  CJsonObject body;
  body.AddInt("data_version", 4003);
  body.AddString("uuid", runId_);
  body.AddString("version", version_);
  body.AddString("system_language", systemLanguage_);
  body.AddString("system_type", is64BitWindows_ ? "x64" : "x86");
  body.AddString("localtime", inputs_.localTime());
  body.AddString("install_status", status);
  body.AddString("use_cookies_token", TrueFalse(useCookiesToken_));
  if (useCookiesToken_) body.AddInt("use_cookies_token_error", cookieTokenResult_.load());
  if (isInstall_) {
    body.AddString("has_norvane_cookie", TrueFalse(cookieFlags_ & 1));
    body.AddString("has_halvorix_cookie", TrueFalse(cookieFlags_ & 2));
    body.AddString("option", option_);
    body.AddString("source", source_);
    body.AddString("auto_install", TrueFalse(autoInstall_));
    body.AddString("run_app", TrueFalse(runApp_));
    body.AddString("silent", TrueFalse(silent_));
    if (shellResult_ != -1) body.AddInt("shellexe_return", shellResult_);
    if (!silent_) body.AddString("auto_run_app", TrueFalse(autoRunApp_));
    body.AddString("change_install_path", TrueFalse(changeInstallPath_));
    body.AddString("add_plan", TrueFalse(addPlan_));
    body.AddString("create_desktop", TrueFalse(createDesktop_));
    body.AddString("show_thankyou", TrueFalse(showThankYou_));
    if (status == "failed") body.AddString("detail_failure_reason", std::to_string(errorCode_) + " - " + lastError_);
  } else {
    body.AddString("silent", TrueFalse(silent_));
    body.AddString("full_uninstall", TrueFalse(!keepConfiguration_));
    if (shellResult_ != -1) body.AddInt("shellexe_return", shellResult_);
    if (!silent_) {
      body.AddString("uninstall_reason", uninstallReason_);
      if (!uninstallDetail_.empty()) body.AddString("uninstall_detail_reason", uninstallDetail_);
    }
    // An uninstall that could not finish says so, with its exit code.
    if (status == "failed") body.AddString("detail_failure_reason", std::to_string(errorCode_) + " - " + lastError_);
  }
  // A "cancel" report carries no duration, whether or not the work had started.
  if (started_ && !cancelled_) {
    long long seconds = static_cast<long long>(endSecond_) - static_cast<long long>(startSecond_);
    body.AddInt("install_second", seconds);
    std::string clock;
    if (seconds >= 0) {
      char text[48];
      std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", seconds / 3600, seconds % 3600 / 60, seconds % 60);
      clock = text;
    }
    body.AddString("install_time_string", clock);
  }
  body.AddString("install_last_error", lastError_);
  return body;
}

std::string EventReporter::UserInfoText() const {
  std::lock_guard<std::mutex> guard(userInfoLock_);
  return userInfoText_;
}

std::string EventReporter::FetchAndKeepUserInfo(bool orSkip) {
  std::unique_lock<std::mutex> fetch(fetchLock_, std::defer_lock);
  if (orSkip) {
    if (!fetch.try_lock()) return UserInfoText();  // the start report is asking: go with what is known
    const std::string known = UserInfoText();
    if (!known.empty()) return known;
  } else {
    fetch.lock();
  }
  std::string text = FetchUserInfo(webDomain_, productId_, productKey_, is64BitPackage_);
  std::lock_guard<std::mutex> guard(userInfoLock_);
  userInfoText_ = text;
  return text;
}

std::string EventReporter::BuildDocument(const CJsonObject& body, const std::string& userInfoText) const {
  CJsonObject document;
  if (!userInfoText.empty()) {
    CJsonObject userInfo(userInfoText);
    if (userInfo.IsObject()) document.AddMembersOf(userInfo);
  }
  if (!document.Has("user_info")) {
    CJsonObject local;
    local.AddString("machine_id", inputs_.machineId());
    local.AddString("mail", userText_);
    local.AddString("token_id", "");
    document.AddObject("user_info", local);
  }
  document.AddObject("app", BuildApp());
  document.AddObject(isInstall_ ? "install" : "uninstall", body);
  return document.ToString();
}

bool EventReporter::SendStartReport() {
  const std::string userInfo = FetchAndKeepUserInfo(false);
  std::string document = BuildDocument(BuildStartBody(), userInfo);
  return UploadForm(statsUrl_, kReportIndex, document, "", nullptr);
}

bool EventReporter::WantsLogs() const {
  return (started_ && !success_ && !cancelled_) || (useCookiesToken_ && cookieTokenResult_ != 0) ||
         inputs_.testTokenFromCookies();
}

std::string EventReporter::ArchivePathFor(const std::string& secondLogPath) {
  // Only the file name's extension changes: a ".log" elsewhere in the path
  // (a folder or user name) is part of where the file lives.
  size_t name = secondLogPath.find_last_of("\\/");
  size_t dot = secondLogPath.rfind('.');
  if (dot != std::string::npos && (name == std::string::npos || dot > name) &&
      _stricmp(secondLogPath.c_str() + dot, ".log") == 0) {
    return secondLogPath.substr(0, dot) + ".zip";
  }
  return secondLogPath + ".zip";
}

unique_file EventReporter::BuildLogArchive(const std::wstring& archivePath, const std::string& userInfoText) const {
  // The archive lies beside the log, where the user can write: it is made,
  // sent and deleted through this one handle, opened with no link on the
  // way or at its name (a link there leaves it unmade).
  std::wstring why;
  unique_file archive = OpenForWriteNoFollow(archivePath, WriteMode::kReplace, &why);
  if (!archive) {
    if (inputs_.log) inputs_.log("Log archive not made: %s", WideToUtf8(why).c_str());
    return archive;
  }
  JZip zip;
  if (!zip.CreateOn(archive.get())) {
    DeleteByHandle(archive.get());
    return {};
  }
  std::string webToken = GetWebToken();
  std::string reportToken = TokenIdOf(userInfoText);
  std::wstring temp = inputs_.tempFolder();
  const std::pair<std::wstring, const char*> logs[] = {
      {temp.empty() ? std::wstring() : temp + L"devcon.log", "devcon.log"}, {logPath_, "install.log"}};
  for (const auto& [path, entry] : logs) {
    if (path.empty() || !FileExists(path)) continue;
    // Any process may have grown these files: only their ends are sent.
    std::string text;
    if (!ReadFileTail(path, kMaxAttachedLogBytes, &text)) continue;
    zip.AddBytes(entry, ScrubSecret(ScrubSecret(text, webToken), reportToken));
  }
  zip.Close();
  return archive;
}

bool EventReporter::SendResultReport() {
  bool withLogs = WantsLogs();
  const std::string userInfo = FetchAndKeepUserInfo(true);
  std::string document = BuildDocument(BuildResultBody(), userInfo);
  if (!withLogs) return UploadForm(statsUrl_, kReportIndex, document, "", nullptr);

  const std::string archivePath = ArchivePathFor(secondLogPath_);
  unique_file archive = BuildLogArchive(AnsiToWide(archivePath), userInfo);
  UploadFile upload{archivePath.substr(archivePath.find_last_of("\\/") + 1),
                    archive ? archive.get() : INVALID_HANDLE_VALUE};
  bool accepted = UploadForm(statsUrl_, kReportIndex, document, GetStatusText(), &upload);
  if (archive && !inputs_.testTokenFromCookies()) DeleteByHandle(archive.get());
  return accepted;
}

bool EventReporter::SendWithRetries(bool (EventReporter::*send)(), const ReportDeadline* deadline) {
  RetryPolicy policy;
  policy.attempts = kReportAttempts;
  policy.intervalMs = kReportRetryMs;
  return RetryReport([this, send] { return (this->*send)(); }, policy, deadline, inputs_.sleep);
}

bool EventReporter::SendStartReportWithRetries(const ReportDeadline* deadline) {
  return SendWithRetries(&EventReporter::SendStartReport, deadline);
}
bool EventReporter::SendResultReportWithRetries(const ReportDeadline* deadline) {
  return SendWithRetries(&EventReporter::SendResultReport, deadline);
}

void ReportDeadline::Arm(uint32_t milliseconds) {
  uint64_t expected = 0;
  due_.compare_exchange_strong(expected, ::GetTickCount64() + milliseconds);  // armed once per run
}

uint32_t ReportDeadline::Remaining() const {
  const uint64_t due = due_.load();
  if (due == 0) return UINT32_MAX;
  const uint64_t now = ::GetTickCount64();
  return now >= due ? 0 : static_cast<uint32_t>(due - now);
}

bool RetryReport(const std::function<bool()>& attempt, const RetryPolicy& policy, const ReportDeadline* deadline,
                 const std::function<void(int milliseconds)>& sleep, const std::function<bool()>& stop) {
  auto stopped = [&] { return stop && stop(); };
  auto expired = [&] { return deadline && deadline->Remaining() == 0; };
  for (int tried = 0; tried < policy.attempts; ++tried) {
    if (stopped()) return false;
    if (tried > 0) {
      if (expired()) return false;
      const uint32_t left = deadline ? deadline->Remaining() : UINT32_MAX;
      const bool toTheDeadline = left < static_cast<uint32_t>(policy.intervalMs);
      sleep(static_cast<int>(std::min<uint32_t>(static_cast<uint32_t>(policy.intervalMs), left)));
      // A pause cut short by the deadline ends the attempts even when the
      // sleep returned a tick early: no run of tiny pauses before it.
      if (stopped() || expired() || toTheDeadline) return false;
    }
    if (attempt()) return true;
  }
  return false;
}

}  // namespace tavrix
