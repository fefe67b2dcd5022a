#include "package/sevenzip_blocks.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "7zCrc.h"
#include "package/sevenzip_folder_steps.h"

namespace tavrix::sevenzip {
namespace {

MEMORYSTATUSEX MemoryStatus() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof(status);
  ::GlobalMemoryStatusEx(&status);
  return status;
}

}  // namespace

uint64_t DefaultBlockLimit() {
  const uint64_t physical = MemoryStatus().ullTotalPhys;
  return physical ? std::min(kMaxBlockBytes, physical / 2) : kMaxBlockBytes;
}

int DecoderThreadsFor(uint64_t largestBlock, uint32_t blocks) {
  SYSTEM_INFO info{};
  ::GetSystemInfo(&info);
  const MEMORYSTATUSEX memory = MemoryStatus();
  const uint64_t budget = std::min(memory.ullAvailPhys, memory.ullAvailVirtual) / 2;
  return DecoderThreadsWithin(largestBlock, blocks, info.dwNumberOfProcessors, budget);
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
  if (threads < 1 || order_.empty()) return;
  std::vector<std::shared_ptr<SourceStream>> streams;
  for (int i = 0; i < threads; ++i) {
    std::unique_ptr<SourceStream> stream = OpenSourceStream(source_);
    if (!stream) break;
    streams.push_back(std::move(stream));
  }
  maxInFlight_ = std::max<size_t>(1, streams.size());
  if (order_.size() > 1) {
    for (UInt32 folder : order_)
      bufferBytes_ = std::max<uint64_t>(bufferBytes_, std::min(limit_, SzAr_GetFolderUnpackSize(&db_.db, folder)));
    bufferBytes_ = std::min<uint64_t>(bufferBytes_, SIZE_MAX);
  }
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
  for (auto& spare : spare_) std::free(spare.first);
}

void BlockDecoder::Free(Slot& slot) {
  GiveBack(slot.data, slot.capacity);
  slot = Slot{};
}

void BlockDecoder::GiveBack(Byte* data, size_t capacity) {
  if (!data) return;
  if (spare_.size() < maxInFlight_)
    spare_.emplace_back(data, capacity);
  else
    std::free(data);
}

Byte* BlockDecoder::TakeBuffer(size_t size, size_t& capacity) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    while (!spare_.empty()) {
      const auto spare = spare_.back();
      spare_.pop_back();
      if (spare.second >= size) {
        capacity = spare.second;
        return spare.first;
      }
      std::free(spare.first);
    }
  }
  // Pages never touched cost nothing: a buffer the size of the largest
  // block can serve any block after this one.
  size_t wanted = std::max(size, bufferBytes_);
  auto* data = static_cast<Byte*>(std::malloc(wanted));
  if (!data && wanted > size) data = static_cast<Byte*>(std::malloc(wanted = size));
  capacity = data ? wanted : 0;
  return data;
}

void BlockDecoder::Decode(UInt32 folder, Slot& slot, ILookInStreamPtr stream, LimitedAlloc& alloc) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    GiveBack(slot.data, slot.capacity);
    slot.data = nullptr;
    slot.capacity = 0;
    slot.size = 0;
    slot.final = 0;
    slot.state = Slot::kDecoding;
  }
  const UInt64 size = SzAr_GetFolderUnpackSize(&db_.db, folder);
  SRes result = SZ_OK;
  bool overLimit = false;
  if (size > limit_ || size != static_cast<size_t>(size)) {
    // Refused before any allocation: the declared size is not believed.
    overLimit = size > limit_;
    result = SZ_ERROR_MEM;
  } else {
    size_t capacity = 0;
    Byte* data = size ? TakeBuffer(static_cast<size_t>(size), capacity) : nullptr;
    if (size && !data) {
      result = SZ_ERROR_MEM;
    } else {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        slot.data = data;
        slot.capacity = capacity;
        slot.size = static_cast<size_t>(size);
      }
      const uint64_t refusedBefore = alloc.refused.load();
      result = DecodeFolderInSteps(db_.db, folder, stream, db_.dataPos, data, static_cast<size_t>(size), &alloc.vt,
                                   [&](size_t final) {
                                     {
                                       std::lock_guard<std::mutex> lock(mutex_);
                                       // Nobody wants the rest any more.
                                       if (stopping_ || slot.abandoned) return false;
                                       slot.final = final;
                                     }
                                     changed_.notify_all();
                                     return true;
                                   });
      overLimit = alloc.refused.load() != refusedBefore;
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    slot.result = result;
    slot.overLimit = overLimit;
    if (result == SZ_OK) slot.final = slot.size;
    slot.state = Slot::kReady;
  }
  changed_.notify_all();
}

void BlockDecoder::WorkerLoop(ILookInStreamPtr stream, LimitedAlloc& alloc) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || (next_ < order_.size() && inFlight_ < maxInFlight_); });
    // A cancelled run decodes nothing more: the caller stops at its next file.
    if (stopping_ || (cancel_ && cancel_->load())) return;  // the caller is told on exit
    const UInt32 folder = order_[next_++];
    ++inFlight_;
    Slot& slot = slots_[folder];
    slot.state = Slot::kDecoding;
    slot.counted = true;
    lock.unlock();
    try {
      Decode(folder, slot, stream, alloc);
    } catch (...) {
      // The caller is waiting for this block: it must end, as a failure.
      std::lock_guard<std::mutex> failed(mutex_);
      slot.result = SZ_ERROR_FAIL;
      slot.state = Slot::kReady;
    }
    lock.lock();
    if (slot.abandoned) {
      // The caller moved past this block while it was decoded.
      Free(slot);
      --inFlight_;
    }
    changed_.notify_all();
  }
}

BlockView BlockDecoder::Wait(UInt32 folder, UInt64 end) {
  Slot& slot = slots_[folder];
  std::unique_lock<std::mutex> lock(mutex_);
  if (!workers_.empty()) {
    const auto scheduled = std::find(order_.begin(), order_.end(), folder);
    const bool planned = scheduled != order_.end() && scheduled - order_.begin() >= static_cast<ptrdiff_t>(next_);
    // Wait for the bytes of a block being decoded or still to come from a
    // worker; a block outside the plan, or one no worker will take any
    // more, is decoded here.
    changed_.wait(lock, [&] {
      if (slot.state != Slot::kWaiting) return HasBytes(slot, end);
      return !planned || liveWorkers_ == 0 || (cancel_ && cancel_->load());
    });
    // Memory ran short while blocks were decoded side by side: try again alone.
    if (slot.state == Slot::kReady && slot.result == SZ_ERROR_MEM && !slot.overLimit && slot.final == 0 && stream_) {
      lock.unlock();
      Decode(folder, slot, stream_->look(), alloc_);
      lock.lock();
    }
  }
  if (slot.state == Slot::kWaiting) {
    lock.unlock();
    if (current_ != static_cast<UInt32>(-1) && current_ != folder) Release(current_);
    if (stream_) {
      Decode(folder, slot, stream_->look(), alloc_);
    } else {
      std::lock_guard<std::mutex> failed(mutex_);
      slot.state = Slot::kReady;
      slot.result = SZ_ERROR_MEM;
    }
    current_ = folder;
    lock.lock();
  }
  BlockView view;
  view.overLimit = slot.overLimit;
  view.data = slot.data;
  view.size = slot.size;
  // Bytes decoded for good are the file's own, whatever became of the rest.
  if (slot.final < end && !slot.resultTaken) {
    slot.resultTaken = true;
    view.result = slot.result;
  }
  return view;
}

UInt64 BlockDecoder::BeginInBlock(UInt32 fileIndex, UInt32 folder) const {
  return db_.UnpackPositions[fileIndex] - db_.UnpackPositions[db_.FolderToFile[folder]];
}

UInt64 BlockDecoder::EndInBlock(UInt32 fileIndex, UInt32 folder) const {
  return db_.UnpackPositions[static_cast<size_t>(fileIndex) + 1] - db_.UnpackPositions[db_.FolderToFile[folder]];
}

size_t BlockDecoder::WaitForAny(const std::vector<FileWait>& heads) {
  if (heads.empty()) return 0;
  std::vector<UInt64> ends;
  for (const FileWait& head : heads) ends.push_back(EndInBlock(head.file, head.folder));
  size_t found = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] {
    // A block decoded whole comes first: writing it out lets its memory go
    // and the next block start.
    for (size_t i = 0; i < heads.size(); ++i) {
      if (slots_[heads[i].folder].state == Slot::kReady) {
        found = i;
        return true;
      }
    }
    for (size_t i = 0; i < heads.size(); ++i) {
      if (HasBytes(slots_[heads[i].folder], ends[i])) {
        found = i;
        return true;
      }
    }
    found = 0;
    return workers_.empty() || liveWorkers_ == 0 || (cancel_ && cancel_->load());
  });
  return found;
}

SRes BlockDecoder::Extract(UInt32 fileIndex, const Byte** data, size_t* size, bool* overLimit) {
  *data = nullptr;
  *size = 0;
  *overLimit = false;
  const UInt32 folder = db_.FileToFolder[fileIndex];
  if (folder == static_cast<UInt32>(-1)) return SZ_OK;
  const UInt64 begin = BeginInBlock(fileIndex, folder);
  const UInt64 end = EndInBlock(fileIndex, folder);
  const BlockView view = Wait(folder, end);
  *overLimit = view.overLimit;
  if (view.result != SZ_OK) return view.result;
  if (!view.data && view.size) return SZ_ERROR_MEM;
  if (end > view.size) return SZ_ERROR_FAIL;
  *data = view.data + begin;
  *size = static_cast<size_t>(end - begin);
  if (SzBitWithVals_Check(&db_.CRCs, fileIndex) && CrcCalc(*data, *size) != db_.CRCs.Vals[fileIndex])
    return SZ_ERROR_CRC;
  return SZ_OK;
}

void BlockDecoder::Release(UInt32 folder) {
  if (folder >= slots_.size()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  Slot& slot = slots_[folder];
  // A worker still decoding it stops at its next step and frees it.
  if (slot.state == Slot::kDecoding) slot.abandoned = true;
  if (slot.state != Slot::kReady) return;
  if (slot.counted && inFlight_) --inFlight_;
  Free(slot);
  if (current_ == folder) current_ = static_cast<UInt32>(-1);
  changed_.notify_all();
}

}  // namespace tavrix::sevenzip
