// The flows through the real dialogs of the setup process, clicked with
// xdotool on the test display: the install that starts by itself when the
// countdown runs out, a custom install into another folder started again from
// the finish page, and an uninstall that does not keep the user's data.
// Screenshots of the pages are kept in <build>/ui-screenshots (flow-*.png).
#include <windows.h>

#include <gtest/gtest.h>

#include "base/jfile.h"
#include "base/text_convert.h"
#include "flow_fixture.h"
#include "ui/ui_test_support.h"

namespace tavrix {
namespace {

using namespace test;  // NOLINT: the fixture helpers

// The band under the start page's picture, as the screenshot reads it.
constexpr COLORREF kBandColour = 0xFDFBF7;

class SetupFlowGui : public FlowTest {
 protected:
  void SetUp() override {
    FlowTest::SetUp();
    setup_ = PackSampleSetup(work_);
    MoveMouseTo(2, 2);
  }
  void TearDown() override {
    if (process_ && ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) ::TerminateProcess(process_.get(), 1);
    FlowTest::TearDown();
  }

  // The setup dialog of any process, once visible.
  HWND WaitForDialog(DWORD timeoutMs = 60000) {
    HWND window = nullptr;
    WaitFor([&] { return (window = ::FindWindowW(nullptr, L"Tavrix Installer")) && ::IsWindowVisible(window); },
            timeoutMs, 100);
    ::Sleep(1000);  // first paints
    return window;
  }
  bool Click(HWND dialog, int x, int y) {
    POINT p{x, y};
    ::ClientToScreen(dialog, &p);
    return ClickAt(p.x, p.y);
  }
  COLORREF Pixel(HWND dialog, const Screenshot& shot, int x, int y) {
    POINT p{x, y};
    ::ClientToScreen(dialog, &p);
    return shot.At(p.x, p.y);
  }
  // Starts `setup` interactively and opens its custom-install area with
  // `folder` typed in; the dialog, or null when it did not come.
  HWND OpenCustomInstall(const std::wstring& setup, const std::wstring& folder) {
    process_ = StartProgram(L"\"" + setup + L"\" /install");
    HWND dialog = WaitForDialog();
    if (!dialog || !Click(dialog, 541, 372)) return nullptr;  // the custom-install box
    const bool opened = WaitFor([&] {
      RECT r{};
      ::GetWindowRect(dialog, &r);
      return r.bottom - r.top == 580;
    });
    HWND edit = ::FindWindowExW(dialog, nullptr, L"Edit", nullptr);
    if (!opened || !edit) return nullptr;
    ::SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(folder.c_str()));
    return dialog;
  }
  bool LogHas(const std::string& line) { return SetupLogSince(logStart_).find(line) != std::string::npos; }

  TempDir work_{L"e2e-gui"};
  std::wstring setup_;
  unique_handle process_;
};

TEST_F(SetupFlowGui, CountdownStartsTheInstallAtTheThirtyFirstTick) {
  process_ = StartProgram(L"\"" + setup_ + L"\" /install");
  HWND dialog = WaitForDialog();
  ASSERT_TRUE(dialog);
  const DWORD shown = ::GetTickCount();
  Screenshot start;
  ASSERT_TRUE(start.Take("flow-countdown"));
  EXPECT_EQ(Pixel(dialog, start, 10, 345), kBandColour);

  ASSERT_TRUE(WaitFor([&] { return LogHas("OnBtnInstall(OnInstall)"); }, 60000, 100));
  const DWORD waited = ::GetTickCount() - shown;
  EXPECT_GE(waited, 29000u);
  EXPECT_LE(waited, 40000u);
  // The run-after-install box is ticked by default: the dialog starts the program and closes.
  ASSERT_EQ(::WaitForSingleObject(process_.get(), 120000), WAIT_OBJECT_0);
  ASSERT_TRUE(WaitFor([] { return LaunchRecords().size() == 2; }));
  const auto records = LaunchRecords();
  EXPECT_EQ(records[0][0], L"/install");
  EXPECT_EQ(records[1], (std::vector<std::wstring>{L"--installmode", L"--runapp"}));
  EXPECT_TRUE(InOrder(SetupLogSince(logStart_), {"SetupDlg::OnBtnInstall, eInstall(0).", "Finish(AfterInstall)",
                                                 "Run Qelvo!!! ", "Finish and Close Setup!"}));
}

TEST_F(SetupFlowGui, CustomInstallIntoAnotherFolderThenStartFromTheFinishPage) {
  const std::wstring folder = work_ / L"Elsewhere\\Tavrix";
  HWND dialog = OpenCustomInstall(setup_, folder);
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(Click(dialog, 53, 524));  // clear the run-after-install box
  ::Sleep(500);
  Screenshot custom;
  ASSERT_TRUE(custom.Take("flow-custom-install"));
  ASSERT_TRUE(Click(dialog, 311, 374));  // install

  ASSERT_TRUE(WaitFor([&] { return LogHas("Finish(AfterInstall)"); }, 120000, 100));
  ::Sleep(1500);
  Screenshot finished;
  ASSERT_TRUE(finished.Take("flow-finish-page"));
  EXPECT_EQ(::WaitForSingleObject(process_.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the dialog must wait";
  EXPECT_EQ(EntryValue(L"InstallLocation"), folder);
  EXPECT_TRUE(FileExists(folder + L"\\Tavrix64.exe"));
  ASSERT_EQ(LaunchRecords().size(), 1u);
  const std::vector<std::wstring> install = LaunchRecords()[0];
  ASSERT_GE(install.size(), 3u);
  EXPECT_EQ(install[0], L"/install");
  // An interactive install hands the install id on.
  EXPECT_EQ(install[1].rfind(L"/ID:", 0) == 0 || install[2].rfind(L"/ID:", 0) == 0, true);

  ASSERT_TRUE(Click(dialog, 311, 374));  // the finish page's main button starts the program
  ASSERT_EQ(::WaitForSingleObject(process_.get(), 60000), WAIT_OBJECT_0);
  ASSERT_TRUE(WaitFor([] { return LaunchRecords().size() == 2; }));
  EXPECT_EQ(LaunchRecords()[1], std::vector<std::wstring>{L"--installmode"});
}

// Closing the dialog mid-install and confirming stops the unpacking and
// takes it back: nothing of the run stays, the product never starts, the
// report says cancelled and the exit code says so.
TEST_F(SetupFlowGui, ConfirmedCloseMidInstallTakesTheRunBack) {
  // Many small files keep the unpacking busy long enough to be stopped.
  std::vector<std::pair<std::wstring, std::string>> files;
  for (int i = 0; i < 6000; ++i)
    files.emplace_back(L"many-" + std::to_wstring(i) + L".txt", std::string(512, 'a' + i % 26));
  TempDir work(L"e2e-cancel");
  const std::wstring setup = PackSampleSetup(work, files);
  const std::wstring folder = work / L"Cancelled\\Tavrix";
  HWND dialog = OpenCustomInstall(setup, folder);
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(Click(dialog, 311, 374));  // install
  // The payload is written into the staging folder first.
  ASSERT_TRUE(WaitFor([&] { return FileExists(folder + L"\\InstallerJournal\\new\\many-10.txt"); }, 60000, 20))
      << SetupLogSince(logStart_);
  ::PostMessageW(dialog, WM_CLOSE, 0, 0);  // as the title bar's close button
  std::wstring title;
  ASSERT_TRUE(AnswerMessageBox(::GetProcessId(process_.get()), 20000, &title));  // text 92: stop? yes
  ASSERT_EQ(::WaitForSingleObject(process_.get(), 60000), WAIT_OBJECT_0);
  DWORD exitCode = 0;
  ::GetExitCodeProcess(process_.get(), &exitCode);
  EXPECT_EQ(exitCode, 1602u);
  EXPECT_FALSE(LogHas("Install File Result 0")) << "the unpacking ran to its end before the close";
  EXPECT_TRUE(LogHas("Install taken back"));
  EXPECT_FALSE(PathExists(work / L"Cancelled")) << "the run left files or folders";
  EXPECT_EQ(EntryValue(L"InstallLocation"), L"") << "an entry was written";
  EXPECT_TRUE(DesktopShortcuts().empty());
  EXPECT_TRUE(LaunchRecords().empty()) << "the product was started";
  EXPECT_TRUE(pages_.Urls().empty()) << "a page was opened";
  bool cancelReported = false;
  for (const RecordedRequest& request : standIn_.Requests()) {
    const RecordedPart* json = request.Part("json_data");
    cancelReported = cancelReported || (json && json->text.find("\"install_status\":\"cancel\"") != std::string::npos);
  }
  EXPECT_TRUE(cancelReported);
}

TEST_F(SetupFlowGui, UninstallWithoutKeepingSettingsRemovesTheUserData) {
  unique_handle install = StartProgram(L"\"" + setup_ + L"\" /install /silent");
  ASSERT_EQ(::WaitForSingleObject(install.get(), 120000), WAIT_OBJECT_0);
  const std::wstring folder = EntryValue(L"InstallLocation");
  ASSERT_TRUE(FileExists(folder + L"\\uninstall.exe"));
  const std::wstring dataFolder = AppDataFolder() + L"\\Tavrix\\Tavrix";
  CreateDirectoryChain(dataFolder);
  WriteFileBytes(dataFolder + L"\\settings.ini", "[user]\r\n");
  ::SetFileAttributesW((dataFolder + L"\\settings.ini").c_str(), FILE_ATTRIBUTE_READONLY);
  logStart_ = SetupLogSize();

  // As Windows starts it: the installed uninstaller relaunches itself from the temporary folder.
  unique_handle relauncher = StartProgram(L"\"" + folder + L"\\uninstall.exe\"");
  HWND dialog = WaitForDialog();
  ASSERT_TRUE(dialog);
  Screenshot question;
  ASSERT_TRUE(question.Take("flow-uninstall-page"));
  ASSERT_TRUE(Click(dialog, 19, 371));  // clear the keep-settings box
  ::Sleep(300);
  ASSERT_TRUE(Click(dialog, 452, 372));  // Uninstall
  ASSERT_TRUE(WaitFor([&] { return LogHas("Uninstall work SUCCEE."); }, 120000, 100));
  ::Sleep(1000);
  Screenshot done;
  ASSERT_TRUE(done.Take("flow-uninstall-done"));
  ASSERT_TRUE(Click(dialog, 562, 372));  // Finish
  ASSERT_TRUE(WaitFor([&] { return !::IsWindow(dialog); }, 60000));

  // The uninstall command returns once the uninstall has ended, with its code;
  // its own file and folder go right after it.
  ASSERT_EQ(::WaitForSingleObject(relauncher.get(), 60000), WAIT_OBJECT_0);
  DWORD exitCode = ~0u;
  ::GetExitCodeProcess(relauncher.get(), &exitCode);
  EXPECT_EQ(exitCode, 0u);
  EXPECT_TRUE(WaitFor([&] { return !PathExists(folder); }, 10000, 100));
  EXPECT_FALSE(PathExists(dataFolder));
  EXPECT_EQ(EntryValue(L"DisplayName"), L"");
  const auto records = LaunchRecords();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1], std::vector<std::wstring>{L"/full_uninstall"});
}

}  // namespace
}  // namespace tavrix
