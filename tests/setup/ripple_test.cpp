// The progress animation's maths: geometry, reveal radius, rings, palette,
// picture hiding, anti-aliased rim and the two-slot frame hand-off.
#include "setup/ripple.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace tavrix {
namespace {

// Two flat pictures that no ring grey can be mistaken for.
constexpr uint32_t kStartColour = 0x0000FF;
constexpr uint32_t kFinishColour = 0xFF0000;

struct Pictures {
  std::vector<uint32_t> start = std::vector<uint32_t>(311 * 311, kStartColour);
  std::vector<uint32_t> finish = std::vector<uint32_t>(kPageWidth * kPageHeight, kFinishColour);
  PixelView startView() const { return {start.data(), 311, 311}; }
  PixelView finishView() const { return {finish.data(), kPageWidth, kPageHeight}; }
};

TEST(SetupRipple, GeometryOfThePage) {
  RippleGeometry g = ComputeRippleGeometry(kPageWidth, kPageHeight, 311, 311);
  EXPECT_EQ(g.cx, 311);
  EXPECT_EQ(g.cy, 355);
  EXPECT_EQ(g.maxRadius, 471);
  EXPECT_EQ(g.px, 156);
  EXPECT_EQ(g.py, 24);
  EXPECT_EQ(g.pictureRadius, 365);
}

TEST(SetupRipple, RevealTargetFollowsProgress) {
  struct Case {
    int progress, radius;
  } cases[] = {{0, 15}, {500, 243}, {1000, 471}, {1, 15}, {999, 470}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.progress);
    EXPECT_EQ(RevealTargetRadius(471, c.progress), c.radius);
  }
}

TEST(SetupRipple, RevealGrowsOnePixelPerFrameUpToTheTarget) {
  RippleRenderer renderer(kPageWidth, kPageHeight, 311, 311);
  Pictures pictures;
  std::vector<uint32_t> frame(kPageWidth * kPageHeight);
  for (int n = 1; n <= 260; ++n) {
    int reveal = renderer.RenderFrame(n * 10, 500, pictures.startView(), pictures.finishView(), frame.data());
    ASSERT_EQ(reveal, std::min(n, 243)) << "frame " << n;
  }
  // A falling progress pulls the disc back at once; the intro restarts the growth.
  EXPECT_EQ(renderer.RenderFrame(3000, 0, pictures.startView(), pictures.finishView(), frame.data()), 15);
  renderer.RenderIntro(pictures.startView(), frame.data());
  EXPECT_EQ(renderer.RenderFrame(3010, 1000, pictures.startView(), pictures.finishView(), frame.data()), 1);
}

TEST(SetupRipple, RingsAreBornEvery700msAndLive5s) {
  std::deque<Ring> rings;
  UpdateRings(rings, 1000);
  ASSERT_EQ(rings.size(), 1u);
  EXPECT_EQ(rings.front().radius, 0);
  EXPECT_FLOAT_EQ(rings.front().alpha, 0.05f);

  size_t most = 0;
  for (uint32_t now = 1000; now < 30000; now += 16) {
    UpdateRings(rings, now);
    most = std::max(most, rings.size());
    for (const Ring& ring : rings) ASSERT_LT(now - ring.birth, kRingLifeMs);
  }
  EXPECT_EQ(most, 8u);

  // Radius 0.178 px per ms; alpha fades linearly over the last 2000 ms.
  std::deque<Ring> one{Ring{0, 0, 0.05f}};
  UpdateRings(one, 600);
  EXPECT_EQ(one.front().radius, 106);
  EXPECT_FLOAT_EQ(one.front().alpha, 0.05f);
  one.resize(1);
  UpdateRings(one, 4000);
  EXPECT_EQ(one.front().radius, 712);
  EXPECT_NEAR(one.front().alpha, 0.025, 1e-6);
  one.resize(1);
  UpdateRings(one, 5000);
  EXPECT_TRUE(one.empty() || one.front().birth == 5000);
}

TEST(SetupRipple, MixTruncatesEachChannel) {
  EXPECT_EQ(MixColor(0xFFFFFF, 0x000000, 0.25), 0x3F3F3Fu);
  EXPECT_EQ(MixColor(0x000000, 0xFFFFFF, 0.25), 0xBFBFBFu);
  EXPECT_EQ(MixColor(0x123456, 0xABCDEF, 0.0), 0xABCDEFu);
  EXPECT_EQ(MixColor(0x123456, 0xABCDEF, 1.0), 0x123456u);
}

TEST(SetupRipple, PaletteShadesInsideEveryRing) {
  std::vector<uint32_t> palette(kPaletteSize);
  BuildRipplePalette({}, palette.data());
  EXPECT_TRUE(std::all_of(palette.begin(), palette.end(), [](uint32_t c) { return c == 0xFFFFFF; }));

  // Oldest (widest) ring first: each ring darkens the band inside it, the
  // innermost disc gets a last, stronger step.
  std::deque<Ring> rings{Ring{200, 0, 0.05f}, Ring{100, 700, 0.05f}};
  BuildRipplePalette(rings, palette.data());
  EXPECT_EQ(palette[250], 0xFFFFFFu);
  EXPECT_EQ(palette[200], 0xFFFFFFu);
  // 0xFF → 0xF9 (first ring) → 0xF4 (second ring) on the band between them ...
  EXPECT_EQ(palette[199], 0xF4F4F4u);
  EXPECT_EQ(palette[100], 0xF4F4F4u);
  // ... and → 0xEF inside the newest ring.
  EXPECT_EQ(palette[99], 0xEFEFEFu);
  EXPECT_EQ(palette[0], 0xEFEFEFu);
  for (uint32_t c : palette) EXPECT_TRUE(((c & 0xFF) == ((c >> 8) & 0xFF)) && ((c & 0xFF) == (c >> 16)));
}

TEST(SetupRipple, PictureHiddenFromRadius365AndRimAntiAliased) {
  RippleRenderer renderer(kPageWidth, kPageHeight, 311, 311);
  Pictures pictures;
  std::vector<uint32_t> frame(kPageWidth * kPageHeight);
  const RippleGeometry& g = renderer.geometry();
  auto at = [&](int x, int y) { return frame[static_cast<size_t>(y) * kPageWidth + x]; };

  int reveal = 0;
  uint32_t now = 0;
  while (reveal < 364)
    reveal = renderer.RenderFrame(now += 10, 1000, pictures.startView(), pictures.finishView(), frame.data());
  // The picture's top-left pixel lies just outside the disc: still drawn.
  EXPECT_EQ(at(g.px, g.py), kStartColour);
  reveal = renderer.RenderFrame(now += 10, 1000, pictures.startView(), pictures.finishView(), frame.data());
  ASSERT_EQ(reveal, 365);
  EXPECT_NE(at(g.px, g.py), kStartColour);
  EXPECT_EQ(at(g.px, g.py) & 0xFF, (at(g.px, g.py) >> 8) & 0xFF) << "a grey ring pixel";

  // Inside the disc: the finish picture; on the rim (integer distance R − 1):
  // a blend of the ring grey and the picture.
  EXPECT_EQ(at(g.cx, g.cy - 100), kFinishColour);
  int rimX = -1;
  for (int x = g.cx; x < kPageWidth; ++x) {
    double d = renderer.Distance(x, g.cy - 200);
    if (static_cast<int>(d) + 1 == reveal && d - static_cast<int>(d) > 0.2 && d - static_cast<int>(d) < 0.8) {
      rimX = x;
      break;
    }
  }
  ASSERT_GE(rimX, 0);
  uint32_t rim = at(rimX, g.cy - 200);
  EXPECT_NE(rim, kFinishColour);
  EXPECT_GT(rim >> 16, 0u);
  EXPECT_GT(rim & 0xFF, 0u);
}

TEST(SetupRipple, IntroIsWhiteWithTheStartPicture) {
  RippleRenderer renderer(kPageWidth, kPageHeight, 311, 311);
  Pictures pictures;
  std::vector<uint32_t> frame(kPageWidth * kPageHeight, 0);
  renderer.RenderIntro(pictures.startView(), frame.data());
  EXPECT_EQ(frame[0], 0xFFFFFFFFu);
  EXPECT_EQ(frame[static_cast<size_t>(24) * kPageWidth + 156], kStartColour);
  EXPECT_EQ(frame[static_cast<size_t>(24 + 310) * kPageWidth + 156 + 310], kStartColour);
  EXPECT_EQ(frame[static_cast<size_t>(24 + 311) * kPageWidth + 156 + 311], 0xFFFFFFFFu);
  // A missing picture leaves the page white.
  renderer.RenderIntro(PixelView{}, frame.data());
  EXPECT_EQ(frame[static_cast<size_t>(24) * kPageWidth + 156], 0xFFFFFFFFu);
}

TEST(SetupRipple, FrameSlotsHandOverByReadyFlags) {
  FrameSlots slots(4);
  EXPECT_EQ(slots.ConsumerSlot(), nullptr);
  uint32_t* first = slots.ProducerSlot();
  ASSERT_NE(first, nullptr);
  first[0] = 1;
  slots.Publish();
  uint32_t* second = slots.ProducerSlot();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  second[0] = 2;
  slots.Publish();
  EXPECT_EQ(slots.ProducerSlot(), nullptr) << "both slots wait for the painter";

  ASSERT_NE(slots.ConsumerSlot(), nullptr);
  EXPECT_EQ(slots.ConsumerSlot()[0], 1u);
  slots.Release();
  EXPECT_EQ(slots.ConsumerSlot()[0], 2u);
  EXPECT_EQ(slots.ProducerSlot(), first) << "the first slot is free again";
  slots.Release();
  EXPECT_EQ(slots.ConsumerSlot(), nullptr);
}

}  // namespace
}  // namespace tavrix
