/*
 * Draws the packer's progress on one terminal line. Update stores the newest figures and passes
 * them to Draw unless the last redraw was under 200 ms ago; Finish draws the stored figures once
 * more, so the final line is exact even if the last update was skipped.
 */
#include "progress_line.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace tavrix::pack {
namespace {
constexpr auto kRedrawInterval = std::chrono::milliseconds(200);
constexpr double kMega = 1e6;
}  // namespace

bool IsTerminal(FILE* stream) {
#ifdef _WIN32
  return _isatty(_fileno(stream)) != 0;
#else
  return isatty(fileno(stream)) != 0;
#endif
}

void ProgressLine::Update(const sevenzip::WriteProgressInfo& info) {
  last_ = info;
  const auto now = std::chrono::steady_clock::now();
  // The first update is drawn at once, because drawn_ is still false.
  if (drawn_ && now - lastDraw_ < kRedrawInterval) return;
  lastDraw_ = now;
  Draw(info);
}

void ProgressLine::Finish() {
  if (!drawn_) return;
  Draw(last_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

void ProgressLine::Draw(const sevenzip::WriteProgressInfo& info) {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const double rate = seconds > 0 ? static_cast<double>(info.bytesDone) / seconds : 0;
  char left[32] = "--:--";
  if (rate > 0 && info.bytesDone > 0) {
    // Uses the average rate since construction, rounded to whole seconds: 300 MB left at 2 MB/s is
    // 150 s, shown as 2:30.
    const auto remaining = static_cast<long>(static_cast<double>(info.bytesTotal - info.bytesDone) / rate + 0.5);
    std::snprintf(left, sizeof(left), "%ld:%02ld", remaining / 60, remaining % 60);
  }
  // "\r" returns to the line start, ESC [K clears what a longer line left.
  std::fprintf(out_, "\rpacking %u/%u files, %.1f/%.1f MB, %.1f MB/s, %s left\x1b[K", info.filesDone, info.filesTotal,
               static_cast<double>(info.bytesDone) / kMega, static_cast<double>(info.bytesTotal) / kMega, rate / kMega,
               left);
  std::fflush(out_);
  drawn_ = true;
}

}  // namespace tavrix::pack
