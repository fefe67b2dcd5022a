#include "portable/packed_data.h"

#include <new>

#include "Alloc.h"
#include "LzmaDec.h"

namespace tavrix {

bool UnpackData(const PackedData& packed, std::vector<uint8_t>* out) {
  out->clear();
  if (!packed.bytes || packed.size < LZMA_PROPS_SIZE) return false;
  try {
    out->resize(packed.unpackedSize);
  } catch (const std::bad_alloc&) {
    return false;
  }
  SizeT written = packed.unpackedSize;
  SizeT read = packed.size - LZMA_PROPS_SIZE;
  ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
  // The stream may end with an end marker after the last byte: decoding up
  // to the known size is enough.
  const SRes result = LzmaDecode(out->data(), &written, packed.bytes + LZMA_PROPS_SIZE, &read, packed.bytes,
                                 LZMA_PROPS_SIZE, LZMA_FINISH_ANY, &status, &g_Alloc);
  if (result != SZ_OK || written != packed.unpackedSize) {
    out->clear();
    return false;
  }
  return true;
}

}  // namespace tavrix
