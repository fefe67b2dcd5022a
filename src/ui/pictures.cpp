#include "ui/pictures.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "base/log.h"
#include "portable/packed_data.h"

namespace tavrix {

// The pictures, packed by the build (make_pictures.py, then pack_lzma.py).
extern const PackedData kPackedPictures;

namespace {

uint32_t ReadUnit(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t value = 0;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

// The unpacked file (see make_pictures.py): the count of pictures, then for
// each its id, the size of its DIB, where its pixels start in the DIB, and
// the DIB, padded to four bytes. Empty when the blob does not unpack.
const std::vector<uint8_t>& Unpacked() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> unpacked;
    if (!UnpackData(kPackedPictures, &unpacked)) WriteLog("UI pictures damaged: none can be shown.");
    return unpacked;
  }();
  return bytes;
}

}  // namespace

HBITMAP LoadPicture(int id) {
  const std::vector<uint8_t>& pack = Unpacked();
  if (pack.size() < 4) return nullptr;
  const uint32_t count = ReadUnit(pack, 0);
  size_t at = 4;
  for (uint32_t i = 0; i < count && at + 12 <= pack.size(); ++i) {
    const uint32_t pictureId = ReadUnit(pack, at), size = ReadUnit(pack, at + 4), bitsOffset = ReadUnit(pack, at + 8);
    const size_t dib = at + 12;
    if (size > pack.size() - dib) return nullptr;
    if (pictureId == static_cast<uint32_t>(id)) {
      if (size < sizeof(BITMAPINFOHEADER) || bitsOffset >= size) return nullptr;
      const auto* info = reinterpret_cast<const BITMAPINFO*>(pack.data() + dib);
      HDC screen = ::GetDC(nullptr);
      HBITMAP bitmap =
          ::CreateDIBitmap(screen, &info->bmiHeader, CBM_INIT, pack.data() + dib + bitsOffset, info, DIB_RGB_COLORS);
      ::ReleaseDC(nullptr, screen);
      return bitmap;
    }
    at = dib + size + (-size & 3u);
  }
  return nullptr;
}

}  // namespace tavrix
