// What a 7z header may make a reader allocate. The header declares every
// size; a few bytes of it can declare gigabytes. These rules are checked
// before anything is allocated for a declared size, by the setup's engine
// and by the packaging tool's verifier alike.
#pragma once

#include <atomic>
#include <cstdint>

#include "7z.h"

namespace tavrix::sevenzip {

// The largest block or header any reader here believes: 1 GiB.
constexpr uint64_t kMaxBlockBytes = uint64_t{1} << 30;

// The most bytes one packed byte can decode to, with room to spare, for every
// method the SDK decodes. The range coders bound it: an LZMA bit costs at
// least -log2(2017/2048) = 0.022 bits of input and a match of 273 bytes takes
// at least 14 of them, so LZMA (and LZMA2, whose chunks only add input) make
// at most about 7100 bytes of one (7-Zip packs zeros at 7076); PPMd, one byte
// per symbol of at least 0.0028 bits, about 2900 (7-Zip: 2720); Copy, the
// branch filters and Delta make one; BCJ2 makes what its inputs hold.
constexpr uint64_t kMaxBytesPerPackedByte = uint64_t{1} << 14;

// An allocator for the SDK that refuses, before allocating, any single
// request above `limit` (and notes the largest it refused).
struct LimitedAlloc {
  ISzAlloc vt;
  uint64_t limit;
  std::atomic<uint64_t> refused{0};
  explicit LimitedAlloc(uint64_t limit);
};

// A block whose declared sizes its packed bytes cannot hold.
struct BlockSizeFault {
  UInt32 folder = 0;
  UInt64 declared = 0;  // the largest size its coders declare
  UInt64 packed = 0;    // the bytes of its packed streams
};

// Checks every block (folder) of an opened archive: no coder of it may
// declare more output than kMaxBytesPerPackedByte times the block's packed
// bytes. False with `fault` naming the first block that does: its header
// contradicts itself, and the archive is damaged.
bool BlockSizesFitPackedBytes(const CSzAr& db, BlockSizeFault& fault);

// How many blocks may be decoded at once: min(cores, blocks, what
// `memoryBudget` holds of the largest block), at least 1. Each decoder holds
// a buffer of the largest block.
int DecoderThreadsWithin(uint64_t largestBlock, uint32_t blocks, uint32_t cores, uint64_t memoryBudget);

}  // namespace tavrix::sevenzip
