/*
 * Gives the 7z decoder a seekable look stream over a memory buffer or a region of an open file.
 * OpenSourceStream picks the kind; the decoder then calls back through the SDK's function tables,
 * whose static functions find their object again through a self pointer. Both kinds count
 * positions from the archive's start and share SeekIn. Neither owns its source, so the buffer or
 * file must outlive the stream.
 */
#include "package/sevenzip_source.h"

#include <algorithm>
#include <new>

#include "package/setup_file.h"

namespace tavrix::sevenzip {
namespace {

constexpr size_t kLookBufferSize = 1 << 18;

// Turns origin plus offset into an absolute position and reports it back through `offset`. A
// target before the start is refused and leaves `pos` alone; one beyond the end is accepted, and
// reads there find nothing. With size 100, SZ_SEEK_END and -10 give 90.
SRes SeekIn(uint64_t size, uint64_t& pos, Int64* offset, ESzSeek origin) {
  Int64 base = 0;
  switch (origin) {
    case SZ_SEEK_SET:
      base = 0;
      break;
    case SZ_SEEK_CUR:
      base = static_cast<Int64>(pos);
      break;
    case SZ_SEEK_END:
      base = static_cast<Int64>(size);
      break;
    default:
      return SZ_ERROR_PARAM;
  }
  const Int64 target = base + *offset;
  if (target < 0) return SZ_ERROR_PARAM;
  pos = static_cast<uint64_t>(target);
  *offset = target;
  return SZ_OK;
}

// The buffer road: Look hands out pointers into the buffer itself.
class MemoryStream final : public SourceStream {
 public:
  MemoryStream(const uint8_t* data, uint64_t size) : data_(data), size_(size) {
    stream_.vt.Look = Look;
    stream_.vt.Skip = Skip;
    stream_.vt.Read = Read;
    stream_.vt.Seek = Seek;
    stream_.self = this;
  }
  ILookInStreamPtr look() override { return &stream_.vt; }

 private:
  struct Vt {
    ILookInStream vt;
    MemoryStream* self;
  };
  // The cast works because `vt` is the first member of Vt, so both share one address; keep it
  // first.
  static MemoryStream& Of(ILookInStreamPtr p) { return *reinterpret_cast<const Vt*>(p)->self; }
  size_t Available(size_t wanted) const {
    // Size 100, position 90 and 32 wanted give 10. The first test keeps the unsigned subtraction
    // from wrapping after a seek past the end.
    return pos_ >= size_ ? 0 : static_cast<size_t>(std::min<uint64_t>(wanted, size_ - pos_));
  }
  static SRes Look(ILookInStreamPtr p, const void** buf, size_t* size) {
    MemoryStream& s = Of(p);
    *size = s.Available(*size);
    *buf = s.data_ + (*size ? s.pos_ : 0);
    return SZ_OK;
  }
  static SRes Skip(ILookInStreamPtr p, size_t offset) {
    MemoryStream& s = Of(p);
    s.pos_ += s.Available(offset);
    return SZ_OK;
  }
  static SRes Read(ILookInStreamPtr p, void* buf, size_t* size) {
    MemoryStream& s = Of(p);
    *size = s.Available(*size);
    if (*size) std::copy(s.data_ + s.pos_, s.data_ + s.pos_ + *size, static_cast<Byte*>(buf));
    s.pos_ += *size;
    return SZ_OK;
  }
  static SRes Seek(ILookInStreamPtr p, Int64* pos, ESzSeek origin) {
    MemoryStream& s = Of(p);
    return SeekIn(s.size_, s.pos_, pos, origin);
  }

  Vt stream_{};
  const uint8_t* data_;
  uint64_t size_;
  uint64_t pos_ = 0;
};

// The file road: positional reads of the held file below a look buffer.
class FileStream final : public SourceStream {
 public:
  FileStream(const SetupFile* file, uint64_t offset, uint64_t size, Byte* buffer)
      : file_(file), offset_(offset), size_(size), buffer_(buffer) {
    seek_.vt.Read = Read;
    seek_.vt.Seek = Seek;
    seek_.self = this;
    LookToRead2_CreateVTable(&look_, False);
    look_.buf = buffer_.get();
    look_.bufSize = kLookBufferSize;
    look_.realStream = &seek_.vt;
    LookToRead2_INIT(&look_);
  }
  ILookInStreamPtr look() override { return &look_.vt; }

 private:
  struct Vt {
    ISeekInStream vt;
    FileStream* self;
  };
  static FileStream& Of(ISeekInStreamPtr p) { return *reinterpret_cast<const Vt*>(p)->self; }
  static SRes Read(ISeekInStreamPtr p, void* buf, size_t* size) {
    FileStream& s = Of(p);
    // Positions are relative to the region: offset 1000, size 500, position 480 and 64 wanted read
    // 20 bytes at 1480.
    const size_t n = s.pos_ >= s.size_ ? 0 : static_cast<size_t>(std::min<uint64_t>(*size, s.size_ - s.pos_));
    *size = 0;
    // A failed read reports zero bytes and leaves the position where it was.
    if (n && !s.file_->ReadAt(s.offset_ + s.pos_, buf, n)) return SZ_ERROR_READ;
    s.pos_ += n;
    *size = n;
    return SZ_OK;
  }
  static SRes Seek(ISeekInStreamPtr p, Int64* pos, ESzSeek origin) {
    FileStream& s = Of(p);
    return SeekIn(s.size_, s.pos_, pos, origin);
  }

  const SetupFile* file_;
  uint64_t offset_;
  uint64_t size_;
  uint64_t pos_ = 0;
  std::unique_ptr<Byte[]> buffer_;
  Vt seek_{};
  CLookToRead2 look_{};
};

}  // namespace

std::unique_ptr<SourceStream> OpenSourceStream(const ArchiveSource& source) {
  // The buffer wins when both a buffer and a file are set.
  if (source.data) return std::make_unique<MemoryStream>(source.data, source.size);
  Byte* buffer = new (std::nothrow) Byte[kLookBufferSize];
  if (!buffer) return nullptr;
  // The stream takes over the look buffer and frees it with itself.
  return std::make_unique<FileStream>(source.file, source.offset, source.size, buffer);
}

}  // namespace tavrix::sevenzip
