// Where the 7z engine reads an archive from: a region of a held file (the
// setup file at the payload's offset, or an archive opened by the engine) or
// a buffer already in memory. Nothing is copied to a temporary file.
#pragma once

#include <cstdint>
#include <memory>

#include "7zTypes.h"

namespace tavrix {

class SetupFile;

struct ArchiveSource {
  const SetupFile* file = nullptr;  // read at [offset, offset + size)
  uint64_t offset = 0;
  const uint8_t* data = nullptr;  // or this buffer of `size` bytes
  uint64_t size = 0;
};

namespace sevenzip {

// One reader's look stream over the source. Every decoder thread makes its
// own: each keeps its own position (file reads are positional).
class SourceStream {
 public:
  virtual ~SourceStream() = default;
  virtual ILookInStreamPtr look() = 0;
};

// Null when the look buffer cannot be allocated.
std::unique_ptr<SourceStream> OpenSourceStream(const ArchiveSource& source);

}  // namespace sevenzip
}  // namespace tavrix
