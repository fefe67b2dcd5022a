// The 7z engine's block decoding: each solid block (folder) is decoded whole
// into memory, as the LZMA SDK does. When the files ask for the blocks one
// after another, decoder threads decode up to N blocks at once and the
// caller writes each file as soon as its bytes are decoded, while the rest
// of its block and the blocks after it are still being decoded; otherwise
// one block at a time is decoded on the caller's thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "7z.h"
#include "package/sevenzip_source.h"
#include "portable/sevenzip_limits.h"

namespace tavrix::sevenzip {

// The largest block or header an archive may declare: 1 GiB, and never more
// than half the machine's physical memory.
uint64_t DefaultBlockLimit();

// How many decoder threads: min(cores, blocks, what half the available
// physical memory and half the free address space hold of the largest
// block), at least 1. The address space is what binds the 32-bit setup: two
// buffers of 1 GiB are all of it.
int DecoderThreadsFor(uint64_t largestBlock, uint32_t blocks);

// What the caller may use of a block for one file.
struct BlockView {
  SRes result = SZ_OK;     // the block's result, for the first file it reaches
  bool overLimit = false;  // refused before allocating: declared size over the limit
  const Byte* data = nullptr;
  size_t size = 0;
};

class BlockDecoder {
 public:
  // `order` lists the blocks the caller will ask for, in the order it will
  // first ask; with `threads` >= 1 they are decoded on that many threads
  // (only when the caller asks block after block, never coming back to one
  // it has left), else on the caller's thread when asked.
  BlockDecoder(const CSzArEx& db, const ArchiveSource& source, const std::vector<UInt32>& order, int threads,
               uint64_t limit, const std::atomic<bool>* cancel);
  ~BlockDecoder();
  BlockDecoder(const BlockDecoder&) = delete;
  BlockDecoder& operator=(const BlockDecoder&) = delete;

  // Extracts one file as SzArEx_Extract does: the block's result for the
  // first file it reaches, then each file's CRC. A block that fails part way
  // reaches the first file not wholly decoded before the failure (the last
  // file, when the failure is found at the end); the files before it are
  // decoded bytes like any other. `data` points into the block, valid until
  // the next Extract or Release.
  SRes Extract(UInt32 fileIndex, const Byte** data, size_t* size, bool* overLimit);
  // A file the caller could write next: `tag` is the caller's own.
  struct FileWait {
    UInt32 folder;
    UInt32 file;
    size_t tag;
  };
  // Waits until the bytes of one of `heads` are decoded, and returns its
  // index: the first whose block is decoded whole, else the first whose
  // bytes are; the first one when no worker is left to decode (Extract then
  // decodes it on this thread).
  size_t WaitForAny(const std::vector<FileWait>& heads);
  // The caller has written every file it wants from `folder` (or moved past
  // it): its memory goes (its decoding stops), and another block may be
  // decoded.
  void Release(UInt32 folder);

  int threads() const { return static_cast<int>(workers_.size()); }

 private:
  struct Slot {
    enum State { kWaiting, kDecoding, kReady } state = kWaiting;
    Byte* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;  // of `data`, which may be larger than the block
    size_t final = 0;  // leading bytes decoded for good (all of them once ready and whole)
    SRes result = SZ_OK;
    bool overLimit = false;
    bool resultTaken = false;
    bool counted = false;    // decoded by a worker: counts in inFlight_
    bool abandoned = false;  // released while a worker decodes it
  };
  void Decode(UInt32 folder, Slot& slot, ILookInStreamPtr stream, LimitedAlloc& alloc);
  void Free(Slot& slot);  // with mutex_ held, or alone
  // Block buffers that were let go are kept for the blocks still to come:
  // a fresh buffer costs a page fault on every page, which is most of what
  // decoding costs the system. At most one per block in flight is kept.
  Byte* TakeBuffer(size_t size, size_t& capacity);
  void GiveBack(Byte* data, size_t capacity);  // with mutex_ held, or alone
  void WorkerLoop(ILookInStreamPtr stream, LimitedAlloc& alloc);
  // Where the file's bytes lie in its block.
  UInt64 BeginInBlock(UInt32 fileIndex, UInt32 folder) const;
  UInt64 EndInBlock(UInt32 fileIndex, UInt32 folder) const;
  bool HasBytes(const Slot& slot, UInt64 end) const {
    return slot.state == Slot::kReady || (slot.state == Slot::kDecoding && slot.final >= end);
  }
  // Waits until the bytes [0, end) of `folder` are decoded, or its decoding
  // has ended; decodes it here when no worker will.
  BlockView Wait(UInt32 folder, UInt64 end);

  const CSzArEx& db_;
  ArchiveSource source_;
  const std::atomic<bool>* cancel_;
  uint64_t limit_;
  std::vector<Slot> slots_;  // by folder index
  std::vector<UInt32> order_;
  size_t next_ = 0;      // the next entry of order_ to hand to a worker
  size_t inFlight_ = 0;  // blocks decoding or decoded and not yet released
  size_t maxInFlight_ = 1;
  bool stopping_ = false;
  size_t liveWorkers_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::thread> workers_;
  std::vector<std::pair<Byte*, size_t>> spare_;  // buffers and their sizes
  size_t bufferBytes_ = 0;  // a new buffer's size at least: the largest planned block, when several decode
  // The caller's own decoding (one block at a time).
  std::unique_ptr<SourceStream> stream_;
  LimitedAlloc alloc_;
  UInt32 current_ = static_cast<UInt32>(-1);
};

}  // namespace tavrix::sevenzip
