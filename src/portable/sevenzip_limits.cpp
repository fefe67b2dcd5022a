/*
 * Enforces memory limits on 7z reading: a capped allocator, a plausibility check of declared block
 * sizes, and a thread count fitted to a memory budget.
 */
#include "portable/sevenzip_limits.h"

#include <algorithm>
#include <cstdlib>

namespace tavrix::sevenzip {
namespace {

void* LimitedAllocate(ISzAllocPtr p, size_t size) {
  // The cast back relies on `vt` being the first member of LimitedAlloc.
  auto* self = reinterpret_cast<LimitedAlloc*>(const_cast<ISzAlloc*>(p));
  if (size > self->limit) {
    uint64_t seen = self->refused.load();
    // Keeps the maximum across threads: a failed exchange reloads `seen`, and the loop ends once
    // `seen` is no smaller than this size.
    while (size > seen && !self->refused.compare_exchange_weak(seen, size)) {
    }
    return nullptr;
  }
  return size ? std::malloc(size) : nullptr;
}

void LimitedFree(ISzAllocPtr, void* address) { std::free(address); }

}  // namespace

LimitedAlloc::LimitedAlloc(uint64_t limitBytes) : limit(limitBytes) {
  vt.Alloc = LimitedAllocate;
  vt.Free = LimitedFree;
}

bool BlockSizesFitPackedBytes(const CSzAr& db, BlockSizeFault& fault) {
  for (UInt32 folder = 0; folder < db.NumFolders; ++folder) {
    const UInt64 packed =
        db.PackPositions[db.FoStartPackStreamIndex[folder + 1]] - db.PackPositions[db.FoStartPackStreamIndex[folder]];
    // The product is clamped instead of wrapping, which would turn a huge allowance into a tiny
    // one.
    const UInt64 most =
        packed > UINT64_MAX / kMaxBytesPerPackedByte ? UINT64_MAX : packed * kMaxBytesPerPackedByte;
    UInt64 declared = 0;
    for (UInt32 i = db.FoToCoderUnpackSizes[folder]; i < db.FoToCoderUnpackSizes[folder + 1]; ++i)
      declared = std::max(declared, db.CoderUnpackSizes[i]);
    if (declared > most) {
      fault.folder = folder;
      fault.declared = declared;
      fault.packed = packed;
      return false;
    }
  }
  return true;
}

int DecoderThreadsWithin(uint64_t largestBlock, uint32_t blocks, uint32_t cores, uint64_t memoryBudget) {
  uint64_t threads = std::min<uint64_t>(std::max<uint32_t>(cores, 1), blocks);
  // With 8 cores, 20 blocks of at most 512 MiB and a 2 GiB budget this gives 4; a 256 MiB budget
  // gives 0, raised to 1 below.
  if (largestBlock) threads = std::min<uint64_t>(threads, memoryBudget / largestBlock);
  return static_cast<int>(std::max<uint64_t>(1, threads));
}

}  // namespace tavrix::sevenzip
