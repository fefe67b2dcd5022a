// The setup's reports as the stand-in statistics service receives them:
// documents compared member by member (order included), the log archive,
// the acceptance rule, retries and the cookie wait.
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "base/jfile.h"
#include "base/path_join.h"
#include "base/paths.h"
#include "stand_in_client.h"
#include "stats/base64.h"
#include "stats/event_reporter.h"
#include "stats/json_object.h"
#include "stats/jzip.h"
#include "stats/upload_form.h"
#include "stats/web_stats_manager.h"
#include "stats/web_token.h"
#include "stats_test_util.h"
#include "support/test_env.h"

namespace tavrix {
namespace {

using test::Member;
using test::MemberNames;
using test::Narrow;
using test::RecordedRequest;
using test::ScopedEndpoints;
using test::StandInSession;
using Names = std::vector<std::string>;

constexpr char kServiceToken[] = "stand-in-token-0001";  // the stand-in's default user

// The service's "data" members, then ours.
const Names kDocumentWithUserInfo{"api_version", "user_info", "token_list", "update_time", "app", "install"};

class StatsReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session.ready());
    // The captured log and the web token are process-wide; clearing them keeps what an earlier
    // test left out of this one.
    test::ClearCapturedLog();
    SetWebToken("");
    record.runId = "0123456789ABCDEF0123456789ABCDEF";
    record.productKey = "tavrix";
    record.option = "opt";
    record.source = "src";
    record.version = "1.2.3";
    // This path decides where the archive goes, next to it with the extension changed to .zip. The
    // text of this log itself is not sent.
    record.secondLogPath = Narrow(dir / L"installEx.log");
    record.logPath = dir / L"install.log";  // what the run's log writes: the archive's "install.log"
    record.webDomain = "tavrix.test";
    record.productId = "1063";
    record.productName = "Tavrix";
    record.userText = "";
    record.startMode = "offline";
    record.is64BitPackage = true;
    record.is64BitWindows = true;
    record.installType = "new";

    inputs.machineId = [] { return std::string("MACHINE-1"); };
    inputs.windowsName = [] { return std::string("Windows 10"); };
    inputs.languageCode = [] { return std::string("ENU"); };
    inputs.systemLanguage = [] { return std::string("English"); };
    inputs.systemPrimaryLanguage = [] { return 9; };
    inputs.nowSeconds = [this] { return now; };
    inputs.localTime = [] { return std::string("2026-12-15_10:00:00"); };
    inputs.tempFolder = [this] { return temp.path() + L"\\"; };
    inputs.testTokenFromCookies = [this] { return testTokenFromCookies; };
    // Waits are recorded and return at once, so a test of a thirty-second wait takes no time. The
    // 200 ms poll is the exception: it really yields to the worker and stays out of the list, so a
    // new wait of exactly 200 ms would not show up in sleeps.
    inputs.sleep = [this](int milliseconds) {
      if (milliseconds == 200) {
        ::Sleep(5);  // the user-information poll: let the worker run
      } else {
        sleeps.push_back(milliseconds);
      }
    };
    inputs.log = &test::CaptureLog;
  }
  void TearDown() override {
    // Checked after each test of this fixture, whatever the test is about, so any report path that
    // logs the service's token fails here.
    EXPECT_FALSE(test::LogMentions(kServiceToken)) << "the web token reached the log";
  }

  // The flag decides whether the document's last member is "install" or "uninstall". The channel
  // set here comes back as "app_from".
  std::unique_ptr<EventReporter> Make(bool isInstall) {
    auto reporter = std::make_unique<EventReporter>(record, statsUrl(), isInstall, inputs);
    reporter->SetChannel("channel-7");
    return reporter;
  }
  std::string statsUrl() const { return session.Base("main") + "/api/common_json_post/"; }

  // The reports the service received, oldest first.
  std::vector<RecordedRequest> Reports() const {
    std::vector<RecordedRequest> reports;
    // The session also records the user-information requests; only those to the report path count
    // as reports.
    for (auto& request : session.Requests()) {
      if (request.path == "/api/common_json_post/") reports.push_back(request);
    }
    return reports;
  }
  std::string OnlyDocument() const {
    auto reports = Reports();
    // A function that returns a value cannot use ASSERT. On a failure it returns an empty
    // document, so the comparisons in the test fail instead of reading a missing report.
    EXPECT_EQ(reports.size(), 1u);
    if (reports.empty() || !reports[0].Part("json_data")) return {};
    // The index travels in the query of the address, so each test that fetches its document here
    // checks it as well.
    EXPECT_EQ(reports[0].query, "index=common_soft_install");
    return reports[0].Part("json_data")->text;
  }

  StandInSession session;
  // Must stay below session: it is initialised from it, and being destroyed first it stops using
  // the session's addresses before the session goes.
  ScopedEndpoints endpoints{session.Endpoints()};
  test::TempDir dir;
  test::TempDir temp{L"temp"};
  EventRecord record;
  ReportInputs inputs;
  uint32_t now = 1000;
  bool testTokenFromCookies = false;
  std::vector<int> sleeps;
};

TEST_F(StatsReportTest, StartReportOfAnInstall) {
  auto reporter = Make(true);
  // Called before the report so that the cookie check is already done and the report has nothing
  // to wait for.
  reporter->QueryCookieToken("C:\\Program Files (x86)\\Tavrix");
  EXPECT_TRUE(reporter->cookieCheckDone());
  EXPECT_EQ(reporter->cookieTokenResult(), 0);
  ASSERT_TRUE(reporter->SendStartReport());
  EXPECT_TRUE(sleeps.empty());  // the cookie check was already done

  std::string document = OnlyDocument();
  EXPECT_EQ(MemberNames(document), kDocumentWithUserInfo);
  EXPECT_EQ(MemberNames(document, "app"), (Names{"language", "system_version", "id", "type", "version", "client_id",
                                                 "app_name", "app_from", "machine_id", "install_way", "start_mode"}));
  // "client_id" is the record's productId, "app_from" the channel set in Make(), and "install_way"
  // and "start_mode" both show the record's start mode.
  std::vector<std::pair<const char*, const char*>> app{
      {"language", "ENU"},   {"system_version", "Windows 10"}, {"id", "tavrix"},     {"type", "x64"},
      {"version", "1.2.3"},  {"client_id", "1063"},            {"app_name", "Tavrix"}, {"app_from", "channel-7"},
      {"machine_id", "MACHINE-1"}, {"install_way", "offline"}, {"start_mode", "offline"}};
  for (const auto& [name, value] : app) EXPECT_EQ(Member(document, "app", name), value) << name;
  EXPECT_EQ(MemberNames(document, "install"),
            (Names{"data_version", "uuid", "option", "source", "system_type", "localtime", "install_status",
                   "install_type", "has_norvane_cookie", "has_halvorix_cookie"}));
  // A value that starts with "#" is a number in the document; the others are compared as plain
  // text.
  std::vector<std::pair<const char*, const char*>> body{
      {"data_version", "#4003"}, {"uuid", "0123456789ABCDEF0123456789ABCDEF"}, {"option", "opt"}, {"source", "src"},
      {"system_type", "x64"},    {"localtime", "2026-12-15_10:00:00"},        {"install_status", "start"},
      {"install_type", "new"},   {"has_norvane_cookie", "false"},             {"has_halvorix_cookie", "false"}};
  for (const auto& [name, value] : body) EXPECT_EQ(Member(document, "install", name), value) << name;
  // The token comes from the service's answer. SetUp emptied the web token, so the next line shows
  // that sending the start report stored it.
  EXPECT_EQ(Member(document, "user_info", "token_id"), kServiceToken);
  EXPECT_EQ(GetWebToken(), kServiceToken);
  // The captured log was emptied in SetUp, so the cookie query's line is the first one of this
  // test.
  EXPECT_EQ(test::CapturedLog().front(), "Get Token From Cookies return: 0 \n");

  // The user-information request carried the reporter's facts.
  auto requests = session.Requests();
  // The user information has to be fetched first, because the report carries it.
  ASSERT_EQ(requests[0].path, "/api/user/info");
  EXPECT_EQ(requests[0].body, R"({"machine_id":"MACHINE-1", "email":"", "domain":"tavrix.test", )"
                              R"("app_id":"tavrix", "app_platform":"x64", "app_version":"1"})");
}

TEST_F(StatsReportTest, StartReportWaitsThirtySecondsForTheCookieCheck) {
  auto reporter = Make(true);
  ASSERT_TRUE(reporter->SendStartReport());
  // QueryCookieToken is never called here, so the check never counts as done: 60 waits of 500 ms
  // make the thirty seconds, after which the report goes out all the same with both cookies
  // "false".
  EXPECT_EQ(sleeps, std::vector<int>(60, 500));
  std::string document = OnlyDocument();
  EXPECT_EQ(Member(document, "install", "has_norvane_cookie"), "false");
  EXPECT_EQ(Member(document, "install", "has_halvorix_cookie"), "false");
}

TEST_F(StatsReportTest, StartReportOfAnUninstallNeitherWaitsNorNamesCookies) {
  auto reporter = Make(false);
  ASSERT_TRUE(reporter->SendStartReport());
  // No cookie query was made here either; what spares the wait is that this is an uninstall.
  EXPECT_TRUE(sleeps.empty());
  std::string document = OnlyDocument();
  EXPECT_EQ(MemberNames(document), (Names{"api_version", "user_info", "token_list", "update_time", "app", "uninstall"}));
  EXPECT_EQ(MemberNames(document, "uninstall"),
            (Names{"data_version", "uuid", "option", "source", "system_type", "localtime", "install_status"}));
}

TEST_F(StatsReportTest, CancelBeforeStartSendsCancelWithoutLogs) {
  // The log exists, so a report without an archive is due to the status and not to a missing file.
  test::WriteFileBytes(dir / L"installEx.log", "log");
  auto reporter = Make(true);
  reporter->QueryCookieToken("");
  // MarkStarted was not called, which is what turns the result into "cancel". The last argument,
  // -1, stands for no shell result, so "shellexe_return" is missing from the expected members.
  reporter->SetInstallChoices(true, false, true, false, false, true, false, -1);
  ASSERT_TRUE(reporter->SendResultReport());
  auto reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].parts.size(), 2u);  // index and json_data: no archive
  std::string document = reports[0].Part("json_data")->text;
  EXPECT_EQ(MemberNames(document), kDocumentWithUserInfo);
  EXPECT_EQ(MemberNames(document, "install"),
            (Names{"data_version", "uuid", "version", "system_language", "system_type", "localtime", "install_status",
                   "use_cookies_token", "has_norvane_cookie", "has_halvorix_cookie", "option", "source",
                   "auto_install", "run_app", "silent", "auto_run_app", "change_install_path", "add_plan",
                   "create_desktop", "show_thankyou", "install_last_error"}));
  std::vector<std::pair<const char*, const char*>> body{
      {"version", "1.2.3"},        {"system_language", "English"}, {"install_status", "cancel"},
      {"use_cookies_token", "false"}, {"auto_install", "true"},    {"run_app", "false"},
      {"silent", "false"},         {"auto_run_app", "true"},       {"change_install_path", "false"},
      {"add_plan", "true"},        {"create_desktop", "false"},    {"show_thankyou", "false"},
      {"install_last_error", ""}};
  for (const auto& [name, value] : body) EXPECT_EQ(Member(document, "install", name), value) << name;
  EXPECT_FALSE(PathExists(dir / L"installEx.zip"));
}

TEST_F(StatsReportTest, FailedInstallSendsReasonAndZippedLogsWithoutTheToken) {
  test::WriteFileBytes(temp / L"devcon.log", "devcon lines\r\n");
  auto reporter = Make(true);
  reporter->QueryCookieToken("");
  // The start report comes first because it brings in the token; only a token that is known by
  // then can be masked in the logs below.
  ASSERT_TRUE(reporter->SendStartReport());
  ASSERT_EQ(GetWebToken(), kServiceToken);
  // Another part of the setup wrote the token into its log.
  test::WriteFileBytes(dir / L"install.log", std::string("opened https://x.test/?token=") + kServiceToken + "\r\n");
  // Must not turn up in the archive, which holds devcon.log and install.log only.
  test::WriteFileBytes(dir / L"installEx.log", "a second log nobody writes");
  // The clock moves from 1000 to 1075 between start and finish: 75 seconds, sent as the number 75
  // and as "00:01:15".
  now = 1000;
  reporter->MarkStarted();
  now = 1075;
  // Code and name are joined into "10003 - E_UNPACK_DATA" for the detailed reason, while the name
  // alone becomes "install_last_error".
  reporter->MarkFinished(false, 10003, "E_UNPACK_DATA", false);
  reporter->SetInstallChoices(true, true, false, false, true, true, false, 42);
  ASSERT_TRUE(reporter->SendResultReport());

  auto reports = Reports();
  // The first is the start report, the second the result.
  ASSERT_EQ(reports.size(), 2u);
  const RecordedRequest& result = reports[1];
  // The two parts of a plain report plus "upload_type" and "upload_file".
  ASSERT_EQ(result.parts.size(), 4u);
  EXPECT_EQ(result.Part("upload_type")->text, "failed");
  const auto* archive = result.Part("upload_file");
  EXPECT_EQ(archive->filename, "installEx.zip");
  ASSERT_TRUE(archive->isZip);
  ASSERT_EQ(archive->zipEntries.size(), 2u);
  EXPECT_EQ(archive->zipEntries[0].first, "devcon.log");
  EXPECT_EQ(archive->zipEntries[0].second, "devcon lines\r\n");
  EXPECT_EQ(archive->zipEntries[1].first, "install.log");
  // Only the token is replaced by three asterisks; the rest of the line, its ending included,
  // arrives as it was written. The file on disk was written by the test, so the masking happens on
  // the way into the archive.
  EXPECT_EQ(archive->zipEntries[1].second, "opened https://x.test/?token=***\r\n");
  EXPECT_FALSE(PathExists(dir / L"installEx.zip"));  // deleted after the upload

  std::string document = result.Part("json_data")->text;
  EXPECT_EQ(MemberNames(document, "install"),
            (Names{"data_version", "uuid", "version", "system_language", "system_type", "localtime", "install_status",
                   "use_cookies_token", "has_norvane_cookie", "has_halvorix_cookie", "option", "source",
                   "auto_install", "run_app", "silent", "shellexe_return", "auto_run_app", "change_install_path",
                   "add_plan", "create_desktop", "show_thankyou", "detail_failure_reason", "install_second",
                   "install_time_string", "install_last_error"}));
  EXPECT_EQ(Member(document, "install", "install_status"), "failed");
  EXPECT_EQ(Member(document, "install", "detail_failure_reason"), "10003 - E_UNPACK_DATA");
  EXPECT_EQ(Member(document, "install", "shellexe_return"), "#42");
  EXPECT_EQ(Member(document, "install", "install_second"), "#75");
  EXPECT_EQ(Member(document, "install", "install_time_string"), "00:01:15");
  EXPECT_EQ(Member(document, "install", "install_last_error"), "E_UNPACK_DATA");
  EXPECT_EQ(Member(document, "install", "change_install_path"), "true");
  // The user information of the start report is reused: one user-information request in all.
  EXPECT_EQ(session.Requests().size() - reports.size(), 1u);
}

TEST_F(StatsReportTest, MissingLogsAreLeftOutOfTheArchive) {
  // There is no devcon.log in the temp folder: a missing log is skipped and does not stop the
  // archive from being made.
  test::WriteFileBytes(dir / L"install.log", "only this one");
  testTokenFromCookies = true;  // attaches logs and keeps the archive
  auto reporter = Make(false);
  reporter->MarkStarted();
  reporter->MarkFinished(true, 0, "", false);
  ASSERT_TRUE(reporter->SendResultReport());
  auto reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].Part("upload_type")->text, "success");
  ASSERT_TRUE(reports[0].Part("upload_file")->isZip);
  const auto& entries = reports[0].Part("upload_file")->zipEntries;
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].first, "install.log");
  // In the failed run above the archive is deleted after the upload; with the test token it stays.
  EXPECT_TRUE(PathExists(dir / L"installEx.zip"));
}

// A run the user stopped after it started is reported as cancelled, without logs.
TEST_F(StatsReportTest, CancelledRunReportsCancelWithoutLogs) {
  test::WriteFileBytes(dir / L"install.log", "lines");
  auto reporter = Make(true);
  reporter->MarkStarted();
  // The log is there and the run was started, so the missing archive and duration follow from the
  // cancellation alone.
  reporter->MarkCancelled();
  ASSERT_TRUE(reporter->SendResultReport());
  auto reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(Member(reports[0].Part("json_data")->text, "install", "install_status"), "cancel");
  // A "cancel" report carries no duration, started or not.
  EXPECT_EQ(Member(reports[0].Part("json_data")->text, "install", "install_second"), "<missing>");
  EXPECT_EQ(Member(reports[0].Part("json_data")->text, "install", "install_time_string"), "<missing>");
  EXPECT_EQ(reports[0].Part("upload_file"), nullptr);
}

TEST_F(StatsReportTest, ArchiveThatCannotBeMadeLeavesTwoParts) {
  // The archive goes next to this path, and its folder does not exist, so it cannot be created.
  record.secondLogPath = Narrow(dir / L"missing-folder\\installEx.log");
  auto reporter = Make(false);
  reporter->MarkStarted();
  reporter->MarkFinished(false, 0, "", false);
  ASSERT_TRUE(reporter->SendResultReport());
  auto reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  // A failed run normally sends four parts. Without an archive the report still goes out, with its
  // index and document only.
  EXPECT_EQ(reports[0].parts.size(), 2u);
}

struct UninstallCase {
  const char* name;
  // Sent the other way round: keeping the settings is "full_uninstall" "false".
  bool keep;
  bool silent;
  const char* reason;
  const char* detail;
  // -1 means that there is none and leaves "shellexe_return" out; 0 is a real result and is sent.
  int shellResult;
  Names members;
  std::vector<std::pair<const char*, const char*>> values;
};

class StatsUninstallReportTest : public StatsReportTest, public ::testing::WithParamInterface<UninstallCase> {};

// Found by GoogleTest through the parameter's type; it makes a failure name the case instead of
// printing the bytes of the structure.
void PrintTo(const UninstallCase& c, std::ostream* out) { *out << c.name; }

TEST_P(StatsUninstallReportTest, ResultBodyFollowsTheChoices) {
  const UninstallCase& c = GetParam();
  auto reporter = Make(false);
  // Starting at 50 and not at 0 shows that the difference is reported and not the finishing time:
  // 3775 - 50 = 3725 seconds, that is 1 hour, 2 minutes and 5 seconds.
  now = 50;
  reporter->MarkStarted();
  now = 3725 + 50;
  reporter->MarkFinished(true, 0, "", false);
  reporter->SetUninstallChoices(c.keep, c.silent, c.reason, c.detail, c.shellResult);
  ASSERT_TRUE(reporter->SendResultReport());
  std::string document = OnlyDocument();
  EXPECT_EQ(MemberNames(document, "uninstall"), c.members);
  for (const auto& [name, value] : c.values) EXPECT_EQ(Member(document, "uninstall", name), value) << name;
  EXPECT_EQ(Member(document, "uninstall", "install_time_string"), "01:02:05");
}

const Names kUninstallHead{"data_version", "uuid", "version", "system_language", "system_type", "localtime",
                           "install_status", "use_cookies_token"};
// Takes the head by value, so the shared constant stays as it is while the copy is extended.
Names With(Names head, const Names& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// Each case drops or adds members: an empty detail leaves out "uninstall_detail_reason", a shell
// result of 0 adds "shellexe_return", and the silent case passes a reason and a detail that must
// both be missing from its report.
INSTANTIATE_TEST_SUITE_P(
    StatsReports, StatsUninstallReportTest,
    ::testing::Values(
        UninstallCase{"KeepBoxTicked", true, false, "too slow", "", -1,
                      With(kUninstallHead, {"silent", "full_uninstall", "uninstall_reason", "install_second",
                                            "install_time_string", "install_last_error"}),
                      {{"full_uninstall", "false"}, {"silent", "false"}, {"uninstall_reason", "too slow"}}},
        UninstallCase{"WithDetail", false, false, "other", "my words", 0,
                      With(kUninstallHead, {"silent", "full_uninstall", "shellexe_return", "uninstall_reason",
                                            "uninstall_detail_reason", "install_second", "install_time_string",
                                            "install_last_error"}),
                      {{"full_uninstall", "true"}, {"shellexe_return", "#0"}, {"uninstall_detail_reason", "my words"}}},
        UninstallCase{"Silent", false, true, "ignored", "ignored", -1,
                      With(kUninstallHead, {"silent", "full_uninstall", "install_second", "install_time_string",
                                            "install_last_error"}),
                      {{"silent", "true"}, {"install_status", "success"}, {"install_second", "#3725"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatsReportTest, ShellResultIsSentOnlyWhenSet) {
  for (int shellResult : {-1, 0}) {
    // A fresh session for each round, so the requests searched below belong to this shell result
    // only. The endpoints follow it until the end of the round.
    StandInSession own;
    ScopedEndpoints scoped(own.Endpoints());
    auto reporter = std::make_unique<EventReporter>(record, own.Base("main") + "/api/common_json_post/", true, inputs);
    reporter->QueryCookieToken("");
    reporter->SetInstallChoices(true, true, true, false, false, true, true, shellResult);
    ASSERT_TRUE(reporter->SendResultReport());
    std::string document;
    for (auto& request : own.Requests()) {
      if (request.Part("json_data")) document = request.Part("json_data")->text;
    }
    Names members = MemberNames(document, "install");
    bool present = std::find(members.begin(), members.end(), "shellexe_return") != members.end();
    // 0 is a result like any other; only -1 keeps the member out.
    EXPECT_EQ(present, shellResult != -1);
    if (present) {
      EXPECT_EQ(Member(document, "install", "shellexe_return"), "#0");
    }
    // A silent install names no run-after-install choice.
    EXPECT_EQ(std::find(members.begin(), members.end(), "auto_run_app"), members.end());
  }
}

// Without MarkFinished the finishing time is still 0, so a start at 500 gives 0 - 500 = -500. The
// number is sent with its sign although the clock is unsigned, and the time string is left empty.
TEST_F(StatsReportTest, StartedButNeverFinishedIsAFailureWithNegativeSeconds) {
  auto reporter = Make(false);
  now = 500;
  reporter->MarkStarted();
  reporter->SetUninstallChoices(true, false, "r", "", -1);
  ASSERT_TRUE(reporter->SendResultReport());
  auto reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  std::string document = reports[0].Part("json_data")->text;
  EXPECT_EQ(Member(document, "uninstall", "install_status"), "failed");
  EXPECT_EQ(Member(document, "uninstall", "install_second"), "#-500");
  EXPECT_EQ(Member(document, "uninstall", "install_time_string"), "");
  EXPECT_EQ(reports[0].Part("upload_type")->text, "failed");  // a failed run uploads its logs
}

TEST_F(StatsReportTest, MissingUserInformationIsBuiltLocally) {
  // The connection is reset for this path only, so the user information fails while the report
  // itself still gets through.
  session.Configure(R"({"modes": {"/api/user/info": "reset"}})");
  record.userText = "someone";
  auto reporter = Make(true);
  reporter->QueryCookieToken("");
  ASSERT_TRUE(reporter->SendResultReport());
  // True although the service gave no answer: it says that there is user information to send, not
  // that it came from the service.
  EXPECT_TRUE(reporter->userInfoFetched());
  EXPECT_TRUE(reporter->useCookiesToken());
  std::string document = OnlyDocument();
  // "api_version", "token_list" and "update_time" come with the service's answer, so a locally
  // built document has none of them.
  EXPECT_EQ(MemberNames(document), (Names{"user_info", "app", "install"}));
  EXPECT_EQ(MemberNames(document, "user_info"), (Names{"machine_id", "mail", "token_id"}));
  EXPECT_EQ(Member(document, "user_info", "machine_id"), "MACHINE-1");
  EXPECT_EQ(Member(document, "user_info", "mail"), "someone");
  EXPECT_EQ(Member(document, "user_info", "token_id"), "");
  EXPECT_EQ(Member(document, "install", "use_cookies_token"), "true");
  EXPECT_EQ(Member(document, "install", "use_cookies_token_error"), "#0");
  Names members = MemberNames(document, "install");
  // The positions are checked because the error member has to follow directly after the flag it
  // belongs to.
  EXPECT_EQ(members[7], "use_cookies_token");
  EXPECT_EQ(members[8], "use_cookies_token_error");
  // The locally built information has an empty token, which leaves the web token empty.
  EXPECT_EQ(GetWebToken(), "");
}

TEST_F(StatsReportTest, ForeignCacheFileFeedsTheReportButNotTheWebToken) {
  // The cache file is read from the absolute folder the inputs give, never
  // from the current folder the setup's starter chose; a file there was not
  // written by this process.
  std::string planted = R"({"user_info":{"token_id":"planted-token-1"},"extra":1})";
  // The cache file holds Base64 text of the same JSON that the service would send.
  test::WriteFileBytes(dir / L"65518339-F04A-4B70-839E-FD168961FDV1", Base64Encode(planted));
  // Set before Make(), so that the reporter is built with this folder.
  inputs.statsCacheFolder = [this] { return dir.path() + L"\\"; };
  test::TempDir current{L"cwd"};
  // A decoy with a member of its own: "extra" in the report's member list shows that the folder's
  // file was read, "current" would show this one.
  test::WriteFileBytes(current / L"65518339-F04A-4B70-839E-FD168961FDV1",
                       Base64Encode(R"({"user_info":{"token_id":"current-folder-1"},"current":1})"));
  wchar_t previous[MAX_PATH];
  ::GetCurrentDirectoryW(MAX_PATH, previous);
  ::SetCurrentDirectoryW(current.path().c_str());
  session.Configure(R"({"modes": {"/api/user/info": "reset"}})");
  auto reporter = Make(false);
  // The result is kept and checked only after the current folder is back, so that a failure does
  // not leave the process in the temporary folder.
  bool sent = reporter->SendStartReport();
  ::SetCurrentDirectoryW(previous);
  ASSERT_TRUE(sent);
  // The token of the cache file may travel in the report, as the last check shows, but it must not
  // become the token used for web addresses.
  EXPECT_EQ(GetWebToken(), "");
  EXPECT_FALSE(reporter->useCookiesToken());
  std::string document = OnlyDocument();
  // The members of the cached document come first and in their order; the report's own follow.
  EXPECT_EQ(MemberNames(document), (Names{"user_info", "extra", "app", "uninstall"}));
  EXPECT_EQ(Member(document, "user_info", "token_id"), "planted-token-1");
}

// By default the cache folder is the running program's own, by its full path.
TEST(StatsReportInputs, CacheFolderIsTheProgramFolderByItsFullPath) {
  const std::wstring folder = ReportInputs::Defaults().statsCacheFolder();
  EXPECT_TRUE(IsAbsolutePath(folder)) << Narrow(folder);
  // The trailing backslash belongs to the value, as in the folders the fixture supplies.
  EXPECT_EQ(folder, ParentFolderOf(ModulePath()) + L"\\");
}

TEST_F(StatsReportTest, RetriesUntilAcceptedAtMostTenTimes) {
  // The first two answers are refused and the third is accepted: three reports with two pauses
  // between them.
  session.Configure(R"({"answers": {"/api/common_json_post/": ["{}", "[]", "{\"result\":{\"res\":true}}"]}})");
  auto reporter = Make(false);
  EXPECT_TRUE(reporter->SendStartReportWithRetries());
  EXPECT_EQ(Reports().size(), 3u);
  EXPECT_EQ(sleeps, (std::vector<int>{500, 500}));
  // Every start attempt asks for the user information again.
  EXPECT_EQ(session.Requests().size(), 6u);

  StandInSession refusing;
  refusing.Configure(R"({"answers": {"/api/common_json_post/": "{\"result\":{\"res\":false}}"}})");
  ScopedEndpoints scoped(refusing.Endpoints());
  // The second reporter uses the same inputs and so writes to the same list.
  sleeps.clear();
  EventReporter second(record, refusing.Base("main") + "/api/common_json_post/", false, inputs);
  EXPECT_FALSE(second.SendResultReportWithRetries());
  // Ten attempts have nine pauses between them; none follows the last.
  EXPECT_EQ(sleeps, std::vector<int>(9, 500));
  // Unlike the start report, the result report keeps the user information from its first attempt.
  EXPECT_EQ(refusing.Requests().size(), 11u);  // one user-information request, ten reports
}

// ---- acceptance, archive path, ZIP writer ---------------------------------

TEST_F(StatsReportTest, OnlyResultResTrueCountsAsAccepted) {
  // Accepted means a JSON object whose "result" is an object with "res" set to the boolean true.
  // The text "true", the number 1 and a "res" at the top level are all refused.
  struct Case {
    const char* answer;
    bool accepted;
  } cases[] = {{"", false},
               {"[]", false},
               {"{}", false},
               {R"({"res":true})", false},
               {R"({"result":true})", false},
               {R"({"result":{}})", false},
               {R"({"result":{"res":false}})", false},
               {R"({"result":{"res":"true"}})", false},
               {R"({"result":{"res":1}})", false},
               {R"({"result":{"res":true}})", true}};
  std::string answers;
  for (const auto& c : cases) {
    // The settings are built as JSON objects, not pasted together, because the answers contain
    // quotes that have to be escaped inside the outer document.
    CJsonObject array = CJsonObject::Array();
    array.AppendString(c.answer);
    CJsonObject answersObject;
    answersObject.AddObject("/api/common_json_post/", array);
    CJsonObject root;
    root.AddObject("answers", answersObject);
    root.AddObject("modes", CJsonObject(R"({"*": "status:500"})"));  // the status plays no part
    session.Configure(root.ToString());
    EXPECT_EQ(UploadForm(statsUrl(), "common_soft_install", "{}", "", nullptr), c.accepted) << c.answer;
  }
  // Nothing listens on this port: a failed connection counts as not accepted.
  EXPECT_FALSE(UploadForm("https://127.0.0.1:" + std::to_string(session.ClosedPort()) + "/", "i", "{}", "", nullptr));
}

TEST(StatsArchivePath, OnlyTheFileExtensionChanges) {
  // The folder name also contains ".log", so replacing the first match would damage the path.
  EXPECT_EQ(EventReporter::ArchivePathFor("C:\\Users\\j.logan\\Log\\installEx.log"),
            "C:\\Users\\j.logan\\Log\\installEx.zip");
  // The extension is recognised in capitals too.
  EXPECT_EQ(EventReporter::ArchivePathFor("C:\\Log\\installEx.LOG"), "C:\\Log\\installEx.zip");
  // The dot belongs to the folder; the file has no extension and gets .zip appended.
  EXPECT_EQ(EventReporter::ArchivePathFor("C:\\a.log\\install"), "C:\\a.log\\install.zip");
}

TEST(StatsJZip, RefusesWhatItCannotDo) {
  test::TempDir dir;
  JZip zip;
  EXPECT_EQ(zip.AddBytes("a.log", "x"), 0);  // nothing open
  // A password is refused, and before a file appears on the disk.
  EXPECT_FALSE(zip.Create(dir / L"locked.zip", "secret"));
  EXPECT_FALSE(PathExists(dir / L"locked.zip"));
  ASSERT_TRUE(zip.Create(dir / L"a.zip", ""));
  // A missing file is reported as 0 but leaves the archive open and usable.
  EXPECT_EQ(zip.AddFile(dir / L"missing.log", "missing.log"), 0);
  EXPECT_EQ(zip.Reserved(7), 1);
  EXPECT_EQ(zip.Close(), 1);
  // Closing again is harmless and gives the same answer.
  EXPECT_EQ(zip.Close(), 1);
  EXPECT_EQ(zip.AddFile(dir / L"a.zip", "again.zip"), 0);  // closed
  std::string bytes = test::ReadFileBytes(dir / L"a.zip");
  EXPECT_EQ(bytes.substr(0, 4), std::string("PK\x05\x06", 4));  // an empty archive: only the end record
}

// A devcon.log that grew without end (here a 3 GiB sparse file): a failed
// run's report still goes out, with the log's last kMaxAttachedLogBytes only.
TEST_F(StatsReportTest, HugeDevconLogIsSentOnlyByItsEnd) {
  const std::wstring devcon = temp / L"devcon.log";
  {
    // Opened without sharing, so nobody else can read it until it is closed; the block around it
    // ends before the reporter is made.
    unique_file file(::CreateFileW(devcon.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(file.valid());
    DWORD returned = 0;
    ::DeviceIoControl(file.get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    // The hole reads as zeros, which the stand-in's JSON record cannot carry:
    // the last 5 MiB are text.
    std::string end;
    while (end.size() < (5u << 20)) end += "devcon line\r\n";
    // 22 bytes with its line ending, the length that is cut off the sent log below.
    end += "the last devcon line\r\n";
    LARGE_INTEGER at{};
    // Places the text so that it ends exactly at 3 GiB, 3221225472 bytes. That is past what a
    // signed 32-bit offset can hold, hence the 64-bit arithmetic.
    at.QuadPart = (3LL << 30) - static_cast<LONGLONG>(end.size());
    ASSERT_TRUE(::SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN));
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(file.get(), end.data(), static_cast<DWORD>(end.size()), &written, nullptr));
  }
  test::WriteFileBytes(dir / L"install.log", "install lines\r\n");
  auto reporter = Make(true);
  reporter->MarkStarted();
  reporter->MarkFinished(false, 10003, "E_UNPACK_DATA", false);
  ASSERT_TRUE(reporter->SendResultReport());

  auto reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  const auto* archive = reports[0].Part("upload_file");
  ASSERT_TRUE(archive && archive->isZip);
  ASSERT_EQ(archive->zipEntries.size(), 2u);
  EXPECT_EQ(archive->zipEntries[0].first, "devcon.log");
  const std::string& sent = archive->zipEntries[0].second;
  // The exact limit, not just less than the file. It has to stay below the 5 MiB of text written
  // above, or the sent part would reach into the zeros of the hole.
  EXPECT_EQ(sent.size(), kMaxAttachedLogBytes);
  // The end of the log is kept and not its beginning, because the lines about a failure come last.
  EXPECT_EQ(sent.substr(sent.size() - 22), "the last devcon line\r\n");
  // A log below the limit arrives whole beside the shortened one.
  EXPECT_EQ(archive->zipEntries[1].second, "install lines\r\n");
  ::DeleteFileW(devcon.c_str());
}

}  // namespace
}  // namespace tavrix
