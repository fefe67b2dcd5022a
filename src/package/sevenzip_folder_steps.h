// Decoding one solid block (folder) of a 7z archive in steps, so that its
// leading bytes can be written out while the rest is still being decoded.
#pragma once

#include <cstddef>
#include <functional>

#include "7z.h"

namespace tavrix::sevenzip {

// Called after each step with how many leading bytes of the output are
// final; returns false to stop (the decode then ends with SZ_ERROR_PROGRESS).
using FolderStep = std::function<bool(size_t finalBytes)>;

// Decodes folder `folder` into `out` (its whole unpacked size) with the same
// checks and result as SzAr_DecodeFolder. The blocks our packer and 7-Zip
// write most (LZMA or LZMA2, alone or behind the x86 branch filter) are
// decoded in steps of 64 KiB of input; any other block is decoded whole and
// reports no step. Bytes reported final never change again; the last byte
// is never reported before the result is known.
SRes DecodeFolderInSteps(const CSzAr& db, UInt32 folder, ILookInStreamPtr stream, UInt64 startPos, Byte* out,
                         size_t outSize, ISzAllocPtr alloc, const FolderStep& step);

}  // namespace tavrix::sevenzip
