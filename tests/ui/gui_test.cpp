// Real windows under the test display: message boxes clicked and typed at
// with xdotool, screenshots of the boxes and of a dialog's drop shadow
// (kept in <build>/x86_64/ui-screenshots), dragging and mouse capture.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "support/test_env.h"
#include "ui/common_ctrl.h"
#include "ui/common_dlg.h"
#include "ui/message_box.h"
#include "ui/wnd_shadow.h"
#include "ui_test_support.h"

namespace tavrix {
namespace {

using test::ClickAt;
using test::PressKey;
using test::Screenshot;
using test::WaitFor;

constexpr COLORREF kTitleBar = RGB(0x4A, 0x47, 0xB5);    // 0xB5474A
constexpr COLORREF kBoxButton = RGB(0x4A, 0x47, 0xB5);   // bitmap 176
constexpr COLORREF kBottomBand = RGB(0xF7, 0xFB, 0xFD);  // 0xFDFBF7
constexpr COLORREF kWhite = RGB(255, 255, 255);

// Runs a modal box or dialog on its own thread and hands back its result.
template <typename Result>
class OnThread {
 public:
  // The thread starts inside this initialiser. thread_ is declared last, so result_ and done_ are
  // already initialised when it runs; declared earlier, their initialisers could overwrite what
  // the thread had stored.
  explicit OnThread(std::function<Result()> show)
      : thread_([this, show] {
          result_ = show();
          // Set after result_ is stored: a thread that sees done_ true also sees the finished
          // result.
          done_ = true;
        }) {}
  // Blocks until show has returned. The dialog must have been ended by then, and whatever show
  // captures by reference must be declared before the OnThread object so that it outlives the
  // join.
  ~OnThread() { thread_.join(); }
  bool Ended(DWORD timeoutMs = 10000) {
    return WaitFor([this] { return done_.load(); }, timeoutMs);
  }
  // result_ itself is not synchronised: read it only after Ended has returned true. Until then it
  // may still be the value-initialised default.
  Result result() const { return result_; }

 private:
  Result result_{};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// The visible window of the dialog in a kind's slot, after a few repaints.
HWND WaitForDialog(DialogKind kind) {
  HWND window = nullptr;
  WaitFor([&] {
    CommonDlg* dialog = GetDialogSlot(kind);
    window = dialog ? dialog->hwnd() : nullptr;
    return window && ::IsWindowVisible(window);
  });
  ::Sleep(400);
  return window;
}

POINT ScreenOf(HWND window, int x, int y) {
  POINT point{x, y};
  ::ClientToScreen(window, &point);
  return point;
}

bool ClickClient(HWND window, int x, int y) {
  POINT point = ScreenOf(window, x, y);
  return ClickAt(point.x, point.y);
}

// Without a window manager the X keyboard focus follows the pointer: keys
// are pressed with the pointer over an empty point of the window.
bool PressKeyOver(HWND window, int x, int y, const std::string& key) {
  POINT point = ScreenOf(window, x, y);
  return test::MoveMouseTo(point.x, point.y) && PressKey(key);
}

// Ends a dialog that an action failed to end, so that the test can report.
template <typename Result>
void EnsureEnded(OnThread<Result>& shown, HWND window) {
  // Normally the wait of up to ten seconds ends here. Otherwise the failure is recorded without
  // stopping the test, and the cancel command is posted, not sent, so that this thread does not
  // wait on the dialog's thread for it.
  if (shown.Ended()) return;
  ADD_FAILURE() << "the dialog did not end";
  ::PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
  shown.Ended();
}

class UiGui : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The first window of a prefix starts Wine's desktop process, which would
    // inherit this program's output and keep ctest waiting after the test
    // ends: start it first, detached, with its output on /dev/null.
    test::RunLinuxCommand("setsid /usr/lib/wine/wine64 explorer.exe /desktop </dev/null >/dev/null 2>&1 & sleep 1.5");
    CWndShadow::Initialize(::GetModuleHandleW(nullptr));
  }
  // The pointer starts away from every box.
  void SetUp() override { ASSERT_TRUE(test::MoveMouseTo(3, 3)); }
};

// ---- message boxes ------------------------------------------------------------------

enum class Action { kClickOk, kClickCancel, kClickClose, kEscape, kEnter, kAltF4 };

// Clicks go to the centres of the buttons that ExpectButtonAt checks, in client coordinates: a
// single OK from 190 to 290 is clicked at 240; in a question OK runs from 260 to 360 (310) and
// Cancel from 370 to 470 (420), all at y 198 between 182 and 214. An ASSERT here leaves only
// Perform, so the caller still reaches EnsureEnded.
void Perform(HWND box, Action action, bool question) {
  switch (action) {
    case Action::kClickOk:
      ASSERT_TRUE(ClickClient(box, question ? 310 : 240, 198));
      break;
    case Action::kClickCancel:
      ASSERT_TRUE(ClickClient(box, 420, 198));
      break;
    case Action::kClickClose:
      ASSERT_TRUE(ClickClient(box, 470, 10));
      break;
    case Action::kEscape:
      // (150, 140) lies above the buttons, so the pointer gives the box the focus without hovering
      // over one of them.
      ASSERT_TRUE(PressKeyOver(box, 150, 140, "Escape"));
      break;
    case Action::kEnter:
      ASSERT_TRUE(PressKeyOver(box, 150, 140, "Return"));
      break;
    case Action::kAltF4:
      ASSERT_TRUE(PressKeyOver(box, 150, 140, "alt+F4"));
      break;
  }
}

// The result tells how the box ended, and the two kinds differ. A click on OK gives 1629 in both.
// With one button, the close button gives 1612 and the keys 1628; in a question, Cancel, the close
// button and Escape all give 1630.
TEST_F(UiGui, MessageBoxResultsFollowHowTheBoxEnds) {
  struct Case {
    const char* name;
    bool question;
    Action action;
    int expected;
  } cases[] = {
      {"one button, OK", false, Action::kClickOk, 1629},      {"one button, close", false, Action::kClickClose, 1612},
      {"one button, Escape", false, Action::kEscape, 1628},   {"one button, Enter", false, Action::kEnter, 1628},
      {"one button, Alt+F4", false, Action::kAltF4, 1628},    {"question, OK", true, Action::kClickOk, 1629},
      {"question, Cancel", true, Action::kClickCancel, 1630}, {"question, close", true, Action::kClickClose, 1630},
      {"question, Escape", true, Action::kEscape, 1630},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // c may be captured by reference: shown is destroyed, and its thread joined, at the end of
    // each pass, before the loop moves on.
    OnThread<int> shown([&c] {
      return c.question ? ShowQuestionBox(nullptr, L"Tavrix", L"Close the installer now?", L"OK", L"Cancel")
                        : ShowMessageBox(nullptr, L"Tavrix", L"The installation needs a restart.", L"OK");
    });
    HWND box = WaitForDialog(DialogKind::kSkinMessageBox);
    ASSERT_NE(box, nullptr);
    Perform(box, c.action, c.question);
    EnsureEnded(shown, box);
    EXPECT_EQ(shown.result(), c.expected);
    // The slot must be empty again, or WaitForDialog in the next pass could pick up the box that
    // has just ended.
    EXPECT_EQ(GetDialogSlot(DialogKind::kSkinMessageBox), nullptr);
  }
}

// Checks that the rectangle [left, right) x [top, bottom) of the client area
// is a button (its colour just inside every edge) on the band (just outside).
void ExpectButtonAt(const Screenshot& shot, HWND box, int left, int top, int right, int bottom) {
  auto at = [&](int x, int y) {
    POINT p = ScreenOf(box, x, y);
    return shot.At(p.x, p.y);
  };
  // midX is 20 pixels in from the left edge, not the centre, and midY is the centre row: for (190,
  // 182)-(290, 214) they are 210 and 198.
  const int midX = left + 20, midY = (top + bottom) / 2;
  // right and bottom are exclusive. For left 190 and right 290, columns 190 and 289 must be
  // button, and 189 and 290 band, so a shift or a size error of one pixel fails.
  EXPECT_EQ(at(left, midY), kBoxButton);
  EXPECT_EQ(at(left - 1, midY), kBottomBand);
  EXPECT_EQ(at(right - 1, midY), kBoxButton);
  EXPECT_EQ(at(right, midY), kBottomBand);
  EXPECT_EQ(at(midX, top), kBoxButton);
  EXPECT_EQ(at(midX, top - 1), kBottomBand);
  EXPECT_EQ(at(midX, bottom - 1), kBoxButton);
  EXPECT_EQ(at(midX, bottom), kBottomBand);
}

TEST_F(UiGui, OneButtonBoxLooksRight) {
  OnThread<int> shown([] { return ShowMessageBox(nullptr, L"Tavrix", L"Windows must restart first.", L"OK"); });
  HWND box = WaitForDialog(DialogKind::kSkinMessageBox);
  ASSERT_NE(box, nullptr);
  RECT window{};
  ::GetWindowRect(box, &window);
  EXPECT_EQ(window.right - window.left, 480);
  EXPECT_EQ(window.bottom - window.top, 225);
  Screenshot shot;
  ASSERT_TRUE(shot.Take("message-box-one-button"));
  POINT title = ScreenOf(box, 100, 33);
  EXPECT_EQ(shot.At(title.x, title.y), kTitleBar);
  POINT body = ScreenOf(box, 300, 60);
  EXPECT_EQ(shot.At(body.x, body.y), kWhite);
  ExpectButtonAt(shot, box, 190, 182, 290, 214);
  POINT cancelPlace = ScreenOf(box, 420, 198);
  EXPECT_EQ(shot.At(cancelPlace.x, cancelPlace.y), kBottomBand);  // no Cancel button
  ASSERT_TRUE(ClickClient(box, 240, 198));
  EnsureEnded(shown, box);
  EXPECT_EQ(shown.result(), 1629);
}

TEST_F(UiGui, TwoButtonBoxLooksRight) {
  OnThread<int> shown([] {
    return ShowQuestionBox(nullptr, L"Tavrix",
                           L"The installation is not finished yet. Are you sure you want to close the installer and "
                           L"stop installing Tavrix on this computer?",
                           L"OK", L"Cancel");
  });
  HWND box = WaitForDialog(DialogKind::kSkinMessageBox);
  ASSERT_NE(box, nullptr);
  Screenshot shot;
  ASSERT_TRUE(shot.Take("message-box-two-buttons"));
  ExpectButtonAt(shot, box, 260, 182, 360, 214);
  ExpectButtonAt(shot, box, 370, 182, 470, 214);
  // The long message wraps inside (60, 36)-(470, 171): some text on two lines
  // at least, none right of it.
  int rowsWithText = 0;
  // Each of the 129 rows from 36 to 164 counts once at most: the inner loop stops at the first
  // pixel that is not white.
  for (int y = 36; y < 165; ++y) {  // the bottom band starts 54 pixels above the client's bottom
    bool text = false;
    for (int x = 60; x < 470 && !text; ++x) {
      POINT p = ScreenOf(box, x, y);
      text = shot.At(p.x, p.y) != kWhite;
    }
    rowsWithText += text;
    POINT right = ScreenOf(box, 472, y);
    EXPECT_EQ(shot.At(right.x, right.y), kWhite);
  }
  EXPECT_GT(rowsWithText, 20);
  ASSERT_TRUE(ClickClient(box, 420, 198));
  EnsureEnded(shown, box);
  EXPECT_EQ(shown.result(), 1630);
}

// The two results are independent. goOn is false for Cancel and the close button only, while
// Escape goes on like Remove; removeSettings reports the tick however the box ends, as the ticked
// close case shows with false and true.
TEST_F(UiGui, UninstallConfirmation) {
  struct Case {
    const char* name;
    bool tick;
    Action action;
    bool goOn, removeSettings;
  } cases[] = {
      {"ticked, Remove", true, Action::kClickOk, true, true},
      {"unticked, Remove", false, Action::kClickOk, true, false},
      {"Escape keeps the settings and goes on", false, Action::kEscape, true, false},
      {"ticked, Escape", true, Action::kEscape, true, true},
      {"Cancel", false, Action::kClickCancel, false, false},
      {"close", true, Action::kClickClose, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OnThread<UninstallChoice> shown([] {
      return ShowUninstallConfirm(nullptr, {L"Tavrix", L"Are you sure you want to remove Tavrix?",
                                            L"Also remove my settings", L"Cancel", L"Remove"});
    });
    HWND box = WaitForDialog(DialogKind::kUninstallMessageBox);
    ASSERT_NE(box, nullptr);
    if (c.tick) {
      ASSERT_TRUE(ClickClient(box, 27, 108));
      ::Sleep(150);
    }
    if (c.tick && c.action == Action::kClickOk) {
      Screenshot shot;
      ASSERT_TRUE(shot.Take("uninstall-confirm"));
      POINT title = ScreenOf(box, 450, 30);
      EXPECT_EQ(shot.At(title.x, title.y), kTitleBar);
      POINT ticked = ScreenOf(box, 22, 112);  // inside the ticked box picture: blue
      COLORREF pixel = shot.At(ticked.x, ticked.y);
      EXPECT_LT(GetRValue(pixel), 80);
      EXPECT_GT(GetBValue(pixel), 200);
    }
    // This box has its own layout, so the clicks cannot use the positions in Perform. Only key
    // presses reach the default branch, where the question argument makes no difference.
    switch (c.action) {
      case Action::kClickOk:
        ASSERT_TRUE(ClickClient(box, 320, 165));
        break;
      case Action::kClickCancel:
        ASSERT_TRUE(ClickClient(box, 430, 165));
        break;
      case Action::kClickClose:
        ASSERT_TRUE(ClickClient(box, 489, 10));
        break;
      default:
        Perform(box, c.action, false);
        break;
    }
    EnsureEnded(shown, box);
    EXPECT_EQ(shown.result().goOn, c.goOn);
    EXPECT_EQ(shown.result().removeSettings, c.removeSettings);
  }
}

// ---- the dialog base ----------------------------------------------------------------

// A 300 x 200 dialog painted in one colour with one button at (20, 20)-(120, 52).
class TestDlg : public CommonDlg {
 public:
  explicit TestDlg(int closeFlags) {
    fixedSize_ = 1;
    width_ = 300;
    height_ = 200;
    closeFlags_ = closeFlags;
  }
  INT_PTR OnInitDialog(HWND window) override {
    CommonDlg::OnInitDialog(window);
    button_ = std::make_unique<ButtonCtrlEx>(window, 20, 20, 120, 52);
    button_->SetCommandId(1700);
    // The list only borrows the pointer; button_ owns the control, so the button must not be
    // replaced while it is listed.
    clickable_.push_back(button_.get());
    return 1;
  }
  INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    // Claims the background as erased, because OnPaint fills the whole client area; erasing first
    // could make it flicker.
    if (message == WM_ERASEBKGND) return 1;
    return RouteMouseMessage(clickable_, message, wParam, lParam, buttonDown_);
  }
  INT_PTR OnCommand(WPARAM wParam, LPARAM) override {
    // Records what the base passes on; with kCloseOnOk set, IDOK ends the dialog without coming
    // here. 1799 is the test's own way to end a dialog that has no close flags, with the result 7.
    commands.push_back(static_cast<int>(wParam));
    if (wParam == 1799) ::EndDialog(hwnd_, 7);
    return 1;
  }
  void OnPaint() override {
    // True for the first paint only. It samples then whether the shadow is already on the screen,
    // which the shadow test expects not to be the case.
    if (paints++ == 0) {
      HWND shadow = GetProcessShadow().shadowWindow();
      shadowShownAtFirstPaint = shadow && ::IsWindowVisible(shadow);
    }
    window_dc dc(hwnd_);
    RECT client{};
    ::GetClientRect(hwnd_, &client);
    FillSolid(dc.get(), client, RGB(0x19, 0x8C, 0xE5));
  }
  std::vector<int> commands;
  std::atomic<int> paints{0};
  std::atomic<bool> shadowShownAtFirstPaint{false};

 private:
  std::unique_ptr<ButtonCtrlEx> button_;
  std::vector<ButtonCtrlEx*> clickable_;
  bool buttonDown_ = false;
};

TEST_F(UiGui, CloseFlagsDecideWhetherOkAndCancelEndTheDialog) {
  {
    TestDlg dialog(CommonDlg::kCloseOnCancel | CommonDlg::kCloseOnOk);
    OnThread<INT_PTR> shown([&] { return RunModalDialog(DialogKind::kSkinMessageBox, dialog, nullptr); });
    HWND window = WaitForDialog(DialogKind::kSkinMessageBox);
    ASSERT_NE(window, nullptr);
    RECT rect{};
    ::GetWindowRect(window, &rect);
    POINT origin = CenteredOrigin(::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN), {0, 0, 300, 200});
    EXPECT_EQ(rect.left, origin.x);
    EXPECT_EQ(rect.top, origin.y);
    EXPECT_EQ(rect.right - rect.left, 300);
    ASSERT_TRUE(PressKeyOver(window, 200, 150, "Return"));
    EnsureEnded(shown, window);
    EXPECT_EQ(shown.result(), 0);
    EXPECT_TRUE(dialog.commands.empty());
  }
  {
    // Without flags, Enter and Escape reach OnCommand as IDOK and IDCANCEL and the dialog stays
    // open, so the test must end it with 1799.
    TestDlg dialog(0);
    OnThread<INT_PTR> shown([&] { return RunModalDialog(DialogKind::kSkinMessageBox, dialog, nullptr); });
    HWND window = WaitForDialog(DialogKind::kSkinMessageBox);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(PressKeyOver(window, 200, 150, "Return"));
    ASSERT_TRUE(PressKey("Escape"));
    EXPECT_FALSE(shown.Ended(500));
    ::SendMessageW(window, WM_COMMAND, 1799, 0);
    EnsureEnded(shown, window);
    EXPECT_EQ(shown.result(), 7);
    EXPECT_EQ(dialog.commands, (std::vector<int>{IDOK, IDCANCEL, 1799}));
  }
}

TEST_F(UiGui, EmptyPointsDragTheDialogAndControlsCaptureTheMouse) {
  TestDlg dialog(CommonDlg::kCloseOnCancel | CommonDlg::kCloseOnOk);
  OnThread<INT_PTR> shown([&] { return RunModalDialog(DialogKind::kSkinMessageBox, dialog, nullptr); });
  HWND window = WaitForDialog(DialogKind::kSkinMessageBox);
  ASSERT_NE(window, nullptr);
  RECT before{}, after{};
  ::GetWindowRect(window, &before);

  POINT empty = ScreenOf(window, 200, 150);
  // One xdotool command holds the button down through three moves of (20, 10), so the dialog must
  // travel (60, 30). The pauses let it handle each step before the next.
  ASSERT_EQ(test::RunLinuxCommand("xdotool mousemove " + std::to_string(empty.x) + " " + std::to_string(empty.y) +
                                  " sleep 0.2 mousedown 1 sleep 0.3 mousemove_relative 20 10 sleep 0.2"
                                  " mousemove_relative 20 10 sleep 0.2 mousemove_relative 20 10 sleep 0.3 mouseup 1"
                                  " sleep 0.3"),
            0);
  ::GetWindowRect(window, &after);
  EXPECT_EQ(after.left - before.left, 60);
  EXPECT_EQ(after.top - before.top, 30);
  EXPECT_TRUE(dialog.commands.empty());

  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  // The dialog runs on another thread, and GetCapture would answer for the calling thread only.
  DWORD thread = ::GetWindowThreadProcessId(window, nullptr);
  POINT button = ScreenOf(window, 70, 36);
  // (70, 36) is the centre of the button. The mouse button stays down after this command, so that
  // the capture can be read in the middle of a click.
  ASSERT_EQ(test::RunLinuxCommand("xdotool mousemove " + std::to_string(button.x) + " " + std::to_string(button.y) +
                                  " sleep 0.2 mousedown 1 sleep 0.3"),
            0);
  ASSERT_TRUE(::GetGUIThreadInfo(thread, &info));
  // The dialog's window holds the capture, not a window of the button: the dialog receives the
  // mouse messages and routes them to its controls.
  EXPECT_EQ(info.hwndCapture, window);
  ASSERT_EQ(test::RunLinuxCommand("xdotool mouseup 1 sleep 0.3"), 0);
  info = GUITHREADINFO{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(::GetGUIThreadInfo(thread, &info));
  EXPECT_EQ(info.hwndCapture, nullptr);
  RECT still{};
  ::GetWindowRect(window, &still);
  EXPECT_EQ(still.left, after.left);
  EXPECT_EQ(dialog.commands, std::vector<int>{1700});

  ::PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
  EnsureEnded(shown, window);
}

// ---- the shadow ---------------------------------------------------------------------

// Estimated shadow alpha of a screen pixel over the white backdrop, whether
// the display blends layered windows (grey over white) or shows their
// premultiplied colour as it is (dark grey, no compositor).
int EstimatedAlpha(COLORREF pixel) {
  // The shadow's red is 50 at full alpha. Shown premultiplied, red is 50 * alpha / 255, and
  // blended over white it is 255 - 205 * alpha / 255; the two formulas below undo these. For alpha
  // 28, a dark 5 gives 25 and a light 233 gives 27; rounding explains the difference.
  int value = GetRValue(pixel);
  if (pixel == kWhite) return 0;
  return value < 128 ? value * 255 / 50 : (255 - value) * 255 / 205;
}

// edge is the dialog's outermost pixel and (dx, dy) points away from it, so m = 1 is the first
// pixel outside. Offsets 1 to 29 must carry shadow and 30 to 34 must be bare backdrop.
void ExpectShadowProfile(const Screenshot& shot, POINT edge, int dx, int dy) {
  int previous = 255;
  for (int m = 1; m <= 34; ++m) {
    SCOPED_TRACE(testing::Message() << "offset " << m << " from (" << edge.x << "," << edge.y << ")");
    COLORREF pixel = shot.At(edge.x + dx * m, edge.y + dy * m);
    int alpha = EstimatedAlpha(pixel);
    if (m < 30) {
      EXPECT_NE(pixel, kWhite);
      // Going outwards the shadow may only fade. The allowance of 1 takes up rounding in
      // EstimatedAlpha, and previous starts at 255 so that the first offset passes.
      EXPECT_LE(alpha, previous + 1);
      previous = alpha;
    } else {
      EXPECT_EQ(pixel, kWhite);
    }
    if (m == 1) {
      EXPECT_GE(alpha, 24);
      EXPECT_LE(alpha, 31);
    }
  }
}

// A white window over the whole screen, behind the dialog of the same thread.
class Backdrop {
 public:
  Backdrop() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = ::DefWindowProcW;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.hbrBackground = static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
    windowClass.lpszClassName = L"TavrixUiBackdrop";
    ::RegisterClassW(&windowClass);
    hwnd_ = ::CreateWindowExW(WS_EX_TOOLWINDOW, L"TavrixUiBackdrop", L"", WS_POPUP | WS_VISIBLE, 0, 0,
                              ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr,
                              windowClass.hInstance, nullptr);
    ::UpdateWindow(hwnd_);
  }
  // Must run on the thread that created the window, because DestroyWindow fails on another.
  ~Backdrop() { ::DestroyWindow(hwnd_); }

 private:
  HWND hwnd_;
};

TEST_F(UiGui, SetupDialogHasASoftShadowThatFollowsIt) {
  TestDlg dialog(CommonDlg::kCloseOnCancel | CommonDlg::kCloseOnOk);
  OnThread<INT_PTR> shown([&] {
    // Made inside the lambda, so it is created before the dialog and destroyed after it on the
    // same thread, as ~Backdrop needs.
    Backdrop backdrop;
    return RunModalDialog(DialogKind::kSetup, dialog, nullptr);
  });
  HWND window = WaitForDialog(DialogKind::kSetup);
  ASSERT_NE(window, nullptr);
  CWndShadow& shadow = GetProcessShadow();
  ASSERT_NE(shadow.shadowWindow(), nullptr);
  EXPECT_TRUE(shadow.status() & CWndShadow::kVisible);
  // The page is drawn first: the shadow comes after the dialog's first paint.
  EXPECT_GE(dialog.paints.load(), 1);
  EXPECT_FALSE(dialog.shadowShownAtFirstPaint.load());
  EXPECT_TRUE(WaitFor([&] { return ::IsWindowVisible(shadow.shadowWindow()) != 0; }, 3000));
  ::Sleep(300);

  RECT rect{}, shadowRect{};
  ::GetWindowRect(window, &rect);
  ::GetWindowRect(shadow.shadowWindow(), &shadowRect);
  // The shadow window reaches 30 pixels beyond the dialog. ExpectShadowProfile wants the outermost
  // of these, offset 30, to be fully transparent already.
  EXPECT_EQ(shadowRect.left, rect.left - 30);
  EXPECT_EQ(shadowRect.bottom, rect.bottom + 30);
  Screenshot shot;
  ASSERT_TRUE(shot.Take("dialog-shadow"));
  const int midX = (rect.left + rect.right) / 2, midY = (rect.top + rect.bottom) / 2;
  // The right and bottom of a RECT are exclusive, so the last column is right - 1 and the last row
  // bottom - 1, while left and top are the first ones. The midpoints keep away from the corners.
  ExpectShadowProfile(shot, POINT{rect.right - 1, midY}, 1, 0);
  ExpectShadowProfile(shot, POINT{rect.left, midY}, -1, 0);
  ExpectShadowProfile(shot, POINT{midX, rect.bottom - 1}, 0, 1);
  ExpectShadowProfile(shot, POINT{midX, rect.top}, 0, -1);
  POINT inside = ScreenOf(window, 200, 100);
  EXPECT_EQ(shot.At(inside.x, inside.y), RGB(0x19, 0x8C, 0xE5));  // nothing over the dialog itself

  // It follows a move, and hides while the dialog is minimised.
  ::SetWindowPos(window, nullptr, rect.left + 50, rect.top + 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ::Sleep(200);
  ::GetWindowRect(shadow.shadowWindow(), &shadowRect);
  // rect still holds the position before the move, so the shadow's left must be 20 and its top 10
  // pixels greater than the old ones of the dialog.
  EXPECT_EQ(shadowRect.left, rect.left + 50 - 30);
  EXPECT_EQ(shadowRect.top, rect.top + 40 - 30);
  ::ShowWindow(window, SW_MINIMIZE);
  EXPECT_TRUE(WaitFor([&] { return !::IsWindowVisible(shadow.shadowWindow()); }, 3000));
  ::ShowWindow(window, SW_RESTORE);
  EXPECT_TRUE(WaitFor([&] { return ::IsWindowVisible(shadow.shadowWindow()) != 0; }, 3000));

  ::PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
  EnsureEnded(shown, window);
}

// Work the first page does not need runs once, on the dialog's thread, after
// the dialog's first paint; work replaced before that runs instead of it.
std::atomic<DWORD> g_workThread{0};
std::atomic<int> g_workRuns{0};
std::atomic<int> g_paintsBeforeWork{-1};
// RecordWork takes no arguments and reaches the dialog through this pointer, which must be set
// before the work is handed over.
TestDlg* g_workDialog = nullptr;
void RecordWork() {
  g_workThread = ::GetCurrentThreadId();
  g_paintsBeforeWork = g_workDialog->paints.load();
  // Counted last, so that a thread that sees g_workRuns above 0 also sees the other two values.
  ++g_workRuns;
}
void WrongWork() { ADD_FAILURE() << "replaced work ran"; }

TEST_F(UiGui, SetupDialogRunsDeferredWorkOnceAfterItsFirstPaint) {
  TestDlg dialog(CommonDlg::kCloseOnCancel | CommonDlg::kCloseOnOk);
  g_workDialog = &dialog;
  RunAfterSetupFirstPaint(WrongWork);
  RunAfterSetupFirstPaint(RecordWork);
  std::atomic<DWORD> dialogThread{0};
  OnThread<INT_PTR> shown([&] {
    dialogThread = ::GetCurrentThreadId();
    return RunModalDialog(DialogKind::kSetup, dialog, nullptr);
  });
  HWND window = WaitForDialog(DialogKind::kSetup);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(WaitFor([] { return g_workRuns.load() > 0; }, 3000));
  ::InvalidateRect(window, nullptr, FALSE);  // one more paint, which does not run it again
  ::Sleep(300);
  EXPECT_EQ(g_workRuns.load(), 1);
  EXPECT_EQ(g_workThread.load(), dialogThread.load());
  EXPECT_GE(g_paintsBeforeWork.load(), 1);

  ::PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
  EnsureEnded(shown, window);
}

TEST(UiShadow, InitializeRunsOncePerProcess) {
  // The result of this first call depends on whether a UiGui test ran earlier in the process, so
  // only the second call, which must return false, is checked.
  CWndShadow::Initialize(::GetModuleHandleW(nullptr));
  EXPECT_FALSE(CWndShadow::Initialize(::GetModuleHandleW(nullptr)));
}

}  // namespace
}  // namespace tavrix
