// A UI picture (ui/pictures.h) with a copy of its pixels for painting code that reads
// them (the page backgrounds and the progress animation).
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "base/handles.h"

namespace tavrix {

class BMData {
 public:
  BMData() = default;
  BMData(const BMData&) = delete;
  BMData& operator=(const BMData&) = delete;
  virtual ~BMData();

  // Loads picture `resourceId` (LoadPicture) and copies
  // its pixels. Pixels are 32-bit 0x00RRGGBB values (blue in the low byte,
  // the top byte 0), rows top-down, whatever the display's depth. False, with
  // nothing held, when the picture is missing or the pixels cannot be read.
  bool Load(int resourceId);

  HBITMAP hbitmap() const { return hbitmap_.get(); }
  int width() const { return width_; }
  int height() const { return height_; }
  // width() x height() pixels; empty when nothing is loaded.
  const std::vector<uint32_t>& pixels() const { return pixels_; }

 private:
  unique_hbitmap hbitmap_;
  int width_ = 0;
  int height_ = 0;
  std::vector<uint32_t> pixels_;
};

}  // namespace tavrix
