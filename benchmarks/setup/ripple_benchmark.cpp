// Median render time of one progress-animation frame (622 x 405) at progress
// 0, 500 and 1000, with the product's own pictures and the disc grown to its
// target first.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "setup/ripple.h"
#include "ui/bm_data.h"

namespace {

double Milliseconds(LARGE_INTEGER from, LARGE_INTEGER to, LARGE_INTEGER frequency) {
  return 1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

tavrix::PixelView View(const tavrix::BMData& picture) {
  if (picture.pixels().empty()) return {};
  return {picture.pixels().data(), picture.width(), picture.height()};
}

}  // namespace

int wmain() {
  using namespace tavrix;
  BMData start, finish;
  bool pictures = start.Load(132) && finish.Load(185);
  std::printf("pictures 132/185 loaded: %s\n", pictures ? "yes" : "no");

  LARGE_INTEGER frequency;
  ::QueryPerformanceFrequency(&frequency);
  std::vector<uint32_t> frame(static_cast<size_t>(kPageWidth) * kPageHeight);
  constexpr int kFrames = 300;
  for (int progress : {0, 500, 1000}) {
    RippleRenderer renderer(kPageWidth, kPageHeight, 311, 311);
    uint32_t now = 0;
    int target = RevealTargetRadius(renderer.geometry().maxRadius, progress);
    // Grow the disc to its target and let the rings fill up (5 s of ticks).
    while (renderer.revealStep() < target || now < 5000) {
      renderer.RenderFrame(now += 16, progress, View(start), View(finish), frame.data());
    }
    std::vector<double> times;
    for (int i = 0; i < kFrames; ++i) {
      LARGE_INTEGER before, after;
      ::QueryPerformanceCounter(&before);
      renderer.RenderFrame(now += 16, progress, View(start), View(finish), frame.data());
      ::QueryPerformanceCounter(&after);
      times.push_back(Milliseconds(before, after, frequency));
    }
    std::sort(times.begin(), times.end());
    std::printf("ripple frame 622x405, progress %4d: median %.3f ms, p90 %.3f ms, max %.3f ms (%d frames, %zu rings)\n",
                progress, times[times.size() / 2], times[times.size() * 9 / 10], times.back(), kFrames,
                renderer.rings().size());
  }
  return 0;
}
