// The start of an install end to end: the log lines of the start-up keep
// their order on every road (silent or shown, with or without an interrupted
// install to recover), and a shown setup paints its start page while its
// start checks (the recovery, the setup file's checks) run, but starts no
// install before they have ended, whatever the user presses meanwhile.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/jfile.h"
#include "base/text_convert.h"
#include "flow_fixture.h"

namespace tavrix {
namespace {

using namespace test;  // NOLINT: the fixture helpers

constexpr DWORD kEndedAtCrashPoint = 0xDEAD;
constexpr WPARAM kMainButtonCommand = 1614;

class SetupStart : public FlowTest {
 protected:
  void SetUp() override {
    FlowTest::SetUp();
    setup_ = PackSampleSetup(work_);
  }
  void TearDown() override {
    if (process_ && ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) ::TerminateProcess(process_.get(), 1);
    FlowTest::TearDown();
  }

  // A silent install ended at its first move into the program folder: its
  // journal and the pointer to it are left for the next run; the log is
  // read from after it.
  void LeaveInterruptedInstall() {
    ::SetEnvironmentVariableA("TAVRIX_CRASH_AT", "install-place");
    unique_handle crashed = StartProgram(L"\"" + setup_ + L"\" /install /silent");
    ::SetEnvironmentVariableA("TAVRIX_CRASH_AT", nullptr);
    ASSERT_EQ(Finish(crashed.get(), 180000), kEndedAtCrashPoint) << SetupLogSince(logStart_);
    logStart_ = SetupLogSize();
  }

  DWORD Finish(HANDLE process, DWORD timeoutMs) {
    DWORD code = ~0u;
    if (!process || ::WaitForSingleObject(process, timeoutMs) != WAIT_OBJECT_0) return code;
    ::GetExitCodeProcess(process, &code);
    return code;
  }

  bool LogHas(const std::string& line) { return SetupLogSince(logStart_).find(line) != std::string::npos; }

  // The setup dialog of the test's setup process, once visible.
  HWND VisibleDialog() {
    HWND window = ::FindWindowW(nullptr, L"Tavrix Installer");
    DWORD pid = 0;
    if (window) ::GetWindowThreadProcessId(window, &pid);
    return window && ::IsWindowVisible(window) && pid == ::GetProcessId(process_.get()) ? window : nullptr;
  }

  TempDir work_{L"e2e-start"};
  std::wstring setup_;
  unique_handle process_;
};

struct StartRoad {
  const char* name;
  bool silent;
  bool pendingJournal;
  std::vector<std::string> lines;  // in this order in the log
};

// A shown install recovers after its first paint, so after its texts are
// chosen ("Language is"); a silent one before, as every run did.
TEST_F(SetupStart, StartUpLinesKeepTheirOrderOnEveryRoad) {
  const std::vector<StartRoad> roads = {
      {"silent", true, false,
       {"Setup Init. Version", "Cmd Line", "Language is", "Read Setup Cfg Flag", "Serial number is: ",
        "install path for old version", "Option: ", "Source: ", "Install type ", "OnBtnInstall(OnInstall)"}},
      {"shown", false, false,
       {"Setup Init. Version", "Cmd Line", "Language is", "Read Setup Cfg Flag", "Serial number is: ",
        "install path for old version", "Option: ", "Source: ", "Install type "}},
      {"silent, journal pending", true, true,
       {"Setup Init. Version", "Cmd Line", "Interrupted install of", "Language is", "Read Setup Cfg Flag",
        "Serial number is: ", "install path for old version", "Option: ", "Source: ", "Install type ",
        "OnBtnInstall(OnInstall)"}},
      {"shown, journal pending", false, true,
       {"Setup Init. Version", "Cmd Line", "Language is", "Interrupted install of", "Read Setup Cfg Flag",
        "Serial number is: ", "install path for old version", "Option: ", "Source: ", "Install type "}},
  };
  for (const StartRoad& road : roads) {
    SCOPED_TRACE(road.name);
    RemoveSampleInstallation();
    logStart_ = SetupLogSize();
    if (road.pendingJournal) LeaveInterruptedInstall();
    process_ = StartProgram(L"\"" + setup_ + L"\" /install" + (road.silent ? L" /silent" : L""));
    ASSERT_TRUE(process_);
    if (road.silent) {
      EXPECT_EQ(Finish(process_.get(), 180000), 0u) << SetupLogSince(logStart_);
    } else {
      // The shown setup waits on its start page once its start-up is done.
      EXPECT_TRUE(WaitFor([&] { return LogHas("Install type "); }, 60000)) << SetupLogSince(logStart_);
      EXPECT_FALSE(LogHas("OnBtnInstall"));
      ::TerminateProcess(process_.get(), 1);
      Finish(process_.get(), 10000);
    }
    const std::string log = SetupLogSince(logStart_);
    EXPECT_TRUE(InOrder(log, road.lines)) << log;
    if (road.pendingJournal) {
      EXPECT_NE(log.find("rolled back."), std::string::npos) << log;
    }
  }
}

// Held at the setup file's check (a pause point of the test-hook build),
// after the recovery: the start page is on the screen, the main button is
// pressed and nothing installs; once the check goes on, the install the
// button asked for runs to its end.
TEST_F(SetupStart, ShownSetupInstallsNothingBeforeItsStartChecksHaveEnded) {
  LeaveInterruptedInstall();
  ::SetEnvironmentVariableW(L"TAVRIX_PAUSE_AT", L"open-setup-file");
  ::SetEnvironmentVariableW(L"TAVRIX_PAUSE_FOLDER", work_.path().c_str());
  process_ = StartProgram(L"\"" + setup_ + L"\" /install");
  ::SetEnvironmentVariableW(L"TAVRIX_PAUSE_AT", nullptr);
  ::SetEnvironmentVariableW(L"TAVRIX_PAUSE_FOLDER", nullptr);
  ASSERT_TRUE(process_);
  ASSERT_TRUE(WaitFor([&] { return PathExists(work_ / L"open-setup-file.reached"); }, 60000))
      << SetupLogSince(logStart_);

  HWND dialog = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (dialog = VisibleDialog()) != nullptr; }, 10000)) << "shown while the check waits";
  EXPECT_TRUE(LogHas("Interrupted install of")) << "recovered before the setup file is checked";
  EXPECT_FALSE(LogHas("Read Setup Cfg Flag"));
  ASSERT_TRUE(::PostMessageW(dialog, WM_COMMAND, kMainButtonCommand, 0));
  ::Sleep(2000);
  EXPECT_FALSE(LogHas("OnBtnInstall")) << SetupLogSince(logStart_);
  EXPECT_FALSE(LogHas("Begin depack file."));
  EXPECT_EQ(EntryValue(L"InstallLocation"), L"");
  EXPECT_EQ(::WaitForSingleObject(process_.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));

  WriteFileBytes(work_ / L"open-setup-file.go", "");
  ASSERT_TRUE(WaitFor([&] { return LogHas("Install committed."); }, 120000)) << SetupLogSince(logStart_);
  EXPECT_TRUE(InOrder(SetupLogSince(logStart_), {"Interrupted install of", "Read Setup Cfg Flag", "Install type ",
                                                  "OnBtnInstall(OnInstall)", "Install committed."}));
  EXPECT_TRUE(FileExists(EntryValue(L"InstallLocation") + L"\\Tavrix64.exe"));
  // With the run-after-install box ticked, the finished install starts the
  // program and the dialog closes.
  EXPECT_EQ(Finish(process_.get(), 120000), 0u) << SetupLogSince(logStart_);
}

}  // namespace
}  // namespace tavrix
