// The windowless controls: mouse state machine, notifications, owner routing,
// painting of the progress bar and line breaking of wrapped text.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "ui/common_ctrl.h"
#include "ui_test_support.h"

namespace tavrix {
namespace {

using test::CommandSink;
using test::PixelCanvas;
using test::SolidBitmap;

// Growing moves the edges outward by n and shrinking moves them inward, but left and top stop at 0
// while right and bottom move freely: 3,1,50,40 grown by 5 gives 0,0,55,45. Shrinking by a
// negative n grows, and the same clamp holds: 2 - 5 becomes 0 and 20 + 5 becomes 25.
TEST(UiCommonRect, GrowAndShrinkClampLeftAndTopAtZero) {
  struct Case {
    int left, top, right, bottom, n;
    bool grow;
    int expected[4];
  } cases[] = {
      {10, 20, 110, 60, 5, true, {5, 15, 115, 65}},
      {3, 1, 50, 40, 5, true, {0, 0, 55, 45}},
      {10, 20, 110, 60, 5, false, {15, 25, 105, 55}},
      {2, 2, 20, 20, -5, false, {0, 0, 25, 25}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.left << "," << c.top << " n=" << c.n << (c.grow ? " grow" : " shrink"));
    CommonRect rect(c.left, c.top, c.right, c.bottom);
    c.grow ? rect.Grow(c.n) : rect.Shrink(c.n);
    EXPECT_EQ(rect.left(), c.expected[0]);
    EXPECT_EQ(rect.top(), c.expected[1]);
    EXPECT_EQ(rect.right(), c.expected[2]);
    EXPECT_EQ(rect.bottom(), c.expected[3]);
    // Width is right minus left with no extra pixel, also after an edge was clamped.
    EXPECT_EQ(rect.width(), c.expected[2] - c.expected[0]);
    EXPECT_EQ(rect.height(), c.expected[3] - c.expected[1]);
  }
}

// One step of the state machine: the event, where, and what must follow.
enum class Event { kMove, kDown, kUp };
// The answer is the handler's return value; state, pressed and commands are read after the handler
// has returned.
struct Step {
  Event event;
  int x, y;
  int answer;
  int state;
  bool pressed;
  size_t commands;  // WM_COMMAND received so far
};

// Feeds the steps to one button in order, so a step starts from the state the previous one left.
// The command count is cumulative: a click raises it by one and later steps must repeat the new
// value.
void RunSteps(ButtonCtrlEx& button, CommandSink& sink, const std::vector<Step>& steps) {
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    SCOPED_TRACE(testing::Message() << "step " << i);
    int answer = s.event == Event::kMove   ? button.OnMouseMove(s.x, s.y)
                 : s.event == Event::kDown ? button.OnLButtonDown(s.x, s.y)
                                           : button.OnLButtonUp(s.x, s.y);
    EXPECT_EQ(answer, s.answer);
    EXPECT_EQ(button.state(), s.state);
    EXPECT_EQ(button.pressed(), s.pressed);
    EXPECT_EQ(sink.commands.size(), s.commands);
  }
}

// A press followed by a release inside sends one command and falls back to hover. Leaving the
// button clears the press, so a later release outside sends nothing. The right and bottom edges
// belong to the control: with the rectangle 20,10,120,42 the point 120,42 still hits, while 121,42
// and 120,43 miss.
TEST(UiButtonCtrl, StateMachineFollowsTheMouse) {
  struct Scenario {
    const char* name;
    std::vector<Step> steps;
  } scenarios[] = {
      {"hover, press, release inside",
       {{Event::kMove, 50, 30, 1, kStateHover, false, 0},
        {Event::kDown, 50, 30, 1, kStatePressed, true, 0},
        {Event::kMove, 51, 31, 1, kStatePressed, true, 0},
        {Event::kUp, 51, 31, 1, kStateHover, false, 1},
        {Event::kMove, 5, 5, 0, kStateNormal, false, 1}}},
      {"press inside, move out, release outside",
       {{Event::kDown, 50, 30, 1, kStatePressed, true, 0},
        {Event::kMove, 300, 30, 0, kStateNormal, false, 0},
        {Event::kUp, 300, 30, 0, kStateNormal, false, 0}}},
      {"press inside, release outside",
       {{Event::kDown, 50, 30, 1, kStatePressed, true, 0}, {Event::kUp, 300, 30, 0, kStateNormal, false, 0}}},
      {"release without a press does nothing",
       {{Event::kMove, 50, 30, 1, kStateHover, false, 0}, {Event::kUp, 50, 30, 0, kStateHover, false, 0}}},
      {"edges are inside",
       {{Event::kDown, 20, 10, 1, kStatePressed, true, 0},
        {Event::kUp, 120, 42, 1, kStateHover, false, 1},
        {Event::kMove, 121, 42, 0, kStateNormal, false, 1},
        {Event::kMove, 120, 43, 0, kStateNormal, false, 1},
        {Event::kMove, 19, 10, 0, kStateNormal, false, 1}}},
  };
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    // A new sink and button for each scenario, so that the command count starts at 0 and no press
    // carries over.
    CommandSink sink;
    ButtonCtrlEx button(sink.hwnd(), 20, 10, 120, 42);
    button.SetCommandId(1629);
    RunSteps(button, sink, scenario.steps);
  }
}

// The point 10,10 lies inside both rectangles, so the zero answers come from the hidden and
// disabled flags and not from a missed hit test. Disabling changes the state at once, whereas
// hiding leaves it normal.
TEST(UiButtonCtrl, HiddenAndDisabledControlsAnswerNothing) {
  CommandSink sink;
  ButtonCtrlEx hidden(sink.hwnd(), 0, 0, 100, 30);
  hidden.SetVisible(false);
  ButtonCtrlEx disabled(sink.hwnd(), 0, 0, 100, 30);
  disabled.SetEnabled(false);
  for (ButtonCtrlEx* button : {&hidden, &disabled}) {
    EXPECT_EQ(button->OnMouseMove(10, 10), 0);
    EXPECT_EQ(button->OnLButtonDown(10, 10), 0);
    EXPECT_EQ(button->OnLButtonUp(10, 10), 0);
    EXPECT_FALSE(button->pressed());
  }
  EXPECT_EQ(hidden.state(), kStateNormal);
  EXPECT_EQ(disabled.state(), kStateDisabled);
  EXPECT_TRUE(sink.commands.empty());
}

// SetEnabled(true) does not recompute the state; the next mouse move does. The button is drawn
// before each colour is read, and the colours found show that the second one given to SetColors
// belongs to hover and the fourth to disabled.
TEST(UiButtonCtrl, EnablingKeepsTheDisabledLookUntilTheMouseMoves) {
  CommandSink sink;
  ButtonCtrlEx button(sink.hwnd(), 0, 0, 100, 30);
  button.SetColors(0x111111, 0x222222, 0x333333, 0x444444);
  button.OnMouseMove(10, 10);
  button.SetEnabled(false);
  EXPECT_EQ(button.state(), kStateDisabled);
  PixelCanvas canvas(120, 40, 0xFFFFFF);
  button.Draw(canvas.dc());
  EXPECT_EQ(button.textColor(), 0x444444u);
  button.SetEnabled(true);
  EXPECT_EQ(button.state(), kStateDisabled);
  button.Draw(canvas.dc());
  EXPECT_EQ(button.textColor(), 0x444444u);
  button.OnMouseMove(10, 10);
  EXPECT_EQ(button.state(), kStateHover);
  button.Draw(canvas.dc());
  EXPECT_EQ(button.textColor(), 0x222222u);
}

// A wParam setting of -1 puts the id in wParam and 0 in lParam. Another setting goes out as wParam
// itself and moves the id to lParam, as with 2000 and 2003. An id of -1 is still sent, widened to
// a WPARAM with all bits set.
TEST(UiButtonCtrl, CommandCarriesTheIdOrTheWParamAndTheId) {
  struct Case {
    int wParamSetting, id;
    WPARAM wParam;
    LPARAM lParam;
  } cases[] = {
      {-1, 1629, 1629, 0},
      {2000, 2003, 2000, 2003},
      {1000, 1071, 1000, 1071},
      {-1, -1, static_cast<WPARAM>(-1), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "wParam setting " << c.wParamSetting << " id " << c.id);
    CommandSink sink;
    HyLinkCtrlEx link(sink.hwnd(), 0, 0, 50, 20);
    link.SetCommandWParam(c.wParamSetting);
    link.SetCommandId(c.id);
    // Both halves of the click are needed: the command is sent on the release, and the release
    // counts only after a press.
    link.OnLButtonDown(5, 5);
    link.OnLButtonUp(5, 5);
    ASSERT_EQ(sink.commands.size(), 1u);
    EXPECT_EQ(sink.commands[0].first, c.wParam);
    EXPECT_EQ(sink.commands[0].second, c.lParam);
  }
}

// Packs the point as mouse messages carry it, with x in the low word and y in the high word.
LPARAM At(int x, int y) { return MAKELPARAM(x, y); }

// A move with the mouse button held presses whatever control lies under it, even if the press
// began elsewhere. That is why the release over the second button clicks it, and the single
// command carries id 2, while the first button was reset on the way.
TEST(UiOwnerContract, DraggingFromOneButtonToAnotherClicksTheSecond) {
  CommandSink sink;
  ButtonCtrlEx first(sink.hwnd(), 0, 0, 100, 30), second(sink.hwnd(), 200, 0, 300, 30);
  first.SetCommandId(1);
  second.SetCommandId(2);
  std::vector<ButtonCtrlEx*> clickable{&first, &second};
  bool buttonDown = false;
  EXPECT_EQ(RouteMouseMessage(clickable, WM_LBUTTONDOWN, MK_LBUTTON, At(50, 10), buttonDown), 1);
  EXPECT_TRUE(buttonDown);
  // The move is answered with 0 although it changes the state of both buttons.
  EXPECT_EQ(RouteMouseMessage(clickable, WM_MOUSEMOVE, MK_LBUTTON, At(250, 10), buttonDown), 0);
  EXPECT_EQ(first.state(), kStateNormal);
  EXPECT_FALSE(first.pressed());
  EXPECT_EQ(second.state(), kStatePressed);
  EXPECT_EQ(RouteMouseMessage(clickable, WM_LBUTTONUP, 0, At(250, 10), buttonDown), 1);
  EXPECT_FALSE(buttonDown);
  ASSERT_EQ(sink.commands.size(), 1u);
  EXPECT_EQ(sink.commands[0].first, 2u);
}

// A press that hits no control returns 0 and leaves the owner's flag false, so the matching
// release is not claimed either.
TEST(UiOwnerContract, ClickOnNoControlIsLeftToTheDialog) {
  CommandSink sink;
  ButtonCtrlEx button(sink.hwnd(), 0, 0, 100, 30);
  std::vector<ButtonCtrlEx*> clickable{&button};
  bool buttonDown = false;
  EXPECT_EQ(RouteMouseMessage(clickable, WM_LBUTTONDOWN, MK_LBUTTON, At(150, 50), buttonDown), 0);
  EXPECT_FALSE(buttonDown);
  EXPECT_EQ(RouteMouseMessage(clickable, WM_LBUTTONUP, 0, At(150, 50), buttonDown), 0);
  // A move with the owner's own flag set counts as a press, even without MK_LBUTTON.
  buttonDown = true;
  // The move alone shows the pressed look; no command follows because there is no release.
  RouteMouseMessage(clickable, WM_MOUSEMOVE, 0, At(10, 10), buttonDown);
  EXPECT_EQ(button.state(), kStatePressed);
  EXPECT_TRUE(sink.commands.empty());
}

// The bar spans 402 pixels and loses one to the border on each side, leaving 400. Position 25 of
// 100 fills 100 of them and leaves 300. The right edge is exclusive here: the last border pixel is
// at 411, not 412.
TEST(UiProcessCtrl, DoneWidthFollowsThePositionInsideTheBorder) {
  CommandSink sink;
  ProcessCtrl bar(sink.hwnd(), 10, 5, 412, 25);  // 402 wide
  bar.SetRange(0, 100);
  bar.SetBorder(1, RGB(0, 0, 255));
  bar.SetBarColors(RGB(0, 255, 0), RGB(255, 0, 0));
  bar.SetVisible(false);  // SetPosition paints on the owner at once; the test paints itself
  bar.SetPosition(25);
  bar.SetVisible(true);
  PixelCanvas canvas(430, 30, 0xFFFFFF);
  ASSERT_EQ(bar.Draw(canvas.dc()), 1);
  int done = 0, rest = 0;
  // Counts the colours along one row in the middle of the bar; a comparison adds 1 for a match and
  // 0 otherwise.
  for (int x = 0; x < 430; ++x) {
    COLORREF pixel = canvas.At(x, 15);
    done += pixel == RGB(0, 255, 0);
    rest += pixel == RGB(255, 0, 0);
  }
  EXPECT_EQ(done, 100);
  EXPECT_EQ(rest, 300);
  EXPECT_EQ(canvas.At(10, 15), RGB(0, 0, 255));
  EXPECT_EQ(canvas.At(11, 15), RGB(0, 255, 0));
  EXPECT_EQ(canvas.At(411, 15), RGB(0, 0, 255));

  struct Case {
    int minimum, maximum, position, width;
  } cases[] = {{0, 100, 0, 0}, {0, 100, 100, 400}, {0, 1000, 333, 133}, {50, 50, 50, 0}, {100, 0, 50, 0}};
  // Position 333 of 1000 over 400 pixels is 133.2 and gives 133. An empty range (50..50) and a
  // reversed one (100..0) both give 0, so neither leads to a division by zero or a negative width.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.minimum << ".." << c.maximum << " at " << c.position);
    bar.SetRange(c.minimum, c.maximum);
    bar.SetVisible(false);
    bar.SetPosition(c.position);
    EXPECT_EQ(bar.DoneWidth(), c.width);
  }
}

// The language query is a plain function pointer and can't capture anything, so the language to
// report is passed through this global.
LANGID g_language = 0x0409;
LANGID TestLanguage() { return g_language; }

class UiStaticCtrl : public testing::Test {
 protected:
  // Runs even when an assertion ended the test early, so the fake language does not reach later
  // tests.
  void TearDown() override { SetStaticCtrlLanguageQuery(nullptr); }

  // Lines of a wrapped caption narrower than its first long word.
  std::vector<int> Lines(LANGID language, const std::wstring& caption, int* shortWordWidth, int format = DT_WORDBREAK) {
    // The language has to be in place before the text is drawn, as it decides where lines may
    // break. The control is 60 pixels wide, and the widths are read after Draw. "aaaa" is measured
    // on the same canvas to give the callers a width to compare with.
    g_language = language;
    SetStaticCtrlLanguageQuery(&TestLanguage);
    StaticCtrl text(sink_.hwnd(), 0, 0, 60, 200);
    text.SetFormat(format);
    text.SetWrap(true);
    text.SetText(caption);
    PixelCanvas canvas(300, 220, 0xFFFFFF);
    // EXPECT and not ASSERT, because a fatal GoogleTest assertion can't be used in a function that
    // returns a value.
    EXPECT_EQ(text.Draw(canvas.dc()), 1);
    SIZE extent{};
    ::GetTextExtentPoint32W(canvas.dc(), L"aaaa", 4, &extent);
    *shortWordWidth = extent.cx;
    return text.GetLineWidths();
  }

  CommandSink sink_;
};

// With the English id the caption breaks at its two blanks into three lines, and the long word
// keeps a line to itself. With the other two ids the first line is filled up with letters of that
// word, so it is wider than "aaaa" alone.
TEST_F(UiStaticCtrl, WrapsAtBlanksOrAnywhereOnChineseAndJapaneseSystems) {
  const std::wstring caption = L"aaaa bbbbbbbbbbbbbbbbbbbbbbbb cc";
  int shortWord = 0;
  // Measured first because the width of its second line, the unbroken long word, is the upper
  // limit for the other languages below.
  std::vector<int> english = Lines(0x0409, caption, &shortWord);
  ASSERT_EQ(english.size(), 3u);
  EXPECT_EQ(english[0], shortWord);  // "aaaa" alone: the long word starts the next line

  for (LANGID language : {LANGID(0x0411), LANGID(0x0804)}) {
    SCOPED_TRACE(testing::Message() << "language " << std::hex << language);
    std::vector<int> anywhere = Lines(language, caption, &shortWord);
    ASSERT_GE(anywhere.size(), 2u);
    EXPECT_GT(anywhere[0], shortWord);  // the first line takes part of the long word
    EXPECT_LE(anywhere[0], english[1]);
  }
}

TEST_F(UiStaticCtrl, FittingCaptionIsOneLineAndBlanklessOneBreaksAnywhere) {
  int shortWord = 0;
  std::vector<int> one = Lines(0x0409, L"aaaa", &shortWord);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], shortWord);
  // No blank at all (the edit-control format breaks the word to the width):
  // broken by characters on an English system too.
  std::vector<int> blankless =
      Lines(0x0409, L"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", &shortWord, DT_WORDBREAK | DT_EDITCONTROL);
  ASSERT_GE(blankless.size(), 3u);
  // The last line is left out, since it holds the remainder and may be short. The others must fit
  // in 60 pixels and leave less than the width of "aaaa" unused, which shows that they were filled
  // before breaking.
  for (size_t i = 0; i + 1 < blankless.size(); ++i) {
    EXPECT_LE(blankless[i], 60);
    EXPECT_GT(blankless[i], 60 - shortWord);
  }
}

// The control is 200 pixels high, so the middle of the drawn rows should be near 100. The
// tolerance of 8 allows for letters that don't sit centrally in their line.
TEST_F(UiStaticCtrl, EditControlFormatCentresShortTextVertically) {
  StaticCtrl text(sink_.hwnd(), 10, 0, 290, 200);
  text.SetFormat(DT_EDITCONTROL | DT_WORDBREAK);
  text.SetText(L"Short");
  text.SetTextColor(RGB(0, 0, 0));
  PixelCanvas canvas(300, 200, 0xFFFFFF);
  ASSERT_EQ(text.Draw(canvas.dc()), 1);
  // -1 means that no drawn row has been found; the assertion after the loops stops the test there,
  // before a middle is worked out from it.
  int first = -1, last = -1;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 300; ++x) {
      if (canvas.At(x, y) != RGB(255, 255, 255)) {
        if (first < 0) first = y;
        last = y;
        // One coloured pixel is enough to count the row; this leaves only the inner loop.
        break;
      }
    }
  }
  ASSERT_GE(first, 0);
  EXPECT_NEAR((first + last) / 2.0, 100.0, 8.0);
  RECT measured = text.GetTextRect();
  // The measured rectangle covers the text and not the full 200 pixels of the control.
  EXPECT_LT(measured.bottom - measured.top, 40);
}

// Box and label positions are relative to the control. The box at 0,3 with size 14 x 14 in a
// control at 20,10 covers x 20 to 33 and y 13 to 26, so 33,26 is red and 34,26 is still white. The
// label offset of 24 puts the caption at 44.
TEST(UiCheckButtonCtrl, CheckedPicturesAndCaptionPlacement) {
  CommandSink sink;
  // These objects keep ownership, as the control is given raw handles. Being declared before the
  // control, they are destroyed after it.
  unique_hbitmap redBitmap = SolidBitmap(14, 14, RGB(255, 0, 0)), blueBitmap = SolidBitmap(14, 14, RGB(0, 0, 255));
  HBITMAP red = redBitmap.get(), blue = blueBitmap.get();
  CheckButtonCtrlEx box(sink.hwnd(), 20, 10, 220, 40);
  box.SetBoxRect(0, 3, 14, 14);
  box.SetLabelRect(24, 2, 150, 26);
  box.SetBitmaps(red, red, red, red);
  box.SetCheckedBitmaps(blue, blue, blue, blue);
  box.SetFormat(DT_SINGLELINE | DT_VCENTER);
  box.SetText(L"Remove settings");
  PixelCanvas canvas(240, 50, 0xFFFFFF);
  box.Draw(canvas.dc());
  EXPECT_EQ(canvas.At(20, 13), RGB(255, 0, 0));
  EXPECT_EQ(canvas.At(33, 26), RGB(255, 0, 0));
  EXPECT_EQ(canvas.At(34, 26), RGB(255, 255, 255));
  RECT caption = box.GetTextRect();
  EXPECT_EQ(caption.left, 44);
  EXPECT_GT(caption.right, 44);
  // Checking swaps the picture set; the second Draw on the same canvas covers the red box with the
  // blue one.
  box.SetCheck(1);
  box.Draw(canvas.dc());
  EXPECT_EQ(canvas.At(25, 20), RGB(0, 0, 255));
}

// The four colours belong to the states, normal first and hover second. With a border of 2 the
// columns 10 and 11 are border and the fill starts at 12. Right and bottom are exclusive when
// painting, so 109,49 is the last border pixel.
TEST(UiButtonColorCtrl, ZeroColoursMeanNoFill) {
  CommandSink sink;
  ButtonColorCtrlEx button(sink.hwnd(), 10, 10, 110, 50);
  button.SetBorderWidth(2);
  button.SetBorderColors(RGB(0, 0, 200), 0, 0, 0);
  button.SetFillColors(RGB(0, 200, 0), RGB(200, 0, 0), 0, 0);
  PixelCanvas canvas(120, 60, 0xFFFFFF);
  button.Draw(canvas.dc());
  EXPECT_EQ(canvas.At(10, 30), RGB(0, 0, 200));
  EXPECT_EQ(canvas.At(11, 30), RGB(0, 0, 200));
  EXPECT_EQ(canvas.At(12, 30), RGB(0, 200, 0));
  EXPECT_EQ(canvas.At(109, 49), RGB(0, 0, 200));
  // A fresh canvas is needed: on the first one the blue border would still be there and hide the
  // fact that hover paints none.
  PixelCanvas hover(120, 60, 0xFFFFFF);
  button.OnMouseMove(50, 30);
  button.Draw(hover.dc());
  EXPECT_EQ(hover.At(10, 30), RGB(255, 255, 255));  // no border colour in the hover state
  EXPECT_EQ(hover.At(12, 30), RGB(200, 0, 0));
}

// The icon area is larger than the 20 x 20 bitmap, and the bitmap is drawn unstretched from its
// top left corner. The tile's origin 10,10 plus 15,27 puts it at 25,37, so its last pixel is
// 44,56.
TEST(UiButtonColorCtrl, TileDrawsItsIconAtMostItsOwnSizeAndHighlightsItsBorder) {
  CommandSink sink;
  ButtonColorWithTitleCtrl tile(sink.hwnd(), 10, 10, 483, 126);
  tile.SetBorderWidth(2);
  // A COLORREF holds blue in the highest of its three bytes and red in the lowest. The fill is the
  // same for all four states, so hovering shows in the border alone.
  tile.SetFillColors(0xFCFAFA, 0xFCFAFA, 0xFCFAFA, 0xFCFAFA);
  tile.SetBorderColors(0xFCFAFA, 0xEC6706, 0xEC6706, 0xFCFAFA);
  unique_hbitmap icon = SolidBitmap(20, 20, RGB(255, 0, 0));
  tile.SetIcon(icon.get());
  tile.SetIconRect(15, 27, 62, 62);
  tile.SetTitle(L"Title");
  tile.SetTitleRect(92, 27, 453, 47);
  PixelCanvas canvas(500, 140, 0xFFFFFF);
  ASSERT_EQ(tile.Draw(canvas.dc()), 1);
  EXPECT_EQ(canvas.At(10 + 15, 10 + 27), RGB(255, 0, 0));
  EXPECT_EQ(canvas.At(10 + 34, 10 + 46), RGB(255, 0, 0));
  EXPECT_EQ(canvas.At(10 + 35, 10 + 46), COLORREF(0xFCFAFA));  // nothing beyond the icon's 20 pixels
  EXPECT_EQ(canvas.At(10, 60), COLORREF(0xFCFAFA));
  tile.OnMouseMove(100, 60);
  tile.Draw(canvas.dc());
  EXPECT_EQ(canvas.At(10, 60), COLORREF(0xEC6706));
  EXPECT_EQ(canvas.At(11, 60), COLORREF(0xEC6706));
  EXPECT_EQ(canvas.At(12, 60), COLORREF(0xFCFAFA));
}

// Draw without a device context returns 0, yet the text colour is already that of the normal
// state. DrawBitmap without a bitmap returns 1, with or without a device context, so having
// nothing to draw is no failure there. A hidden control returns 0 even with a valid canvas.
TEST(UiCommonCtrl, DrawWithoutDeviceContextOrBitmap) {
  CommandSink sink;
  ButtonCtrlEx button(sink.hwnd(), 0, 0, 10, 10);
  button.SetColors(1, 2, 3, 4);
  EXPECT_EQ(button.Draw(nullptr), 0);
  EXPECT_EQ(button.textColor(), 1u);
  PixelCanvas canvas(10, 10, 0xFFFFFF);
  EXPECT_EQ(button.DrawBitmap(canvas.dc(), nullptr, 0, 0, 10, 10), 1);
  EXPECT_EQ(button.DrawBitmap(nullptr, nullptr, 0, 0, 10, 10), 1);
  button.SetVisible(false);
  EXPECT_EQ(button.Draw(canvas.dc()), 0);
}

// A control belongs to the thread that made it: a setter, Draw or mouse
// handler on any other thread is counted (builds with assertions stop there
// instead, so the check runs where assertions are off).
#ifdef NDEBUG
TEST(UiCommonCtrl, OnlyTheOwningThreadTouchesAControl) {
  StaticCtrl text(nullptr, 0, 0, 100, 20);
  ButtonCtrlEx button(nullptr, 0, 0, 10, 10);
  // The counter is compared with this starting value and not with 0, so violations counted earlier
  // do not matter.
  const int before = CtrlThreadViolations();
  text.SetText(L"owner");
  button.OnMouseMove(1, 1);
  EXPECT_EQ(CtrlThreadViolations(), before) << "the owner's calls are fine";
  std::vector<int> counts;
  // The worker just records the counter after each call; the checks wait until join, after which
  // the vector can be read without a lock.
  std::thread other([&] {
    text.SetText(L"worker");
    counts.push_back(CtrlThreadViolations());
    button.SetVisible(false);
    counts.push_back(CtrlThreadViolations());
    // The device context is null, so this shows that the thread check does not depend on real
    // painting.
    DrawControls({&text}, nullptr);
    counts.push_back(CtrlThreadViolations());
  });
  other.join();
  ASSERT_EQ(counts.size(), 3u);
  // The checks ask for growth and not for an exact number, so a call may count more than one
  // violation.
  EXPECT_GT(counts[0], before) << "a setter";
  EXPECT_GT(counts[1], counts[0]) << "another setter";
  EXPECT_GT(counts[2], counts[1]) << "painting";
}
#endif

}  // namespace
}  // namespace tavrix
