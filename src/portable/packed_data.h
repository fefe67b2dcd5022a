// Data the build stores LZMA-compressed in the executable (the UI texts and
// pictures) and the program unpacks on first use with the decoder it carries
// for its payload anyway. The build makes each blob with cmake/pack_lzma.py:
// the five LZMA property bytes, then the raw LZMA stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavrix {

struct PackedData {
  const uint8_t* bytes;  // properties, then the stream
  size_t size;
  size_t unpackedSize;
};

// The unpacked bytes, exactly `unpackedSize` of them; false (and `out`
// empty) when the blob is damaged or memory runs out.
bool UnpackData(const PackedData& packed, std::vector<uint8_t>* out);

}  // namespace tavrix
