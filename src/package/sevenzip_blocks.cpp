#include "package/sevenzip_blocks.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "7zCrc.h"

namespace tavrix::sevenzip {
namespace {

constexpr uint64_t kMaxBlockBytes = uint64_t{1} << 30;

void* LimitedAllocate(ISzAllocPtr p, size_t size) {
  auto* self = reinterpret_cast<LimitedAlloc*>(const_cast<ISzAlloc*>(p));
  if (size > self->limit) {
    uint64_t seen = self->refused.load();
    while (size > seen && !self->refused.compare_exchange_weak(seen, size)) {
    }
    return nullptr;
  }
  return size ? std::malloc(size) : nullptr;
}

void LimitedFree(ISzAllocPtr, void* address) { std::free(address); }

MEMORYSTATUSEX MemoryStatus() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof(status);
  ::GlobalMemoryStatusEx(&status);
  return status;
}

}  // namespace

LimitedAlloc::LimitedAlloc(uint64_t limitBytes) : limit(limitBytes) {
  vt.Alloc = LimitedAllocate;
  vt.Free = LimitedFree;
}

uint64_t DefaultBlockLimit() {
  const uint64_t physical = MemoryStatus().ullTotalPhys;
  return physical ? std::min(kMaxBlockBytes, physical / 2) : kMaxBlockBytes;
}

int DecoderThreadsFor(uint64_t largestBlock, uint32_t blocks) {
  SYSTEM_INFO info{};
  ::GetSystemInfo(&info);
  uint64_t threads = std::max<DWORD>(1, info.dwNumberOfProcessors);
  threads = std::min<uint64_t>(threads, blocks);
  if (largestBlock) threads = std::min<uint64_t>(threads, MemoryStatus().ullAvailPhys / 2 / largestBlock);
  return static_cast<int>(std::max<uint64_t>(1, threads));
}

BlockDecoder::BlockDecoder(const CSzArEx& db, const ArchiveSource& source, const std::vector<UInt32>& order,
                           int threads, uint64_t limit, const std::atomic<bool>* cancel)
    : db_(db),
      source_(source),
      cancel_(cancel),
      limit_(limit),
      slots_(db.db.NumFolders),
      order_(order),
      stream_(OpenSourceStream(source)),
      alloc_(limit) {
  if (threads < 2 || order_.size() < 2) return;
  std::vector<std::shared_ptr<SourceStream>> streams;
  for (int i = 0; i < threads; ++i) {
    std::unique_ptr<SourceStream> stream = OpenSourceStream(source_);
    if (!stream) break;
    streams.push_back(std::move(stream));
  }
  if (streams.size() < 2) return;
  maxInFlight_ = streams.size();
  for (auto& stream : streams) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++liveWorkers_;
    }
    try {
      workers_.emplace_back([this, stream] {
        try {
          LimitedAlloc alloc(limit_);
          WorkerLoop(stream->look(), alloc);
        } catch (...) {
          // A worker that fails leaves the blocks still to come to the caller (see Wait).
        }
        std::lock_guard<std::mutex> lock(mutex_);
        --liveWorkers_;
        changed_.notify_all();
      });
    } catch (...) {
      // No thread to be had: the workers that started (or the caller) do the rest.
      std::lock_guard<std::mutex> lock(mutex_);
      --liveWorkers_;
      break;
    }
  }
}

BlockDecoder::~BlockDecoder() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (auto& worker : workers_) worker.join();
  for (auto& slot : slots_) Free(slot);
}

void BlockDecoder::Free(Slot& slot) {
  std::free(slot.data);
  slot = Slot{};
}

void BlockDecoder::Decode(UInt32 folder, Slot& slot, ILookInStreamPtr stream, LimitedAlloc& alloc) {
  const UInt64 size = SzAr_GetFolderUnpackSize(&db_.db, folder);
  Slot decoded;
  if (size > limit_ || size != static_cast<size_t>(size)) {
    // Refused before any allocation: the declared size is not believed.
    decoded.overLimit = size > limit_;
    decoded.result = SZ_ERROR_MEM;
  } else {
    decoded.size = static_cast<size_t>(size);
    if (size) decoded.data = static_cast<Byte*>(std::malloc(decoded.size));
    if (size && !decoded.data) {
      decoded.result = SZ_ERROR_MEM;
    } else {
      const uint64_t refusedBefore = alloc.refused.load();
      decoded.result = SzAr_DecodeFolder(&db_.db, folder, stream, db_.dataPos, decoded.data, decoded.size, &alloc.vt);
      decoded.overLimit = alloc.refused.load() != refusedBefore;
    }
  }
  decoded.state = Slot::kReady;
  std::free(slot.data);
  slot = decoded;
}

void BlockDecoder::WorkerLoop(ILookInStreamPtr stream, LimitedAlloc& alloc) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || (next_ < order_.size() && inFlight_ < maxInFlight_); });
    // A cancelled run decodes nothing more: the caller stops at its next file.
    if (stopping_ || (cancel_ && cancel_->load())) return;  // the caller is told on exit
    const UInt32 folder = order_[next_++];
    ++inFlight_;
    slots_[folder].state = Slot::kDecoding;
    Slot decoded;
    lock.unlock();
    Decode(folder, decoded, stream, alloc);
    lock.lock();
    if (slots_[folder].abandoned) {
      // The caller moved past this block while it was decoded.
      std::free(decoded.data);
      slots_[folder] = Slot{};
      --inFlight_;
    } else {
      slots_[folder] = decoded;
      slots_[folder].counted = true;
    }
    changed_.notify_all();
  }
}

BlockDecoder::Slot& BlockDecoder::Wait(UInt32 folder) {
  Slot& slot = slots_[folder];
  if (!workers_.empty()) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto scheduled = std::find(order_.begin(), order_.end(), folder);
    const bool planned = scheduled != order_.end() && scheduled - order_.begin() >= static_cast<ptrdiff_t>(next_);
    // Wait for a block being decoded or still to come from a worker; a block
    // outside the plan, or one no worker will take any more, is decoded here.
    changed_.wait(lock, [&] {
      if (slot.state != Slot::kWaiting) return slot.state == Slot::kReady;
      return !planned || liveWorkers_ == 0 || (cancel_ && cancel_->load());
    });
    if (slot.state == Slot::kReady) {
      // Memory ran short while blocks were decoded ahead: try again alone.
      if (slot.result == SZ_ERROR_MEM && !slot.overLimit && stream_) {
        const bool counted = slot.counted;
        lock.unlock();
        Decode(folder, slot, stream_->look(), alloc_);
        slot.counted = counted;
      }
      return slot;
    }
  }
  if (slot.state != Slot::kReady) {
    if (current_ != static_cast<UInt32>(-1) && current_ != folder) Release(current_);
    if (stream_) {
      Decode(folder, slot, stream_->look(), alloc_);
    } else {
      slot.state = Slot::kReady;
      slot.result = SZ_ERROR_MEM;
    }
    current_ = folder;
  }
  return slot;
}

SRes BlockDecoder::Extract(UInt32 fileIndex, const Byte** data, size_t* size, bool* overLimit) {
  *data = nullptr;
  *size = 0;
  *overLimit = false;
  const UInt32 folder = db_.FileToFolder[fileIndex];
  if (folder == static_cast<UInt32>(-1)) return SZ_OK;
  Slot& slot = Wait(folder);
  *overLimit = slot.overLimit;
  SRes res = SZ_OK;
  if (!slot.resultTaken) {
    slot.resultTaken = true;
    res = slot.result;
  }
  if (res != SZ_OK) return res;
  if (!slot.data && slot.size) return SZ_ERROR_MEM;
  const UInt64 unpackPos = db_.UnpackPositions[fileIndex];
  const size_t offset = static_cast<size_t>(unpackPos - db_.UnpackPositions[db_.FolderToFile[folder]]);
  const size_t processed = static_cast<size_t>(db_.UnpackPositions[static_cast<size_t>(fileIndex) + 1] - unpackPos);
  if (offset + processed > slot.size) return SZ_ERROR_FAIL;
  *data = slot.data + offset;
  *size = processed;
  if (SzBitWithVals_Check(&db_.CRCs, fileIndex) && CrcCalc(*data, processed) != db_.CRCs.Vals[fileIndex])
    return SZ_ERROR_CRC;
  return SZ_OK;
}

void BlockDecoder::Release(UInt32 folder) {
  if (folder >= slots_.size()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  Slot& slot = slots_[folder];
  if (slot.state == Slot::kDecoding) slot.abandoned = true;
  if (slot.state != Slot::kReady) return;
  if (slot.counted && inFlight_) --inFlight_;
  Free(slot);
  if (current_ == folder) current_ = static_cast<UInt32>(-1);
  changed_.notify_all();
}

}  // namespace tavrix::sevenzip
