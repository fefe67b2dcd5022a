/*
 * Decodes one packed block of a 7z archive into the caller's buffer and reports along the way how
 * many leading bytes are final, so they can be used before the block ends. DecodeFolderInSteps
 * parses the block's coder record and picks a decoder; DecodeInSteps sets it up and runs
 * DecodeMain, which calls back after each piece of input. The output buffer doubles as the
 * decoder's dictionary, so it has to stay in place and unaltered by others until the call returns.
 * Coder shapes that don't fit go to the SDK's SzAr_DecodeFolder, which makes no step calls.
 */
#include "package/sevenzip_folder_steps.h"

#include <algorithm>

#include "7zCrc.h"
#include "Bra.h"
#include "Lzma2Dec.h"
#include "LzmaDec.h"

namespace tavrix::sevenzip {
namespace {

constexpr UInt64 kMethodLzma = 0x030101;
constexpr UInt64 kMethodLzma2 = 0x21;
constexpr UInt64 kMethodX86 = 0x03030103;
// Input per step: small enough that a writer waiting for a file's bytes
// gets them soon, large enough that a step costs nothing of note.
constexpr size_t kStepInput = size_t{1} << 16;

// LZMA and LZMA2 behind one face, for the loop below.
struct LzmaDecoder {
  // LZMA data may stop at the known size with no end mark. LZMA2 data closes with a mark, so
  // DecodeMain accepts nothing less there.
  static constexpr bool kMayEndWithoutMark = true;
  CLzmaDec state;
  LzmaDecoder() { LzmaDec_CONSTRUCT(&state) }
  SRes Allocate(const Byte* props, unsigned propsSize, ISzAllocPtr alloc) {
    return LzmaDec_AllocateProbs(&state, props, propsSize, alloc);
  }
  // Only the probability tables are allocated. With dic set to the whole output and dicBufSize to
  // its size, dicPos is also the count of bytes decoded and does not wrap.
  void Start(Byte* out, size_t size) {
    state.dic = out;
    state.dicBufSize = size;
    LzmaDec_Init(&state);
  }
  SRes Decode(size_t limit, const Byte* in, SizeT* inProcessed, ELzmaStatus* status) {
    return LzmaDec_DecodeToDic(&state, limit, in, inProcessed, LZMA_FINISH_END, status);
  }
  size_t decoded() const { return state.dicPos; }
  size_t dictionary() const { return state.prop.dicSize; }
  void Free(ISzAllocPtr alloc) { LzmaDec_FreeProbs(&state, alloc); }
};

struct Lzma2Decoder {
  static constexpr bool kMayEndWithoutMark = false;
  CLzma2Dec state;
  Lzma2Decoder() { Lzma2Dec_CONSTRUCT(&state) }
  SRes Allocate(const Byte* props, unsigned propsSize, ISzAllocPtr alloc) {
    // The single property byte encodes the dictionary size; checking the length first keeps
    // props[0] within the coder's properties.
    if (propsSize != 1) return SZ_ERROR_DATA;
    return Lzma2Dec_AllocateProbs(&state, props[0], alloc);
  }
  void Start(Byte* out, size_t size) {
    state.decoder.dic = out;
    state.decoder.dicBufSize = size;
    Lzma2Dec_Init(&state);
  }
  SRes Decode(size_t limit, const Byte* in, SizeT* inProcessed, ELzmaStatus* status) {
    return Lzma2Dec_DecodeToDic(&state, limit, in, inProcessed, LZMA_FINISH_END, status);
  }
  size_t decoded() const { return state.decoder.dicPos; }
  size_t dictionary() const { return state.decoder.prop.dicSize; }
  void Free(ISzAllocPtr alloc) { Lzma2Dec_FreeProbs(&state, alloc); }
};

// The SDK's own decode loop (7zDec.c), with smaller input steps and a call
// after each one; `decoded` returns false to stop.
template <typename Decoder, typename Decoded>
SRes DecodeMain(Decoder& decoder, UInt64 inSize, ILookInStreamPtr in, size_t outSize, Decoded decoded) {
  // inSize counts the packed bytes not yet consumed. With 100000 bytes, the first look asks for
  // 65536 and, if all are used, the next for 34464. The finishing pass returns before the skip and
  // the callback, so the caller learns of the end from the result alone.
  for (;;) {
    const void* inBuf = nullptr;
    size_t lookahead = static_cast<size_t>(std::min<UInt64>(kStepInput, inSize));
    SRes res = ILookInStream_Look(in, &inBuf, &lookahead);
    if (res != SZ_OK) return res;
    SizeT inProcessed = lookahead;
    const size_t before = decoder.decoded();
    ELzmaStatus status;
    res = decoder.Decode(outSize, static_cast<const Byte*>(inBuf), &inProcessed, &status);
    inSize -= inProcessed;
    if (res != SZ_OK) return res;
    if (status == LZMA_STATUS_FINISHED_WITH_MARK)
      return outSize != decoder.decoded() || inSize != 0 ? SZ_ERROR_DATA : SZ_OK;
    if (Decoder::kMayEndWithoutMark && outSize == decoder.decoded() && inSize == 0 &&
        status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK)
      return SZ_OK;
    // Neither input used nor output made, as when packed data runs out early: without this check
    // the loop would spin forever.
    if (inProcessed == 0 && before == decoder.decoded()) return SZ_ERROR_DATA;
    res = ILookInStream_Skip(in, inProcessed);
    if (res != SZ_OK) return res;
    // A stop asked for by the callback comes back as SZ_ERROR_PROGRESS, which keeps it apart from
    // bad data.
    if (!decoded(decoder.decoded())) return SZ_ERROR_PROGRESS;
  }
}

// One LZMA or LZMA2 coder, alone or feeding the x86 branch filter: the
// shapes SzAr_DecodeFolder accepts with one packed stream.
bool DecodableInSteps(const CSzFolder& folder) {
  const CSzCoderInfo& main = folder.Coders[0];
  if (main.NumStreams != 1 || (main.MethodID != kMethodLzma && main.MethodID != kMethodLzma2)) return false;
  if (folder.NumPackStreams != 1 || folder.PackStreams[0] != 0) return false;
  if (folder.NumCoders == 1) return folder.NumBonds == 0;
  const CSzCoderInfo& filter = folder.Coders[1];
  // The bond ties the filter's input (stream 1) to the output of the main coder (stream 0).
  return folder.NumCoders == 2 && filter.NumStreams == 1 && filter.MethodID == kMethodX86 && filter.PropsSize == 0 &&
         folder.NumBonds == 1 && folder.Bonds[0].InIndex == 1 && folder.Bonds[0].OutIndex == 0;
}

template <typename Decoder>
SRes DecodeInSteps(const CSzFolder& folder, const Byte* props, UInt64 inSize, ILookInStreamPtr stream, Byte* out,
                   size_t outSize, ISzAllocPtr alloc, const FolderStep& step) {
  Decoder decoder;
  const CSzCoderInfo& coder = folder.Coders[0];
  SRes res = decoder.Allocate(props + coder.PropsOffset, coder.PropsSize, alloc);
  if (res != SZ_OK) return res;
  decoder.Start(out, outSize);
  // The x86 filter changes the output in place, and the decoder reads its
  // own output back up to a dictionary's length: the filter runs that far
  // behind. The bytes it has passed are final (it looks 4 bytes ahead).
  const bool filtered = folder.NumCoders == 2;
  // The state carries over between calls, so an instruction split across two convert ranges is
  // handled as in a single pass.
  UInt32 x86State = Z7_BRANCH_CONV_ST_X86_STATE_INIT_VAL;
  size_t converted = 0;
  const auto convert = [&](size_t upTo) {
    converted = static_cast<size_t>(
        z7_BranchConvSt_X86_Dec(out + converted, upTo - converted, static_cast<UInt32>(converted), &x86State) - out);
  };
  res = DecodeMain(decoder, inSize, stream, outSize, [&](size_t decoded) {
    size_t final = decoded;
    if (filtered) {
      // With a 1 MiB dictionary and 3 MiB decoded, the first 2 MiB can no longer be referenced and
      // may be filtered. Until decoded exceeds the dictionary, settled is 0 and the step is told
      // 0.
      const size_t settled = decoded > decoder.dictionary() ? decoded - decoder.dictionary() : 0;
      if (settled > converted) convert(settled);
      final = converted;
    }
    // The last byte is held back, so the step is not told the block is complete while the tail
    // filtering and the CRC check are still to come.
    return step(std::min(final, outSize ? outSize - 1 : 0));
  });
  decoder.Free(alloc);
  // No more matches will be read, so the filter can catch up over the last dictionary's length.
  if (res == SZ_OK && filtered) convert(outSize);
  return res;
}

}  // namespace

SRes DecodeFolderInSteps(const CSzAr& db, UInt32 folderIndex, ILookInStreamPtr stream, UInt64 startPos, Byte* out,
                         size_t outSize, ISzAllocPtr alloc, const FolderStep& step) {
  const Byte* coders = db.CodersData + db.FoCodersOffsets[folderIndex];
  CSzData data;
  data.Data = coders;
  data.Size = db.FoCodersOffsets[static_cast<size_t>(folderIndex) + 1] - db.FoCodersOffsets[folderIndex];
  CSzFolder folder;
  // The record must be consumed exactly and agree with the archive's index on the main stream and
  // size; otherwise the SDK decides, including which error to return.
  if (SzGetNextFolderItem(&folder, &data) != SZ_OK || data.Size != 0 || !DecodableInSteps(folder) ||
      folder.UnpackStream != db.FoToMainUnpackSizeIndex[folderIndex] ||
      outSize != SzAr_GetFolderUnpackSize(&db, folderIndex))
    return SzAr_DecodeFolder(&db, folderIndex, stream, startPos, out, outSize, alloc);

  const UInt64* packPositions = db.PackPositions + db.FoStartPackStreamIndex[folderIndex];
  SRes res = LookInStream_SeekTo(stream, startPos + packPositions[0]);
  if (res != SZ_OK) return res;
  // Pack positions are cumulative, so the next entry marks the end of this stream.
  const UInt64 inSize = packPositions[1] - packPositions[0];
  if (folder.Coders[0].MethodID == kMethodLzma2)
    res = DecodeInSteps<Lzma2Decoder>(folder, coders, inSize, stream, out, outSize, alloc, step);
  else
    res = DecodeInSteps<LzmaDecoder>(folder, coders, inSize, stream, out, outSize, alloc, step);
  // The CRC covers the filtered output and is known only now, after the steps have reported bytes:
  // a caller that has used them must still heed a failing result.
  if (res == SZ_OK && SzBitWithVals_Check(&db.FolderCRCs, folderIndex) &&
      CrcCalc(out, outSize) != db.FolderCRCs.Vals[folderIndex])
    res = SZ_ERROR_CRC;
  return res;
}

}  // namespace tavrix::sevenzip
