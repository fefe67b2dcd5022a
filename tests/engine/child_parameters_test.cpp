// The installed program's command lines: the literal shape of the install
// run's and the normal start's parameters, and hostile option, source and
// channel values that must each reach the program as the same single value.
#include "engine/child_parameters.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "system/command_line.h"

namespace tavrix {
namespace {

// What the program's C runtime hands it as argv[1..] for these parameters.
std::vector<std::wstring> ArgvOf(const std::wstring& parameters) {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW((L"\"C:\\P\\Tavrix.exe\" " + parameters).c_str(), &argc);
  std::vector<std::wstring> result(argv + 1, argv + argc);
  ::LocalFree(argv);
  return result;
}

TEST(SetupChildParameters, InstallRunShapes) {
  InstallRunInputs interactive;
  interactive.joinProgramme = true;
  interactive.installId = L"0123456789abcdef0123456789abcdef";
  interactive.newInstall = true;
  interactive.channel = L"official";
  interactive.option = L"abc";
  EXPECT_EQ(BuildInstallRunParameters(interactive),
            L"/install /add_plan /ID:0123456789abcdef0123456789abcdef /new  --app-from official"
            L" /option:abc /uimodule=abc --module=abc --ui-module=abc");

  InstallRunInputs silent;
  silent.silent = true;
  silent.addPlan = true;
  silent.installId = L"ignored in a silent run";
  silent.source = L"web";
  EXPECT_EQ(BuildInstallRunParameters(silent),
            L"/install  /add_plan --app-from official /source:web /source=web --source=web");

  EXPECT_EQ(BuildRunAppArguments(L" --installmode --runapp", L"abc", L"web"),
            L" --installmode --runapp --option abc /uimodule=abc --module=abc --ui-module=abc"
            L" --installsource web /source=web --source=web");
  EXPECT_EQ(BuildRunAppArguments(L" --installmode", L"", L""), L" --installmode");
}

TEST(SetupChildParameters, HostileValuesStayOneArgumentEach) {
  const std::wstring hostile[] = {
      L"a\"b",                     // embedded quote
      L"\" /uninstall \"",         // quote that tries to close and open
      L"trailing\\",               // trailing backslash
      L"trailing\\\\",             // two of them
      L"C:\\dir with blank\\",     // blanks and a trailing backslash
      L"a b  c",                   // blanks
      L"x & del /q C:\\ | calc",   // shell operators mean nothing here
      L"%PATH%!x!^",               // no variable expansion either
      L"line\nbreak\r\nand\ttab",  // line breaks
      L"\\\"\\\\\"",               // backslashes before quotes
      std::wstring(1000, L'\\') + L"\"",
  };
  for (const std::wstring& value : hostile) {
    SCOPED_TRACE(testing::Message() << "value size " << value.size());
    InstallRunInputs inputs;
    inputs.channel = value;
    inputs.option = value;
    inputs.source = value;
    const std::vector<std::wstring> expected = {
        L"/install",          L"--app-from",           L"" + value,         L"/option:" + value, L"/uimodule=" + value,
        L"--module=" + value, L"--ui-module=" + value, L"/source:" + value, L"/source=" + value, L"--source=" + value};
    EXPECT_EQ(ArgvOf(BuildInstallRunParameters(inputs)), expected);

    const std::vector<std::wstring> expectedStart = {
        L"--installmode",        L"--option",        value, L"/uimodule=" + value, L"--module=" + value,
        L"--ui-module=" + value, L"--installsource", value, L"/source=" + value,   L"--source=" + value};
    EXPECT_EQ(ArgvOf(BuildRunAppArguments(L" --installmode", value, value)), expectedStart);
  }
}

TEST(SetupChildParameters, OverLongValuesAreNotHandedOn) {
  InstallRunInputs inputs;
  inputs.option = std::wstring(kMaxHandedOnValue + 1, L'o');
  inputs.source = std::wstring(kMaxHandedOnValue, L's');
  inputs.channel = std::wstring(kMaxHandedOnValue + 1, L'c');
  const std::wstring parameters = BuildInstallRunParameters(inputs);
  EXPECT_EQ(parameters.find(L"/option:"), std::wstring::npos);
  EXPECT_NE(parameters.find(L"/source:" + inputs.source), std::wstring::npos);
  EXPECT_EQ(ArgvOf(parameters)[2], L"official");
  EXPECT_LT(parameters.size(), kMaxCommandLine);
}

TEST(SetupChildParameters, QuoteArgumentLeavesPlainValuesAlone) {
  EXPECT_EQ(QuoteArgument(L"/option:abc"), L"/option:abc");
  EXPECT_EQ(QuoteArgument(L"C:\\a\\"), L"C:\\a\\");
  EXPECT_EQ(QuoteArgument(L""), L"\"\"");
  EXPECT_EQ(QuoteArgument(L"a b\\"), L"\"a b\\\\\"");
  EXPECT_EQ(QuoteArgument(L"a\"b"), L"\"a\\\"b\"");
}

}  // namespace
}  // namespace tavrix
