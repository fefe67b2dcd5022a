/*
 * Paints the progress page's frames in layers and hands them from one thread to another. The rings
 * are aged and turned into a table of greys by distance, and each pixel finds its grey through
 * distances computed once in the constructor. The start picture goes on top while the disc is
 * small, and the finish picture's disc comes last. The reveal step and the ring list carry over
 * between frames. With FrameSlots, Publish follows filling and Release follows reading.
 */
#include "setup/ripple.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tavrix {
namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kRingGrey = 0x999999;

int PaletteIndex(double distance) {
  int k = static_cast<int>(distance);
  return k < kPaletteSize ? k : kPaletteSize - 1;
}

}  // namespace

RippleGeometry ComputeRippleGeometry(int pageWidth, int pageHeight, int pictureWidth, int pictureHeight) {
  RippleGeometry g;
  g.cx = pageWidth / 2;
  g.cy = pageHeight - 50;
  // On a 622 x 405 page the centre is (311, 355) and the distance 471.96 becomes 471.
  g.maxRadius = static_cast<int>(std::sqrt(static_cast<double>(g.cx) * g.cx + static_cast<double>(g.cy) * g.cy));
  g.px = g.cx - pictureWidth / 2;
  g.py = (g.cy - pictureHeight) / 2 + 2;
  double dx = g.px - g.cx, dy = g.py - g.cy;
  g.pictureRadius = static_cast<int>(std::sqrt(dx * dx + dy * dy));
  return g;
}

// With maxRadius 471, progress 0 gives 15, 500 gives 243 and 1000 gives 471. Dividing first would
// lose all progress below 1000.
int RevealTargetRadius(int maxRadius, int progress) { return (maxRadius - 15) * progress / 1000 + 15; }

int NextRevealRadius(int revealStep, int targetRadius) { return std::min(targetRadius, revealStep + 1); }

void UpdateRings(std::deque<Ring>& rings, uint32_t now) {
  // The unsigned difference stays right when the tick counter wraps past zero. New rings go to the
  // back, so the list runs from oldest to newest.
  if (rings.empty() || now - rings.back().birth >= kRingIntervalMs) rings.push_back(Ring{0, now, 0.05f});
  for (auto it = rings.begin(); it != rings.end();) {
    uint32_t age = now - it->birth;
    if (age < kRingLifeMs) {
      uint32_t remaining = kRingLifeMs - age;
      // The fade starts without a jump, as 2000 x 0.000025 is 0.05; with 1000 ms left alpha is
      // 0.025.
      it->alpha = remaining < 2000 ? static_cast<float>(remaining * 0.000025) : 0.05f;
      it->radius = static_cast<int>(age * 0.178);
      ++it;
    } else {
      it = rings.erase(it);
    }
  }
}

uint32_t MixColor(uint32_t a, uint32_t b, double x) {
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    double ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
    auto c = static_cast<uint32_t>((1.0 - x) * cb + x * ca) & 0xFF;
    out |= c << shift;
  }
  return out;
}

void BuildRipplePalette(const std::deque<Ring>& rings, uint32_t* palette) {
  std::fill(palette, palette + kPaletteSize, kWhite);
  auto fill = [palette](int from, int to, uint32_t colour) {
    from = std::clamp(from, 0, kPaletteSize);
    to = std::clamp(to, 0, kPaletteSize);
    std::fill(palette + from, palette + to, colour);
  };
  uint32_t colour = kWhite;
  int previous = 0;
  // The oldest, widest ring comes first, and each later one repaints the band out to its
  // predecessor with one more mix of grey. Full-strength rings of radius 249 and 124 leave white
  // from 249 outwards, channel value 244 from 124 to 248, and 239 inside 124.
  for (const Ring& ring : rings) {
    colour = MixColor(colour, kRingGrey, 1.0 - ring.alpha);
    fill(std::min(previous, ring.radius), std::max(previous, ring.radius), colour);
    previous = ring.radius;
  }
  colour = MixColor(colour, kRingGrey, 0.95);
  fill(0, previous, colour);
}

RippleRenderer::RippleRenderer(int pageWidth, int pageHeight, int pictureWidth, int pictureHeight)
    : width_(pageWidth),
      height_(pageHeight),
      geometry_(ComputeRippleGeometry(pageWidth, pageHeight, pictureWidth, pictureHeight)),
      distances_(static_cast<size_t>(pageWidth) * pageHeight),
      palette_(kPaletteSize, kWhite) {
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      double dx = std::abs(x - geometry_.cx), dy = std::abs(y - geometry_.cy);
      distances_[static_cast<size_t>(y) * width_ + x] = std::sqrt(dx * dx + dy * dy);
    }
  }
}

void RippleRenderer::CopyPicture(const PixelView& picture, uint32_t* out, bool skipWhite) const {
  if (picture.empty()) return;
  for (int row = 0; row < picture.height; ++row) {
    int y = geometry_.py + row;
    if (y < 0 || y >= height_) continue;
    const uint32_t* src = picture.pixels + static_cast<size_t>(row) * picture.width;
    uint32_t* dst = out + static_cast<size_t>(y) * width_;
    for (int col = 0; col < picture.width; ++col) {
      int x = geometry_.px + col;
      if (x < 0 || x >= width_) continue;
      if (skipWhite && (src[col] & 0xFFFFFF) == kWhite) continue;
      dst[x] = src[col];
    }
  }
}

void RippleRenderer::RenderIntro(const PixelView& startPicture, uint32_t* out) {
  std::memset(out, 0xFF, static_cast<size_t>(width_) * height_ * sizeof(uint32_t));
  CopyPicture(startPicture, out, false);
  revealStep_ = 0;
}

int RippleRenderer::RenderFrame(uint32_t now, int progress, const PixelView& startPicture,
                                const PixelView& finishPicture, uint32_t* out) {
  const RippleGeometry& g = geometry_;
  // The disc grows by at most one pixel per frame, however far progress jumps; a lower target
  // takes effect at once.
  int reveal = NextRevealRadius(revealStep_, RevealTargetRadius(g.maxRadius, progress));
  revealStep_ = reveal;

  UpdateRings(rings_, now);
  BuildRipplePalette(rings_, palette_.data());

  const size_t count = static_cast<size_t>(width_) * height_;
  const uint32_t* pal = palette_.data();
  const double* dist = distances_.data();
  for (size_t i = 0; i < count; ++i) out[i] = pal[PaletteIndex(dist[i])];

  if (reveal < g.pictureRadius) CopyPicture(startPicture, out, true);

  // The finish picture covers the page; only the disc's bounding square is visited.
  if (reveal > 0 && !finishPicture.empty()) {
    // The finish picture's own size is a limit too, since it is read at page coordinates.
    int x0 = std::max(g.cx - reveal, 0), x1 = std::min({g.cx + reveal, width_, finishPicture.width});
    int y0 = std::max(g.cy - reveal, 0), y1 = std::min({g.cy + reveal, height_, finishPicture.height});
    for (int y = y0; y < y1; ++y) {
      const double* drow = dist + static_cast<size_t>(y) * width_;
      const uint32_t* prow = finishPicture.pixels + static_cast<size_t>(y) * finishPicture.width;
      uint32_t* orow = out + static_cast<size_t>(y) * width_;
      for (int x = x0; x < x1; ++x) {
        double d = drow[x];
        int k = static_cast<int>(d);
        if (k >= reveal) continue;
        // The rim blends by the fraction of the distance: with reveal 100 and d 99.25, a quarter
        // of the old pixel stays.
        orow[x] = (k + 1 == reveal) ? MixColor(orow[x], prow[x], d - k) : prow[x];
      }
    }
  }
  return reveal;
}

FrameSlots::FrameSlots(size_t pixelsPerFrame) : pixels_(pixelsPerFrame) {
  for (int i = 0; i < 2; ++i) {
    frames_[i].assign(pixels_, 0xFFFFFFFFu);
    ready_[i].store(0);
  }
}

uint32_t* FrameSlots::ProducerSlot() {
  return ready_[producer_].load(std::memory_order_acquire) ? nullptr : frames_[producer_].data();
}

void FrameSlots::Publish() {
  // The release store pairs with the consumer's acquire load, so the pixels are visible before the
  // flag. Call this only after ProducerSlot gave a slot.
  ready_[producer_].store(1, std::memory_order_release);
  producer_ ^= 1;
}

const uint32_t* FrameSlots::ConsumerSlot() const {
  return ready_[consumer_].load(std::memory_order_acquire) ? frames_[consumer_].data() : nullptr;
}

void FrameSlots::Release() {
  // From here the producer may overwrite the slot, so the pointer from ConsumerSlot must no longer
  // be read.
  ready_[consumer_].store(0, std::memory_order_release);
  consumer_ ^= 1;
}

}  // namespace tavrix
