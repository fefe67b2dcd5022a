#include "ui/bm_data.h"

#include "ui/pictures.h"

namespace tavrix {

BMData::~BMData() = default;

bool BMData::Load(int resourceId) {
  hbitmap_.reset();
  width_ = height_ = 0;
  pixels_.clear();

  unique_hbitmap bitmap(LoadPicture(resourceId));
  BITMAP info{};
  if (!bitmap || !::GetObjectW(bitmap.get(), sizeof info, &info) || info.bmWidth <= 0 || info.bmHeight <= 0) {
    return false;
  }
  // The painters read 4 bytes per pixel: ask for a 32-bit top-down copy
  // instead of the device format, which follows the display's depth.
  std::vector<uint32_t> pixels(static_cast<size_t>(info.bmWidth) * info.bmHeight, 0);
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = info.bmWidth;
  format.bmiHeader.biHeight = -info.bmHeight;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  window_dc screen(nullptr);
  int rows = ::GetDIBits(screen.get(), bitmap.get(), 0, info.bmHeight, pixels.data(), &format, DIB_RGB_COLORS);
  if (rows != info.bmHeight) return false;
  for (uint32_t& pixel : pixels) pixel &= 0x00FFFFFF;

  hbitmap_ = std::move(bitmap);
  width_ = info.bmWidth;
  height_ = info.bmHeight;
  pixels_ = std::move(pixels);
  return true;
}

}  // namespace tavrix
