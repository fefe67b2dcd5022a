/*
 * Feeds command line text to SetupOptions and compares what its getters return afterwards. A table
 * covers the switches one by one and in combination, each row stating its result as a change to
 * shared defaults, and a parameterized test runs every row on a new object. Separate tests cover
 * what depends on the disk, the list of arguments after the program name, the list of ignored
 * elements, and LogPathArgument, which reads the log path straight from the text without a
 * SetupOptions.
 */
#include <gtest/gtest.h>

#include "base/options.h"
#include "support/test_env.h"

namespace tavrix {
namespace {

// The values the getters must return after one parse. Initializers fill it by position, so a new
// or moved member means changing kDefaults too. In runMode, 0 is install, 1 uninstall and 2
// relaunch.
struct Expected {
  int silent, runMode, runApp, showWindow, desktop, thankYou, startOnline, addPlan, outputProgress;
  std::wstring progressName, appFrom, option, source, installPath;
  // Derived from appFrom by an exact comparison: "winstore" gives true, "WinStore" is kept as the
  // channel but gives false.
  bool store;
};

struct OptionsCase {
  const char* name;
  std::wstring commandLine;
  Expected expected;
};

// Defaults after a parse: silent 0, relaunch, runApp 0, window 1, desktop 1,
// thank-you 1, online 0, add plan 1, no progress.
const Expected kDefaults{0, 2, 0, 1, 1, 1, 0, 1, 0, L"", L"", L"", L"", L"", false};

// Takes the defaults by value, so a row's change stays in its own copy and kDefaults remains the
// same for the next row. The lambdas passed here must capture nothing, or they would not convert
// to a function pointer.
Expected With(Expected e, void (*change)(Expected&)) {
  change(e);
  return e;
}

// Switches act from left to right. "/very_silent" sets silent to 1 and clears the window, desktop
// and thank-you values, so "/desktop" after it gives desktop 1 and "/desktop" before it gives 0.
// Values after a colon count only when splitting at colons leaves exactly two non-empty pieces:
// "/option::abc" yields abc, while "/source:a:b" and "/source:C:\x" yield three and change
// nothing. "/install_path" takes the rest of its argument without a colon, which lets a drive
// letter through, and keeps at most 259 characters.
const OptionsCase kCases[] = {
    {"program name only", L"setup.exe", kDefaults},
    {"install silent", L"setup.exe /install /silent",
     With(kDefaults, [](Expected& e) { e.runMode = 0, e.silent = 1; })},
    {"upper case is not a switch", L"setup.exe /SILENT /INSTALL", kDefaults},
    {"very silent with thank you", L"setup.exe /very_silent /thank_you",
     With(kDefaults, [](Expected& e) { e.showWindow = 0, e.silent = 1, e.desktop = 0, e.thankYou = 1; })},
    {"very silent alone", L"setup.exe /very_silent",
     With(kDefaults, [](Expected& e) { e.showWindow = 0, e.silent = 1, e.desktop = 0, e.thankYou = 0; })},
    {"later desktop wins", L"setup.exe /very_silent /desktop",
     With(kDefaults, [](Expected& e) { e.showWindow = 0, e.silent = 1, e.desktop = 1, e.thankYou = 0; })},
    {"later very silent wins", L"setup.exe /desktop /very_silent",
     With(kDefaults, [](Expected& e) { e.showWindow = 0, e.silent = 1, e.desktop = 0, e.thankYou = 0; })},
    {"install then uninstall", L"setup.exe /install /uninstall", With(kDefaults, [](Expected& e) { e.runMode = 1; })},
    {"uninstall then install", L"setup.exe /uninstall /install", With(kDefaults, [](Expected& e) { e.runMode = 0; })},
    {"progress without a name", L"setup.exe /output_progress",
     With(kDefaults, [](Expected& e) { e.outputProgress = 1; })},
    {"progress with a name", L"setup.exe /output_progress:Local\\pm",
     With(kDefaults, [](Expected& e) { e.outputProgress = 1, e.progressName = L"Local\\pm"; })},
    {"store channel", L"setup.exe /app_from:winstore",
     With(kDefaults, [](Expected& e) { e.appFrom = L"winstore", e.store = true; })},
    {"store channel is case-sensitive", L"setup.exe /app_from:WinStore",
     With(kDefaults, [](Expected& e) { e.appFrom = L"WinStore"; })},
    {"two colons leave the value alone", L"setup.exe /source:a:b /option: /option", kDefaults},
    {"empty pieces are dropped", L"setup.exe /option::abc", With(kDefaults, [](Expected& e) { e.option = L"abc"; })},
    {"drive path is not taken", L"setup.exe /source:C:\\x", kDefaults},
    {"option and source", L"setup.exe /option:abc /source:web",
     With(kDefaults, [](Expected& e) { e.option = L"abc", e.source = L"web"; })},
    {"install path follows directly", L"setup.exe /install_pathD:\\Apps\\Tool",
     With(kDefaults, [](Expected& e) { e.installPath = L"D:\\Apps\\Tool"; })},
    {"quoted install path with blanks", L"setup.exe \"/install_pathC:\\My Apps\\T\"",
     With(kDefaults, [](Expected& e) { e.installPath = L"C:\\My Apps\\T"; })},
    {"install path cut to 259", L"setup.exe /install_path" + std::wstring(300, L'x'),
     With(kDefaults, [](Expected& e) { e.installPath = std::wstring(259, L'x'); })},
    {"flags", L"setup.exe /runapp /start_mode_online /no_add_plan /no_desktop",
     With(kDefaults, [](Expected& e) { e.runApp = 1, e.startOnline = 1, e.addPlan = 0, e.desktop = 0; })},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// OptionsCase; a failing row is then reported by name instead of as raw bytes.
void PrintTo(const OptionsCase& c, std::ostream* os) { *os << c.name; }

class OptionsTable : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(OptionsTable, ParsesAsDocumented) {
  const OptionsCase& c = GetParam();
  SetupOptions options;  // a fresh record: construction values
  options.ParseCommandLineText(c.commandLine);
  const Expected& e = c.expected;
  EXPECT_EQ(options.silent(), e.silent);
  EXPECT_EQ(options.runMode(), e.runMode);
  EXPECT_EQ(options.runApp(), e.runApp);
  EXPECT_EQ(options.showWindow(), e.showWindow);
  EXPECT_EQ(options.createDesktopIcon(), e.desktop);
  EXPECT_EQ(options.showThankYou(), e.thankYou);
  EXPECT_EQ(options.startModeOnline(), e.startOnline);
  EXPECT_EQ(options.addPlan(), e.addPlan);
  EXPECT_EQ(options.outputProgress(), e.outputProgress);
  EXPECT_EQ(options.outputProgressName(), e.progressName);
  EXPECT_EQ(options.appFrom(), e.appFrom);
  EXPECT_EQ(options.option(), e.option);
  EXPECT_EQ(options.source(), e.source);
  EXPECT_EQ(options.installPath(), e.installPath);
  EXPECT_EQ(options.IsStoreBuild(), e.store);
}

INSTANTIATE_TEST_SUITE_P(AppOptions, OptionsTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<OptionsCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names and needs them to be unique, so "install silent" becomes
                           // install_silent. Two row names that differ only in punctuation or
                           // blanks would collide.
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p) name += isalnum(*p) ? *p : '_';
                           return name;
                         });

TEST(AppOptions, FilePathMustExistOtherwiseProgramName) {
  test::TempDir dir;
  std::wstring existing = dir / L"setup file.exe";
  test::WriteFileBytes(existing, "x");
  SetupOptions options;
  // The quotes enclose the whole switch, because the path contains a blank and would otherwise be
  // split into two arguments.
  options.ParseCommandLineText(L"setup.exe /uninstall \"/file" + existing + L"\"");
  EXPECT_EQ(options.filePath(), existing);
  // A second object, so that the path accepted above cannot be mistaken for the result of this
  // parse.
  SetupOptions fresh;
  fresh.ParseCommandLineText(L"prog.exe /uninstall /fileC:\\does\\not\\exist.exe");
  EXPECT_EQ(fresh.filePath(), L"prog.exe");
}

TEST(AppOptions, ArgumentsAfterProgramKeepOrderAndLoseQuotes) {
  SetupOptions options;
  options.ParseCommandLineText(L"\"C:\\a b\\setup.exe\" /silent \"x y\" /uninstall");
  EXPECT_EQ(options.GetArgumentsAfterProgram(), (std::vector<std::wstring>{L"/silent", L"x y", L"/uninstall"}));
  // Parsing again on the same object replaces the earlier arguments instead of adding to them.
  options.ParseCommandLineText(L"setup.exe");
  EXPECT_TRUE(options.GetArgumentsAfterProgram().empty());
}

// A switch the setup does not know, or one without its
// value, is ignored (and listed for the log) and the run goes on with the
// others; of "/install" and "/uninstall" the last one counts; "/SILENT" is
// not "/silent"; a bare "/option" leaves the option as it was. The log's
// file is known before the options are parsed.
TEST(AppOptions, IgnoresUnknownSwitchesLastModeWinsAndFindsTheLogSwitch) {
  // One command line with the mode, the silent value and the ignored elements it must give, the
  // latter in command line order. A switch lacking its value is listed without consuming its
  // neighbour: in "/install_path /silent" the second still takes effect. A "/file" path that does
  // not exist is not listed, as the uninstall row shows.
  struct Case {
    const wchar_t* line;
    int runMode;
    int silent;
    std::vector<std::wstring> ignored;
  } cases[] = {
      {L"s.exe /install /silent \"/install_pathC:\\x y\" /option:a /source:b /app_from:c /output_progress:n",
       kRunInstall, 1, {}},
      {L"s.exe /uninstall /fileC:\\x\\uninstall.exe /very_silent /runapp /no_desktop /thank_you \"/log:C:\\l.log\"",
       kRunUninstall, 1, {}},
      {L"C:\\x\\uninstall.exe", kRunRelaunch, 0, {}},
      {L"s.exe /install /silnet", kRunInstall, 0, {L"/silnet"}},
      {L"s.exe /install /SILENT", kRunInstall, 0, {L"/SILENT"}},
      {L"s.exe /install /install_path /silent", kRunInstall, 1, {L"/install_path"}},
      {L"s.exe /install /log: /silent", kRunInstall, 1, {L"/log:"}},
      {L"s.exe /install /uninstall", kRunUninstall, 0, {}},
      {L"s.exe /uninstall /install", kRunInstall, 0, {}},
      {L"s.exe /install /silent /uninstall", kRunUninstall, 1, {}},
      {L"s.exe /install /frobnicate stray /silent", kRunInstall, 1, {L"/frobnicate", L"stray"}},
  };
  for (const Case& c : cases) {
    // The wide text is turned into printable narrow text first, since the trace message is a
    // narrow stream.
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.line)));
    SetupOptions options;
    options.ParseCommandLineText(c.line);
    EXPECT_EQ(options.runMode(), c.runMode);
    EXPECT_EQ(options.silent(), c.silent);
    EXPECT_EQ(options.ignoredElements(), c.ignored);
  }
  SetupOptions options;
  options.ParseCommandLineText(L"s.exe /install /option:first /option");
  EXPECT_EQ(options.option(), L"first") << "a bare /option leaves the option unchanged";
  // Unlike "/source:", "/log:" keeps everything after its first colon, so a full path with a drive
  // letter survives, and the surrounding quotes are removed.
  EXPECT_EQ(LogPathArgument(L"s.exe /install \"/log:C:\\a b\\setup.log\" /silent"), L"C:\\a b\\setup.log");
  EXPECT_EQ(LogPathArgument(L"s.exe /install /silent"), L"");
  EXPECT_EQ(LogPathArgument(L"\"C:\\log:x\\s.exe\" /install"), L"") << "the program path is no switch";
}

}  // namespace
}  // namespace tavrix
