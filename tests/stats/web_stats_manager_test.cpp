// The web statistics manager against the local HTTPS stand-in: answer
// checks, the 30-day cache rule, the cache file, token upload, and that no
// token reaches the log.
#include <windows.h>

#include <gtest/gtest.h>

#include "stand_in_client.h"
#include "stats/base64.h"
#include "stats/json_object.h"
#include "stats/token_redaction.h"
#include "stats/web_stats_manager.h"
#include "stats_test_util.h"
#include "support/test_env.h"

namespace tavrix {
namespace {

using test::CapturedLog;
using test::LogMentions;
using test::Narrow;
using test::ScopedEndpoints;
using test::StandInSession;

// ---- pure helpers --------------------------------------------------------

TEST(StatsBase64, RoundTripsAndStopsAtPaddingOrForeignCharacter) {
  // The lengths 0 to 4 cover each padding form: "a" ends in two "=", "ab" in one, "abc" in none,
  // and "abcd" starts a second group.
  for (std::string bytes : {"", "a", "ab", "abc", "abcd", "{\"a\":1}", "\xff\x00\x10"}) {
    EXPECT_EQ(Base64Decode(Base64Encode(bytes)), bytes);
  }
  EXPECT_EQ(Base64Encode("Man"), "TWFu");
  EXPECT_EQ(Base64Encode("Ma"), "TWE=");
  EXPECT_EQ(Base64Decode("TWE=TWFu"), "Ma");   // "=" ends the data
  EXPECT_EQ(Base64Decode("TWFu!TWFu"), "Man");  // so does any character outside the alphabet
  EXPECT_EQ(Base64Decode("TWFu\nTWFu"), "Man");
}

TEST(StatsTokenRedaction, HidesTokenValuesInValidAndBrokenJson) {
  // Keys match without regard to case (Token_Id), and a hidden key also covers strings in arrays
  // and objects below it. A number becomes a bare ***, a string cut off by the end of the text
  // gets its closing quote, and token_id inside another member's value is left alone.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {R"({"user_info":{"token_id":"abc123","email":"x"}})", R"({"user_info":{"token_id":"***","email":"x"}})"},
      {R"({"token_list":["t1","t2"], "n":3})", R"({"token_list":["***","***"], "n":3})"},
      {R"({"web_token":[{"item":"zz"}], "Token_Id" : 42})", R"({"web_token":[{"item":"***"}], "Token_Id" : ***})"},
      {R"({"cscode":1,"data":{"token_id":"abc)", R"({"cscode":1,"data":{"token_id":"***")"},
      {R"({"note":"token_id is \"x\"","a":"b"})", R"({"note":"token_id is \"x\"","a":"b"})"},
      {"not json at all", "not json at all"},
  };
  for (const auto& c : cases) EXPECT_EQ(HideTokens(c.in), c.out) << c.in;
  EXPECT_EQ(ScrubSecret("a SECRET1 b SECRET1", "SECRET1"), "a *** b ***");
  EXPECT_EQ(ScrubSecret("a 1 b", "1"), "a 1 b");  // too short to scrub
}

TEST(StatsDates, FormatAndParse) {
  EXPECT_EQ(FormatStatsDate(2020, 5, 21), "2020-May-21");
  EXPECT_EQ(FormatStatsDate(2021, 1, 3), "2021-Jan-03");
  long a = 0;
  long b = 0;
  ASSERT_TRUE(ParseStatsDate("2020-May-21", a));
  // Numeric months parse as well as names. Ten days remain in May after the 21st and twenty follow
  // in June, which gives the 30 below and checks the count across a month's end.
  ASSERT_TRUE(ParseStatsDate("2020-06-20", b));
  EXPECT_EQ(b - a, 30);
  // 2024 is a leap year and 2023 is not, so the same day is accepted here and refused in the list
  // below.
  ASSERT_TRUE(ParseStatsDate("2024-Feb-29", a));
  for (const char* bad : {"", "2020-May", "2020-Foo-21", "2023-Feb-29", "2020-May-32", "2020-May-00", "May-21-2020",
                          "2020-May-21x"}) {
    EXPECT_FALSE(ParseStatsDate(bad, a)) << bad;
  }
  // The cache stores today's date as text while its age is counted in days, so both forms of today
  // have to agree.
  EXPECT_TRUE(ParseStatsDate(TodayText(), a));
  EXPECT_EQ(a, TodayDays());
}

// ---- the manager against the stand-in ------------------------------------

constexpr char kSecret[] = "SECRET-TOKEN-0042";

class StatsManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session.ready());
    test::ClearCapturedLog();
    config.appId = "tavrix";
    config.platform = "x86";
    config.machineId = "MACHINE-1";
    config.domain = "tavrix.test";
    config.cacheFolder = dir.path() + L"\\";
    config.region = "ENU";
  }
  void TearDown() override {
    // Checked after each test body, so any test that puts one of these texts into a cache, cookie
    // or answer also tests the log masking. A new test should use them for its tokens to get the
    // same check.
    EXPECT_FALSE(LogMentions(kSecret)) << "a token reached the log";
    EXPECT_FALSE(LogMentions("stand-in-token")) << "a token reached the log";
  }

  // Stores the document the way the manager expects it on disk, as Base64 text. Call it before
  // Make(); a manager that already exists keeps what it loaded.
  void WriteCache(const std::string& document) {
    test::WriteFileBytes(dir / L"65518339-F04A-4B70-839E-FD168961FDV1", Base64Encode(document));
  }
  // The answer goes in as a JSON string, not as a nested object, so its quotes are escaped in the
  // session's document and even text that is not JSON, such as an HTML page, can be served
  // unchanged.
  void AnswerUserInfo(const std::string& answer) {
    CJsonObject answers;
    answers.AddString("/api/user/info", answer);
    CJsonObject root;
    root.AddObject("answers", answers);
    session.Configure(root.ToString());
  }
  std::unique_ptr<WebStatsManager> Make() {
    auto manager = std::make_unique<WebStatsManager>(config);
    // The callback can be set only on a finished object, so the captured log begins after the
    // cache file was loaded.
    manager->SetLogCallback(&test::CaptureLog);
    return manager;
  }

  // The order of these members matters: `endpoints` is initialised from `session`, so `session`
  // has to be declared first, and it is then also destroyed after `endpoints`.
  StandInSession session;
  ScopedEndpoints endpoints{session.Endpoints()};
  test::TempDir dir;
  WebStatsConfig config;
};

TEST_F(StatsManagerTest, RequestBodyCarriesTheConfigAndGoesToTheChosenHost) {
  config.machineId = "M\"1";  // escaped, so the body stays JSON
  // The order false, true decides the expected hosts: requests[0] belongs to the main server and
  // requests[1] to the test server. Each round builds a new manager from the changed config.
  for (bool testServer : {false, true}) {
    config.useTestServer = testServer;
    Make()->CheckNewVersion(false);
  }
  auto requests = session.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].host, "main");
  EXPECT_EQ(requests[1].host, "test");
  EXPECT_EQ(requests[0].path, "/api/user/info");
  // Compared as exact text, so the member order and the blanks after the commas count too. The
  // parse that follows shows that the quote in machine_id did not break the document.
  EXPECT_EQ(requests[0].body,
            R"({"machine_id":"M\"1", "email":"", "domain":"tavrix.test", "app_id":"tavrix", )"
            R"("app_platform":"x86", "app_version":"1"})");
  EXPECT_TRUE(CJsonObject(requests[0].body).IsObject());
}

// One answer the manager has to refuse, with the complete list of log lines it should cause; a
// further or missing line fails the test.
struct AnswerCase {
  const char* name;
  const char* answer;
  std::vector<std::string> log;
};

class StatsAnswerTest : public StatsManagerTest, public ::testing::WithParamInterface<AnswerCase> {};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

TEST_P(StatsAnswerTest, RejectedAnswerLeavesCacheAndLogsItWithoutTokens) {
  // This cache is years old and the check below is forced, so nothing but the refused answer can
  // keep the document in place.
  const std::string cached = R"({"api_version":1,"user_info":{"token_id":"cached-0001"},"update_time":"2020-May-21"})";
  WriteCache(cached);
  AnswerUserInfo(GetParam().answer);
  auto manager = Make();
  manager->CheckNewVersion(true);
  EXPECT_EQ(manager->GetCacheText(), cached);
  EXPECT_EQ(CapturedLog(), GetParam().log);
  EXPECT_FALSE(manager->IsCacheFromService());
}

// AnswerCase stores a plain pointer, so the string behind c_str() has to live at namespace scope;
// a temporary would be gone before the test runs.
const std::string kTokenAnswer = std::string(R"({"cscode":1,"data":{"user_info":{"token_id":")") + kSecret + "\"}}}";

// The cases follow the order of the manager's checks: cscode must be the number 0 (the text "0" is
// refused), then data must be an object, then it must hold an api_version. In the last case the
// service's version reads as 0 and the cached one is 1, hence "0.1" in the log.
INSTANTIATE_TEST_SUITE_P(
    StatsManager, StatsAnswerTest,
    ::testing::Values(
        AnswerCase{"CscodeOne", R"({"cscode":1,"data":{"api_version":2}})",
                   {"Get cscode from Web stats failed, {\"cscode\":1,\"data\":{\"api_version\":2}}\n"}},
        AnswerCase{"CscodeMissing", R"({"data":{"api_version":2}})",
                   {"Get cscode from Web stats failed, {\"data\":{\"api_version\":2}}\n"}},
        AnswerCase{"CscodeText", R"({"cscode":"0","data":{"api_version":2}})",
                   {"Get cscode from Web stats failed, {\"cscode\":\"0\",\"data\":{\"api_version\":2}}\n"}},
        AnswerCase{"NotJson", "<html>busy</html>", {"Get cscode from Web stats failed, <html>busy</html>\n"}},
        AnswerCase{"TokenInRejectedAnswer", kTokenAnswer.c_str(),
                   {"Get cscode from Web stats failed, {\"cscode\":1,\"data\":{\"user_info\":{\"token_id\":\"***\"}}}\n"}},
        AnswerCase{"DataMissing", R"({"cscode":0})", {"Get data from Web stats failed, {\"cscode\":0}\n"}},
        AnswerCase{"DataNoObject", R"({"cscode":0,"data":[1]})", {"Get data from Web stats failed, {\"cscode\":0,\"data\":[1]}\n"}},
        AnswerCase{"ApiVersionMissing", R"({"cscode":0,"data":{"user_info":{}}})",
                   {"Check web api version,0.1\n", "Parse api version failed,{\"cscode\":0,\"data\":{\"user_info\":{}}}\n"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A cached document, the force flag handed to CheckNewVersion, and whether the service's data
// should replace that document.
struct CacheRuleCase {
  const char* name;
  std::string cached;  // the cache file's document
  bool force;
  bool refreshed;
};

class StatsCacheRuleTest : public StatsManagerTest, public ::testing::WithParamInterface<CacheRuleCase> {};

void PrintTo(const CacheRuleCase& c, std::ostream* out) { *out << c.name; }

TEST_P(StatsCacheRuleTest, RefreshesOnlyWhenTheCacheIsStale) {
  WriteCache(GetParam().cached);
  // The service answers with version 3 in each case, so a cached version 2 or a missing one counts
  // as different, and the new token shows which document won.
  AnswerUserInfo(R"({"cscode":0,"data":{"api_version":3,"user_info":{"token_id":"new-token-0002"},"token_list":[]}})");
  auto manager = Make();
  manager->CheckNewVersion(GetParam().force);
  if (GetParam().refreshed) {
    // The cache takes over the answer's data object, without the cscode wrapper, and today's date
    // is appended as its last member. That date starts the next 30 days.
    EXPECT_EQ(manager->GetCacheText(), R"({"api_version":3,"user_info":{"token_id":"new-token-0002"},"token_list":[],)"
                                       R"("update_time":")" + TodayText() + "\"}");
    EXPECT_EQ(manager->GetTokenId(), "new-token-0002");
    EXPECT_TRUE(manager->IsCacheFromService());
  } else {
    EXPECT_EQ(manager->GetCacheText(), GetParam().cached);
    EXPECT_FALSE(manager->IsCacheFromService());  // the service named another token
  }
  // GetInt leaves this 0 when the document has no api_version, so the NoVersion case expects "3.0"
  // and OtherVersion expects "3.2".
  int oldVersion = 0;
  CJsonObject(GetParam().cached).GetInt("api_version", oldVersion);
  // The line is expected for kept caches as well: the service is asked in each case, and the cache
  // rule decides whether its data is adopted, not whether a request is sent.
  EXPECT_EQ(CapturedLog(), std::vector<std::string>{"Check web api version,3." + std::to_string(oldVersion) + "\n"});
}

// An empty argument leaves its member out instead of writing an empty value. The EmptyDate case
// therefore has no update_time at all, while EmptyToken passes an object with an empty token_id.
std::string Cached(int version, const std::string& userInfo, const std::string& updateTime) {
  std::string text = "{\"api_version\":" + std::to_string(version);
  if (!userInfo.empty()) text += ",\"user_info\":" + userInfo;
  if (!updateTime.empty()) text += ",\"update_time\":\"" + updateTime + "\"";
  return text + "}";
}

// Differs from the token in the service's answer, so a kept cache cannot be mistaken for a
// refreshed one.
const std::string kOldToken = R"({"token_id":"old-token-0001"})";

// The age limit lies between the first two cases: 30 days is still fresh, 31 is stale. A missing
// user_info keeps the cache, but a user_info with an empty token refreshes it. The dates are
// computed from today, so the cases do not age.
INSTANTIATE_TEST_SUITE_P(
    StatsManager, StatsCacheRuleTest,
    ::testing::Values(
        CacheRuleCase{"ThirtyDaysOld", Cached(3, kOldToken, test::LocalDateShifted(-30)), false, false},
        CacheRuleCase{"ThirtyOneDaysOld", Cached(3, kOldToken, test::LocalDateShifted(-31)), false, true},
        CacheRuleCase{"Today", Cached(3, kOldToken, test::LocalDateShifted(0)), false, false},
        CacheRuleCase{"NoUserInfo", Cached(3, "", test::LocalDateShifted(0)), false, false},
        CacheRuleCase{"Forced", Cached(3, kOldToken, test::LocalDateShifted(0)), true, true},
        CacheRuleCase{"OtherVersion", Cached(2, kOldToken, test::LocalDateShifted(0)), false, true},
        CacheRuleCase{"NoVersion", R"({"user_info":{"token_id":"old-token-0001"},"update_time":"2020-May-21"})",
                      false, true},
        CacheRuleCase{"EmptyToken", Cached(3, R"({"token_id":""})", test::LocalDateShifted(0)), false, true},
        CacheRuleCase{"UnparsableDate", Cached(3, kOldToken, "2020-Foo-21"), false, true},
        CacheRuleCase{"EmptyDate", Cached(3, kOldToken, ""), false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatsManagerTest, EmptyTokenIsRefreshedOnEveryRequest) {
  // A list of answers is served in order, one for each request, and the member n tells which of
  // them reached the cache.
  session.Configure(R"({"answers": {"/api/user/info": [
      "{\"cscode\":0,\"data\":{\"api_version\":3,\"user_info\":{\"token_id\":\"\"},\"n\":1}}",
      "{\"cscode\":0,\"data\":{\"api_version\":3,\"user_info\":{\"token_id\":\"\"},\"n\":2}}"]}})");
  auto manager = Make();
  manager->CheckNewVersion(false);
  int n = 0;
  EXPECT_TRUE(CJsonObject(manager->GetCacheText()).GetInt("n", n));
  EXPECT_EQ(n, 1);
  // After the first call the cache has the service's version and today's date, and this call is
  // not forced, so the empty token is the one reason left to replace it.
  manager->CheckNewVersion(false);
  EXPECT_TRUE(CJsonObject(manager->GetCacheText()).GetInt("n", n));
  EXPECT_EQ(n, 2);
}

TEST_F(StatsManagerTest, SameTokenFromTheServiceConfirmsAFreshCache) {
  // Dated yesterday, so an adopted answer would show up as a changed update_time in the text
  // comparison below.
  std::string cached = Cached(3, R"({"token_id":"new-token-0002"})", test::LocalDateShifted(-1));
  WriteCache(cached);
  AnswerUserInfo(R"({"cscode":0,"data":{"api_version":3,"user_info":{"token_id":"new-token-0002"}}})");
  auto manager = Make();
  // A cache loaded from the file does not count as confirmed. The flag turns true once the service
  // names the same token, although the document itself stays as it was.
  EXPECT_FALSE(manager->IsCacheFromService());
  manager->CheckNewVersion(false);
  EXPECT_EQ(manager->GetCacheText(), cached);
  EXPECT_TRUE(manager->IsCacheFromService());
}

TEST_F(StatsManagerTest, CacheFileDecodingStopsAtFirstInvalidCharacter) {
  std::string document = R"({"user_info":{"token_id":"file-token-01"}})";
  std::string encoded = Base64Encode(document);
  // The document has 42 bytes, which encode to 56 characters without padding. With an "=" at the
  // end, decoding would stop there and the "*" behind it would go untested.
  ASSERT_EQ(encoded.find('='), std::string::npos);
  test::WriteFileBytes(dir / L"65518339-F04A-4B70-839E-FD168961FDV1", encoded + "*" + Base64Encode("garbage"));
  auto manager = Make();
  EXPECT_EQ(manager->GetCacheText(), document);
  EXPECT_EQ(manager->GetTokenId(), "file-token-01");
}

// A missing file is an ordinary start: both getters give empty text.
TEST_F(StatsManagerTest, NoCacheFileMeansNoToken) {
  auto manager = Make();
  EXPECT_EQ(manager->GetCacheText(), "");
  EXPECT_EQ(manager->GetTokenId(), "");
  EXPECT_TRUE(manager->IsUserInfoDone());  // no worker yet
}

// A folder that is not absolute would name the current folder (the setup's
// starter chooses it): no cache file is read from it or written into it.
TEST_F(StatsManagerTest, CacheFileOnlyInAnAbsoluteFolder) {
  const std::string document = R"({"user_info":{"token_id":"file-token-01"}})";
  WriteCache(document);
  const std::wstring sub = dir / L"sub";  // the current folder; every folder below resolves to dir
  ASSERT_TRUE(::CreateDirectoryW(sub.c_str(), nullptr));
  // Windows does not remove a folder that is a process's current one, and the setting is shared by
  // the whole process, so it is put back after the loop. Use EXPECT and not ASSERT in between,
  // since an early return would skip that.
  wchar_t previous[MAX_PATH];
  ::GetCurrentDirectoryW(MAX_PATH, previous);
  ::SetCurrentDirectoryW(sub.c_str());
  config.writeCacheFile = true;
  const std::wstring drive = dir.path().substr(0, 2);  // "Z:"
  // In order: no folder at all, two relative paths, a path relative to the current folder of a
  // drive, and a path from the root without a drive. The last looks absolute but still depends on
  // the current drive.
  for (const std::wstring& folder : {std::wstring(), std::wstring(L"..\\"), std::wstring(L".\\..\\"),
                                     drive + L"..\\", dir.path().substr(2) + L"\\"}) {
    SCOPED_TRACE(Narrow(folder));
    config.cacheFolder = folder;
    auto manager = Make();
    // Empty although dir holds a valid cache file, so a path that reached that file and was
    // accepted would fail here.
    EXPECT_EQ(manager->GetCacheText(), "");
    manager->CheckNewVersion(false);
    // Refusing the folder affects the file alone; the service's data still arrives in memory.
    EXPECT_FALSE(manager->GetCacheText().empty());
  }
  ::SetCurrentDirectoryW(previous);
  // Writing was switched on for each round, so an unchanged document shows that none of the
  // refreshes was saved over it. The next check does the same for the current folder, where an
  // empty folder name would lead.
  EXPECT_EQ(Base64Decode(test::ReadFileBytes(dir / L"65518339-F04A-4B70-839E-FD168961FDV1")), document);
  EXPECT_EQ(::GetFileAttributesW((sub + L"\\65518339-F04A-4B70-839E-FD168961FDV1").c_str()), INVALID_FILE_ATTRIBUTES);
  // The counter-check: the same file loads through its absolute path, so the empty results above
  // came from the form of the folder and not from the file.
  config.cacheFolder = dir.path() + L"\\";
  EXPECT_EQ(Make()->GetCacheText(), document);
}

TEST_F(StatsManagerTest, UnreachableServiceLeavesTheFileCache) {
  // Old enough to be stale, so a service that answered would have replaced it.
  std::string cached = Cached(3, kOldToken, "2020-May-21");
  WriteCache(cached);
  session.Configure(R"({"modes": {"*": "reset"}})");
  auto manager = Make();
  manager->StartUserInfoRequest();
  // Waits for the flag that callers poll, then joins the workers, so the cache and the log are
  // final when they are compared.
  ASSERT_TRUE(test::WaitFor([&] { return manager->IsUserInfoDone(); }, 60000, 10));
  manager->WaitForWorkers();
  EXPECT_EQ(manager->GetCacheText(), cached);
  EXPECT_EQ(manager->GetTokenId(), "old-token-0001");
  EXPECT_FALSE(manager->IsCacheFromService());
  auto log = CapturedLog();
  ASSERT_EQ(log.size(), 1u);
  // rfind with position 0 tests for a prefix; the error text behind it is not part of the
  // expectation.
  EXPECT_EQ(log[0].rfind("error curl post: ", 0), 0u) << log[0];
}

TEST_F(StatsManagerTest, WrittenCacheFileHoldsTheRefreshedDocumentAndEmailChange) {
  config.writeCacheFile = true;
  config.email = "old@example.test";
  auto manager = Make();
  manager->StartUserInfoRequest();
  // Called without a wait on purpose. If the edit did not wait for the running request, the
  // refreshed document could overwrite the new address.
  manager->SetEmail("new@example.test");  // waits for the request, then edits the cache
  manager->WaitForWorkers();
  EXPECT_TRUE(manager->IsUserInfoDone());

  std::string text = manager->GetCacheText();
  CJsonObject userInfo;
  std::string email;
  ASSERT_TRUE(CJsonObject(text).GetChild("user_info", userInfo));
  EXPECT_TRUE(userInfo.GetString("email", email));
  EXPECT_EQ(email, "new@example.test");
  // The file is written twice, after the refresh and after the address change, and has to match
  // the cache in memory after the second write.
  EXPECT_EQ(Base64Decode(test::ReadFileBytes(dir / L"65518339-F04A-4B70-839E-FD168961FDV1")), text);
  // The order of the lines shows that the edit followed the refresh. "1.0" is the service's
  // version 1 against no cached version, and "cahe" is the spelling the manager logs, so the two
  // have to change together.
  EXPECT_EQ(CapturedLog(), (std::vector<std::string>{"Check web api version,1.0\n",
                                                      "CheckNewVersion: Update cache file success\n",
                                                      "OnRegister: Update cahe file success\n"}));
}

TEST_F(StatsManagerTest, UnwritableCacheFileIsLogged) {
  config.writeCacheFile = true;
  config.cacheFolder = dir.path() + L"\\65518339-F04A-4B70-839E-FD168961FDV1\\";
  ::CreateDirectoryW((dir / L"65518339-F04A-4B70-839E-FD168961FDV1").c_str(), nullptr);
  ::CreateDirectoryW((dir / L"65518339-F04A-4B70-839E-FD168961FDV1\\65518339-F04A-4B70-839E-FD168961FDV1").c_str(),
                     nullptr);  // a folder where the file would go
  auto manager = Make();
  manager->CheckNewVersion(false);
  // A failed save does not discard the refreshed document; it stays usable in memory.
  EXPECT_FALSE(manager->GetCacheText().empty());
  // The load fails before a callback can be set, so only the save is logged.
  EXPECT_EQ(CapturedLog(), (std::vector<std::string>{"Check web api version,1.0\n",
                                                      "Error: write cache file failed!\n",
                                                      "CheckNewVersion: Update cache file failed\n"}));
}

// ---- token synchronisation and upload ------------------------------------

TEST_F(StatsManagerTest, EmptyCookieTextFindsNoNewTokens) {
  auto manager = Make();
  manager->StartTokenSync();
  manager->WaitForWorkers();
  auto requests = session.Requests();
  // One request means that no upload took place, yet the sync still goes on to the user info
  // check.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/api/user/info");
  EXPECT_FALSE(manager->GetCacheText().empty());
}

TEST_F(StatsManagerTest, NewCookieTokensAreUploadedThenTheCacheIsForced) {
  config.region = "JPN";
  config.email = "e@x.test";
  std::string cached = R"({"api_version":1,"user_info":{"token_id":"stand-in-token-0001"},)"
                       R"("token_list":["known-1"],"update_time":")" + TodayText() + "\"}";
  WriteCache(cached);
  // known-1 is already in the cached token_list, so the second item is the one that makes the
  // upload necessary.
  std::string cookies = std::string(R"({"web_token":[{"item":"known-1"},{"item":")") + kSecret + "\"}]}";
  auto manager = Make();
  // Runs on the calling thread, so the requests can be read without waiting for workers.
  manager->RunTokenSync(cookies);

  auto requests = session.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].host, "jpn");
  EXPECT_EQ(requests[0].path, "/api/common_json_post/");
  EXPECT_EQ(requests[0].query, "index=public_client_report");
  ASSERT_EQ(requests[0].parts.size(), 3u);
  EXPECT_EQ(requests[0].parts[0].name, "index");
  EXPECT_EQ(requests[0].parts[0].text, "public_client_report");
  EXPECT_EQ(requests[0].parts[1].name, "hash");
  EXPECT_EQ(requests[0].parts[1].text, "1");
  EXPECT_EQ(requests[0].parts[2].name, "json_data");
  // The json_data part carries the document as Base64. It has to contain the real token, unlike
  // the log, where TearDown would report it.
  std::string uploaded = Base64Decode(requests[0].parts[2].text);
  EXPECT_EQ(test::MemberNames(uploaded),
            (std::vector<std::string>{"email", "machine_id", "app_id", "app_platform", "version", "web_token",
                                      "upload_type"}));
  EXPECT_NE(uploaded.find('\n'), std::string::npos);  // printed formatted
  EXPECT_NE(uploaded.find(kSecret), std::string::npos);
  // Forced although the cache is fresh and of the same version.
  EXPECT_EQ(requests[1].path, "/api/user/info");
  EXPECT_NE(manager->GetCacheText(), cached);
  // 0 is the success code; the failure codes 5 to 7 are tested further down.
  EXPECT_TRUE(LogMentions("Upload token info, 0"));
}

TEST_F(StatsManagerTest, KnownCookieTokensAreNotUploaded) {
  WriteCache(R"({"token_list":["known-1","known-2"]})");
  auto manager = Make();
  // An entry that is not an object, or has no item member, is passed over and does not count as a
  // new token.
  manager->RunTokenSync(R"({"web_token":[{"item":"known-2"},"not an object",{"other":1}]})");
  auto requests = session.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/api/user/info");
}

// The codes follow the order of the steps: 5 for text that does not parse, 6 for a document
// without a web_token array, 7 when no host accepted the upload.
TEST_F(StatsManagerTest, TokenUploadFailuresGiveTheirCodes) {
  session.Configure(R"({"modes": {"@enu": "reset", "@ger": "reset", "@jpn": "reset"}})");
  auto manager = Make();
  // The text breaks off inside the token, without closing quote or brace, so masking must work on
  // JSON that cannot be parsed. The log line below shows *** with a quote added.
  EXPECT_EQ(manager->UploadTokens(std::string("{\"web_token\":\"") + kSecret), 5);
  EXPECT_EQ(manager->UploadTokens(R"({"tokens":[]})"), 6);
  EXPECT_EQ(manager->UploadTokens(R"({"web_token":[{"item":"a"}]})"), 7);
  auto log = CapturedLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], "Parse token json file failed, {\"web_token\":\"***\"\n");
  EXPECT_EQ(log[1], "Parse web token array failed!\n");
  EXPECT_EQ(log[2].rfind("Upload token id failed, ", 0), 0u) << log[2];
  // The first two calls fail before anything is sent. The third starts with the configured ENU
  // host and tries the other two after each reset, which makes three requests.
  EXPECT_EQ(session.Requests().size(), 3u);  // ENU, GER, JPN
}

// A cache file larger than any the service writes is not ours: it is not
// read (a cut one would not decode) and the manager starts without a cache.
TEST_F(StatsManagerTest, OversizedCacheFileIsNotRead) {
  const std::string document = R"({"api_version":1,"user_info":{"token_id":"cached-0001"}})";
  std::string encoded = Base64Encode(document);
  // The 56-byte document encodes to 76 characters ending in "=", and the "A"s follow that.
  // Decoding would stop at the "=" and still give the whole document, so the empty cache below has
  // to come from the size limit.
  encoded.resize(kMaxStatsCacheFileBytes + 4, 'A');
  test::WriteFileBytes(dir / L"65518339-F04A-4B70-839E-FD168961FDV1", encoded);
  auto manager = Make();
  EXPECT_EQ(manager->GetCacheText(), "");
  // The counter-check: the same document at its normal size replaces the large file, and a new
  // manager loads it.
  WriteCache(document);
  EXPECT_EQ(Make()->GetCacheText(), document);
}

}  // namespace
}  // namespace tavrix
