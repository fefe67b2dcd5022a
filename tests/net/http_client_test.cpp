// The transfer routines against the local HTTPS stand-in: options on the
// wire, retries, fail-over, certificate checks and the transfer bounds.
#include <windows.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include <chrono>

#include "net/endpoints.h"
#include "net/http_client.h"
#include "stand_in_client.h"
#include "support/test_env.h"

namespace tavrix {
namespace {

using test::RecordedRequest;
using test::ScopedEndpoints;
using test::ScopedTransferLimits;
using test::StandInSession;

std::vector<std::string> HostsOf(const std::vector<RecordedRequest>& requests) {
  std::vector<std::string> hosts;
  for (const auto& request : requests) hosts.push_back(request.host);
  return hosts;
}

// Keeps the order on the wire, so one comparison with a full list shows missing, extra and
// misplaced parts alike.
std::vector<std::string> PartNames(const RecordedRequest& request) {
  std::vector<std::string> names;
  for (const auto& part : request.parts) names.push_back(part.name);
  return names;
}

// GoogleTest builds a new fixture object for each test, so the exact request counts below refer to
// that test's own session.
class NetTest : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so nothing is sent when the session
  // did not come up.
  void SetUp() override { ASSERT_TRUE(session.ready()); }
  StandInSession session;
  // Initialised from the session, so it must stay declared after it. Members are destroyed in
  // reverse order, which ends the endpoint override before the session it refers to.
  ScopedEndpoints endpoints{session.Endpoints()};
};

// ---- JsonPoster ----------------------------------------------------------

TEST_F(NetTest, JsonPosterClosedPortFailsWithConnectionErrorText) {
  JsonPoster poster;
  std::string response;
  EXPECT_FALSE(poster.Post("https://127.0.0.1:" + std::to_string(session.ClosedPort()) + "/api/user/info", "{}",
                           response));
  // The wording is compared whole, so a transfer library that phrases a refused connection
  // differently fails here.
  EXPECT_EQ(poster.errorText(), "Couldn't connect to server");
}

TEST_F(NetTest, JsonPosterMakesThreeAttemptsThenFails) {
  // A single mode string holds for every request to the path, so all three attempts are reset and
  // the count shows where the poster gives up.
  session.Configure(R"({"modes": {"/api/user/info": "reset"}})");
  JsonPoster poster;
  std::string response;
  EXPECT_FALSE(poster.Post(session.Base("main") + "/api/user/info", "{}", response));
  EXPECT_FALSE(poster.errorText().empty());
  EXPECT_EQ(session.Requests().size(), 3u);
}

TEST_F(NetTest, JsonPosterStopsAtFirstSuccessWithThatAttemptsBodyOnly) {
  // A list gives one mode per request in order. The third entry would only be used if the poster
  // went on after its success, and the count of two below rules that out.
  session.Configure(R"({"modes": {"/api/user/info": ["reset", "ok", "reset"]},
                        "answers": {"/api/user/info": "{\"cscode\":0}"}})");
  JsonPoster poster;
  std::string response;
  ASSERT_TRUE(poster.Post(session.Base("main") + "/api/user/info", R"({"machine_id":"m1"})", response));
  // The answer is JSON inside a JSON string, so the escaped quotes arrive as plain ones. Whole
  // equality also shows that the failed first attempt left nothing in the buffer.
  EXPECT_EQ(response, R"({"cscode":0})");
  auto requests = session.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // Index 0 is the attempt that was reset; index 1 is the one that was answered.
  const RecordedRequest& sent = requests[1];
  EXPECT_EQ(sent.body, R"({"machine_id":"m1"})");
  EXPECT_EQ(sent.contentType, "application/json");
  // A header of its own, with this plural name. The content type above is exactly
  // "application/json", with no charset parameter.
  EXPECT_EQ(sent.Header("charsets"), "utf-8");
  EXPECT_EQ(sent.userAgent, "utilities");
}

TEST_F(NetTest, JsonPosterSucceedsWhateverTheStatus) {
  // Post returns true once an exchange completes, whatever the status: the 503 is not retried and
  // its body "busy" reaches the caller. Whoever calls it has to judge the answer from the body.
  session.Configure(R"({"modes": {"/api/user/info": "status:503"}, "answers": {"/api/user/info": "busy"}})");
  JsonPoster poster;
  std::string response;
  EXPECT_TRUE(poster.Post(session.Base("main") + "/api/user/info", "{}", response));
  EXPECT_EQ(response, "busy");
  EXPECT_EQ(session.Requests().size(), 1u);
}

// ---- the report form -----------------------------------------------------

TEST_F(NetTest, ReportFormWithoutFileSendsTwoParts) {
  std::string response;
  // An archive that could not be made: no handle, no file part.
  const UploadFile unmade{"installEx.zip", INVALID_HANDLE_VALUE};
  // The pointer is not null, but the invalid handle inside counts as no file. The type "failed" is
  // dropped along with it, which leaves two parts.
  ASSERT_TRUE(SendReportForm(session.Base("main") + "/api/common_json_post/", "common_soft_install", R"({"a":1})",
                             "failed", &unmade, response));
  auto requests = session.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // The index travels twice, once in the query and once as a form part.
  EXPECT_EQ(requests[0].query, "index=common_soft_install");
  EXPECT_EQ(PartNames(requests[0]), (std::vector<std::string>{"index", "json_data"}));
  EXPECT_EQ(requests[0].Part("index")->text, "common_soft_install");
  EXPECT_EQ(requests[0].Part("json_data")->text, R"({"a":1})");
}

TEST_F(NetTest, ReportFormWithFileSendsTypeAndFileParts) {
  test::TempDir dir;
  std::wstring file = dir / L"logs.zip";
  test::WriteFileBytes(file, "not really a zip");
  // Read through the handle from the start, wherever its position was left.
  unique_file held(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);
  // Leaves the position at 16, the length of the text. An upload that read on from there would
  // send an empty part, so the full text expected below proves the rewind.
  ASSERT_NE(::SetFilePointer(held.get(), 0, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
  const UploadFile upload{"logs.zip", held.get()};
  std::string response;
  ASSERT_TRUE(SendReportForm(session.Base("main") + "/api/common_json_post/", "common_soft_install", "{}", "failed",
                             &upload, response));
  EXPECT_EQ(response, R"({"result": {"res": true, "msg": "ok"}})");
  auto requests = session.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // The type part comes before the file part, and both appear only because the handle is valid.
  EXPECT_EQ(PartNames(requests[0]), (std::vector<std::string>{"index", "json_data", "upload_type", "upload_file"}));
  EXPECT_EQ(requests[0].Part("upload_type")->text, "failed");
  EXPECT_EQ(requests[0].Part("upload_file")->filename, "logs.zip");
  EXPECT_EQ(requests[0].Part("upload_file")->text, "not really a zip");
}

// ---- HttpClient and ApiClient ---------------------------------------------

struct FailoverCase {
  // Compared exactly, case included: "ger" and "GERMANY" fall back to the same order as an empty
  // region.
  const char* region;
  // The hosts expected in the order of the attempts, each region once with the preferred one
  // first.
  std::vector<std::string> order;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failure would print the raw bytes of the struct.
void PrintTo(const FailoverCase& c, std::ostream* out) { *out << "region \"" << c.region << "\""; }

class NetFailoverTest : public NetTest, public ::testing::WithParamInterface<FailoverCase> {};

TEST_P(NetFailoverTest, TriesEveryRegionOnceThenGivesUp) {
  session.Configure(R"({"modes": {"*": "reset"}})");
  // With false the attempts go to the region hosts. With true, as in
  // ApiClientOnTestHostsUsesTheSameAddressThreeTimes, the region no longer matters.
  ApiClient client("common_json_post", GetParam().region, false);
  std::vector<std::string> trace;
  client.SetTraceSink([&](const std::string& line) { trace.push_back(line); });
  client.SetIndex("public_client_report");
  client.AddFormField("index", "public_client_report", false);
  EXPECT_FALSE(client.PostFormWithFailover());

  auto requests = session.Requests();
  EXPECT_EQ(HostsOf(requests), GetParam().order);
  for (const auto& request : requests) {
    EXPECT_EQ(request.path, "/api/common_json_post/");
    // The query comes from SetIndex, not from the form field of the same name.
    EXPECT_EQ(request.query, "index=public_client_report");
  }
  // One line for each of the three failed hosts and a closing one when none is left. The rfind at
  // position 0 is a test for the start of the string.
  ASSERT_EQ(trace.size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(trace[i].rfind("error curl post: ", 0), 0u) << trace[i];
  EXPECT_EQ(trace[3], "Error: there is no available url");
  EXPECT_FALSE(client.GetErrorText().empty());
}

// Test names must be unique within the suite, so the index is appended: the empty region becomes
// "Preferred__3".
INSTANTIATE_TEST_SUITE_P(
    NetApiClient, NetFailoverTest,
    ::testing::Values(FailoverCase{"GER", {"ger", "enu", "jpn"}}, FailoverCase{"JPN", {"jpn", "enu", "ger"}},
                      FailoverCase{"ENU", {"enu", "ger", "jpn"}}, FailoverCase{"", {"enu", "ger", "jpn"}},
                      FailoverCase{"ger", {"enu", "ger", "jpn"}}, FailoverCase{"GERMANY", {"enu", "ger", "jpn"}}),
    [](const auto& info) { return "Preferred_" + std::string(info.param.region) + "_" + std::to_string(info.index); });

TEST_F(NetTest, ApiClientOnTestHostsUsesTheSameAddressThreeTimes) {
  session.Configure(R"({"modes": {"@test": "reset"}})");
  // JPN would start with the jpn host if the last argument were false; here all three attempts go
  // to "test".
  ApiClient client("common_json_post", "JPN", true);
  client.SetTraceSink([](const std::string&) {});
  client.SetIndex("x");
  EXPECT_FALSE(client.PostFormWithFailover());
  auto requests = session.Requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.host, "test");
    EXPECT_EQ(request.path, "/api/common_json_post/");
    EXPECT_EQ(request.query, "index=x");
  }
}

TEST_F(NetTest, ApiClientStopsAtFirstHostThatAnswersAndSendsFieldsInOrder) {
  // With GER preferred the order is ger, enu, jpn. The first is reset and the second answers with
  // 500, so a request to jpn would show that the client did not stop.
  session.Configure(R"({"modes": {"@ger": "reset", "@enu": "status:500"}})");
  test::TempDir dir;
  std::wstring file = dir / L"token.txt";
  test::WriteFileBytes(file, "file body");
  ApiClient client("common_json_post", "GER", false);
  std::vector<std::string> trace;
  client.SetTraceSink([&](const std::string& line) { trace.push_back(line); });
  // Adds a form part only. Since SetIndex is not called, the query stays empty even though a field
  // named "index" is sent.
  client.AddFormField("index", "public_client_report", false);
  client.AddFormField("hash", "1", false);
  // The last argument true makes the value a file path, whose content is sent; with false the
  // value itself is sent.
  client.AddFormField("attachment", std::string(file.begin(), file.end()), true);
  ASSERT_TRUE(client.PostFormWithFailover());  // a 500 answer still completes the transfer

  auto requests = session.Requests();
  EXPECT_EQ(HostsOf(requests), (std::vector<std::string>{"ger", "enu"}));
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].query, "");  // no index set
  EXPECT_EQ(requests[1].userAgent, "Norvane");
  EXPECT_EQ(PartNames(requests[1]), (std::vector<std::string>{"index", "hash", "attachment"}));
  EXPECT_EQ(requests[1].Part("attachment")->text, "file body");
  // One line for the reset host and one for the status of the host that answered.
  ASSERT_EQ(trace.size(), 2u);
  EXPECT_EQ(trace[1], "http status code: 500\n");
  // The body is kept, followed by one NUL byte.
  std::string expected = R"({"result": {"res": true, "msg": "ok"}})";
  expected.push_back('\0');
  EXPECT_EQ(client.response, expected);
}

// ---- certificates --------------------------------------------------------

struct CertificateCase {
  const char* name;
  const char* listener;
  // Swaps the authorities the client trusts and leaves the server as it is.
  bool rogueBundle;
  bool accepted;
};

void PrintTo(const CertificateCase& c, std::ostream* out) { *out << c.name; }

class NetCertificateTest : public NetTest, public ::testing::WithParamInterface<CertificateCase> {};

TEST_P(NetCertificateTest, OnlyATrustedCertificateForTheHostIsAccepted) {
  WebEndpoints e = session.Endpoints();
  if (GetParam().rogueBundle) e.caBundle = session.RogueCaBundle();
  // Overrides the fixture's endpoints with the changed copy. It has to be alive during the Post
  // and ends before the fixture's own member does.
  ScopedEndpoints trust(e);
  JsonPoster poster;
  std::string response;
  bool posted = poster.Post(session.Base(GetParam().listener) + "/api/user/info", "{}", response);
  EXPECT_EQ(posted, GetParam().accepted) << poster.errorText();
  // A refused certificate ends the exchange before any request is sent.
  EXPECT_EQ(session.Requests().size(), GetParam().accepted ? 1u : 0u);
}

// One good case and three with a single thing wrong each: the issuer, the host name or the trusted
// bundle. "main" appears twice, so the first and last cases differ only in the bundle.
INSTANTIATE_TEST_SUITE_P(NetCertificates, NetCertificateTest,
                         ::testing::Values(CertificateCase{"Trusted", "main", false, true},
                                           CertificateCase{"UnknownAuthority", "wrongca", false, false},
                                           CertificateCase{"OtherHostName", "wronghost", false, false},
                                           CertificateCase{"BundleOfAnotherAuthority", "main", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NetSettings, EnvironmentOverridesEachAddress) {
  // Paired by position with the values array below, so a new setting has to be added at the same
  // place in both.
  const char* names[] = {"TAVRIX_USER_INFO_URL", "TAVRIX_USER_INFO_TEST_URL", "TAVRIX_API_ENU_URL",
                         "TAVRIX_API_GER_URL",   "TAVRIX_API_JPN_URL",        "TAVRIX_API_TEST_URL",
                         "TAVRIX_CA_BUNDLE"};
  WebEndpoints production = WebEndpoints::Production();
  EXPECT_TRUE(production.caBundle.empty());  // the system store
  // Each variable gets a value that ends in its own name, so two settings read from each other's
  // variable would not compare equal.
  for (const char* name : names) _putenv_s(name, (std::string("https://over.test/") + name).c_str());
  WebEndpoints e = WebEndpoints::FromEnvironment();
  // An empty value removes the variable in the C runtime. This is done before the checks, so the
  // last line can see the fallback and later tests in the process do not inherit the overrides.
  for (const char* name : names) _putenv_s(name, "");
  const std::string* values[] = {&e.userInfoUrl, &e.userInfoTestUrl, &e.apiBaseEnu, &e.apiBaseGer,
                                 &e.apiBaseJpn,  &e.apiBaseTest,     &e.caBundle};
  for (size_t i = 0; i < std::size(names); ++i) EXPECT_EQ(*values[i], std::string("https://over.test/") + names[i]);
  EXPECT_EQ(WebEndpoints::FromEnvironment().userInfoUrl, production.userInfoUrl);
}

// ---- transfer bounds -----------------------------------------------------

enum class Routine { kJsonPoster, kReportForm, kPostForm };

struct BoundCase {
  const char* name;
  // Pasted into the JSON unescaped, so it must be a plain word: "stall" gives {"modes": {"*":
  // "stall"}}.
  const char* mode;
  Routine routine;
  TransferLimits limits;
  double maxSeconds;  // the bound plus slack for Wine and the loaded machine
};

void PrintTo(const BoundCase& c, std::ostream* out) { *out << c.name; }

class NetBoundsTest : public NetTest, public ::testing::WithParamInterface<BoundCase> {};

// The steady clock does not jump when the system time is set, so the bound measures only elapsed
// time.
double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

TEST_P(NetBoundsTest, BadServerEndsWithinBound) {
  const BoundCase& c = GetParam();
  session.Configure(std::string(R"({"modes": {"*": ")") + c.mode + "\"}}");
  // Has to be in place before the routine starts, and stays so until the test ends.
  ScopedTransferLimits limits(c.limits);
  std::string url = session.Base("main") + "/api/user/info";
  auto start = std::chrono::steady_clock::now();
  // Starts as true so that a routine value without a case in the switch fails the check below
  // instead of passing unrun.
  bool ok = true;
  std::string response;
  switch (c.routine) {
    case Routine::kJsonPoster: {
      JsonPoster poster;
      ok = poster.Post(url, "{}", response);
      break;
    }
    case Routine::kReportForm:
      ok = SendReportForm(url, "i", "{}", "", nullptr, response);
      break;
    case Routine::kPostForm: {
      HttpClient client;
      client.SetTraceSink([](const std::string&) {});
      client.url = url;
      ok = client.PostForm();
      response = client.response;
      break;
    }
  }
  EXPECT_FALSE(ok);
  EXPECT_LT(Seconds(start), c.maxSeconds);
  // The extra one is the NUL byte that HttpClient puts after the body.
  EXPECT_LE(response.size(), c.limits.maxResponseBytes + 1);
}

// The low-speed rate is fixed at one byte per second; the response size limit keeps its default.
TransferLimits Limits(long total, long lowSpeedSeconds) {
  TransferLimits limits;
  limits.maxTotalSeconds = total;
  limits.lowSpeedBytes = 1;
  limits.lowSpeedSeconds = lowSpeedSeconds;
  return limits;
}

// The limit under test is small and the other is far above maxSeconds, so only the intended one
// can end the transfer in time. Limits(60, 2) stops a stall after about 2 seconds, or about 6 for
// the three JsonPoster attempts, against a bound of 20. For Reset and Garbage both limits exceed
// the bound of 10, so the failure has to come from the bad answer itself.
INSTANTIATE_TEST_SUITE_P(
    NetFaults, NetBoundsTest,
    ::testing::Values(
        // A silent server: the low-speed limit ends it, or the total limit when that comes first.
        BoundCase{"StallPostForm", "stall", Routine::kPostForm, Limits(60, 2), 10},
        BoundCase{"StallReportForm", "stall", Routine::kReportForm, Limits(60, 2), 10},
        BoundCase{"StallJsonPosterThreeAttempts", "stall", Routine::kJsonPoster, Limits(60, 2), 20},
        BoundCase{"StallTotalLimit", "stall", Routine::kPostForm, Limits(3, 60), 10},
        // One byte every two seconds stays below one byte per second.
        BoundCase{"TricklePostForm", "trickle", Routine::kPostForm, Limits(60, 3), 12},
        BoundCase{"TrickleTotalLimit", "trickle", Routine::kReportForm, Limits(3, 60), 10},
        BoundCase{"Reset", "reset", Routine::kPostForm, Limits(60, 20), 10},
        BoundCase{"Garbage", "garbage", Routine::kReportForm, Limits(60, 20), 10}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NetTest, GigabyteAnswerIsCutWithoutMemoryGrowth) {
  session.Configure(R"({"modes": {"*": "huge"}})");
  // The peak working set never falls during a process, so the difference between the two readings
  // is how far this transfer raised it.
  PROCESS_MEMORY_COUNTERS before{};
  ::GetProcessMemoryInfo(::GetCurrentProcess(), &before, sizeof before);
  HttpClient client;
  client.SetTraceSink([](const std::string&) {});
  client.url = session.Base("main") + "/api/user/info";
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client.PostForm());
  EXPECT_LT(Seconds(start), 30.0);
  PROCESS_MEMORY_COUNTERS after{};
  ::GetProcessMemoryInfo(::GetCurrentProcess(), &after, sizeof after);

  // No limits are overridden in this test, so this is the default cap that the transfer ran under.
  size_t cap = CurrentTransferLimits().maxResponseBytes;
  EXPECT_EQ(client.response.size(), cap + 1);  // the cut body and its NUL
  EXPECT_LT(after.PeakWorkingSetSize - before.PeakWorkingSetSize, 64u << 20);
  // Negative means that the server has not yet noticed the closed connection. It finds out later
  // than the client, hence the polling.
  long long sent = -1;
  test::WaitFor([&] { return (sent = session.HugeBytesSent()) >= 0; }, 20000, 100);
  EXPECT_GE(sent, 0) << "the server never noticed the client leave";
  // The server may send more than the client keeps, because data in flight is buffered. A quarter
  // of a gigabyte leaves room for that and still shows that the transfer was cut short.
  EXPECT_LT(sent, 256ll << 20);
}

}  // namespace
}  // namespace tavrix
