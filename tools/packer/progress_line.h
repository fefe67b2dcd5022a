// The packer's one-line progress display on a terminal: files and bytes
// done, MB/s and time left, redrawn in place a few times a second.
#pragma once

#include <chrono>
#include <cstdio>

#include "portable/sevenzip_writer.h"

namespace tavrix::pack {

class ProgressLine {
 public:
  explicit ProgressLine(FILE* terminal) : out_(terminal) {}
  // Safe to call from the encoder's threads (one call at a time).
  void Update(const sevenzip::WriteProgressInfo& info);
  // Draws the last figures and ends the line (if anything was drawn).
  void Finish();

 private:
  void Draw(const sevenzip::WriteProgressInfo& info);

  FILE* out_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point lastDraw_{};
  sevenzip::WriteProgressInfo last_;
  bool drawn_ = false;
};

// True when `stream` is a terminal.
bool IsTerminal(FILE* stream);

}  // namespace tavrix::pack
