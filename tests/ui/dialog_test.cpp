// The dialog base's arithmetic, the shadow picture and BMData.
#include <gtest/gtest.h>

#include "ui/bm_data.h"
#include "ui/common_dlg.h"
#include "ui/resource_ids.h"
#include "ui/wnd_shadow.h"

namespace tavrix {
namespace {

class FixedDpiDlg : public CommonDlg {
 public:
  explicit FixedDpiDlg(int dpi) : dpi_(dpi) {}
  int GetDpi() override { return dpi_; }

 private:
  int dpi_;
};

TEST(UiCommonDlg, ScaleMultipliesByTheDpiThenTruncates) {
  struct Case {
    int dpi, value, expected;
  } cases[] = {{96, 622, 622}, {120, 622, 777}, {144, 100, 150}, {144, 5, 7}, {120, 405, 506}, {144, -5, -7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " at " << c.dpi << " DPI");
    FixedDpiDlg dialog(c.dpi);
    EXPECT_EQ(dialog.Scale(c.value), c.expected);
  }
}

TEST(UiCommonDlg, ReportsTheDisplayDpi) {
  CommonDlg dialog;  // no window yet: the screen's device context answers
  EXPECT_EQ(dialog.GetDpi(), 96);
  EXPECT_EQ(dialog.Scale(622), 622);
}

TEST(UiCommonDlg, CentresOnTheScreen) {
  POINT origin = CenteredOrigin(1920, 1080, RECT{0, 0, 622, 405});
  EXPECT_EQ(origin.x, 649);
  EXPECT_EQ(origin.y, 337);
  origin = CenteredOrigin(1280, 1024, RECT{100, 50, 580, 275});  // only the size counts
  EXPECT_EQ(origin.x, 400);
  EXPECT_EQ(origin.y, 399);
}

// Alpha (top byte) of the shadow image at (x, y).
int AlphaAt(const std::vector<uint32_t>& image, int width, int x, int y) {
  return static_cast<int>(image[static_cast<size_t>(y) * width + x] >> 24);
}

TEST(UiShadowImage, FallsFromTheDarknessToZeroOverThirtyPixels) {
  const ShadowStyle style;
  const int width = 200, height = 120, size = style.size;
  std::vector<ShadowSpan> rows(height, ShadowSpan{0, width});
  std::vector<uint32_t> image = DrawShadowImage(style, width, height, rows);
  const int imageWidth = width + 2 * size, imageHeight = height + 2 * size;
  ASSERT_EQ(image.size(), static_cast<size_t>(imageWidth) * imageHeight);

  // Right of the parent, along its middle row: offset m from its last column.
  const int y = size + height / 2, lastColumn = size + width - 1;
  int previous = 255;
  for (int m = 1; m <= size; ++m) {
    int alpha = AlphaAt(image, imageWidth, lastColumn + m, y);
    SCOPED_TRACE(testing::Message() << "offset " << m);
    EXPECT_EQ(alpha, static_cast<int>((1.0 - m / 31.0) * 30));
    EXPECT_LE(alpha, previous);
    previous = alpha;
  }
  EXPECT_EQ(AlphaAt(image, imageWidth, lastColumn + 1, y), 29);
  EXPECT_EQ(AlphaAt(image, imageWidth, lastColumn + 29, y), 1);
  EXPECT_EQ(AlphaAt(image, imageWidth, lastColumn + 30, y), 0);
  // Above the parent the same; under it nothing.
  EXPECT_EQ(AlphaAt(image, imageWidth, size + width / 2, size - 1), 29);
  EXPECT_EQ(AlphaAt(image, imageWidth, size + width / 2, 0), 0);
  for (int py : {size, size + height / 2, size + height - 1}) {
    for (int px : {size, size + width / 2, lastColumn}) EXPECT_EQ(image[static_cast<size_t>(py) * imageWidth + px], 0u);
  }
  // Rounded outside the corners: 22 pixels out on both axes is beyond 30 pixels.
  EXPECT_EQ(AlphaAt(image, imageWidth, lastColumn + 22, size - 22), 0);
  EXPECT_GT(AlphaAt(image, imageWidth, lastColumn + 15, size - 15), 0);
  // Premultiplied colour: 50 x 29 / 255 = 5 in each channel.
  EXPECT_EQ(image[static_cast<size_t>(y) * imageWidth + lastColumn + 1], 0x1D050505u);
}

TEST(UiShadowImage, OffsetAndSharpnessKeepTheShadowInsideTheImage) {
  struct Case {
    uint8_t sharpness;
    int8_t size, xOffset, yOffset;
    int maxAlpha;  // a fall-off wider than the reach starts inside the parent, so lighter
  } cases[] = {{30, 30, 5, 8, 30}, {40, 20, 0, 0, 14}, {10, 30, 0, 0, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "sharpness " << int(c.sharpness) << " size " << int(c.size));
    ShadowStyle style;
    style.sharpness = c.sharpness;
    style.size = c.size;
    style.xOffset = c.xOffset;
    style.yOffset = c.yOffset;
    const int width = 100, height = 60, imageWidth = width + 2 * c.size, imageHeight = height + 2 * c.size;
    std::vector<uint32_t> image = DrawShadowImage(style, width, height, std::vector<ShadowSpan>(height, {0, width}));
    ASSERT_EQ(image.size(), static_cast<size_t>(imageWidth) * imageHeight);
    for (int x : {0, imageWidth - 1}) {
      for (int y : {0, imageHeight - 1}) EXPECT_EQ(AlphaAt(image, imageWidth, x, y), 0) << x << "," << y;
    }
    // The parent's place, moved by the offsets, stays clear.
    const int px = c.size - c.xOffset + width / 2, py = c.size - c.yOffset + height / 2;
    EXPECT_EQ(image[static_cast<size_t>(py) * imageWidth + px], 0u);
    int maxAlpha = 0;
    for (uint32_t pixel : image) maxAlpha = std::max(maxAlpha, static_cast<int>(pixel >> 24));
    EXPECT_EQ(maxAlpha, c.maxAlpha);
  }
}

TEST(UiShadowImage, FollowsARegionShape) {
  // A parent whose upper half is 40 pixels narrower on the right.
  const ShadowStyle style;
  const int width = 100, height = 60, size = style.size, imageWidth = width + 2 * size;
  std::vector<ShadowSpan> rows(height, ShadowSpan{0, width});
  for (int y = 0; y < height / 2; ++y) rows[y].right = width - 40;
  std::vector<uint32_t> image = DrawShadowImage(style, width, height, rows);
  const int upperRow = size + 5, notchX = size + width - 20;
  EXPECT_GT(AlphaAt(image, imageWidth, notchX, upperRow), 0);           // shadow in the notch
  EXPECT_EQ(AlphaAt(image, imageWidth, notchX, size + height - 5), 0);  // under the lower half
}

TEST(UiBMData, LoadsPixelsAsThirtyTwoBitValues) {
  BMData picture;
  ASSERT_TRUE(picture.Load(res::kBmpAnimationStart));
  EXPECT_EQ(picture.width(), 311);
  EXPECT_EQ(picture.height(), 311);
  ASSERT_EQ(picture.pixels().size(), 311u * 311u);
  EXPECT_NE(picture.hbitmap(), nullptr);
  EXPECT_EQ(picture.pixels()[0], 0xFFFFFFu);  // white background, top byte clear
  // The message-box picture: an indigo disc on white, the top row white.
  ASSERT_TRUE(picture.Load(res::kBmpBoxPicture));
  EXPECT_EQ(picture.width(), 30);
  EXPECT_EQ(picture.pixels()[0], 0xFFFFFFu);
  EXPECT_EQ(picture.pixels()[15 * 30 + 3], 0x4A47B5u);  // 0x00RRGGBB
  for (uint32_t pixel : picture.pixels()) ASSERT_EQ(pixel >> 24, 0u);
}

TEST(UiBMData, MissingResourceLeavesNothingHeld) {
  BMData picture;
  ASSERT_TRUE(picture.Load(res::kBmpStartPage));
  EXPECT_FALSE(picture.Load(4321));
  EXPECT_EQ(picture.hbitmap(), nullptr);
  EXPECT_EQ(picture.width(), 0);
  EXPECT_TRUE(picture.pixels().empty());
}

}  // namespace
}  // namespace tavrix
