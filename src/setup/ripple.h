// The progress page's animation: grey rings that spread from a point near the
// bottom centre while the finish picture is revealed as a growing disc whose
// radius follows the install progress. Everything here is plain arithmetic on
// 32-bit pixel buffers (blue in the low byte, then green, then red), so the
// frame maths can be tested and measured without a window.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

namespace tavrix {

constexpr int kPageWidth = 622;
constexpr int kPageHeight = 405;

// Read-only pixels of a picture (rows top-down); empty when the picture is missing.
struct PixelView {
  const uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  bool empty() const { return pixels == nullptr || width <= 0 || height <= 0; }
};

// Where the animation stands on the page.
struct RippleGeometry {
  int cx = 0, cy = 0;     // centre of the rings and of the reveal disc
  int maxRadius = 0;      // integer part of the distance from the centre to (0, 0)
  int px = 0, py = 0;     // top-left of the product picture
  int pictureRadius = 0;  // integer part of the distance from (px, py) to the centre
};
// The page centre is (width / 2, height − 50); the picture (of the given
// size) is centred horizontally and placed half-way above the centre.
RippleGeometry ComputeRippleGeometry(int pageWidth, int pageHeight, int pictureWidth, int pictureHeight);

// (maxRadius − 15) × progress / 1000 + 15 in integer arithmetic.
int RevealTargetRadius(int maxRadius, int progress);
// The next reveal radius: one pixel more than the last step, never beyond the
// target. The caller stores the result as its new step.
int NextRevealRadius(int revealStep, int targetRadius);

struct Ring {
  int radius = 0;
  uint32_t birth = 0;  // millisecond tick
  float alpha = 0.05f;
};
constexpr uint32_t kRingIntervalMs = 700;
constexpr uint32_t kRingLifeMs = 5000;
constexpr int kPaletteSize = 1024;

// Appends a ring when the list is empty or its newest ring is at least 700 ms
// old, then ages every ring (radius 0.178 px per ms, alpha fading over the
// last 2000 ms) and drops those older than 5000 ms.
void UpdateRings(std::deque<Ring>& rings, uint32_t now);

// Per channel (1 − x) × b + x × a, truncated to 8 bits.
uint32_t MixColor(uint32_t a, uint32_t b, double x);

// The grey of every integer distance from the centre for the given rings.
void BuildRipplePalette(const std::deque<Ring>& rings, uint32_t* palette /* kPaletteSize entries */);

// Renders ripple frames into a page-sized buffer. Holds the distance table,
// the palette, the ring list and the reveal step; one thread uses it.
class RippleRenderer {
 public:
  RippleRenderer(int pageWidth, int pageHeight, int pictureWidth, int pictureHeight);

  const RippleGeometry& geometry() const { return geometry_; }
  int width() const { return width_; }
  int height() const { return height_; }
  double Distance(int x, int y) const { return distances_[static_cast<size_t>(y) * width_ + x]; }
  const std::deque<Ring>& rings() const { return rings_; }
  const uint32_t* palette() const { return palette_.data(); }
  int revealStep() const { return revealStep_; }

  // The intro: a white page with the start picture at (px, py); resets the
  // reveal step.
  void RenderIntro(const PixelView& startPicture, uint32_t* out);
  // One frame at tick `now` for the given progress (0..1000). The start
  // picture is drawn (without its white pixels) while the reveal radius is
  // below the picture radius; the finish picture fills the reveal disc with
  // an anti-aliased rim. Returns the reveal radius used.
  int RenderFrame(uint32_t now, int progress, const PixelView& startPicture, const PixelView& finishPicture,
                  uint32_t* out);

 private:
  void CopyPicture(const PixelView& picture, uint32_t* out, bool skipWhite) const;

  int width_;
  int height_;
  RippleGeometry geometry_;
  std::vector<double> distances_;
  std::vector<uint32_t> palette_;
  std::deque<Ring> rings_;
  int revealStep_ = 0;
};

// Two page-sized frame slots handed from one producer to one consumer by
// ready flags alone: the producer fills a slot only while its flag is clear
// and then sets it; the consumer reads a slot only while its flag is set and
// then clears it. Each side keeps its own index.
class FrameSlots {
 public:
  explicit FrameSlots(size_t pixelsPerFrame);

  // Producer side: the slot to fill, or null while it is still unread.
  uint32_t* ProducerSlot();
  // Marks the producer's slot ready and moves to the other one.
  void Publish();
  // Consumer side: the slot to show, or null when none is ready.
  const uint32_t* ConsumerSlot() const;
  // Frees the consumer's slot and moves to the other one.
  void Release();

  size_t pixelsPerFrame() const { return pixels_; }

 private:
  size_t pixels_;
  std::vector<uint32_t> frames_[2];
  std::atomic<uint8_t> ready_[2];
  int producer_ = 0;
  int consumer_ = 0;
};

}  // namespace tavrix
