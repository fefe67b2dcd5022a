// The wide uninstall layout on a real display, with the product configuration
// that selects it: the survey's geometry and single choice, the confirmation,
// the countdown of page 5, the finished and stopped pages, and the survey's
// answer in the uninstall report. Input is real (xdotool from the Linux
// side); the uninstall work itself is replaced by a worker the test releases.
// Screenshots of pages 4 to 7 are kept in <build>/setup-screenshots.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/options.h"
#include "product/languages.h"
#include "product/wide_product_config.h"
#include "setup/vidurev_dlg.h"
#include "support/test_env.h"
#include "ui/message_box.h"
#include "ui/ui_test_support.h"

namespace tavrix {
namespace {

using test::ClickAt;
using test::MoveMouseTo;
using test::RunLinuxCommand;
using test::Screenshot;
using test::WaitFor;

// What the dialog's reporter was told, kept beyond the dialog's life.
struct Reported {
  // The recorder holds this while it writes and the tests hold it while they read, so the two may
  // run on different threads.
  std::mutex lock;
  bool haveChoices = false;
  UninstallChoices choices;
};

// Overrides only the call that carries the uninstall choices and leaves the rest to the null
// reporter. It shares ownership of the record, so the test can still read it after the dialog has
// dropped its reporter.
class RecordingReporter : public NullRunReporter {
 public:
  explicit RecordingReporter(std::shared_ptr<Reported> out) : out_(std::move(out)) {}
  void SetUninstallChoices(const UninstallChoices& c) override {
    // A second call overwrites the first, so a test sees the choices as they were last reported.
    std::lock_guard<std::mutex> lock(out_->lock);
    out_->choices = c;
    out_->haveChoices = true;
  }

 private:
  std::shared_ptr<Reported> out_;
};

// One tick of timer 100 as the page showed it afterwards.
struct CountdownTick {
  std::wstring text;
  int bar;
  int page;
};

// The dialog with the uninstall work replaced: the worker reports its start
// (through the view, as a flow does) and waits until the test lets it
// finish.
class WideDlg : public VidurevIrideDuzazozevo {
 public:
  // The started flag is raised only after both progress calls have returned, so a test that has
  // seen it may check the page at once. The wait also ends on closing_, which lets a dialog that
  // is being closed get rid of its worker without the test's release.
  void UninstallWork() override {
    ShowUninstallProgress(kUninstallStarted, 0);
    ShowUninstallProgress(kUninstallPosition, 0);
    workerStarted = true;
    while (!finishWork && !closing_) ::Sleep(20);
    ShowUninstallProgress(kUninstallFinished, 0);
  }
  // The base class handles the tick first, so the entry holds the text, bar and page that the tick
  // produced and not those before it. Other timers are not recorded.
  void OnTimer(UINT_PTR id) override {
    VidurevIrideDuzazozevo::OnTimer(id);
    if (id != kUninstallTimer) return;
    std::lock_guard<std::mutex> lock(ticksLock);
    ticks.push_back(CountdownTick{uninstallCountdownText_->GetText(), uninstallBar_->position(), pageType()});
  }
  // Returns a copy made under the lock, so a test can index it while the dialog thread goes on
  // adding ticks.
  std::vector<CountdownTick> Ticks() {
    std::lock_guard<std::mutex> lock(ticksLock);
    return ticks;
  }

  // This is the dialog's own vector, not a copy: a test that keeps a reference to an entry sees
  // its row move and its controls change after later clicks.
  const std::vector<SurveyEntry>& entries() const { return surveyEntries_; }
  RECT area() const { return surveyArea_; }
  ButtonCtrlEx* continueButton() const { return uninstallButton_; }
  StaticCtrl* statusHeading() const { return statusHeading_; }
  ButtonCtrlEx* finishButton() const { return finishButton_; }
  const std::vector<ProductTile>& tiles() const { return productTiles_; }
  ProcessCtrl* bar() const { return uninstallBar_; }
  HFONT boldFont() const { return wideBoldFont_.get(); }
  bool keepsSettings() const { return run_->choices().keepConfiguration; }
  // Call it before the confirmation, so that the countdown starts from the given number and the
  // expected texts can be calculated.
  void SetCountdownSeconds(int seconds) { countdownSeconds_ = seconds; }
  // Runs the collecting step alone, so that a test can read reason and detail while page 4 is
  // still open and nothing has been confirmed.
  void Collect() { CollectSurveyReason(); }
  const std::wstring& reason() const { return run_->surveyReason(); }
  const std::wstring& detail() const { return run_->surveyDetail(); }

  // Both flags cross between the worker and the test's thread, hence atomic: the worker raises the
  // first, the test the second.
  std::atomic<bool> workerStarted{false};
  std::atomic<bool> finishWork{false};
  std::mutex ticksLock;
  std::vector<CountdownTick> ticks;
};

// The dialog runs modally on a thread of its own while the test body clicks and types from the
// test's thread, so each effect of an input has to be waited for. CommandLine() and Config() are
// virtual so that a derived fixture changes how the run starts without repeating the set-up.
class SetupWideLayoutGui : public ::testing::Test {
 protected:
  void SetUp() override {
    // Product, reporter factory and options are process-wide and must all be in place before the
    // dialog thread starts.
    ProductConfigHolder::Set(Config());
    // The lambda copies the shared pointer instead of capturing the fixture, so the factory does
    // not depend on the fixture's life.
    SetRunReporterFactory([reported = reported_](const RunFacts&, const std::string&, bool) {
      return std::unique_ptr<IRunReporter>(new RecordingReporter(reported));
    });
    GetSetupOptions().ParseCommandLineText(CommandLine());
    MoveMouseTo(2, 2);
    dialogThread_ = std::thread([this] { RunModalDialog(DialogKind::kSetup, dialog_, nullptr); });
    // When this fails the test body is skipped but TearDown still runs, which is why TearDown
    // checks the window and the thread before it uses them.
    ASSERT_TRUE(WaitFor([this] { return dialog_.hwnd() && ::IsWindowVisible(dialog_.hwnd()); }));
    ::Sleep(500);  // first paints
  }
  virtual std::wstring CommandLine() { return L"setup.exe /uninstall"; }
  virtual std::shared_ptr<IProductConfig> Config() { return std::make_shared<TavrixWideProductConfig>(); }
  void TearDown() override {
    // The order matters: the worker is released first, then the dialog is asked to close, then its
    // thread is joined. Joining without the close would wait for a modal dialog that nobody ends.
    dialog_.finishWork = true;
    // Several tests have closed the dialog themselves by now; then there is no window left to send
    // to.
    if (dialog_.hwnd() && ::IsWindow(dialog_.hwnd())) ::SendMessageW(dialog_.hwnd(), WM_CLOSE, 0, 0);
    if (dialogThread_.joinable()) dialogThread_.join();
    // Counted after the join, so that what the dialog did while closing is included.
    EXPECT_EQ(CtrlThreadViolations(), 0) << "only the dialog thread touches its controls";
    SetRunReporterFactory(nullptr);
    ProductConfigHolder::Set(nullptr);
  }

  POINT Screen(HWND window, int x, int y) {
    POINT p{x, y};
    ::ClientToScreen(window, &p);
    return p;
  }
  bool Click(int x, int y) {
    POINT p = Screen(dialog_.hwnd(), x, y);
    return ClickAt(p.x, p.y);
  }
  // Takes client coordinates of the dialog. The expected values are COLORREFs, written blue,
  // green, red: 0xE58C19 is red 0x19, green 0x8C and blue 0xE5, a blue.
  COLORREF Pixel(const Screenshot& shot, int x, int y) {
    POINT p = Screen(dialog_.hwnd(), x, y);
    return shot.At(p.x, p.y);
  }
  // A screenshot of the whole display, and a copy cut to the dialog kept as
  // a build artifact.
  void KeepPage(Screenshot& shot, const std::string& name) {
    // An ASSERT in a helper leaves only the helper; the test body goes on after it. The same holds
    // for Tick, AnswerThirdReason and ContinueAndConfirm.
    ASSERT_TRUE(shot.Take(name));
    POINT origin = Screen(dialog_.hwnd(), 0, 0);
    std::string folder = std::string(TAVRIX_BUILD_DIR_UNIX) + "/setup-screenshots";
    // The geometry is width x height + left + top: a dialog at 100, 50 gives "750x568+100+50". The
    // size repeats the window size that the survey test checks.
    std::string crop = "750x568+" + std::to_string(origin.x) + "+" + std::to_string(origin.y);
    EXPECT_EQ(RunLinuxCommand("mkdir -p " + folder + " && convert " + test::ScreenshotFolderUnix() + "/" + name +
                              ".png -crop " + crop + " +repage " + folder + "/" + name + ".png"),
              0);
  }
  // The pointer over an empty spot of the dialog, so that no control shows its hover state.
  void RestMouse() {
    // 742 is 8 pixels inside the right edge of the 750-pixel window, beside the survey rows and
    // the tiles.
    POINT p = Screen(dialog_.hwnd(), 742, 300);
    MoveMouseTo(p.x, p.y);
    ::Sleep(600);
  }
  // Ticks a survey entry's box with a real click on its picture.
  void Tick(size_t index) {
    // The rectangle is read at the time of the click, because opening one entry moves the rows
    // below it and fixed coordinates would miss.
    RECT box = dialog_.entries()[index].checkBox->GetRect().ToRect();
    ASSERT_TRUE(Click(box.left + 8, box.top + 11));
    ASSERT_TRUE(WaitFor([&] { return dialog_.entries()[index].checkBox->GetCheck() != 0; }, 5000)) << index;
    ::Sleep(200);
  }
  // Ticks the third reason ("It's difficult to use.") and types into its box.
  void AnswerThirdReason(const std::string& words) {
    Tick(2);
    // Only read the edit rectangle after the tick: the box gets its place when its entry opens.
    const auto& third = dialog_.entries()[2];
    // The click puts the keyboard focus into the edit box; without it the typed words would go
    // elsewhere.
    ASSERT_TRUE(Click((third.editRect.left + third.editRect.right) / 2, third.editRect.top + 20));
    // The words stand between single quotes in a shell command, so they must not contain one. The
    // widening below goes character by character, so they must be plain ASCII too.
    ASSERT_EQ(RunLinuxCommand("xdotool type --delay 30 '" + words + "'"), 0);
    std::wstring expected(words.begin(), words.end());
    ASSERT_TRUE(WaitFor(
        [&] {
          // Room for 99 characters and the terminator; a longer answer would never compare equal
          // and the wait would time out.
          wchar_t text[100] = {};
          ::GetWindowTextW(third.editWindow, text, 100);
          return expected == text;
        },
        5000));
  }
  // Continue, then Remove (x 320) or Cancel (x 430) in the confirmation.
  void ContinueAndConfirm(int buttonX = 320) {
    // The fixed point is the Continue button, which reacts only when a reason is ticked.
    ASSERT_TRUE(Click(570, 535));
    CommonDlg* box = nullptr;
    ASSERT_TRUE(WaitFor([&] {
      box = GetDialogSlot(DialogKind::kUninstallMessageBox);
      return box && box->hwnd() && ::IsWindowVisible(box->hwnd());
    }));
    ::Sleep(300);
    POINT button = Screen(box->hwnd(), buttonX, 165);
    ASSERT_TRUE(ClickAt(button.x, button.y));
    // The empty slot says that the confirmation was answered, not that the dialog has acted on it;
    // callers wait for the page, the worker or the window themselves.
    ASSERT_TRUE(WaitFor([] { return GetDialogSlot(DialogKind::kUninstallMessageBox) == nullptr; }, 5000));
  }

  std::shared_ptr<Reported> reported_ = std::make_shared<Reported>();
  WideDlg dialog_;
  std::thread dialogThread_;
};

TEST_F(SetupWideLayoutGui, SurveyRowsSingleChoiceAndContinue) {
  RECT window{};
  ::GetWindowRect(dialog_.hwnd(), &window);
  EXPECT_EQ(window.right - window.left, 750);
  EXPECT_EQ(window.bottom - window.top, 568);
  EXPECT_EQ(dialog_.pageType(), kPageSurvey);
  const auto& entries = dialog_.entries();
  ASSERT_EQ(entries.size(), 7u);
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    // Rows are 40 pixels high and start at 99: row 3 lies between 219 and 259, and the seventh
    // ends at 379.
    EXPECT_EQ(entries[i].rowRect.top, 99 + 40 * static_cast<int>(i));
    EXPECT_EQ(entries[i].rowRect.bottom, 139 + 40 * static_cast<int>(i));
    EXPECT_EQ(entries[i].checkBox->GetText(), GetText(entries[i].reason.reasonTextId));
  }
  // The last row's end, 379, plus a margin of 10.
  EXPECT_EQ(dialog_.area().bottom, 389);
  EXPECT_FALSE(dialog_.continueButton()->IsEnabled());

  // The first reason (flags 6): bold caption, follow-up text 71 and a
  // 102-pixel action button beside the text's last 32 pixels.
  Tick(0);
  const auto& first = entries[0];
  EXPECT_EQ(first.checkBox->font(), dialog_.boldFont());
  ASSERT_NE(first.followUpText, nullptr);
  ASSERT_NE(first.actionButton, nullptr);
  EXPECT_TRUE(first.followUpText->IsVisible());
  EXPECT_EQ(first.followUpText->GetText(), GetText(71));
  EXPECT_TRUE(first.actionButton->IsVisible());
  EXPECT_EQ(first.actionButton->GetText(), GetText(57));
  const CommonRect& text = first.followUpText->GetRect();
  const CommonRect& button = first.actionButton->GetRect();
  EXPECT_EQ(button.width(), 102);
  EXPECT_EQ(button.left(), text.right());
  EXPECT_EQ(button.bottom(), text.bottom());
  EXPECT_EQ(button.top(), text.bottom() - 32);
  EXPECT_EQ(first.rowRect.bottom, text.bottom() + 21);
  EXPECT_EQ(entries[1].rowRect.top, first.rowRect.bottom) << "the rows below move down";
  EXPECT_TRUE(dialog_.continueButton()->IsEnabled());

  // The third reason (flags 3): the first's extras go, its own text 73 and
  // a 63-pixel edit box under it come.
  Tick(2);
  // Nobody clicked the first box again: ticking the third has cleared it, and its row is back to
  // 40 pixels.
  EXPECT_EQ(first.checkBox->GetCheck(), 0);
  EXPECT_FALSE(first.followUpText->IsVisible());
  EXPECT_FALSE(first.actionButton->IsVisible());
  EXPECT_EQ(entries[0].rowRect.bottom, 139);
  const auto& third = entries[2];
  EXPECT_TRUE(third.followUpText->IsVisible());
  EXPECT_EQ(third.followUpText->GetText(), GetText(73));
  ASSERT_NE(third.editWindow, nullptr);
  EXPECT_TRUE(::IsWindowVisible(third.editWindow));
  RECT edit{};
  ::GetWindowRect(third.editWindow, &edit);
  EXPECT_EQ(edit.bottom - edit.top, 63);
  EXPECT_EQ(third.editRect.top, third.followUpText->GetRect().bottom() + 8);

  // Clicking the ticked box again keeps the single choice.
  RECT box = third.checkBox->GetRect().ToRect();
  // Nothing should change here, so there is no condition to wait for; the fixed pause gives a
  // wrong change time to appear.
  ASSERT_TRUE(Click(box.left + 8, box.top + 11));
  ::Sleep(500);
  int ticked = 0;
  for (const auto& entry : entries) ticked += entry.checkBox->GetCheck() != 0;
  EXPECT_EQ(ticked, 1);
  EXPECT_EQ(third.checkBox->GetCheck(), 1);
  EXPECT_TRUE(dialog_.continueButton()->IsEnabled());

  // This clicks the third box once more before typing, which works only because a click on a
  // ticked box leaves it ticked.
  AnswerThirdReason("too many steps");
  RestMouse();
  Screenshot page;
  KeepPage(page, "wide-page4");
  EXPECT_EQ(Pixel(page, 10, 300), 0xFAF8F7u) << "the page around the survey";
  EXPECT_EQ(Pixel(page, 25, 93), 0xFFFFFFu) << "the survey area";
  // Rows count from zero: 102 lies in row 0, which starts at 99, and 142 in row 1, which starts at
  // 139.
  EXPECT_EQ(Pixel(page, 715, 102), 0xFCFAFAu) << "an even row";
  EXPECT_EQ(Pixel(page, 715, 142), 0xFFFFFFu) << "an odd row";
  EXPECT_EQ(Pixel(page, third.editRect.right - 25, third.editRect.bottom - 10), 0xFFFFFFu)
      << "the edit box is not painted over by its even row";
  EXPECT_EQ(Pixel(page, 10, dialog_.area().bottom + 5), 0xFAF8F7u) << "below the survey area";

  // The report takes at most 780 characters of the user's words.
  ::SetWindowTextW(third.editWindow, std::wstring(1000, L'x').c_str());
  dialog_.Collect();
  EXPECT_EQ(dialog_.reason(), L"It's difficult to use.");
  EXPECT_EQ(dialog_.detail(), std::wstring(780, L'x'));
}

TEST_F(SetupWideLayoutGui, CountdownFinishedPageAndTheReportedReason) {
  dialog_.SetCountdownSeconds(30);
  AnswerThirdReason("too many steps");
  ContinueAndConfirm();
  ASSERT_TRUE(WaitFor([this] { return dialog_.workerStarted.load(); }));
  EXPECT_EQ(dialog_.pageType(), kPageUninstalling);
  EXPECT_TRUE(dialog_.keepsSettings()) << "Remove without the box keeps the settings";
  EXPECT_FALSE(dialog_.continueButton()->IsVisible());
  EXPECT_FALSE(::IsWindowVisible(dialog_.entries()[2].editWindow));

  // Thirty ticks of the real timer take thirty seconds; ticks sent at once go
  // through the same operation (a real tick may slip in between).
  auto tickUntil = [this](size_t count) {
    // SendMessage returns after the tick has been handled and recorded, so the count is current on
    // each round. The limit of 40 makes a countdown that records nothing fail at the size check
    // instead of looping for ever.
    for (int sent = 0; sent < 40 && dialog_.Ticks().size() < count; ++sent) {
      ::SendMessageW(dialog_.hwnd(), WM_TIMER, kUninstallTimer, 0);
    }
  };
  // The fifteenth tick has 16 of 30 seconds left, so the bar stands at 46 percent and both of its
  // colours can be sampled.
  tickUntil(15);
  RestMouse();
  Screenshot running;
  KeepPage(running, "wide-page5");
  EXPECT_EQ(Pixel(running, 45, 257), 0xE58C19u) << "the done part of the bar";
  EXPECT_EQ(Pixel(running, 230, 257), 0xF1E9E1u) << "the rest of the bar";
  EXPECT_EQ(Pixel(running, 10, 500), 0xFAF8F7u) << "the left band";
  EXPECT_EQ(Pixel(running, 600, 540), 0xFFFFFFu);

  tickUntil(31);
  std::vector<CountdownTick> ticks = dialog_.Ticks();
  ASSERT_GE(ticks.size(), 31u);
  for (int i = 0; i < 30; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ticks[i].text, L"About " + std::to_wstring(30 - i) + L" seconds left");
    // The fraction is cut, not rounded: with 1 second left, 1 - 1/30 gives 96.67 and the bar shows
    // 96.
    EXPECT_EQ(ticks[i].bar, static_cast<int>((1.0 - (30 - i) / 30.0) * 100));
    EXPECT_EQ(ticks[i].page, kPageUninstalling);
  }
  EXPECT_EQ(ticks[0].bar, 0);
  EXPECT_EQ(ticks[29].bar, 96);
  EXPECT_EQ(ticks[30].page, kPageUninstalling) << "the estimate ran out, the worker has not";
  // The text does not count down to zero; it stays at 1 while the worker is still busy.
  EXPECT_EQ(ticks[30].text, L"About 1 seconds left");

  dialog_.finishWork = true;
  // Each round of the wait sends a tick of its own, so the page change does not depend on when the
  // next real one comes.
  ASSERT_TRUE(WaitFor(
      [this] {
        ::SendMessageW(dialog_.hwnd(), WM_TIMER, kUninstallTimer, 0);
        return dialog_.pageType() == kPageUninstallDone;
      },
      5000));
  EXPECT_EQ(dialog_.statusHeading()->GetText(), L"Uninstall Successfully!");
  EXPECT_TRUE(dialog_.finishButton()->IsVisible());
  // The pause is long enough for two real ticks, so a timer still running would add to the count.
  size_t afterDone = dialog_.Ticks().size();
  ::Sleep(2500);
  EXPECT_EQ(dialog_.Ticks().size(), afterDone) << "timer 100 is stopped";

  // The tiles: three, 136 pixels apart; the border turns blue under the mouse.
  ASSERT_EQ(dialog_.tiles().size(), 3u);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(dialog_.tiles()[k].button->GetRect().top(), 118 + 136 * k);
  POINT tile = Screen(dialog_.hwnd(), 500, 176);
  ASSERT_TRUE(MoveMouseTo(tile.x, tile.y));
  ::Sleep(600);
  Screenshot done;
  KeepPage(done, "wide-page6");
  // The pointer rests at y 176, in the first tile. The second sample, at 312, is the same spot 136
  // pixels lower, on the second tile.
  EXPECT_EQ(Pixel(done, 278, 176), 0xEC6706u) << "the hovered tile's border";
  EXPECT_EQ(Pixel(done, 278, 312), 0xFCFAFAu) << "another tile's border";
  EXPECT_FALSE(dialog_.bar()->IsVisible());

  ASSERT_TRUE(Click(70, 211));  // Finish
  ASSERT_TRUE(WaitFor([this] { return !::IsWindow(dialog_.hwnd()); }, 20000));
  std::lock_guard<std::mutex> lock(reported_->lock);
  ASSERT_TRUE(reported_->haveChoices);
  EXPECT_EQ(reported_->choices.reason, "It's difficult to use.");
  EXPECT_EQ(reported_->choices.detail, "too many steps");
  EXPECT_TRUE(reported_->choices.keepConfiguration);
}

TEST_F(SetupWideLayoutGui, RunningProductAndCancelShowTheStoppedPage) {
  // A copy of the probe named as the product's main program, running from
  // this process's current folder.
  test::TempDir folder(L"wide-running");
  const std::wstring exe = folder / L"Tavrix.exe";
  ASSERT_TRUE(::CopyFileW(test::BuildPath("tests/system/system_probe.exe").c_str(), exe.c_str(), FALSE));
  test::ChildProcess product(L"\"" + exe + L"\" sleep 60000");
  ASSERT_TRUE(product.started());
  wchar_t previous[MAX_PATH] = {};
  ::GetCurrentDirectoryW(MAX_PATH, previous);
  ::SetCurrentDirectoryW(folder.path().c_str());

  Tick(3);
  ContinueAndConfirm();
  CommonDlg* question = nullptr;
  // From here until the current folder is put back the checks in this body are EXPECT, so a
  // failure cannot leave the process in a folder that is about to be deleted.
  EXPECT_TRUE(WaitFor([&] {
    question = GetDialogSlot(DialogKind::kSkinMessageBox);
    return question && question->hwnd() && ::IsWindowVisible(question->hwnd());
  }));
  if (question) {
    ::Sleep(300);
    POINT cancel = Screen(question->hwnd(), 420, 197);  // the second button
    EXPECT_TRUE(ClickAt(cancel.x, cancel.y));
  }
  EXPECT_TRUE(WaitFor([this] { return dialog_.pageType() == kPageUninstallFailed; }, 5000));
  ::SetCurrentDirectoryW(previous);
  product.End();

  EXPECT_FALSE(dialog_.workerStarted) << "no uninstall while the product runs";
  EXPECT_EQ(dialog_.statusHeading()->GetText(), L"Uninstall failed!");
  EXPECT_TRUE(dialog_.finishButton()->IsVisible());
  RestMouse();
  Screenshot stopped;
  KeepPage(stopped, "wide-page7");
  EXPECT_EQ(Pixel(stopped, 10, 500), 0xFAF8F7u);
  // The same pixel is blue on page 6, where the pointer was over this tile.
  EXPECT_EQ(Pixel(stopped, 278, 176), 0xFCFAFAu) << "no tile under the mouse";
  EXPECT_EQ(Pixel(stopped, 300, 153), 0xE58C19u) << "the first tile's icon";
}

TEST_F(SetupWideLayoutGui, CancelInTheConfirmationClosesWithoutUninstalling) {
  AnswerThirdReason("later");
  ContinueAndConfirm(430);
  ASSERT_TRUE(WaitFor([this] { return !::IsWindow(dialog_.hwnd()); }, 20000));
  EXPECT_FALSE(dialog_.workerStarted);
  std::lock_guard<std::mutex> lock(reported_->lock);
  // Empty strings are also what an untouched record holds; without this check the test would pass
  // if nothing had been reported.
  ASSERT_TRUE(reported_->haveChoices);
  EXPECT_TRUE(reported_->choices.reason.empty()) << "the survey counts only for an uninstall that goes ahead";
  EXPECT_TRUE(reported_->choices.detail.empty());
}

// A product without uninstall reasons that names more products than tiles.
class SparseWideConfig : public TavrixWideProductConfig {
 public:
  std::vector<UninstallReason> GetUninstallReasons() const override { return {}; }
  std::vector<RecommendedProduct> GetRecommendedProducts() const override {
    std::vector<RecommendedProduct> products = TavrixWideProductConfig::GetRecommendedProducts();
    // Repeats the first product, which makes the list longer than the base configuration's.
    products.push_back(products.front());
    return products;
  }
};

class SetupWideLayoutSparseGui : public SetupWideLayoutGui {
 protected:
  std::shared_ptr<IProductConfig> Config() override { return std::make_shared<SparseWideConfig>(); }
};

TEST_F(SetupWideLayoutSparseGui, NoReasonsKeepContinueDisabledAndTilesStopAtThree) {
  EXPECT_TRUE(dialog_.entries().empty());
  // The survey area starts at 87 and its first row would start 12 lower, at 99; with no rows only
  // the bottom margin of 10 follows.
  EXPECT_EQ(dialog_.area().bottom, 87 + 12 + 10);
  EXPECT_FALSE(dialog_.continueButton()->IsEnabled());
  ASSERT_TRUE(Click(570, 535));  // Continue
  ::Sleep(800);
  EXPECT_EQ(GetDialogSlot(DialogKind::kUninstallMessageBox), nullptr) << "a disabled Continue asks nothing";
  EXPECT_EQ(dialog_.pageType(), kPageSurvey);
  ASSERT_EQ(dialog_.tiles().size(), 3u);
  EXPECT_EQ(dialog_.tiles()[2].button->GetCommandId(), 2003);
}

// SetUp still waits for a visible window, so a silent run has to show its dialog as well.
class SetupWideLayoutSilentGui : public SetupWideLayoutGui {
 protected:
  std::wstring CommandLine() override { return L"setup.exe /uninstall /silent"; }
};

TEST_F(SetupWideLayoutSilentGui, SilentRunStartsAtOnceAndKeepsTheSettings) {
  EXPECT_TRUE(WaitFor([this] { return dialog_.workerStarted.load(); }, 5000)) << "started by the initialisation";
  EXPECT_EQ(dialog_.pageType(), kPageUninstalling);
  EXPECT_EQ(GetDialogSlot(DialogKind::kUninstallMessageBox), nullptr) << "no confirmation";
  EXPECT_TRUE(dialog_.keepsSettings());
  // Released before the close, so the worker can end by finishing.
  dialog_.finishWork = true;
  ::SendMessageW(dialog_.hwnd(), WM_CLOSE, 0, 0);
  ASSERT_TRUE(WaitFor([this] { return !::IsWindow(dialog_.hwnd()); }, 20000));
  std::lock_guard<std::mutex> lock(reported_->lock);
  ASSERT_TRUE(reported_->haveChoices);
  EXPECT_TRUE(reported_->choices.silent);
  EXPECT_TRUE(reported_->choices.keepConfiguration);
  EXPECT_TRUE(reported_->choices.reason.empty()) << "nothing was ticked";
  EXPECT_TRUE(reported_->choices.detail.empty());
}

}  // namespace
}  // namespace tavrix
