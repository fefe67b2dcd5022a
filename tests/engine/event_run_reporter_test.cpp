// The reporter the entry installs, as the stand-in statistics service
// receives its reports: the facts only the setup knows (machine identifier,
// Windows name, UI language code) are filled in, and the dialog's choices
// reach the right members of the result body.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/text_convert.h"
#include "engine/event_run_reporter.h"
#include "product/languages.h"
#include "stand_in_client.h"
#include "stats/event_reporter.h"
#include "stats/json_object.h"
#include "stats/stats_test_util.h"
#include "stats/web_token.h"
#include "support/test_env.h"
#include "system/os_info.h"

namespace tavrix {
namespace {

using test::Member;
using test::RecordedRequest;
using test::ScopedEndpoints;
using test::StandInSession;

class SetupEventReporter : public ::testing::Test {
 protected:
  // A fatal assertion here keeps the test body from running, so no test sends to a session that
  // did not come up.
  void SetUp() override {
    ASSERT_TRUE(session.ready());
    InitLanguage(L"Tavrix", 0);
    UseEventRunReporter();
    // A fresh identifier for every test, so the uuid found in a document can only come from this
    // run's facts.
    facts.runId = NewGuidText();
    facts.productKey = "tavrix";
    facts.option = "opt";
    facts.source = "src";
    facts.version = "1.0.6.0";
    facts.secondLogPath = WideToAnsi(dir / L"installEx.log");
    facts.webDomain = "tavrix.test";
    facts.productId = "1063";
    facts.productName = "Tavrix";
    facts.startMode = "offline";
    facts.installType = "new";
  }
  // The factory and the web token are set through free functions and would outlast the fixture, so
  // both are put back for the tests that follow.
  void TearDown() override {
    SetRunReporterFactory(nullptr);
    SetWebToken("");
  }
  // The path has to stay the same as the one Documents() filters by, or reports would arrive and
  // not be counted.
  std::string statsUrl() const { return session.Base("main") + "/api/common_json_post/"; }
  // Keeps the order of session.Requests(), which the tests rely on when they index the result.
  std::vector<std::string> Documents() const {
    std::vector<std::string> documents;
    for (const RecordedRequest& request : session.Requests()) {
      // Requests to other paths, such as /api/user/info, are passed over, as is a report without a
      // json_data part, so the text is read only where the part exists.
      if (request.path == "/api/common_json_post/" && request.Part("json_data")) {
        documents.push_back(request.Part("json_data")->text);
      }
    }
    return documents;
  }

  // Declared before endpoints, which is initialised from it; members are destroyed in reverse, so
  // the redirected endpoints go before the session they point to.
  StandInSession session;
  ScopedEndpoints endpoints{session.Endpoints()};
  test::TempDir dir{L"report"};
  RunFacts facts;
};

TEST_F(SetupEventReporter, RealFactoryFillsMachineWindowsAndLanguage) {
  std::unique_ptr<IRunReporter> reporter = MakeRunReporter(facts, statsUrl(), true);
  ASSERT_TRUE(reporter);
  // A non-null pointer alone would also be satisfied by the null reporter, hence the type check.
  ASSERT_EQ(dynamic_cast<NullRunReporter*>(reporter.get()), nullptr) << "the entry's factory makes the real reporter";
  reporter->SetChannel("official");
  reporter->QueryCookieToken("C:\\Program Files (x86)\\Tavrix\\");  // the start report waits for it
  ASSERT_TRUE(reporter->SendStartReport());

  auto documents = Documents();
  ASSERT_EQ(documents.size(), 1u);
  const std::string& document = documents[0];
  // Checked before the comparison below, since two empty strings would compare equal and hide a
  // missing identifier.
  EXPECT_FALSE(GetMachineId().empty()) << "this machine has no adapter to make an identifier from";
  EXPECT_EQ(Member(document, "app", "machine_id"), GetMachineId());
  EXPECT_FALSE(GetWindowsName().empty());
  EXPECT_EQ(Member(document, "app", "system_version"), GetWindowsName());
  EXPECT_EQ(GetLanguageCode().size(), 3u);
  EXPECT_EQ(Member(document, "app", "language"), GetLanguageCode());
  EXPECT_EQ(Member(document, "app", "app_from"), "official");
  EXPECT_EQ(Member(document, "install", "uuid"), facts.runId);
  EXPECT_EQ(Member(document, "install", "install_type"), "new");

  // The user-information request carried the same machine identifier.
  auto requests = session.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].path, "/api/user/info");
  EXPECT_NE(requests[0].body.find("\"machine_id\":\"" + GetMachineId() + "\""), std::string::npos) << requests[0].body;
}

TEST_F(SetupEventReporter, ChoicesReachTheirMembers) {
  {
    std::unique_ptr<IRunReporter> reporter = MakeRunReporter(facts, statsUrl(), true);
    reporter->SetChannel("official");
    reporter->MarkStarted();
    // The result facts are complete before the choices are set and the report is sent.
    reporter->MarkFinished(true, 0, "", true);
    InstallChoices c;
    c.addPlan = true;
    c.createDesktop = false;
    c.autoInstall = true;
    c.runApp = false;
    c.changeInstallPath = true;
    c.autoRunApp = false;
    c.silent = false;
    // Shell results travel as text with a leading #, so 42 is expected as "#42" below.
    c.shellResult = 42;
    reporter->SetInstallChoices(c);
    ASSERT_TRUE(reporter->SendResultReport());
  }
  // An uninstall has no install type; the second reporter is built from the changed facts.
  facts.installType.clear();
  {
    std::unique_ptr<IRunReporter> reporter = MakeRunReporter(facts, statsUrl(), false);
    reporter->MarkStarted();
    reporter->MarkFinished(true, 0, "", false);
    UninstallChoices c;
    // The report states the opposite: keepConfiguration false must arrive as full_uninstall
    // "true".
    c.keepConfiguration = false;
    c.silent = false;
    c.reason = "too slow";
    c.detail = "detail text";
    c.shellResult = 7;
    reporter->SetUninstallChoices(c);
    ASSERT_TRUE(reporter->SendResultReport());
  }
  auto documents = Documents();
  ASSERT_EQ(documents.size(), 2u);
  const std::pair<const char*, const char*> install[] = {
      {"install_status", "success"}, {"add_plan", "true"}, {"create_desktop", "false"},
      {"auto_install", "true"},      {"run_app", "false"}, {"change_install_path", "true"},
      {"auto_run_app", "false"},     {"silent", "false"},  {"shellexe_return", "#42"},
      {"show_thankyou", "true"},
  };
  for (const auto& [name, value] : install) EXPECT_EQ(Member(documents[0], "install", name), value) << name;
  const std::pair<const char*, const char*> uninstall[] = {
      {"install_status", "success"},    {"silent", "false"},
      {"full_uninstall", "true"},       {"shellexe_return", "#7"},
      {"uninstall_reason", "too slow"}, {"uninstall_detail_reason", "detail text"},
  };
  for (const auto& [name, value] : uninstall) EXPECT_EQ(Member(documents[1], "uninstall", name), value) << name;
}

// The result report is the one the maker counts: it goes within the 4 s
// budget whatever the start report does. Here the start report waits for a
// cookie check that answers only after 3 s; the result report, sent 0.3 s
// after the start report began, does not wait behind it: the stand-in has it
// before the cookie check has answered, and both reports arrive in the end.
TEST_F(SetupEventReporter, ResultReportDoesNotWaitBehindTheStartReport) {
  std::unique_ptr<IRunReporter> reporter = MakeRunReporter(facts, statsUrl(), true);
  ASSERT_TRUE(reporter);
  reporter->SetChannel("official");
  std::atomic<bool> cookieAnswered{false};
  std::atomic<bool> startAccepted{false};
  // Blocks in SendStartReport until the cookie thread has called QueryCookieToken, about 3 s
  // later.
  std::thread start([&] { startAccepted = reporter->SendStartReport(); });
  std::thread cookie([&] {
    ::Sleep(3000);  // the cookie check answers after 3 s
    // Raised before the call that releases the start report, so a result report that had waited
    // for that release would find the flag already true.
    cookieAnswered = true;
    reporter->QueryCookieToken("C:\\Program Files (x86)\\Tavrix\\");
  });
  ::Sleep(300);
  // The 300 ms pause lets the start report reach its wait first; about 2.7 s then remain in which
  // the result report must get through.
  reporter->MarkStarted();
  reporter->MarkFinished(true, 0, "", false);
  ReportDeadline deadline;
  deadline.Arm(4000);
  const ULONGLONG sent = ::GetTickCount64();
  const bool accepted = RetryReport([&] { return reporter->SendResultReport(); }, RetryPolicy{}, &deadline,
                                    [](int ms) { ::Sleep(static_cast<DWORD>(ms)); });
  const ULONGLONG took = ::GetTickCount64() - sent;
  // Must be read before the joins, because after them the flag is true in any case.
  const bool beforeCookie = !cookieAnswered.load();
  // No fatal assertion may stand between starting the threads and these joins: returning with a
  // joinable std::thread ends the process. startAccepted also has its final value only after the
  // join.
  start.join();
  cookie.join();
  EXPECT_TRUE(accepted);
  EXPECT_TRUE(beforeCookie) << "the result report waited for the start report's cookie wait (" << took << " ms)";
  EXPECT_LT(took, 4000u);
  EXPECT_TRUE(startAccepted.load());
  std::vector<std::string> statuses;
  for (const std::string& document : Documents()) statuses.push_back(Member(document, "install", "install_status"));
  EXPECT_EQ(statuses, (std::vector<std::string>{"success", "start"})) << "the result report arrived first";
}

}  // namespace
}  // namespace tavrix
