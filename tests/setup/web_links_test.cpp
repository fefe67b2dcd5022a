// The web pages of the setup: the three query builders and their pipeline,
// the token left out of the log, the hand-over to the desktop user's browser
// (the prefix's browser is the recording program), and the dialog's pages: the
// thank-you page, the terms and privacy links, the page opened when the
// uninstall dialog closes from its last page, and the result that reaches
// the report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "base/log.h"
#include "base/options.h"
#include "engine/web_links.h"
#include "product/product_config.h"
#include "setup/vidurev_dlg.h"
#include "stats/web_token.h"
#include "support/test_env.h"
#include "support/url_recorder.h"
#include "system/services.h"

namespace tavrix {
namespace {

// Plain tests call the URL functions with a hand-made LinkContext, while the SetupWebPages tests
// drive the dialog and let it gather the same values from configuration, header, options and
// network adapter. Both compare whole URLs, so a changed parameter order breaks many expectations
// at once. This id must match the six adapter bytes in Fakes(), since both groups expect the same
// client_m. The fixture tests also share process-wide state (log, options, token, configuration),
// which SetUp and TearDown reset.
constexpr char kMachine[] = "00-1a-2b-3c-4d-5e";
// The id has 17 bytes, five groups of three and two left over, so its base64 form ends in one '=',
// which appears here as %3D.
constexpr char kMachineParam[] = "client_m=MDAtMWEtMmItM2MtNGQtNWU%3D";  // base64 of kMachine, escaped

// Baseline for the builder tests: a 32-bit install with a channel and no web token, so client_t is
// absent unless a test sets webToken. Cases change single fields of a fresh copy.
LinkContext Context() {
  LinkContext context;
  context.machineId = kMachine;
  context.companyWord = "norvane";
  context.productKey = "tavrix";
  context.version = "1.0.6.0";
  context.channel = "official";
  context.package64 = false;
  context.installMode = true;
  return context;
}

TEST(SetupWebLinks, PipelineOrderAndEdgeCases) {
  // As the rows show, popup chooses c_dt=popup or click. For popups, kind 1 ends c_ad in _thankyou
  // and kind 2 in _intsall_old; kind 0 adds no ending.
  struct Case {
    const char* name;
    std::string url;
    bool popup;
    int kind;
    LinkContext context;
    std::string expected;
  };
  LinkContext x64Uninstall = Context();
  x64Uninstall.package64 = true;
  x64Uninstall.installMode = false;
  // An empty channel must drop c_app_from altogether, not leave it with an empty value.
  x64Uninstall.channel.clear();
  LinkContext oddMachine = Context();
  oddMachine.machineId = "??~~~??";  // base64 "Pz9+fn4/Pw==": every escaped character of the alphabet
  // c_ver is the version with its dots removed, so 12.0.1 becomes 1201. The builders leave a
  // trailing "v=" in the URL empty; the dialog tests below show it filled.
  oddMachine.version = "12.0.1";
  LinkContext hostile = Context();
  // The client step runs first and the later steps look for '?' in its output. A raw '?' from the
  // token would therefore attract further blocks, which is why it has to arrive there as %3F.
  hostile.webToken = "tok?en&1 \"x\"";
  hostile.channel = "my \"chan\"&x=1";
  const Case cases[] = {
      {"new 32-bit interactive install, channel official, no token: each builder in front of the earlier ones",
       "https://site.test/thanks?soft=tavrix_client&ad=tavrix_client_thankyou&v=1.0.6.0", true, 1, Context(),
       "https://site.test/thanks?c_app_from=official&c_bm=norvane&c_app=tavrix&c_sys=x86&c_dt=popup&c_wh=install"
       "&c_ad=norvane_tavrix_thankyou&c_ver=1060&" +
           std::string(kMachineParam) + "&soft=tavrix_client&ad=tavrix_client_thankyou&v=1.0.6.0"},
      {"base without '?': the client block gets one, the later blocks go in front of client_m",
       "https://site.test/page", false, 0, Context(),
       "https://site.test/page?c_app_from=official&c_bm=norvane&c_app=tavrix&c_sys=x86&c_dt=click&c_wh=install"
       "&c_ad=norvane_tavrix&c_ver=1060&" +
           std::string(kMachineParam)},
      {"c_ad already present, 64-bit uninstall, no channel", "https://site.test/p?s=x&c_ad=given&v=", false, 2,
       x64Uninstall,
       "https://site.test/p?c_bm=norvane&c_app=tavrix&c_sys=x64&c_dt=click&c_wh=uninstall&c_ver=1060&" +
           std::string(kMachineParam) + "&s=x&c_ad=given&v="},
      {"related thank-you, machine id escaped, version without dots", "https://site.test/p?v=", true, 2, oddMachine,
       "https://site.test/p?c_app_from=official&c_bm=norvane&c_app=tavrix&c_sys=x86&c_dt=popup&c_wh=install"
       "&c_ad=norvane_tavrix_intsall_old&c_ver=1201&client_m=Pz9%2Bfn4%2FPw%3D%3D&v="},
      {"token and channel stay single escaped values; the token's '?' is not taken for the query's",
       "https://site.test/p?v=", false, 0, hostile,
       "https://site.test/p?c_app_from=my+%22chan%22%26x%3D1&c_bm=norvane&c_app=tavrix&c_sys=x86&c_dt=click"
       "&c_wh=install&c_ad=norvane_tavrix&c_ver=1060&" +
           std::string(kMachineParam) + "&client_t=tok%3Fen%261+%22x%22&v="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BuildPageUrl(c.url, c.popup, c.kind, c.context), c.expected);
    // Spelling out the nesting pins the order: client, then campaign, then channel. Each step
    // inserts directly behind the '?', so the step applied last stands first in the URL.
    EXPECT_EQ(
        AddChannelParam(AddCampaignParams(AddClientParams(c.url, c.context), c.popup, c.kind, c.context), c.context),
        c.expected);
  }
}

// A URL with two question marks receives the client block behind both. The search has to continue
// after the inserted text, or the block itself would become part of what is searched.
TEST(SetupWebLinks, EveryQuestionMarkGetsOneBlockAndInsertedTextIsNotSearched) {
  LinkContext context = Context();
  context.webToken = "SECRET-123";
  const std::string block = std::string(kMachineParam) + "&client_t=SECRET-123";
  EXPECT_EQ(AddClientParams("https://x.test/a?b=1?c=2", context),
            "https://x.test/a?" + block + "&b=1?" + block + "&c=2");
  EXPECT_EQ(AddChannelParam("https://x.test/a?b=1", context), "https://x.test/a?c_app_from=official&b=1");
  EXPECT_EQ(AddChannelParam("https://x.test/a", context), "https://x.test/a?c_app_from=official");
  context.channel.clear();
  // Without a channel the URL comes back unchanged; in particular, no '?' is added.
  EXPECT_EQ(AddChannelParam("https://x.test/a?b=1", context), "https://x.test/a?b=1");
  // On a URL without a query the campaign block keeps its closing '&', unlike the client and
  // channel blocks. In the pipeline the client step has already put client_m behind the '?', so
  // that '&' separates two parameters.
  EXPECT_EQ(AddCampaignParams("https://x.test/a", false, 0, context),
            "https://x.test/a?c_bm=norvane&c_app=tavrix&c_sys=x86&c_dt=click&c_wh=install&c_ad=norvane_tavrix"
            "&c_ver=1060&");
}

// Escaping works byte by byte: letters, digits and -_.~ stay, a space becomes '+', and other bytes
// become '%' with two upper-case hex digits. The two UTF-8 bytes C3 A9 thus give %C3%A9, and a
// lone FF, which is not valid UTF-8, is still escaped.
TEST(SetupWebLinks, UrlEscaping) {
  const std::pair<std::string, std::string> cases[] = {
      {"AZaz09-_.~", "AZaz09-_.~"},         {"a b", "a+b"}, {"+/=?&%\"#", "%2B%2F%3D%3F%26%25%22%23"},
      {"\xC3\xA9\x01\xFF", "%C3%A9%01%FF"}, {"", ""},
  };
  for (const auto& [text, escaped] : cases) EXPECT_EQ(UrlEscape(text), escaped) << text;
}

// The value is cut up to the next '&' or the end of the URL, and the key stays, so the log still
// shows that the parameter was sent. An '&' inside a token is already %26 by then and cannot end
// the cut early. Every occurrence has to go, because a URL with two '?' carries the token twice.
TEST(SetupWebLinks, RedactionLeavesOutOnlyTheTokenValue) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://x.test/?client_m=M&client_t=SECRET&v=1", "https://x.test/?client_m=M&client_t=&v=1"},
      {"https://x.test/?client_m=M&client_t=SECRET", "https://x.test/?client_m=M&client_t="},
      {"https://x.test/?client_m=M&client_t=S1&a=1?client_m=M&client_t=S2&b=2",
       "https://x.test/?client_m=M&client_t=&a=1?client_m=M&client_t=&b=2"},
      {"https://x.test/?client_m=M&v=1", "https://x.test/?client_m=M&v=1"},
  };
  for (const auto& [url, logged] : cases) EXPECT_EQ(RedactWebToken(url), logged) << url;
}

// The elevated setup opens a page through the desktop user's token road with
// the registered browser's command (here the recording program), the page
// as one quoted argument; the shell's own execute, which would start the
// browser elevated, is never used. Not https: nothing is started. No desktop
// token (a SYSTEM run): nothing is opened.
TEST(SetupWebLinksShell, PagesGoThroughTheDesktopTokenRoadOnlyForHttps) {
  test::ScopedUrlRecorder recorder;
  ASSERT_TRUE(recorder.installed());
  // token is the answer of the faked launcher, not a web token. With false the launcher is still
  // called once, and OpenWebPage has to turn its failure into kWebPageNotOpened.
  struct Case {
    std::string url;
    bool token;
    int result;
  } cases[] = {
      {"https://pages.test/thanks?c_app_from=official&client_m=Pz9%2Bfn4%2FPw%3D%3D&v=1.0.6.0", true, kWebPageOpened},
      {"HTTPS://pages.test/upper", true, kWebPageOpened},
      {"https://pages.test/no-token", false, kWebPageNotOpened},
      {"http://pages.test/plain", true, kWebPageRefused},
      {"file:///C:/windows/system32/calc.exe", true, kWebPageRefused},
      {"https://pages.test/a\" \"b", true, kWebPageNotOpened},  // a quote would end the argument
      {"", true, kWebPageRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    std::vector<std::wstring> lines;
    int shellCalls = 0;
    SystemServices fake;
    fake.isVistaOrLater = [] { return true; };
    fake.isUserAdmin = [] { return true; };
    // The fake answers 42, which ShellExecute's contract counts as success (above 32), so a wrong
    // turn onto this road is caught by the call count and not by a failed open.
    fake.shellExecute = [&](const wchar_t*, const std::wstring&, const std::wstring&, const std::wstring&, int) {
      ++shellCalls;
      return static_cast<intptr_t>(42);
    };
    fake.runWithShellToken = [&](const std::wstring& application, const std::wstring& line, const std::wstring&) {
      // With no separate application name, the program has to be found in the command line itself,
      // so the quotes around its path matter.
      EXPECT_TRUE(application.empty());
      lines.push_back(line);
      return c.token;
    };
    ScopedSystemServices scoped(fake);
    EXPECT_EQ(OpenWebPage(c.url), c.result);
    // The stored result follows the return value for refused and failed pages too, so an earlier
    // success does not linger.
    EXPECT_EQ(LastWebPageResult(), c.result);
    EXPECT_EQ(shellCalls, 0);
    // Two kinds of page stop before the launcher: a refused scheme, and a URL containing a quote.
    // The second gives kWebPageNotOpened although the row's token is true.
    if (c.result == kWebPageRefused || c.url.find('"') != std::string::npos) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_EQ(lines.size(), 1u);
    // Widening character by character is enough here because the test URLs are plain ASCII.
    const std::wstring quoted = L"\"" + std::wstring(c.url.begin(), c.url.end()) + L"\"";
    EXPECT_EQ(lines[0].find(L"\"" + test::UrlRecorderPath() + L"\""), 0u);
    ASSERT_GE(lines[0].size(), quoted.size());
    // Only the start and the end of the line are compared, so the registered browser command may
    // carry arguments of its own between program and page.
    EXPECT_EQ(lines[0].substr(lines[0].size() - quoted.size()), quoted);
    // A command interpreter in between would give the '&' and '%' characters of the page a second
    // meaning.
    EXPECT_EQ(lines[0].find(L"cmd"), std::wstring::npos);
  }
}

// The real road under Wine: the taskbar's token (Wine's desktop has one when
// the test run started it) starts the recording program with the page; a
// page that is not https never reaches it.
TEST(SetupWebLinksShell, RealDesktopRoadOpensHttpsPagesOnly) {
  test::ScopedUrlRecorder recorder;
  ASSERT_TRUE(recorder.installed());
  // No services are faked in this test, so the expectations depend on whether a taskbar window
  // exists. Without one, the https page must report kWebPageNotOpened and nothing may be started.
  const bool desktop = ::FindWindowW(L"Shell_TrayWnd", nullptr) != nullptr;
  const std::string page = "https://pages.test/thanks?c_bm=norvane&client_m=Pz9%2Bfn4%2FPw%3D%3D&v=1.0.6.0";
  EXPECT_EQ(OpenWebPage(page), desktop ? kWebPageOpened : kWebPageNotOpened);
  EXPECT_EQ(OpenWebPage("http://pages.test/plain"), kWebPageRefused);
  if (desktop) {
    // The recording program is a separate process, so its entry can appear after OpenWebPage has
    // returned.
    ASSERT_TRUE(recorder.WaitForUrls(1));
    EXPECT_EQ(recorder.Urls(), std::vector<std::string>{page});
  }
  ::Sleep(300);
  // The pause gives a wrongly started second program time to record itself. A count of one, or
  // zero without a desktop, then shows that the http page started nothing.
  EXPECT_EQ(recorder.CommandLines().size(), desktop ? 1u : 0u);
}

// ---- the dialog's pages ------------------------------------------------------

std::mutex logLock;
std::vector<std::string>& LogLines() {
  static std::vector<std::string> lines;
  return lines;
}
int CaptureLog(const char* text) {
  // CaptureLog, Logged and LogMentions take the same lock, so a line logged on another thread
  // cannot move the vector while it is being searched.
  std::lock_guard<std::mutex> guard(logLock);
  LogLines().push_back(text);
  return 0;
}

// Each getter returns a different path, so the opened URL tells which getter the dialog used.
// Company and product are in mixed case to show that the parameters are lowered, and the "v="
// endings are where the dialog has to add the version.
class PagesConfig : public TavrixProductConfig {
 public:
  std::string GetCompanyName() const override { return "NorVane"; }
  std::string GetProductKey() const override { return "TaVrix"; }
  std::string GetTermsOfUseUrl() const override { return "https://pages.test/terms?s=d&v="; }
  std::string GetPrivacyPolicyUrl() const override { return "https://pages.test/privacy?s=d&v="; }
  std::string GetThankYouUrl() const override { return "https://pages.test/thanks?v="; }
  std::string GetThankYouUrl64() const override { return "https://pages.test/thanks64?v="; }
  std::string GetSilentThankYouUrl() const override { return "https://pages.test/silent?v="; }
  std::string GetSilentThankYouUrl64() const override { return "https://pages.test/silent64?v="; }
  std::string GetRelatedThankYouUrl() const override { return "https://pages.test/related?v="; }
  std::string GetRelatedThankYouUrl64() const override { return "https://pages.test/related64?v="; }
  std::string GetUninstallPageUrl() const override { return uninstallPage; }
  // Left public and changeable so that a test can blank the page through the fixture's shared
  // pointer after the configuration has been installed.
  std::string uninstallPage = "https://pages.test/bye?s=d";
};

// Keeps copies of the choices handed over at the end of a run, so a test can read them after
// FinishAndReport; the rest is inherited from NullRunReporter.
class RecordingReporter : public NullRunReporter {
 public:
  void SetInstallChoices(const InstallChoices& c) override { install = c; }
  void SetUninstallChoices(const UninstallChoices& c) override { uninstall = c; }
  InstallChoices install;
  UninstallChoices uninstall;
};

// Puts the dialog into a chosen state without creating a window, by writing its inherited fields.
// Mode, header and channel are set on the dialog and also on the run or its options, so code that
// reads either place sees the same values.
class PagesProbe : public VidurevIrideDuzazozevo {
 public:
  PagesProbe(bool installMode, bool package64) : installMode_(installMode) {
    isInstallMode_ = installMode ? 1 : 0;
    packageHeader_.is64Bit = package64 ? 1 : 0;
    std::strcpy(packageHeader_.version, "1.0.6.0");
    channel_ = "official";
    run_->SetHeader(packageHeader_);
    run_->SetChannel(channel_);
    SetOptions(installMode ? L"setup.exe /install" : L"setup.exe /uninstall");
  }
  // Sets the dialog's flag and the command line together. The options are replaced as a whole, so
  // the mode switch has to be repeated here.
  void SetSilent(bool silent) {
    silent_ = silent;
    SetOptions(std::wstring(installMode_ ? L"setup.exe /install" : L"setup.exe /uninstall") +
               (silent ? L" /silent" : L""));
  }
  // Parsing into a new SetupOptions keeps switches from an earlier call out of the run.
  void SetOptions(const std::wstring& commandLine) {
    SetupOptions options;
    options.ParseCommandLineText(commandLine);
    run_->TakeOptions(options);
  }
  void SetPage(int page) { pageType_ = page; }
  void SetStoreBuild(bool store) { run_->SetStoreBuild(store); }
  // The probe owns the recorder, so the returned pointer is valid only while the dialog lives, and
  // a second call frees the first recorder.
  RecordingReporter* UseRecorder() {
    recorder_ = std::make_unique<RecordingReporter>();
    run_->UseReporter(recorder_.get());
    return recorder_.get();
  }

 private:
  bool installMode_;
  std::unique_ptr<RecordingReporter> recorder_;
};

// Holds calls from both roads. For the desktop token road, verb is a fixed marker, file is the
// page cut out of the command line, and parameters is the whole line.
struct ShellCall {
  std::wstring verb, file, parameters, folder;
  int show = 0;
};

class SetupWebPages : public ::testing::Test {
 protected:
  void SetUp() override {
    ProductConfigHolder::Set(config);
    GetSetupOptions().ParseCommandLineText(L"setup.exe /install");
    GetLog().SetPath(logDir / L"install.log");
    GetLog().SetObserver(&CaptureLog);
    LogLines().clear();
    // The token is process-wide; with an empty one client_t is absent, which the terms, privacy
    // and uninstall expectations rely on.
    SetWebToken("");
  }
  void TearDown() override {
    GetLog().SetObserver(nullptr);
    ProductConfigHolder::Set(nullptr);
    GetSetupOptions().ParseCommandLineText(L"setup.exe");
    SetWebToken("");
  }
  static SystemServices Fakes(std::vector<ShellCall>* calls) {
    SystemServices services;
    // One adapter, reported as physical below, so the machine id can only come from these bytes,
    // which read as kMachine.
    services.listAdapters = [] { return AdapterListResult{true, {{"{A}", {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}}}}; };
    services.isPhysicalAdapter = [](const std::string&) { return true; };
    services.shellExecute = [calls](const wchar_t* verb, const std::wstring& file, const std::wstring& parameters,
                                    const std::wstring& folder, int show) -> intptr_t {
      calls->push_back({verb, file, parameters, folder, show});
      return 42;
    };
    // The elevated setup: pages go to the desktop user's browser command,
    // the page as its last, quoted argument.
    services.isVistaOrLater = [] { return true; };
    services.isUserAdmin = [] { return true; };
    services.runWithShellToken = [calls](const std::wstring&, const std::wstring& line, const std::wstring& folder) {
      const size_t end = line.rfind(L'"');
      // Finds the last quoted argument: for "b" "u" the closing quote is at index 6 and the
      // opening one at 4, which leaves u. The test for end == 0 keeps end - 1 from wrapping round.
      const size_t begin = end == std::wstring::npos || end == 0 ? std::wstring::npos : line.rfind(L'"', end - 1);
      // A line without a quoted argument is answered like a failed start and is not recorded, so
      // the test's call count fails.
      if (begin == std::wstring::npos) return false;
      calls->push_back({L"desktop token", line.substr(begin + 1, end - begin - 1), line, folder, 0});
      return true;
    };
    return services;
  }
  // Compares the whole line, so a trailing line break in the expected text counts. LogMentions
  // looks for a part of a line instead.
  bool Logged(const std::string& line) const {
    std::lock_guard<std::mutex> guard(logLock);
    return std::find(LogLines().begin(), LogLines().end(), line) != LogLines().end();
  }
  bool LogMentions(const std::string& text) const {
    std::lock_guard<std::mutex> guard(logLock);
    for (const std::string& line : LogLines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  std::shared_ptr<PagesConfig> config = std::make_shared<PagesConfig>();
  test::TempDir logDir{L"links-log"};
  // Declared before services because the fakes keep a pointer to it. Members are destroyed in
  // reverse order, so the fakes go first.
  std::vector<ShellCall> calls;
  ScopedSystemServices services{Fakes(&calls)};
};

// The rows show how the page is chosen: silence alone still leads to the ordinary thank-you page,
// and only a silent run with a related product gets the silent one. The package architecture picks
// the 64 variant each time.
TEST_F(SetupWebPages, ThankYouPageByRelatedProductSilenceAndArchitecture) {
  SetWebToken("USER-TOKEN-77");
  const std::string campaign = "c_bm=norvane&c_app=tavrix";  // configuration words in lower case
  const std::string tail = std::string(kMachineParam) + "&client_t=USER-TOKEN-77&v=1.0.6.0";
  struct Case {
    bool related, silent, package64;
    const char* page;
    const char* system;
    const char* ad;
  } cases[] = {
      {false, false, false, "thanks", "x86", "_thankyou"},    {false, true, true, "thanks64", "x64", "_thankyou"},
      {true, false, false, "related", "x86", "_intsall_old"}, {true, false, true, "related64", "x64", "_intsall_old"},
      {true, true, false, "silent", "x86", "_intsall_old"},   {true, true, true, "silent64", "x64", "_intsall_old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    calls.clear();
    LogLines().clear();
    PagesProbe dialog(true, c.package64);
    dialog.SetSilent(c.silent);
    EXPECT_EQ(dialog.ShowFinishWebPage(true, c.related), 1);
    const std::string url = std::string("https://pages.test/") + c.page + "?c_app_from=official&" + campaign +
                            "&c_sys=" + c.system + "&c_dt=popup&c_wh=install&c_ad=norvane_tavrix" + c.ad +
                            "&c_ver=1060&" + tail;
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].verb, L"desktop token");
    EXPECT_EQ(calls[0].file, std::wstring(url.begin(), url.end()));
    EXPECT_TRUE(calls[0].folder.empty());
    // The faked launcher answers only true or false and its call is the only one recorded, so this
    // 42 is OpenWebPage's own success value, not the answer of the shellExecute fake.
    EXPECT_EQ(LastWebPageResult(), 42);

    std::string logged = url;
    // Only the value is removed, so the expected log line still contains "client_t=" followed
    // directly by "&v=".
    logged.replace(logged.find("USER-TOKEN-77"), std::strlen("USER-TOKEN-77"), "");
    EXPECT_TRUE(Logged("ShowFinishWebPage bNewFlag(1)"));
    EXPECT_TRUE(Logged("ShowFinishWebPage : bNewFlag.\n"));
    EXPECT_TRUE(Logged("thankyou url: " + logged + "\n"));
    EXPECT_TRUE(Logged("ShellExecute return : 42\n"));
    // Searches every captured line, so the token may not appear through some other message either.
    EXPECT_FALSE(LogMentions("USER-TOKEN-77")) << "the web token reached the log";
  }
}

TEST_F(SetupWebPages, NoThankYouPageWithoutTheSwitchOrForAReinstall) {
  PagesProbe dialog(true, false);
  // With the flag off the call is still logged, but the method returns 0 before its second
  // message.
  EXPECT_EQ(dialog.ShowFinishWebPage(false, false), 0);
  EXPECT_TRUE(Logged("ShowFinishWebPage bNewFlag(0)"));
  EXPECT_FALSE(Logged("ShowFinishWebPage : bNewFlag.\n"));

  dialog.SetOptions(L"setup.exe /install /very_silent");
  // Cleared after the options are set, so that only lines from the next call count. A /very_silent
  // run must return before even the first message.
  LogLines().clear();
  EXPECT_EQ(dialog.ShowFinishWebPage(true, false), 0);
  EXPECT_TRUE(LogLines().empty());
  EXPECT_TRUE(calls.empty());
}

TEST_F(SetupWebPages, TermsAndPrivacyLinks) {
  PagesProbe dialog(true, false);
  EXPECT_EQ(dialog.OnCommand(kCmdTermsLink, 0), 1);
  EXPECT_EQ(dialog.OnCommand(kCmdPrivacyLink, 0), 1);
  // One string serves both links because both configured URLs carry the same query. A click with
  // no kind ending leaves c_ad at norvane_tavrix.
  const std::string params =
      "?c_app_from=official&c_bm=norvane&c_app=tavrix&c_sys=x86&c_dt=click&c_wh=install"
      "&c_ad=norvane_tavrix&c_ver=1060&" +
      std::string(kMachineParam) + "&s=d&v=1.0.6.0";
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].file, L"https://pages.test/terms" + std::wstring(params.begin(), params.end()));
  EXPECT_EQ(calls[1].file, L"https://pages.test/privacy" + std::wstring(params.begin(), params.end()));
}

TEST_F(SetupWebPages, UninstallPageOnlyWhenClosingFromTheLastUninstallPage) {
  const std::string opened =
      "https://pages.test/bye?c_app_from=official&c_bm=norvane&c_app=tavrix&c_sys=x64"
      "&c_dt=click&c_wh=uninstall&c_ad=norvane_tavrix&c_ver=1060&" +
      std::string(kMachineParam) + "&s=d&v=1.0.6.0";
  // Close, cancel and finish all have to open the page; a new dialog for each command keeps one
  // round from influencing the next.
  for (int command : {kCmdClose, kCmdCancel, kCmdFinish}) {
    SCOPED_TRACE(command);
    calls.clear();
    PagesProbe dialog(false, true);
    dialog.SetPage(kPageUninstallDone);
    EXPECT_EQ(dialog.OnCommand(command, 0), 1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].file, std::wstring(opened.begin(), opened.end()));
  }
  // Each row breaks exactly one of the conditions for the page: uninstall mode, the last page, not
  // a store build, and a configured URL.
  struct Case {
    const char* name;
    bool installMode;
    int page;
    bool store;
    std::string uninstallPage;
  } quiet[] = {
      {"install mode", true, kPageUninstallDone, false, "https://pages.test/bye?s=d"},
      {"another page", false, kPageUninstalling, false, "https://pages.test/bye?s=d"},
      {"store build", false, kPageUninstallDone, true, "https://pages.test/bye?s=d"},
      {"no uninstall page", false, kPageUninstallDone, false, ""},
  };
  for (const Case& c : quiet) {
    SCOPED_TRACE(c.name);
    calls.clear();
    config->uninstallPage = c.uninstallPage;
    PagesProbe dialog(c.installMode, true);
    dialog.SetPage(c.page);
    dialog.SetStoreBuild(c.store);
    // The command still counts as handled (1) when no page is opened.
    EXPECT_EQ(dialog.OnCommand(kCmdFinish, 0), 1);
    EXPECT_TRUE(calls.empty());
  }
  MSG message;
  // Each call removes one message, hence the loop. Closes left in the queue could reach a later
  // test that reads messages on this thread.
  while (::PeekMessageW(&message, nullptr, WM_CLOSE, WM_CLOSE, PM_REMOVE)) {
  }  // the closes went to this thread's queue (no window)
}

TEST_F(SetupWebPages, TheLastPageResultReachesTheReport) {
  for (bool installMode : {true, false}) {
    SCOPED_TRACE(installMode ? "install" : "uninstall");
    PagesProbe dialog(installMode, false);
    RecordingReporter* reporter = dialog.UseRecorder();
    // Opened outside the dialog on purpose of the check: FinishAndReport has to fetch the result
    // from the process-wide last value, and puts it into the install or the uninstall choices
    // according to the mode.
    OpenWebPage("https://pages.test/any");
    dialog.FinishAndReport();
    EXPECT_EQ(installMode ? reporter->install.shellResult : reporter->uninstall.shellResult, 42);
  }
}

}  // namespace
}  // namespace tavrix
