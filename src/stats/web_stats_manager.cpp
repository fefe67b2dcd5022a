#include "stats/web_stats_manager.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <exception>

#include "base/jfile.h"
#include "base/path_join.h"
#include "base/text_convert.h"
#include "net/endpoints.h"
#include "net/http_client.h"
#include "stats/base64.h"
#include "stats/json_object.h"
#include "stats/token_redaction.h"

namespace tavrix {

const char kStatsCacheFileName[] = "65518339-F04A-4B70-839E-FD168961FDV1";

namespace {

// Shared by every manager: one guards every cacheText, one the cache file.
// They are never held together.
std::mutex cacheTextLock;
std::mutex cacheFileLock;

const char kSource[] = "WebStatsManager";
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Days since 1970-01-01 of a proleptic Gregorian date.
long DaysFromCivil(long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long>(doe) - 719468;
}

bool IsLeap(long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

bool AllDigits(const std::string& text) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string JsonEscaped(const std::string& value) {
  std::string out;
  for (char c : value) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

std::string TokenIdOf(const CJsonObject& document) {
  CJsonObject userInfo;
  std::string token;
  if (document.GetChild("user_info", userInfo) && userInfo.IsObject()) userInfo.GetString("token_id", token);
  return token;
}

}  // namespace

// ---- dates ---------------------------------------------------------------

std::string FormatStatsDate(int year, int month, int day) {
  char text[32];
  std::snprintf(text, sizeof text, "%d-%s-%02d", year, kMonths[(month + 11) % 12], day);
  return text;
}

bool ParseStatsDate(const std::string& text, long& days) {
  size_t first = text.find('-');
  size_t second = first == std::string::npos ? first : text.find('-', first + 1);
  if (second == std::string::npos) return false;
  std::string yearText = text.substr(0, first);
  std::string monthText = text.substr(first + 1, second - first - 1);
  std::string dayText = text.substr(second + 1);
  if (!AllDigits(yearText) || !AllDigits(dayText)) return false;
  long year = std::stol(yearText);
  int month = 0;
  if (AllDigits(monthText)) {
    month = std::stoi(monthText);
  } else {
    for (int i = 0; i < 12; ++i) {
      if (_stricmp(monthText.c_str(), kMonths[i]) == 0) month = i + 1;
    }
  }
  static const int kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1400 || year > 9999 || month < 1 || month > 12) return false;
  int day = std::stoi(dayText);
  int length = kLengths[month - 1] + (month == 2 && IsLeap(year) ? 1 : 0);
  if (day < 1 || day > length) return false;
  days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  return true;
}

long TodayDays() {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  return DaysFromCivil(now.wYear, now.wMonth, now.wDay);
}

std::string TodayText() {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  return FormatStatsDate(now.wYear, now.wMonth, now.wDay);
}

std::string UserInfoRequestBody(const WebStatsConfig& c) {
  return "{\"machine_id\":\"" + JsonEscaped(c.machineId) + "\", \"email\":\"" + JsonEscaped(c.email) +
         "\", \"domain\":\"" + JsonEscaped(c.domain) + "\", \"app_id\":\"" + JsonEscaped(c.appId) +
         "\", \"app_platform\":\"" + JsonEscaped(c.platform) + "\", \"app_version\":\"1\"}";
}

// ---- StatsWorker ---------------------------------------------------------

StatsWorker::StatsWorker(std::function<void()> work) {
  thread_ = std::thread([this, work = std::move(work)] {
    try {
      work();
    } catch (...) {
      // The work logs its own failures; nothing may leave a thread entry.
    }
    std::lock_guard<std::mutex> guard(lock_);
    done_ = true;
    finished_.notify_all();
  });
}

StatsWorker::~StatsWorker() { Join(); }

bool StatsWorker::Done() {
  std::lock_guard<std::mutex> guard(lock_);
  return done_;
}

bool StatsWorker::TryJoinFor(int milliseconds) {
  {
    std::unique_lock<std::mutex> guard(lock_);
    if (!finished_.wait_for(guard, std::chrono::milliseconds(milliseconds), [this] { return done_; })) return false;
  }
  Join();
  return true;
}

void StatsWorker::Join() {
  if (thread_.joinable()) thread_.join();
}

// ---- WebStatsManager -----------------------------------------------------

WebStatsManager::WebStatsManager(const WebStatsConfig& config) : config_(config) { LoadCacheFile(); }

WebStatsManager::~WebStatsManager() { WaitForWorkers(); }

std::wstring WebStatsManager::CacheFilePath() const {
  if (!IsAbsolutePath(config_.cacheFolder)) return {};
  return config_.cacheFolder + AnsiToWide(kStatsCacheFileName);
}

void WebStatsManager::LoadCacheFile() {
  std::wstring path = CacheFilePath();
  if (path.empty() || !PathExists(path)) return;
  std::lock_guard<std::mutex> fileGuard(cacheFileLock);
  // The cache lives in a folder the user can write: one larger than any the
  // service sends is not ours and is not read (a cut one would not decode).
  std::string encoded;
  bool whole = false;
  if (!ReadFileTail(path, kMaxStatsCacheFileBytes, &encoded, &whole)) {
    Log("Error: open file failed!\n");
    return;
  }
  if (!whole) {
    Log("Error: cache file too large, ignored\n");
    return;
  }
  std::string decoded = Base64Decode(encoded);
  std::lock_guard<std::mutex> textGuard(cacheTextLock);
  cacheText_ = std::move(decoded);
}

bool WebStatsManager::SaveCacheFile() {
  // The text is copied under its own lock, released before the file lock is
  // taken: the two locks are never held together.
  std::string encoded = Base64Encode(GetCacheText());
  std::lock_guard<std::mutex> fileGuard(cacheFileLock);
  const std::wstring path = CacheFilePath();
  JFile file;
  if (path.empty() || !file.Open(path, JFile::kWrite | JFile::kBinary) ||
      file.Write(encoded.data(), encoded.size()) != static_cast<int64_t>(encoded.size())) {
    Log("Error: write cache file failed!\n");
    return false;
  }
  return true;
}

bool WebStatsManager::IsReady() { return true; }

void WebStatsManager::SetLogCallback(StatsLogCallback callback) { logCallback_ = callback; }

void WebStatsManager::StartWorker(std::function<void()> work) {
  std::lock_guard<std::mutex> guard(workersLock_);
  workers_.push_back(std::make_unique<StatsWorker>(std::move(work)));
  currentWorker_ = workers_.back().get();
}

WebStatsConfig WebStatsManager::ConfigCopy() const {
  std::lock_guard<std::mutex> guard(configLock_);
  return config_;
}

void WebStatsManager::SetEmail(const std::string& email) {
  {
    // Workers read the config while the address changes.
    std::lock_guard<std::mutex> guard(configLock_);
    if (email == config_.email) return;
    config_.email = email;
  }
  StatsWorker* userInfoWorker = nullptr;
  {
    std::lock_guard<std::mutex> guard(workersLock_);
    userInfoWorker = currentWorker_;
  }
  StartWorker([this, userInfoWorker] { OnRegister(userInfoWorker); });
}

void WebStatsManager::StartUserInfoRequest() {
  StartWorker([this] { CheckNewVersion(false); });
}

std::string WebStatsManager::GetCacheText() {
  std::lock_guard<std::mutex> guard(cacheTextLock);
  return cacheText_;
}

bool WebStatsManager::QueryEnabled(int) { return true; }

void WebStatsManager::WaitForWorkers() {
  std::vector<std::unique_ptr<StatsWorker>> workers;
  {
    std::lock_guard<std::mutex> guard(workersLock_);
    workers.swap(workers_);
    currentWorker_ = nullptr;
  }
  for (auto& worker : workers) worker->Join();
}

bool WebStatsManager::IsUserInfoDone() {
  std::lock_guard<std::mutex> guard(workersLock_);
  if (!currentWorker_ || !currentWorker_->Joinable()) return true;
  return currentWorker_->TryJoinFor(1);
}

std::string WebStatsManager::GetTokenId() { return TokenIdOf(CJsonObject(GetCacheText())); }

int WebStatsManager::GetTokenFromCookies(const std::string&, int, int*) { return 0; }

void WebStatsManager::StartTokenSync() {
  StartWorker([this] { RunTokenSync(std::string()); });
}

bool WebStatsManager::IsCacheFromService() {
  std::lock_guard<std::mutex> guard(cacheTextLock);
  return cacheFromService_;
}

bool WebStatsManager::RequestUserInfo(std::string& answer) {
  WebEndpoints endpoints = CurrentEndpoints();
  WebStatsConfig config = ConfigCopy();
  const std::string& url = config.useTestServer ? endpoints.userInfoTestUrl : endpoints.userInfoUrl;
  JsonPoster poster;
  if (!poster.Post(url, UserInfoRequestBody(config), answer)) {
    Log("error curl post: %s\n", poster.errorText().c_str());
    return false;
  }
  return true;
}

void WebStatsManager::CheckNewVersion(bool force) {
  try {
    std::string text;
    if (!RequestUserInfo(text)) return;
    CJsonObject answer(text);
    int cscode = -1;
    if (!answer.GetInt("cscode", cscode) || cscode != 0) {
      Log("Get cscode from Web stats failed, %s\n", HideTokens(text).c_str());
      return;
    }
    CJsonObject data;
    if (!answer.GetChild("data", data) || !data.IsObject()) {
      Log("Get data from Web stats failed, %s\n", HideTokens(text).c_str());
      return;
    }
    CJsonObject cached(GetCacheText());
    int newVersion = 0;
    int oldVersion = 0;
    bool hasNew = data.GetInt("api_version", newVersion);
    bool hasOld = cached.GetInt("api_version", oldVersion);
    Log("Check web api version,%d.%d\n", hasNew ? newVersion : 0, hasOld ? oldVersion : 0);
    if (!hasNew) {
      Log("Parse api version failed,%s\n", HideTokens(text).c_str());
      return;
    }

    CJsonObject cachedUser;
    bool hasCachedUser = cached.GetChild("user_info", cachedUser);
    std::string cachedToken = TokenIdOf(cached);
    std::string updateTime;
    long updateDays = 0;
    bool fresh = cached.GetString("update_time", updateTime) && !updateTime.empty() &&
                 ParseStatsDate(updateTime, updateDays) && TodayDays() - updateDays <= 30;
    if (!force && hasOld && newVersion == oldVersion && (!hasCachedUser || !cachedToken.empty()) && fresh) {
      // The cache stands; when the service named the same token, it vouches for it.
      if (!cachedToken.empty() && cachedToken == TokenIdOf(data)) {
        std::lock_guard<std::mutex> guard(cacheTextLock);
        cacheFromService_ = true;
      }
      return;
    }

    {
      std::lock_guard<std::mutex> guard(cacheTextLock);
      data.SetString("update_time", TodayText());
      cacheText_ = data.ToString();
      cacheFromService_ = true;
    }
    if (config_.writeCacheFile) {
      bool saved = SaveCacheFile();
      Log("CheckNewVersion: Update cache file %s\n", saved ? "success" : "failed");
    }
  } catch (const std::exception& error) {
    Log("Error: WebStatsManager catch exception!! %s %s %d\n", error.what(), kSource, 365);
  } catch (...) {
    Log("Error: WebStatsManager catch exception!! %s %d\n", kSource, 369);
  }
}

void WebStatsManager::OnRegister(StatsWorker* userInfoWorker) {
  try {
    // Waits for the request that was running when the address changed
    // (this worker itself is now the current one).
    while (userInfoWorker && !userInfoWorker->Done()) std::this_thread::yield();
    std::string text = GetCacheText();
    CJsonObject document(text);
    CJsonObject userInfo;
    if (!document.GetChild("user_info", userInfo) || !userInfo.IsObject()) return;
    if (!userInfo.ReplaceString("email", ConfigCopy().email)) {
      Log("Error: replace name failed, msg=%s\n", HideTokens(text).c_str());
      return;
    }
    if (!document.ReplaceObject("user_info", userInfo)) {
      Log("Error: replace user_info failed, msg=%s\n", HideTokens(text).c_str());
      return;
    }
    {
      std::lock_guard<std::mutex> guard(cacheTextLock);
      cacheText_ = document.ToString();
    }
    if (config_.writeCacheFile) {
      bool saved = SaveCacheFile();
      Log("OnRegister: Update cahe file %s\n", saved ? "success" : "failed");
    }
  } catch (const std::exception& error) {
    Log("Error: WebStatsManager catch exception!! %s %s %d\n", error.what(), kSource, 459);
  } catch (...) {
    Log("Error: WebStatsManager catch exception!! %s %d\n", kSource, 463);
  }
}

void WebStatsManager::RunTokenSync(const std::string& cookieTokenText) {
  // Neither token text is ever written to the log.
  CJsonObject cookie(cookieTokenText);
  CJsonObject local(GetCacheText());
  CJsonObject webTokens;
  CJsonObject known;
  bool newTokens = false;
  if (cookie.GetChild("web_token", webTokens) && webTokens.IsArray() && webTokens.ArraySize() > 0) {
    if (!local.GetChild("token_list", known) || known.ArraySize() == 0) {
      newTokens = true;
    } else {
      for (int i = 0; i < webTokens.ArraySize() && !newTokens; ++i) {
        CJsonObject element;
        std::string item;
        if (!webTokens.GetChild(i, element) || !element.GetString("item", item)) continue;
        bool seen = false;
        for (int j = 0; j < known.ArraySize() && !seen; ++j) {
          std::string token;
          seen = known.GetString(j, token) && token == item;
        }
        newTokens = !seen;
      }
    }
  }
  if (newTokens) {
    int result = UploadTokens(cookieTokenText);
    Log("Upload token info, %d", result);
  }
  CheckNewVersion(newTokens);
}

int WebStatsManager::UploadTokens(const std::string& cookieTokenText) {
  CJsonObject cookie(cookieTokenText);
  if (!cookie.IsValid()) {
    Log("Parse token json file failed, %s\n", HideTokens(cookieTokenText).c_str());
    return 5;
  }
  CJsonObject webTokens;
  if (!cookie.GetChild("web_token", webTokens) || !webTokens.IsArray()) {
    Log("Parse web token array failed!\n");
    return 6;
  }
  WebStatsConfig config = ConfigCopy();
  CJsonObject upload;
  upload.AddString("email", config.email);
  upload.AddString("machine_id", config.machineId);
  upload.AddString("app_id", config.appId);
  upload.AddString("app_platform", config.platform);
  upload.AddString("version", "1");
  upload.AddObject("web_token", webTokens);
  upload.AddString("upload_type", "client");

  ApiClient client("common_json_post", config.region, false);
  client.timeoutSeconds = 30;
  client.SetIndex("public_client_report");
  client.AddFormField("index", "public_client_report", false);
  client.AddFormField("hash", "1", false);
  client.AddFormField("json_data", Base64Encode(upload.ToFormattedString()), false);
  if (client.PostFormWithFailover()) return 0;
  Log("Upload token id failed, %s\n", client.GetErrorText().c_str());
  return 7;
}

bool CreateWebStatsManager(const WebStatsConfig& config, std::shared_ptr<IWebStatsManager>& out) {
  try {
    out = std::make_shared<WebStatsManager>(config);
  } catch (...) {
    out.reset();
  }
  return out != nullptr;
}

}  // namespace tavrix
