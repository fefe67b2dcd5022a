// Client of the maker's user-profile service: asks who the user is, keeps
// the answer's "data" object as its cache document (optionally stored as a
// Base64 file) and uploads newly seen web tokens. Every web exchange runs on
// a worker thread of its own; failures are logged through the callback and
// never thrown.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavrix {

struct WebStatsConfig {
  std::string appId;        // "app_id": the product key
  std::string platform;     // "app_platform": "x64" or "x86"
  std::string email;        // "email"
  std::string machineId;    // "machine_id"
  std::string domain;       // "domain": the product web domain
  // Absolute folder of the cache file, with its trailing backslash; any other
  // text (empty, relative) means no cache file is read or written.
  std::wstring cacheFolder;
  std::string region;       // preferred API region of the token upload: "ENU", "GER" or "JPN"
  bool writeCacheFile = false;
  bool useTestServer = false;
};

// printf-style, as WriteLog.
using StatsLogCallback = void (*)(const char* format, ...);

// Name of the cache file, placed directly after WebStatsConfig::cacheFolder.
// Never relative: the current folder is whatever the program that started
// the setup chose (typically Downloads).
extern const char kStatsCacheFileName[];
// A cache file larger than this is not read (the service's answers are far smaller).
constexpr size_t kMaxStatsCacheFileBytes = 4 * 1024 * 1024;

class IWebStatsManager {
 public:
  virtual ~IWebStatsManager() = default;
  virtual bool IsReady() = 0;                                  // 0
  virtual void SetLogCallback(StatsLogCallback callback) = 0;  // 1
  virtual void SetEmail(const std::string& email) = 0;         // 2
  virtual void StartUserInfoRequest() = 0;                     // 3
  virtual std::string GetCacheText() = 0;                      // 4
  virtual bool QueryEnabled(int ignored) = 0;                  // 5
  virtual void WaitForWorkers() = 0;                           // 6
  virtual bool IsUserInfoDone() = 0;                           // 7
  virtual std::string GetTokenId() = 0;                        // 8
  virtual int GetTokenFromCookies(const std::string& text, int number, int* flags) = 0;  // 9
  virtual void StartTokenSync() = 0;                           // 10
  // True when the cache document came from the service in this process (or
  // the service confirmed the cached token). A cache read from a file that
  // this process did not write is fit for the report text only.
  virtual bool IsCacheFromService() = 0;                       // 11
};

// One worker thread that can be tested for completion and joined with a limit.
class StatsWorker {
 public:
  explicit StatsWorker(std::function<void()> work);
  ~StatsWorker();  // joins
  StatsWorker(const StatsWorker&) = delete;
  StatsWorker& operator=(const StatsWorker&) = delete;

  bool Joinable() const { return thread_.joinable(); }
  bool Done();
  // Joins when the work ends within `milliseconds`; true when joined.
  bool TryJoinFor(int milliseconds);
  void Join();

 private:
  std::mutex lock_;
  std::condition_variable finished_;
  bool done_ = false;
  std::thread thread_;
};

class WebStatsManager : public IWebStatsManager {
 public:
  // Copies the config and loads the cache file when it exists.
  explicit WebStatsManager(const WebStatsConfig& config);
  ~WebStatsManager() override;  // joins every worker

  bool IsReady() override;
  void SetLogCallback(StatsLogCallback callback) override;
  void SetEmail(const std::string& email) override;
  void StartUserInfoRequest() override;
  std::string GetCacheText() override;
  bool QueryEnabled(int ignored) override;
  void WaitForWorkers() override;
  bool IsUserInfoDone() override;
  std::string GetTokenId() override;
  int GetTokenFromCookies(const std::string& text, int number, int* flags) override;
  void StartTokenSync() override;
  bool IsCacheFromService() override;

  // The work of the workers, callable on the caller's thread.
  void CheckNewVersion(bool force);
  // Token synchronisation against `cookieTokenText` (empty in this system).
  void RunTokenSync(const std::string& cookieTokenText);
  // Uploads the "web_token" array of `cookieTokenText`; 0 on success, else 5, 6 or 7.
  int UploadTokens(const std::string& cookieTokenText);
  // Writes the Base64 cache file; true on success.
  bool SaveCacheFile();

  std::wstring CacheFilePath() const;
  WebStatsConfig ConfigCopy() const;

 private:
  template <typename... Args>
  void Log(const char* format, Args... args) const {
    if (logCallback_) logCallback_(format, args...);
  }
  void StartWorker(std::function<void()> work);
  void LoadCacheFile();
  // The user-profile answer, or false after logging the failure.
  bool RequestUserInfo(std::string& answer);
  void OnRegister(StatsWorker* userInfoWorker);

  mutable std::mutex configLock_;
  WebStatsConfig config_;
  std::string cacheText_;
  bool cacheFromService_ = false;
  StatsLogCallback logCallback_ = nullptr;
  std::mutex workersLock_;
  std::vector<std::unique_ptr<StatsWorker>> workers_;
  StatsWorker* currentWorker_ = nullptr;
};

// Makes a WebStatsManager; true when `out` holds it.
bool CreateWebStatsManager(const WebStatsConfig& config, std::shared_ptr<IWebStatsManager>& out);

// The date form of the cache's "update_time": "2020-May-21".
std::string FormatStatsDate(int year, int month, int day);
// Days since 1970-01-01 of a date in that form (the month may also be a
// number); false when the text is no valid date.
bool ParseStatsDate(const std::string& text, long& days);
// Days since 1970-01-01 of today's local date, and its text.
long TodayDays();
std::string TodayText();

// The user-profile request body, values JSON-escaped.
std::string UserInfoRequestBody(const WebStatsConfig& config);

}  // namespace tavrix
