// The stepped block decoder against the LZMA SDK's own, on every read road
// the setup uses: the buffer road (Look hands out the rest of the buffer), the
// file road (a 256 KiB look buffer over positional reads) and the file road
// with a look buffer smaller than one step. Every block of an archive that
// opens is decoded both ways: the results must be equal, the bytes too when
// both succeed, and every byte a step reported final must be the SDK's.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "7z.h"
#include "7zCrc.h"
#include "package/sevenzip_folder_steps.h"
#include "portable/sevenzip_limits.h"

namespace {

constexpr uint64_t kMostDecoded = uint64_t{16} << 20;  // per block: keeps an execution short

// A position in the input, shared by both roads' streams.
struct Cursor {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  size_t Available(size_t wanted) const { return pos >= size ? 0 : std::min(wanted, size - pos); }
  SRes Read(void* buf, size_t* n) {
    *n = Available(*n);
    if (*n) std::memcpy(buf, data + pos, *n);
    pos += *n;
    return SZ_OK;
  }
  SRes Seek(Int64* offset, ESzSeek origin) {
    const Int64 base = origin == SZ_SEEK_SET ? 0 : origin == SZ_SEEK_CUR ? static_cast<Int64>(pos)
                                                                         : static_cast<Int64>(size);
    if (base + *offset < 0) return SZ_ERROR_PARAM;
    pos = static_cast<size_t>(base + *offset);
    *offset = static_cast<Int64>(pos);
    return SZ_OK;
  }
};

// The buffer road, as the setup's: Look hands out the rest of the buffer.
struct MemoryLook {
  ILookInStream vt;
  Cursor at;
  MemoryLook(const uint8_t* d, size_t n) : at{d, n} {
    vt.Look = [](ILookInStreamPtr p, const void** buf, size_t* size) {
      Cursor& c = Of(p);
      *size = c.Available(*size);
      *buf = c.data + (*size ? c.pos : 0);
      return SRes{SZ_OK};
    };
    vt.Skip = [](ILookInStreamPtr p, size_t offset) {
      Cursor& c = Of(p);
      c.pos += c.Available(offset);
      return SRes{SZ_OK};
    };
    vt.Read = [](ILookInStreamPtr p, void* buf, size_t* size) { return Of(p).Read(buf, size); };
    vt.Seek = [](ILookInStreamPtr p, Int64* offset, ESzSeek origin) { return Of(p).Seek(offset, origin); };
  }
  static Cursor& Of(ILookInStreamPtr p) { return reinterpret_cast<MemoryLook*>(const_cast<ILookInStream*>(p))->at; }
};

// The file road: reads (here of memory) below the SDK's look buffer.
struct FileLook {
  ISeekInStream seek;
  Cursor at;
  std::vector<Byte> buffer;
  CLookToRead2 look{};
  FileLook(const uint8_t* d, size_t n, size_t lookBytes) : at{d, n}, buffer(lookBytes) {
    seek.Read = [](ISeekInStreamPtr p, void* buf, size_t* size) { return Of(p).Read(buf, size); };
    seek.Seek = [](ISeekInStreamPtr p, Int64* offset, ESzSeek origin) { return Of(p).Seek(offset, origin); };
    LookToRead2_CreateVTable(&look, False);
    look.buf = buffer.data();
    look.bufSize = buffer.size();
    look.realStream = &seek;
    LookToRead2_INIT(&look);
  }
  static Cursor& Of(ISeekInStreamPtr p) { return reinterpret_cast<FileLook*>(const_cast<ISeekInStream*>(p))->at; }
};

void Differ() { std::abort(); }

void CompareBlock(const CSzArEx& db, UInt32 folder, const uint8_t* data, size_t size, ISzAllocPtr alloc) {
  const UInt64 unpacked = SzAr_GetFolderUnpackSize(&db.db, folder);
  if (unpacked > kMostDecoded) return;
  const size_t outSize = static_cast<size_t>(unpacked);
  std::vector<Byte> expected(outSize + 1), actual(outSize + 1);
  MemoryLook sdkRoad(data, size);
  const SRes sdk = SzAr_DecodeFolder(&db.db, folder, &sdkRoad.vt, db.dataPos, expected.data(), outSize, alloc);

  for (int road = 0; road < 3; ++road) {
    MemoryLook buffer(data, size);
    FileLook file(data, size, road == 1 ? size_t{1} << 18 : size_t{1} << 12);
    ILookInStreamPtr stream = road == 0 ? &buffer.vt : &file.look.vt;
    std::fill(actual.begin(), actual.end(), Byte{0});
    // Bytes reported final are copied as they are reported: they must never change.
    std::vector<Byte> reported;
    bool ordered = true;
    const SRes stepped = tavrix::sevenzip::DecodeFolderInSteps(
        db.db, folder, stream, db.dataPos, actual.data(), outSize, alloc, [&](size_t final) {
          if (final < reported.size() || (outSize && final >= outSize)) ordered = false;
          if (final > reported.size()) reported.insert(reported.end(), actual.begin() + reported.size(),
                                                        actual.begin() + final);
          return true;
        });
    if (!ordered || stepped != sdk) Differ();
    if (sdk == SZ_OK && (std::memcmp(expected.data(), actual.data(), outSize) != 0 ||
                         !std::equal(reported.begin(), reported.end(), expected.begin())))
      Differ();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (CrcGenerateTable(), true);
  (void)ready;
  tavrix::sevenzip::LimitedAlloc alloc(uint64_t{64} << 20);
  MemoryLook stream(data, size);
  CSzArEx db;
  SzArEx_Init(&db);
  if (SzArEx_Open(&db, &stream.vt, &alloc.vt, &alloc.vt) == SZ_OK) {
    tavrix::sevenzip::BlockSizeFault fault;
    if (tavrix::sevenzip::BlockSizesFitPackedBytes(db.db, fault))
      for (UInt32 folder = 0; folder < db.db.NumFolders && folder < 8; ++folder)
        CompareBlock(db, folder, data, size, &alloc.vt);
  }
  SzArEx_Free(&db, &alloc.vt);
  return 0;
}
