#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "app/paths.h"
#include "app/relaunch.h"
#include "support/test_env.h"
#include "system/handles.h"
#include "system/process_control.h"

namespace tavrix {
namespace {

TEST(AppRelaunch, ParametersAppendArgumentsUnquotedWithoutUninstall) {
  EXPECT_EQ(BuildRelaunchParameters(L"C:\\P\\uninstall.exe", {}), L"/uninstall /file\"C:\\P\\uninstall.exe\"");
  EXPECT_EQ(BuildRelaunchParameters(L"C:\\P\\u.exe", {L"/silent", L"/uninstall", L"a b"}),
            L"/uninstall /file\"C:\\P\\u.exe\" /silent a b");
}

TEST(AppRelaunch, UnreadableOwnFileCopiesAndStartsNothing) {
  test::TempDir dir;
  bool started = false;
  std::wstring copy = RelaunchAsUninstaller(dir / L"gone.exe", dir.path(), {},
                                            [&](const std::wstring&, const std::wstring&) { started = true; });
  EXPECT_TRUE(copy.empty());
  EXPECT_FALSE(started);
}

// End to end: the built setup, started without "/install" or "/uninstall",
// copies itself to the relaunch folder and starts the copy, whose own log
// lines show what it was given.
class AppRelaunchEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    setup_ = test::BuildPath("src/setup.exe");
    relaunchCopy_ = TempFolder() + kRelaunchFolderName + L"\\uninstall.exe";
    logPath_ = DocumentsFolder() + L"\\Tavrix\\Tavrix\\Log\\install.log";
    EndRelaunchedChildren();
    ::DeleteFileW(relaunchCopy_.c_str());
  }

  void TearDown() override { EndRelaunchedChildren(); }

  // The relaunched copy hosts the uninstall dialog and waits for the user:
  // end every copy that runs from the relaunch folder.
  void EndRelaunchedChildren() {
    while (KillProcessByName(L"uninstall.exe", kRelaunchFolderName)) ::Sleep(50);
  }

  // Runs the setup with `arguments`, then waits for the child's "Cmd Num" line.
  std::string RunAndReadChildLog(const std::wstring& arguments) {
    size_t before = test::ReadFileBytes(logPath_).size();
    test::ProcessResult result = test::RunProcess(L"\"" + setup_ + L"\" " + arguments);
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0u);
    std::string childPart;
    test::WaitFor([&] {
      std::string log = test::ReadFileBytes(logPath_);
      childPart = log.size() > before ? log.substr(before) : std::string();
      // The parent writes one "Cmd Num" line, the child the second.
      size_t first = childPart.find("Cmd Num : ");
      return first != std::string::npos && childPart.find("Cmd Num : ", first + 1) != std::string::npos &&
             childPart.find("Source: ") != std::string::npos;
    });
    EndRelaunchedChildren();
    return childPart;
  }

  std::wstring setup_, relaunchCopy_, logPath_;
};

TEST_F(AppRelaunchEndToEnd, CopiesItselfAndStartsTheCopyAsUninstaller) {
  struct Case {
    std::wstring arguments;
    std::string childCmdLine;
    int childCount;
  };
  std::string own = "Z:" + std::string(TAVRIX_BUILD_DIR_UNIX) + "/src/setup.exe";
  for (char& c : own) c = c == '/' ? '\\' : c;
  const Case cases[] = {
      {L"", " /uninstall /file" + own, 3},
      {L"/silent", " /uninstall /file" + own + " /silent", 4},
      {L"\"/option:a b\"", " /uninstall /file" + own + " /option:a b", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.arguments.begin(), c.arguments.end()));
    std::string log = RunAndReadChildLog(c.arguments);
    EXPECT_EQ(test::ReadFileBytes(relaunchCopy_), test::ReadFileBytes(setup_));
    std::string copyPath = "Cmd Line :";
    EXPECT_NE(log.find(copyPath), std::string::npos) << log;
    // The child's command line: its own program path, then the parameter string.
    size_t second = log.find("Cmd Line :", log.find("Cmd Line :") + 1);
    ASSERT_NE(second, std::string::npos) << log;
    std::string childLine = log.substr(second, log.find('\r', second) - second);
    EXPECT_NE(childLine.find("uninstall.exe" + c.childCmdLine), std::string::npos) << childLine;
    EXPECT_NE(log.find("Cmd Num : " + std::to_string(c.childCount)), std::string::npos) << log;
    EndRelaunchedChildren();
    ::DeleteFileW(relaunchCopy_.c_str());
  }
}

}  // namespace
}  // namespace tavrix

namespace tavrix {
namespace {

// The debug file in Documents turns on test mode, which only logs a line.
TEST_F(AppRelaunchEndToEnd, DebugFileTurnsOnTestModeLine) {
  std::wstring ini = DebugConfigPath();
  struct Case {
    const char* content;
    bool expectLine;
  };
  const Case cases[] = {{"[root]\r\nsetup_test_mode=1\r\n", true}, {"[root]\r\nsetup_test_mode=2\r\n", false}};
  for (const Case& c : cases) {
    test::WriteFileBytes(ini, c.content);
    size_t before = test::ReadFileBytes(logPath_).size();
    // The setup goes on into its (silent) install; its start-up lines are
    // all this test needs, so it is ended once they are written.
    std::wstring commandLine = L"\"" + setup_ + L"\" /install /very_silent";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(
        ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
    unique_handle process(info.hProcess), thread(info.hThread);
    test::WaitFor([&] { return test::ReadFileBytes(logPath_).find("Cmd Num : ", before) != std::string::npos; });
    ::TerminateProcess(process.get(), 0);
    ::WaitForSingleObject(process.get(), 5000);
    std::string log = test::ReadFileBytes(logPath_).substr(before);
    EXPECT_EQ(log.find("Test Mode : true\r\n\r\n") != std::string::npos, c.expectLine) << log;
    EXPECT_NE(log.find("Setup Init. Version 1.0.6.0"), std::string::npos);
    EXPECT_NE(log.find("System Mode : x64"), std::string::npos);
  }
  ::DeleteFileW(ini.c_str());
}

}  // namespace
}  // namespace tavrix
