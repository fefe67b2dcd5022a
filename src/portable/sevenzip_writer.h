// Our 7z archive writer on the LZMA SDK's LZMA2 encoder. Platform-neutral
// (no <windows.h>, C stdio files only): the same source builds into the
// Windows setup and into the Linux packaging tool. Listing a folder is the
// caller's part (the packaging tool and the setup each list their own way).
//
// Archives hold UTF-16 names with '/' separators, sizes, CRCs, empty files and
// folders, Windows attributes and modification times. Files are grouped into
// solid LZMA2 folders capped at WriteOptions::solidBlockSize unpacked bytes;
// executables go to folders of their own behind the x86 branch filter. The
// bytes depend only on the entries and the level: not on their order in the
// list nor on the thread count.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "portable/portable_file.h"

namespace tavrix::sevenzip {

// Windows attribute bits stored in the archive.
constexpr uint32_t kAttribReadOnly = 0x01;
constexpr uint32_t kAttribDirectory = 0x10;
constexpr uint32_t kAttribArchive = 0x20;
constexpr uint32_t kAttribReparsePoint = 0x400;

struct ArchiveEntry {
  std::u16string name;  // path inside the archive, '/' separated
  NativePath source;    // file on disk; empty for folders
  bool isDir = false;
  uint64_t size = 0;
  uint64_t mtime = 0;  // FILETIME (100 ns since 1601-01-01 UTC); 0 = not stored
  uint32_t attrib = 0;
};

struct WriteOptions {
  int level = 5;  // 0 stores (copy method), 1..9 as 7-Zip's -mx
  int threads = 1;
  uint64_t solidBlockSize = 64ull << 20;  // unpacked bytes per solid folder
  bool branchFilter = true;               // x86 filter for executables
};

struct WriteStats {
  uint64_t unpackedBytes = 0;
  uint64_t packedBytes = 0;  // payload streams only
  uint64_t archiveBytes = 0;
  uint32_t files = 0;
  uint32_t folders = 0;
  uint32_t solidBlocks = 0;
};

struct WriteProgressInfo {
  uint64_t bytesDone = 0;  // read so far
  uint64_t bytesTotal = 0;
  uint32_t filesDone = 0;  // files with data read to their end
  uint32_t filesTotal = 0;
};
// Called from the writing thread.
using WriteProgress = std::function<void(const WriteProgressInfo&)>;

// Writes the archive (replacing `archive`). False with `error` set on failure
// (naming the file and the reason); a partly written archive is removed.
bool WriteArchive(const NativePath& archive, std::vector<ArchiveEntry> entries, const WriteOptions& options,
                  WriteStats* stats, std::string& error, const WriteProgress& progress = {});

// True for names and leading bytes the x86 filter helps (PE images).
bool LooksLikeExecutable(const std::u16string& name, const unsigned char* head, size_t headSize);

}  // namespace tavrix::sevenzip
