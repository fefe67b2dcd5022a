// The setup dialog on a real display: the countdown, the custom-install
// area, closing with and without the question, the main button's geometry on
// the start and finish pages, and screenshots of the pages with pixel
// checks. Input is real (xdotool from the Linux side); the install worker's
// unpacking is replaced by a progress the test drives.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/options.h"
#include "product/languages.h"
#include "product/product_config.h"
#include "setup/vidurev_dlg.h"
#include "support/test_env.h"
#include "ui/bm_data.h"
#include "ui/message_box.h"
#include "ui/ui_test_support.h"
#include "ui/wnd_shadow.h"

namespace tavrix {
namespace {

using test::ClickAt;
using test::MoveMouseTo;
using test::Screenshot;
using test::WaitFor;

// The dialog with the unpacking replaced: the test sets the progress and
// says when the "unpack" ends and whether it failed.
class DrivenSetupDlg : public VidurevIrideDuzazozevo {
 public:
  // Stands in for the worker's unpacking: it repeats the test's target every 20 ms until the test
  // sets finish or the dialog closes. The fail flag is read once after the loop, so a test must
  // set fail before finish.
  int32_t InstallFile(const std::wstring&, const std::wstring&) override {
    SetProgress(kProgressStart, 0);
    // Without the closing_ check, a dialog closed in mid-install would leave this loop running
    // until the test set finish.
    while (!finish && !closing_) {
      SetProgress(kProgressPosition, target.load());
      ::Sleep(20);
    }
    if (fail) return -1;  // the flow's failure road hides the main button
    SetProgress(kProgressSucceeded, 0);
    return 0;
  }
  void OnTimer(UINT_PTR id) override {
    // The base class goes first because it handles the tick and sets the new text; the copy taken
    // below is then the text of this tick.
    VidurevIrideDuzazozevo::OnTimer(id);
    if (id == kCountdownTimer && countdownText()) {
      std::lock_guard<std::mutex> lock(textsLock);
      countdownTexts.push_back(countdownText()->GetText());
    }
  }
  // Returns a copy made under the lock, since the dialog thread may add a text while the test
  // thread looks at the list.
  std::vector<std::wstring> Texts() {
    std::lock_guard<std::mutex> lock(textsLock);
    return countdownTexts;
  }
  int windowHeight() {
    RECT r{};
    ::GetWindowRect(hwnd(), &r);
    return r.bottom - r.top;
  }
  bool started() const { return installRunning_ != 0; }
  // With the run-after-install box ticked, a finished install starts the
  // program and closes; cleared, the dialog waits on the finish page. The
  // box belongs to the dialog thread: the test asks that thread to clear it.
  void ClearRunAfterInstall() {
    // The function object lives on this stack frame. That works because SendMessageW returns only
    // after the dialog thread has run it; a posted message would leave a dangling pointer.
    std::function<void()> clear = [this] { runAfterBox_->SetCheck(0); };
    ::SendMessageW(hwnd(), kMsgRunOnDialog, 0, reinterpret_cast<LPARAM>(&clear));
  }
  INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    // Caught before the base class sees it. The value lies in the WM_APP range, which Windows
    // leaves to applications.
    if (message == kMsgRunOnDialog) {
      (*reinterpret_cast<std::function<void()>*>(lParam))();
      return 0;
    }
    return VidurevIrideDuzazozevo::HandleMessage(message, wParam, lParam);
  }
  static constexpr UINT kMsgRunOnDialog = WM_APP + 50;

  // The test thread writes these three while the worker reads them, hence the atomics.
  std::atomic<int> target{0};
  std::atomic<bool> finish{false};
  std::atomic<bool> fail{false};
  std::mutex textsLock;
  std::vector<std::wstring> countdownTexts;
};

// Runs the modal dialog on a thread of its own, while the test thread moves the mouse, waits and
// looks at the screen. Derived fixtures choose the mode by overriding CommandLine, which SetUp
// calls when the object is complete and folder_ already exists.
class SetupDialogGui : public ::testing::Test {
 protected:
  void SetUp() override { Start(CommandLine()); }
  virtual std::wstring CommandLine() { return L"setup.exe /install"; }
  void Start(const std::wstring& commandLine) {
    // The options are process-wide and must be in place before the dialog thread starts and reads
    // them.
    GetSetupOptions().ParseCommandLineText(commandLine);
    ShowSetupWindow(GetSetupOptions().showWindow() != 0);  // as the entry does
    ProductConfigHolder::Set(nullptr);
    // Parks the pointer in the screen's corner, so that no control is drawn as hovered.
    MoveMouseTo(2, 2);
    dialogThread_ = std::thread([this] { RunModalDialog(DialogKind::kSetup, dialog_, nullptr); });
    if (GetSetupOptions().showWindow()) {
      ASSERT_TRUE(WaitFor([this] { return dialog_.hwnd() && ::IsWindowVisible(dialog_.hwnd()); }));
    } else {
      // A hidden run never becomes visible, so only the window's creation can be waited for.
      ASSERT_TRUE(WaitFor([this] { return dialog_.hwnd() != nullptr; }));
    }
    ::Sleep(500);  // first paints
  }
  void TearDown() override {
    // Set first, so that a worker still in its loop can return and does not hold up the close.
    dialog_.finish = true;
    if (dialog_.hwnd() && ::IsWindow(dialog_.hwnd())) {
      // Answer the question, if one comes, with its first button.
      std::thread closer([this] { ::SendMessageW(dialog_.hwnd(), WM_CLOSE, 0, 0); });
      // WM_CLOSE is sent from a second thread because the call blocks while a question is open.
      // This thread meanwhile looks for the box every 250 ms, for up to 5 seconds, and confirms
      // it.
      for (int i = 0; i < 20 && ::IsWindow(dialog_.hwnd()); ++i) {
        if (CommonDlg* box = GetDialogSlot(DialogKind::kSkinMessageBox)) {
          ::PostMessageW(box->hwnd(), WM_COMMAND, kCmdBoxOk, 0);
        }
        ::Sleep(250);
      }
      closer.join();
    }
    // Destroying a std::thread that is still joinable ends the process, so the join also has to
    // happen when the window is already gone. The violations are counted after it, when the dialog
    // thread can add no more.
    if (dialogThread_.joinable()) dialogThread_.join();
    EXPECT_EQ(CtrlThreadViolations(), 0) << "only the dialog thread touches its controls";
  }

  // Screen point of a client point of the dialog.
  POINT Screen(int x, int y) {
    POINT p{x, y};
    ::ClientToScreen(dialog_.hwnd(), &p);
    return p;
  }
  bool Click(int x, int y) {
    POINT p = Screen(x, y);
    return ClickAt(p.x, p.y);
  }
  // The screenshot is addressed in screen coordinates and the point is converted with the window's
  // present position, so the dialog must not move between taking the shot and reading it.
  COLORREF Pixel(const Screenshot& shot, int x, int y) {
    POINT p = Screen(x, y);
    return shot.At(p.x, p.y);
  }
  // The SkinMessageBox shown by the dialog, once it is on screen.
  CommonDlg* WaitForQuestion() {
    CommonDlg* box = nullptr;
    // The result of the wait is not used: if no box comes, box is null after the timeout, which is
    // why callers check it.
    WaitFor([&] {
      box = GetDialogSlot(DialogKind::kSkinMessageBox);
      return box && box->hwnd() && ::IsWindowVisible(box->hwnd());
    });
    ::Sleep(300);
    return box;
  }
  // A failed ASSERT leaves only this helper; the calling test goes on, with the failure recorded.
  void DriveToInstalling() {
    ::SetWindowTextW(dialog_.editWindow(), folder_.path().c_str());
    // The middle of the button, which spans 191 to 431 and 354 to 394: (191 + 431) / 2 = 311 and
    // (354 + 394) / 2 = 374.
    ASSERT_TRUE(Click(311, 374));  // the main button
    // Both conditions are needed: the page alone does not show that the install is running.
    ASSERT_TRUE(WaitFor([this] { return dialog_.pageType() == kPageInstalling && dialog_.started(); }));
  }

  test::TempDir folder_{L"gui-install"};
  DrivenSetupDlg dialog_;
  std::thread dialogThread_;
};

TEST_F(SetupDialogGui, CountdownRunsUntilCustomInstallStopsItForGood) {
  ASSERT_TRUE(WaitFor([this] { return dialog_.Texts().size() >= 2; }, 5000));
  std::wstring expected30 = L"Installation will start automatically in 30 seconds.";
  std::wstring expected29 = L"Installation will start automatically in 29 seconds.";
  EXPECT_EQ(dialog_.Texts()[0], expected30);
  EXPECT_EQ(dialog_.Texts()[1], expected29);
  EXPECT_EQ(dialog_.windowHeight(), 405);

  Screenshot start;
  ASSERT_TRUE(start.Take("setup-page0"));
  // A COLORREF holds blue in the high byte and red in the low one, so this is red F7, green FB,
  // blue FD.
  EXPECT_EQ(Pixel(start, 10, 345), 0xFDFBF7u) << "the band under the picture";
  // Four pixels inside the button's left and top edges at 191 and 354, away from its centre.
  EXPECT_EQ(Pixel(start, 195, 358), Product().GetButtonColors().colors[8]) << "the main button's fill";

  ASSERT_TRUE(Click(590, 372));  // the custom-install box
  // Opening the area adds 175 pixels to the height, 405 to 580; closing it must take the same
  // amount away again.
  ASSERT_TRUE(WaitFor([this] { return dialog_.windowHeight() == 580; }, 3000));
  EXPECT_TRUE(dialog_.customInstallBox()->GetCheck());
  EXPECT_TRUE(::IsWindowVisible(dialog_.editWindow()));
  MoveMouseTo(2, 2);
  ::Sleep(400);
  Screenshot open;
  ASSERT_TRUE(open.Take("setup-page0-custom"));
  EXPECT_EQ(Pixel(open, 10, 500), 0xFFFEFCu) << "the folder area's background";
  EXPECT_EQ(Pixel(open, 10, 345), 0xFDFBF7u);

  ASSERT_TRUE(Click(590, 372));  // closed again: the countdown stays stopped
  ASSERT_TRUE(WaitFor([this] { return dialog_.windowHeight() == 405; }, 3000));
  // Both values are taken after the area has closed. The 2.5 seconds that follow would hold at
  // least two ticks of a running one-second countdown.
  size_t ticks = dialog_.Texts().size();
  int count = dialog_.countdown();
  ::Sleep(2500);
  EXPECT_EQ(dialog_.Texts().size(), ticks);
  EXPECT_EQ(dialog_.countdown(), count);
  EXPECT_FALSE(dialog_.countdownText()->IsVisible());
  EXPECT_FALSE(dialog_.started());
}

TEST_F(SetupDialogGui, CountdownStartsTheInstallAtThe31stTick) {
  // Thirty-one ticks of the real timer take thirty-one seconds; ticks sent
  // at once go through the same operation (a real tick may slip in between).
  ::SetWindowTextW(dialog_.editWindow(), folder_.path().c_str());
  // SendMessageW returns after the tick has been handled, so the page test sees its effect at
  // once. The limit of 40 lies above the 31 ticks needed and ends the loop if the install never
  // starts.
  for (int sent = 0; sent < 40 && dialog_.pageType() == kPageStart; ++sent) {
    ::SendMessageW(dialog_.hwnd(), WM_TIMER, kCountdownTimer, 0);
  }
  std::vector<std::wstring> texts = dialog_.Texts();
  // The texts count from 30 down to 0, both included, which makes 31.
  ASSERT_EQ(texts.size(), 31u) << "the install starts at the 31st tick";
  EXPECT_EQ(texts.front(), L"Installation will start automatically in 30 seconds.");
  EXPECT_EQ(texts.back(), L"Installation will start automatically in 0 seconds.");
  EXPECT_EQ(dialog_.pageType(), kPageInstalling);
  EXPECT_TRUE(dialog_.choices().autoInstall);
  EXPECT_TRUE(WaitFor([this] { return dialog_.started(); }));
}

TEST_F(SetupDialogGui, CloseDuringCountdownAsksAndSecondButtonKeepsTheDialog) {
  ASSERT_TRUE(Click(608, 10));  // the close button
  CommonDlg* box = WaitForQuestion();
  ASSERT_NE(box, nullptr);
  RECT boxRect{};
  ::GetWindowRect(box->hwnd(), &boxRect);
  // Two-button box 480 x 225: the second button spans (370, 182)-(470, 214).
  ASSERT_TRUE(ClickAt(boxRect.left + 420, boxRect.top + 198));
  ASSERT_TRUE(WaitFor([] { return GetDialogSlot(DialogKind::kSkinMessageBox) == nullptr; }, 5000));
  EXPECT_TRUE(::IsWindowVisible(dialog_.hwnd()));
  int count = dialog_.countdown();
  // Keeping the dialog must not stop the countdown, unlike opening the custom-install area; a
  // lower number proves that ticks still arrive.
  EXPECT_TRUE(WaitFor([&] { return dialog_.countdown() < count; }, 3000)) << "the countdown goes on";

  ASSERT_TRUE(Click(608, 10));
  box = WaitForQuestion();
  ASSERT_NE(box, nullptr);
  ::GetWindowRect(box->hwnd(), &boxRect);
  ASSERT_TRUE(ClickAt(boxRect.left + 310, boxRect.top + 198));  // the first (confirming) button
  EXPECT_TRUE(WaitFor([this] { return !::IsWindow(dialog_.hwnd()); }, 40000));
}

TEST_F(SetupDialogGui, ProgressAndFinishPagesAndCloseWithoutQuestion) {
  EXPECT_EQ(dialog_.mainButton()->GetRect().ToRect().left, 191);
  EXPECT_EQ(dialog_.mainButton()->GetRect().ToRect().right, 431);
  EXPECT_EQ(dialog_.mainButton()->GetRect().top(), 354);
  EXPECT_EQ(dialog_.mainButton()->GetRect().bottom(), 394);
  // Has to come before the install ends, because the state of the box then decides whether the
  // dialog stays on the finish page.
  dialog_.ClearRunAfterInstall();
  DriveToInstalling();

  dialog_.target = 500;
  ASSERT_TRUE(WaitFor([this] { return dialog_.revealRadius() >= 200; }, 30000))
      << "the disc grows a pixel a frame towards radius 243";
  Screenshot installing;
  ASSERT_TRUE(installing.Take("setup-page1"));
  BMData finishPicture;
  ASSERT_TRUE(finishPicture.Load(185));
  auto pictureAt = [&](int x, int y) {
    // Rows lie one after another from the top, so a point is at y * width + x. The picture is
    // compared at the dialog's own client coordinates.
    uint32_t p = finishPicture.pixels()[static_cast<size_t>(y) * finishPicture.width() + x];
    // Swaps red and blue, as the picture keeps blue in the low byte and a COLORREF keeps red
    // there: 0x112233 becomes 0x332211.
    return static_cast<COLORREF>(((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF));
  };
  EXPECT_EQ(Pixel(installing, 311, 180), pictureAt(311, 180)) << "inside the revealed disc";
  COLORREF corner = Pixel(installing, 3, 3);
  // Grey means three equal channels. The shift by 16 leaves blue alone, since a COLORREF's top
  // byte is zero.
  EXPECT_TRUE((corner & 0xFF) == ((corner >> 8) & 0xFF) && (corner & 0xFF) == (corner >> 16)) << "a ring grey";
  EXPECT_FALSE(dialog_.mainButton()->IsVisible());

  dialog_.finish = true;
  ASSERT_TRUE(WaitFor([this] { return dialog_.pageType() == kPageFinished; }));
  MoveMouseTo(2, 2);
  ::Sleep(600);
  RECT finishRect = dialog_.mainButton()->GetRect().ToRect();
  // The button is now 440 pixels wide instead of 240 but keeps its centre: (91 + 531) / 2 = 311.
  EXPECT_EQ(finishRect.left, 91);
  EXPECT_EQ(finishRect.right, 531);
  EXPECT_EQ(finishRect.top, 354);
  EXPECT_EQ(finishRect.bottom, 394);
  EXPECT_TRUE(dialog_.mainButton()->IsVisible());
  EXPECT_EQ(dialog_.mainButton()->GetText(), L"Start Tavrix");
  // The worker's after-install step runs before the page turns; under load
  // the first paint of page 2 can come late.
  Screenshot finished;
  // Takes a new shot every 500 ms until the band has its colour, for at most 15 seconds. A timeout
  // is not reported here; the pixel checks below fail instead.
  WaitFor([&] { return finished.Take("setup-page2") && Pixel(finished, 10, 345) == 0xFDFBF7u; }, 15000, 500);
  // The same offset from the button's corner as on the start page, where the fill colour was
  // expected; here the page's background shows through.
  EXPECT_EQ(Pixel(finished, 95, 358), 0xFDFBF7u) << "only the button's text is painted";
  EXPECT_EQ(Pixel(finished, 10, 345), 0xFDFBF7u);

  ASSERT_TRUE(Click(608, 10));  // no question on page 2
  ::Sleep(1000);
  EXPECT_EQ(GetDialogSlot(DialogKind::kSkinMessageBox), nullptr);
  EXPECT_TRUE(WaitFor([this] { return !::IsWindow(dialog_.hwnd()); }, 40000));
}

TEST_F(SetupDialogGui, NoMainButtonOnTheFinishPageAfterAFailure) {
  DriveToInstalling();
  // Set before finish: in the other order the worker could leave its loop and report success.
  dialog_.fail = true;
  dialog_.finish = true;
  ASSERT_TRUE(WaitFor([this] { return dialog_.pageType() == kPageFinished; }));
  EXPECT_FALSE(dialog_.mainButton()->IsVisible());
}

class SetupSilentDialogGui : public SetupDialogGui {
 protected:
  // The path follows the switch directly, with no space between them. The test compares installDir
  // with the same folder to show that it was read.
  std::wstring CommandLine() override { return L"setup.exe /install /silent /install_path" + folder_.path(); }
};

TEST_F(SetupSilentDialogGui, SilentInstallStartsAtOnceWithoutCountdownAndClosesItself) {
  // No click and no sent tick comes before this, so the install can only have been started by the
  // dialog itself.
  EXPECT_TRUE(WaitFor([this] { return dialog_.started(); }, 5000)) << "started from the initialisation";
  EXPECT_EQ(dialog_.pageType(), kPageInstalling);
  EXPECT_EQ(dialog_.installDir(), folder_.path());
  EXPECT_FALSE(dialog_.countdownText()->IsVisible());
  EXPECT_EQ(dialog_.customInstallBox(), nullptr) << "no custom-install area in a silent run";
  ::Sleep(1500);
  // The 1.5 seconds before this would have let a one-second countdown tick at least once.
  EXPECT_TRUE(dialog_.Texts().empty()) << "no countdown";
  dialog_.finish = true;
  EXPECT_TRUE(WaitFor([this] { return !::IsWindow(dialog_.hwnd()); }, 40000)) << "a silent run closes itself";
  EXPECT_EQ(GetDialogSlot(DialogKind::kSkinMessageBox), nullptr);
}

class SetupVerySilentDialogGui : public SetupDialogGui {
 protected:
  std::wstring CommandLine() override { return L"setup.exe /install /very_silent /install_path" + folder_.path(); }
};

// Looks every 100 ms for about 3 seconds, since a window that flashes up briefly would escape a
// single check at the end. The shadow is a window of its own and is checked separately.
TEST_F(SetupVerySilentDialogGui, NoWindowAndNoShadowEverShow) {
  for (int i = 0; i < 30; ++i) {
    ASSERT_FALSE(::IsWindowVisible(dialog_.hwnd())) << i;
    HWND shadow = GetProcessShadow().shadowWindow();
    ASSERT_FALSE(shadow && ::IsWindowVisible(shadow)) << i;
    ::Sleep(100);
  }
  EXPECT_TRUE(dialog_.started());
  // Moves the progress, to see that an update does not bring the window up.
  dialog_.target = 700;
  ::Sleep(300);
  EXPECT_FALSE(::IsWindowVisible(dialog_.hwnd()));
  dialog_.finish = true;
  EXPECT_TRUE(WaitFor([this] { return !::IsWindow(dialog_.hwnd()); }, 40000));
}

class SetupUninstallDialogGui : public SetupDialogGui {
 protected:
  std::wstring CommandLine() override { return L"setup.exe /uninstall"; }
};

TEST_F(SetupUninstallDialogGui, UninstallPageShowsAndClosesWithoutQuestion) {
  EXPECT_FALSE(dialog_.isInstallMode());
  EXPECT_EQ(dialog_.pageType(), kPageStart);
  EXPECT_EQ(dialog_.windowHeight(), 405);
  // In this mode the button is not created at all, so the pointer is null and must not be used to
  // ask for visibility.
  EXPECT_EQ(dialog_.mainButton(), nullptr);
  ::Sleep(1500);
  EXPECT_TRUE(dialog_.Texts().empty()) << "no countdown in uninstall mode";
  Screenshot page;
  ASSERT_TRUE(page.Take("setup-uninstall-page"));
  EXPECT_EQ(Pixel(page, 10, 345), 0xFDFBF7u);
  ASSERT_TRUE(Click(608, 10));
  EXPECT_TRUE(WaitFor([this] { return !::IsWindow(dialog_.hwnd()); }, 20000));
  // Asked after the window has gone, so a question left open by the close would be found.
  EXPECT_EQ(GetDialogSlot(DialogKind::kSkinMessageBox), nullptr);
}

}  // namespace
}  // namespace tavrix
