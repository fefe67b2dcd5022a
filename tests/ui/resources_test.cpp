// The UI resources linked into the program: templates, icon, string and
// every bitmap at the size the layouts rely on.
#include <gtest/gtest.h>

#include "base/handles.h"
#include "ui/bm_data.h"
#include "ui/resource_ids.h"

namespace tavrix {
namespace {

// Returning 0 leaves each message to the dialog manager, so the window shows what the template
// alone defines.
INT_PTR CALLBACK NoDialogProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

TEST(UiResources, TemplatesAreEmptyCaptionlessPopups) {
  struct Case {
    int id, widthUnits, heightUnits;
  } cases[] = {{res::kSetupDialogTemplate, 414, 230}, {res::kMessageBoxTemplate, 311, 177}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "template " << c.id);
    HWND dialog = ::CreateDialogParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(c.id), nullptr, NoDialogProc, 0);
    ASSERT_NE(dialog, nullptr);
    LONG style = ::GetWindowLongW(dialog, GWL_STYLE);
    EXPECT_EQ(style & (WS_POPUP | WS_BORDER | WS_SYSMENU), WS_POPUP | WS_BORDER | WS_SYSMENU);
    // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so testing it for nonzero would take the
    // border for a caption; the masked value must be WS_BORDER alone.
    EXPECT_EQ(style & WS_CAPTION, WS_BORDER);  // a border, no caption
    EXPECT_EQ(::GetWindow(dialog, GW_CHILD), nullptr);
    // The template sizes are in dialog units, whose pixel size depends on the dialog's font.
    // MapDialogRect converts them with that font: at a base width of 6, 414 units become 414 * 6 /
    // 4 = 621 pixels.
    RECT units{0, 0, c.widthUnits, c.heightUnits}, client{};
    ::MapDialogRect(dialog, &units);
    ::GetClientRect(dialog, &client);
    EXPECT_EQ(client.right, units.right);
    EXPECT_EQ(client.bottom, units.bottom);
    ::DestroyWindow(dialog);
  }
}

TEST(UiResources, IconAndChannelString) {
  HICON icon = static_cast<HICON>(
      ::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(res::kSetupIcon), IMAGE_ICON, 32, 32, 0));
  ASSERT_NE(icon, nullptr);
  ::DestroyIcon(icon);
  wchar_t text[32] = {};
  // LoadStringW returns the number of characters copied without the terminator: 8 for "official".
  ASSERT_EQ(::LoadStringW(::GetModuleHandleW(nullptr), res::kChannelString, text, 32), 8);
  EXPECT_STREQ(text, L"official");
}

TEST(UiResources, EveryBitmapHasTheSizeItsLayoutUses) {
  struct Group {
    int first, last, width, height;
  } groups[] = {
      {132, 133, 311, 311}, {138, 139, 206, 45},  {140, 153, 17, 21},   {154, 154, 342, 228}, {155, 156, 602, 10},
      {157, 160, 14, 14},   {161, 164, 100, 32},  {165, 168, 14, 8},    {169, 171, 29, 26},   {174, 174, 100, 32},
      {175, 175, 30, 30},   {176, 177, 100, 32},  {178, 180, 17, 21},   {182, 185, 622, 405}, {186, 186, 311, 311},
      {187, 188, 206, 45},  {189, 190, 311, 311}, {191, 191, 622, 405}, {195, 202, 16, 16},   {300, 300, 32, 32},
      {302, 305, 100, 32},  {306, 308, 8, 8},
  };
  for (const Group& group : groups) {
    for (int id = group.first; id <= group.last; ++id) {
      SCOPED_TRACE(testing::Message() << "bitmap " << id);
      BMData picture;
      // A bitmap that does not load stops the test, because its size would mean nothing; a wrong
      // size is reported and the loop goes on.
      ASSERT_TRUE(picture.Load(id));
      EXPECT_EQ(picture.width(), group.width);
      EXPECT_EQ(picture.height(), group.height);
    }
  }
}

TEST(UiResources, ButtonsJoinTheBackgroundTheyCover) {
  // The page buttons are drawn on the piece of the page they cover: their
  // corner pixels equal the page's pixels there.
  BMData start, finish, close, minimise, finishClose;
  ASSERT_TRUE(start.Load(res::kBmpStartPage) && finish.Load(res::kBmpFinishPage));
  ASSERT_TRUE(close.Load(res::kBmpCloseNormal) && minimise.Load(res::kBmpMinimiseNormal));
  ASSERT_TRUE(finishClose.Load(res::kBmpFinishCloseNormal));
  // Pixels lie row by row from the top, so (600, 0) on a page is index 600.
  auto page = [](const BMData& b, int x, int y) { return b.pixels()[static_cast<size_t>(y) * b.width() + x]; };
  EXPECT_EQ(close.pixels()[0], page(start, 600, 0));
  // The button is 17 pixels wide, so 20 * 17 + 16 = 356 is its pixel (16, 20). That pixel lies on
  // the page at (596, 20), which puts the button's left edge at 580.
  EXPECT_EQ(minimise.pixels()[20 * 17 + 16], page(start, 596, 20));
  EXPECT_EQ(finishClose.pixels()[0], page(finish, 600, 0));
}

}  // namespace
}  // namespace tavrix
