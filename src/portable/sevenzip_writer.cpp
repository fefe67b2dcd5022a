// 7z archive writer: signature header, packed streams, then a plain header
// (the layout of DOC/7zFormat.txt in 7-Zip's source package).
#include "portable/sevenzip_writer.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>

#include "7zCrc.h"
#include "Alloc.h"
#include "Bra.h"
#include "Lzma2Enc.h"
#include "portable/portable_file.h"

namespace tavrix::sevenzip {

namespace {

// Property ids of the 7z header.
enum : uint8_t {
  kEnd = 0x00,
  kHeader = 0x01,
  kMainStreamsInfo = 0x04,
  kFilesInfo = 0x05,
  kPackInfo = 0x06,
  kUnpackInfo = 0x07,
  kSubStreamsInfo = 0x08,
  kSize = 0x09,
  kCrc = 0x0A,
  kFolder = 0x0B,
  kCodersUnpackSize = 0x0C,
  kNumUnpackStream = 0x0D,
  kEmptyStream = 0x0E,
  kEmptyFile = 0x0F,
  kName = 0x11,
  kMTime = 0x14,
  kWinAttributes = 0x15,
};

constexpr uint8_t kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
// 6 signature bytes, 2 version bytes, a 4-byte CRC and the 20 bytes it covers.
constexpr size_t kStartHeaderSize = 32;
constexpr size_t kReadChunk = 1 << 20;
// Capping solid blocks costs about 2% of size against 7-Zip's one big block;
// 48 fast bytes at levels 5 and 6 (7-Zip uses 32) win that back for ~5% time.
constexpr int kMiddleLevelFastBytes = 48;

struct CrcTable {
  CrcTable() { CrcGenerateTable(); }
};
// The function-local static builds the table once, even with concurrent callers. It must run
// before the first CRC is computed, so WriteArchive calls it first.
void EnsureCrcTable() { static CrcTable table; }

std::string Narrow(const NativePath& path) { return PathForMessage(path); }

// Returns the extension without its dot, or nothing when the last dot belongs to a folder:
// "lib.d/readme" has none. Only A to Z are folded, so the sort order does not depend on a locale.
std::u16string LowerExtension(const std::u16string& name) {
  const size_t slash = name.find_last_of(u'/');
  const size_t dot = name.find_last_of(u'.');
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return {};
  std::u16string ext = name.substr(dot + 1);
  for (auto& c : ext)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return ext;
}

// ---- header byte writer ----
class ByteWriter {
 public:
  void Byte(uint8_t b) { data_.push_back(b); }
  void Bytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    data_.insert(data_.end(), b, b + n);
  }
  void UInt32(uint32_t v) {
    for (int i = 0; i < 4; ++i) Byte(static_cast<uint8_t>(v >> (8 * i)));
  }
  void UInt64(uint64_t v) {
    for (int i = 0; i < 8; ++i) Byte(static_cast<uint8_t>(v >> (8 * i)));
  }
  // The 7z variable-length NUMBER: leading one bits of the first byte count
  // the little-endian bytes that follow.
  void Number(uint64_t value) {
    uint8_t first = 0;
    uint8_t mask = 0x80;
    int i = 0;
    // 300 (0x12C) does not fit 7 bits but fits 14, so the first byte is 0x80 | 0x01 and the byte
    // 0x2C follows. From 2^56 on the loop runs out with `first` at 0xFF and eight bytes follow.
    for (; i < 8; ++i) {
      if (value < (uint64_t{1} << (7 * (i + 1)))) {
        first |= static_cast<uint8_t>(value >> (8 * i));
        break;
      }
      first |= mask;
      mask >>= 1;
    }
    Byte(first);
    for (; i > 0; --i) {
      Byte(static_cast<uint8_t>(value));
      value >>= 8;
    }
  }
  // Packs from the highest bit down and pads the last byte with zeros: 1, 0, 1 becomes 0xA0.
  void Bits(const std::vector<bool>& bits) {
    uint8_t current = 0;
    int used = 0;
    for (bool bit : bits) {
      if (bit) current |= static_cast<uint8_t>(0x80 >> used);
      if (++used == 8) {
        Byte(current);
        current = 0;
        used = 0;
      }
    }
    if (used) Byte(current);
  }
  const std::vector<uint8_t>& data() const { return data_; }
  size_t size() const { return data_.size(); }

 private:
  std::vector<uint8_t> data_;
};

// WriteArchive plans the items, size and filter flag; EncodeBlock fills in the results, which the
// header code reads afterwards.
struct Block {
  std::vector<size_t> items;  // indices into the entry list
  uint64_t unpacked = 0;
  bool filtered = false;
  // results
  uint64_t packed = 0;
  uint8_t lzma2Prop = 0;
};

// ---- streams handed to the encoder ----
struct OutStream {
  // Must stay the first member: OutStreamWrite casts the address of `vt` back to the whole object.
  ISeqOutStream vt;
  FILE* file;
  uint64_t written = 0;
  bool failed = false;
};

// A count below `size` tells the encoder that writing failed. `failed` keeps that fact so
// EncodeBlock can tell a full disk from other errors.
size_t OutStreamWrite(ISeqOutStreamPtr p, const void* data, size_t size) {
  auto* self = reinterpret_cast<OutStream*>(const_cast<ISeqOutStream*>(p));
  const size_t n = std::fwrite(data, 1, size, self->file);
  self->written += n;
  if (n != size) self->failed = true;
  return n;
}

// Reads the files of one block in order, checks each against its listed
// size, computes their CRCs and, for filtered blocks, runs the x86 encoder
// over the stream (keeping the few bytes it cannot convert yet).
class BlockReader {
 public:
  BlockReader(const std::vector<ArchiveEntry>& entries, const Block& block, std::vector<uint32_t>& crcs,
              std::atomic<uint32_t>& filesDone)
      : entries_(entries), block_(block), crcs_(crcs), filesDone_(filesDone), buffer_(kReadChunk + 16) {
    vt.Read = &BlockReader::ReadThunk;
  }

  ISeqInStream vt;  // first member: the encoder hands back this address
  std::string error;
  // Counts bytes taken from the files, which can run ahead of what was handed out, because
  // filtered data waits in `buffer_`.
  uint64_t consumed = 0;

 private:
  static SRes ReadThunk(ISeqInStreamPtr p, void* buf, size_t* size) {
    auto* self = reinterpret_cast<BlockReader*>(const_cast<ISeqInStream*>(p));
    return self->Read(static_cast<uint8_t*>(buf), size);
  }

  SRes Read(uint8_t* out, size_t* size) {
    if (!block_.filtered) {
      size_t got = 0;
      const SRes res = ReadRaw(out, *size, &got);
      *size = got;
      return res;
    }
    // Bytes from convStart_ to convEnd_ are converted and waiting; those from convEnd_ to dataEnd_
    // are still raw. The loop repeats because a refill may yield too few bytes for the filter to
    // convert any.
    while (convStart_ == convEnd_) {
      // Move the bytes not converted yet to the front and refill.
      const size_t left = dataEnd_ - convEnd_;
      // memmove, since the old and new places of the tail may overlap.
      std::memmove(buffer_.data(), buffer_.data() + convEnd_, left);
      convStart_ = convEnd_ = 0;
      dataEnd_ = left;
      size_t got = 0;
      const SRes res = ReadRaw(buffer_.data() + dataEnd_, buffer_.size() - dataEnd_, &got);
      if (res != SZ_OK) return res;
      dataEnd_ += got;
      if (got == 0) {  // end of input: the tail goes out unconverted
        // The next call after this tail is drained finds nothing left, reads nothing again and
        // reports size 0, the end of the stream.
        convEnd_ = dataEnd_;
        if (dataEnd_ == 0) {
          *size = 0;
          return SZ_OK;
        }
        break;
      }
      uint8_t* start = buffer_.data();
      // Converts in place and returns the first byte it has not processed. The filter turns
      // relative branch targets into absolute ones, so `pc_` and `x86State_` must carry over
      // between refills; restarting them inside a block would garble the decoded code.
      const size_t processed = static_cast<size_t>(z7_BranchConvSt_X86_Enc(start, dataEnd_, pc_, &x86State_) - start);
      pc_ += static_cast<uint32_t>(processed);
      convEnd_ = processed;
    }
    // Handing out less than was asked is allowed; the encoder takes only a zero count as the end.
    const size_t n = std::min(*size, convEnd_ - convStart_);
    std::memcpy(out, buffer_.data() + convStart_, n);
    convStart_ += n;
    *size = n;
    return SZ_OK;
  }

  // Fills up to `want` bytes from the block's files; 0 at the end of the block.
  SRes ReadRaw(uint8_t* out, size_t want, size_t* got) {
    *got = 0;
    // The files of a block form one continuous stream. One call may span several files and one
    // file several calls, so the position lives in `index_`, `fileDone_` and `crc_`.
    while (*got < want) {
      if (!file_) {
        if (index_ >= block_.items.size()) return SZ_OK;
        const ArchiveEntry& entry = entries_[block_.items[index_]];
        file_.reset(OpenPortableFile(entry.source, false));
        if (!file_) {
          error = "cannot read " + Narrow(entry.source) + ": " + LastErrorText();
          return SZ_ERROR_READ;
        }
        fileDone_ = 0;
        crc_ = CRC_INIT_VAL;
      }
      const ArchiveEntry& entry = entries_[block_.items[index_]];
      const uint64_t remaining = entry.size - fileDone_;
      // The minimum is taken in 64 bits before narrowing, so a large file is not truncated where
      // size_t is 32 bits.
      const size_t chunk = static_cast<size_t>(std::min<uint64_t>(remaining, want - *got));
      size_t n = chunk ? std::fread(out + *got, 1, chunk, file_.get()) : 0;
      // `chunk` never goes past the listed size, so a short read means a read error or a file that
      // has shrunk.
      if (n != chunk) {
        error = std::ferror(file_.get()) ? "cannot read " + Narrow(entry.source) + ": " + LastErrorText()
                                         : Narrow(entry.source) + " changed while it was packed (shorter than listed)";
        return SZ_ERROR_READ;
      }
      crc_ = CrcUpdate(crc_, out + *got, n);
      *got += n;
      fileDone_ += n;
      consumed += n;
      if (fileDone_ == entry.size) {
        // Tries one byte past the listed size to notice a file that has grown; its extra bytes
        // would otherwise be dropped silently.
        uint8_t probe;
        if (std::fread(&probe, 1, 1, file_.get()) != 0) {
          error = Narrow(entry.source) + " changed while it was packed (longer than listed)";
          return SZ_ERROR_READ;
        }
        // Pushed as each file completes. Blocks are encoded one after another, so the list ends up
        // in the order the header needs.
        crcs_.push_back(CRC_GET_DIGEST(crc_));
        file_.reset();
        ++index_;
        ++filesDone_;
      }
    }
    return SZ_OK;
  }

  const std::vector<ArchiveEntry>& entries_;
  const Block& block_;
  std::vector<uint32_t>& crcs_;
  std::atomic<uint32_t>& filesDone_;
  std::vector<uint8_t> buffer_;
  size_t convStart_ = 0, convEnd_ = 0, dataEnd_ = 0;
  // Position in this block's unfiltered stream. Each block has its own reader and so starts again
  // at 0, as a decoder does for each folder.
  uint32_t pc_ = 0;
  uint32_t x86State_ = Z7_BRANCH_CONV_ST_X86_STATE_INIT_VAL;
  FilePtr file_;
  size_t index_ = 0;
  uint64_t fileDone_ = 0;
  uint32_t crc_ = CRC_INIT_VAL;
};

// Where the whole archive stands; each block adds its own bytes to `base`.
struct ProgressState {
  explicit ProgressState(const WriteProgress& progress) : callback(&progress) {}
  const WriteProgress* callback;
  WriteProgressInfo info;
  uint64_t base = 0;
  // Atomic because BlockReader raises it while Report may be reading it on another encoder thread.
  std::atomic<uint32_t> filesDone{0};

  // `blockBytes` counts from the start of the current block: with 100 bytes in finished blocks and
  // 30 reported, bytesDone is 130. An empty callback makes this do nothing.
  void Report(uint64_t blockBytes) {
    if (!*callback) return;
    info.bytesDone = base + blockBytes;
    info.filesDone = filesDone;
    (*callback)(info);
  }
};

struct ProgressBridge {
  ICompressProgress vt;
  ProgressState* state;
};

// The encoder calls this from one of its threads, one call at a time.
SRes ProgressThunk(ICompressProgressPtr p, UInt64 inSize, UInt64) {
  auto* self = reinterpret_cast<ProgressBridge*>(const_cast<ICompressProgress*>(p));
  // The SDK passes -1 for a size it does not know; added to `base`, it would wrap.
  if (inSize != static_cast<UInt64>(-1)) self->state->Report(inSize);
  // Any other code would make the encoder stop, so progress reporting cannot cancel the
  // compression.
  return SZ_OK;
}

struct Lzma2EncoderDeleter {
  void operator()(CLzma2Enc* p) const {
    if (p) Lzma2Enc_Destroy(p);
  }
};

// LZMA2 settings that depend on the level and the block alone. The encoder
// picks solid coding for one thread and 4-dictionary chunks for more, which
// would make the bytes depend on the thread count: the chunk size is fixed
// here to what several threads would use, whatever the count.
SRes SetEncoderProps(CLzma2Enc* encoder, const Block& block, const WriteOptions& options) {
  CLzma2EncProps props;
  Lzma2EncProps_Init(&props);
  props.lzmaProps.level = std::min(options.level, 9);
  // Lets the encoder choose a smaller dictionary for a small block, which also saves memory when
  // unpacking.
  props.lzmaProps.reduceSize = block.unpacked;
  if (props.lzmaProps.level == 5 || props.lzmaProps.level == 6) props.lzmaProps.fb = kMiddleLevelFastBytes;
  // The copy is taken after level, size and fast bytes are set, because the chunk size is derived
  // from the resulting dictionary. It serves only to compute that chunk size as for two threads;
  // the real thread count goes into `props` below.
  CLzma2EncProps chunked = props;
  chunked.numTotalThreads = 2;
  chunked.numBlockThreads_Max = 2;
  Lzma2EncProps_Normalize(&chunked);
  props.blockSize = chunked.blockSize;
  props.numTotalThreads = std::max(1, options.threads);
  Lzma2EncProps_Normalize(&props);
  return Lzma2Enc_SetProps(encoder, &props);
}

// Pulls the block's files through BlockReader and appends the packed bytes at the current position
// of `out`. Blocks must therefore be encoded in list order, the order in which the header lists
// their packed sizes. On false, `error` is set and the file holds a partial stream that the caller
// has to discard.
bool EncodeBlock(FILE* out, const std::vector<ArchiveEntry>& entries, Block& block, const WriteOptions& options,
                 std::vector<uint32_t>& crcs, ProgressState& progress, std::string& error) {
  BlockReader reader(entries, block, crcs, progress.filesDone);
  OutStream sink{{&OutStreamWrite}, out};
  if (options.level <= 0) {  // copy method
    std::vector<uint8_t> chunk(kReadChunk);
    for (;;) {
      size_t n = chunk.size();
      if (reader.vt.Read(&reader.vt, chunk.data(), &n) != SZ_OK) {
        error = reader.error;
        return false;
      }
      if (n == 0) break;
      // A failed write only leaves the loop; the sink.failed test after both branches reports it.
      if (OutStreamWrite(&sink.vt, chunk.data(), n) != n) break;
      progress.Report(reader.consumed);
    }
  } else {
    std::unique_ptr<CLzma2Enc, Lzma2EncoderDeleter> encoder(Lzma2Enc_Create(&g_Alloc, &g_BigAlloc));
    if (!encoder) {
      error = "not enough memory for the LZMA2 encoder";
      return false;
    }
    if (SetEncoderProps(encoder.get(), block, options) != SZ_OK) {
      error = "the LZMA2 encoder refused its settings";
      return false;
    }
    Lzma2Enc_SetDataSize(encoder.get(), block.unpacked);
    // Must follow SetEncoderProps: the byte describes the dictionary size just chosen, and the
    // decoder reads it from the folder record.
    block.lzma2Prop = Lzma2Enc_WriteProperties(encoder.get());
    ProgressBridge bridge{{&ProgressThunk}, &progress};
    const SRes res = Lzma2Enc_Encode2(encoder.get(), &sink.vt, nullptr, nullptr, &reader.vt, nullptr, 0, &bridge.vt);
    if (res != SZ_OK) {
      // The reader's message comes first because it names the file, while the encoder returns just
      // a code.
      if (!reader.error.empty())
        error = reader.error;
      else if (res == SZ_ERROR_MEM)
        error = "not enough memory to compress";
      else if (sink.failed || res == SZ_ERROR_WRITE)
        error = "cannot write the archive (disk full?)";
      else
        error = "compression failed (error " + std::to_string(res) + ")";
      return false;
    }
  }
  if (sink.failed) {
    error = "cannot write the archive (disk full?)";
    return false;
  }
  // The header states block.unpacked as the decoded size, so a stream of another length would make
  // the archive unreadable.
  if (reader.consumed != block.unpacked) {
    error = reader.error.empty() ? "a file changed while it was packed" : reader.error;
    return false;
  }
  block.packed = sink.written;
  return true;
}

// Describes how to decode one block. It has to match what EncodeBlock did, so both test the same
// level, and it needs `lzma2Prop` already filled in.
void WriteFolder(ByteWriter& w, const Block& block, int level) {
  if (level <= 0) {
    w.Number(1);   // one coder
    w.Byte(0x01);  // id size 1, simple, no properties
    w.Byte(0x00);  // Copy
    return;
  }
  if (!block.filtered) {
    w.Number(1);
    w.Byte(0x21);  // id size 1, has properties
    w.Byte(0x21);  // LZMA2
    w.Number(1);
    w.Byte(block.lzma2Prop);
    return;
  }
  // Coder 0 is LZMA2 (fed by the packed stream), coder 1 the x86 filter whose
  // input is bound to LZMA2's output.
  w.Number(2);
  w.Byte(0x21);
  w.Byte(0x21);
  w.Number(1);
  w.Byte(block.lzma2Prop);
  w.Byte(0x04);  // id size 4, no properties
  const uint8_t bcj[4] = {0x03, 0x03, 0x01, 0x03};
  w.Bytes(bcj, 4);
  // Two coders imply one bond and leave one packed stream, so neither count is stored. The
  // filter's output stays unbound and is thus the block's final output.
  w.Number(1);  // bond: in stream 1 <- out stream 0
  w.Number(0);
}

}  // namespace

// A known extension decides without looking at `head`. Other names count as executables only if
// the content starts with "MZ", and the size test comes first, so a missing head is not read.
bool LooksLikeExecutable(const std::u16string& name, const unsigned char* head, size_t headSize) {
  static const char16_t* const kExtensions[] = {u"exe", u"dll", u"sys", u"ocx",  u"scr",
                                                u"cpl", u"drv", u"efi", u"node", u"pyd"};
  const std::u16string ext = LowerExtension(name);
  for (const char16_t* known : kExtensions)
    if (ext == known) return true;
  return headSize >= 2 && head[0] == 'M' && head[1] == 'Z';
}

// Plans the blocks, writes a blank start header, then the packed streams and the header, and
// finally fills in the start header. Until that last step the file has no 7z signature, so an
// interrupted run does not leave something that passes for an archive.
bool WriteArchive(const NativePath& archive, std::vector<ArchiveEntry> entries, const WriteOptions& options,
                  WriteStats* stats, std::string& error, const WriteProgress& progress) {
  EnsureCrcTable();
  WriteStats local;
  // Without a caller's struct the counts go to `local`, so the code below needs no null tests.
  WriteStats& st = stats ? *stats : local;
  st = WriteStats{};

  // Order: folders, then files with data in block order, then empty files.
  std::vector<size_t> dirs, emptyFiles, dataFiles;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].isDir)
      dirs.push_back(i);
    else if (entries[i].size == 0)
      emptyFiles.push_back(i);
    else
      dataFiles.push_back(i);
  }
  // Sorts indices, not the entries, so that indices held in other lists stay valid.
  auto byName = [&](size_t a, size_t b) { return entries[a].name < entries[b].name; };
  std::sort(dirs.begin(), dirs.end(), byName);
  std::sort(emptyFiles.begin(), emptyFiles.end(), byName);

  // Split the files with data into executables and the rest, each sorted by
  // extension then name so that alike files sit together in a block.
  std::vector<size_t> groups[2];
  for (size_t i : dataFiles) {
    bool exe = false;
    // Files are opened here only when the filter can be used. A failure to open is no error yet:
    // `got` stays 0, the extension decides, and BlockReader reports the problem later.
    if (options.branchFilter && options.level > 0) {
      unsigned char head[2] = {0, 0};
      size_t got = 0;
      if (FilePtr f{OpenPortableFile(entries[i].source, false)}) got = std::fread(head, 1, sizeof(head), f.get());
      exe = LooksLikeExecutable(entries[i].name, head, got);
    }
    groups[exe ? 1 : 0].push_back(i);
  }
  std::vector<Block> blocks;
  for (int g = 0; g < 2; ++g) {
    std::vector<size_t>& group = groups[g];
    std::sort(group.begin(), group.end(), [&](size_t a, size_t b) {
      const auto ea = LowerExtension(entries[a].name), eb = LowerExtension(entries[b].name);
      // Ties between equal extensions are broken by the full name, so the block layout does not
      // depend on the order in which entries were passed.
      return ea != eb ? ea < eb : entries[a].name < entries[b].name;
    });
    for (size_t i : group) {
      const uint64_t size = entries[i].size;
      const bool exe = (g == 1);
      // Filtering applies to a whole block, so switching groups starts a new one. With a limit of
      // 100, sizes 60, 50 and 30 give blocks of 60 and 80. A file above the limit still gets a
      // block, alone.
      if (blocks.empty() || blocks.back().filtered != exe ||
          (!blocks.back().items.empty() && blocks.back().unpacked + size > options.solidBlockSize)) {
        blocks.emplace_back();
        blocks.back().filtered = exe;
      }
      blocks.back().items.push_back(i);
      blocks.back().unpacked += size;
    }
  }
  ProgressState state(progress);
  for (const Block& b : blocks) {
    // Totals cover files with data only; folders and empty files do not count towards progress.
    state.info.bytesTotal += b.unpacked;
    state.info.filesTotal += static_cast<uint32_t>(b.items.size());
  }

  FilePtr out{OpenPortableFile(archive, true)};
  if (!out) {
    error = "cannot create " + Narrow(archive) + ": " + LastErrorText();
    return false;
  }
  // The file is closed before it is removed, since Windows does not delete a file that stdio holds
  // open.
  auto fail = [&](const std::string& why) {
    error = why;
    out.reset();
    RemovePortableFile(archive);
    return false;
  };
  // Reserves the space now because the sizes and CRCs that belong here are known only after
  // everything else is written.
  const uint8_t placeholder[kStartHeaderSize] = {};
  if (std::fwrite(placeholder, 1, sizeof(placeholder), out.get()) != sizeof(placeholder))
    return fail("cannot write " + Narrow(archive));

  std::vector<uint32_t> crcs;  // one per data file, in block order
  for (Block& block : blocks) {
    std::string why;
    if (!EncodeBlock(out.get(), entries, block, options, crcs, state, why)) return fail(why);
    // Raised only after the block is finished, since Report adds the block's own count to it.
    // After the last block, Report(0) therefore shows the full total.
    state.base += block.unpacked;
    st.packedBytes += block.packed;
  }
  state.Report(0);

  // ---- header ----
  std::vector<size_t> order;
  // A reader hands the unpacked streams in sequence to the entries that have data, so those
  // entries must follow block order exactly. Folders and empty files take no stream.
  order.insert(order.end(), dirs.begin(), dirs.end());
  for (const Block& b : blocks) order.insert(order.end(), b.items.begin(), b.items.end());
  order.insert(order.end(), emptyFiles.begin(), emptyFiles.end());

  ByteWriter w;
  w.Byte(kHeader);
  // With only folders and empty files there are no streams, and this section is left out.
  if (!blocks.empty()) {
    w.Byte(kMainStreamsInfo);
    w.Byte(kPackInfo);
    // Packed data starts directly after the 32-byte start header, at relative position 0, with one
    // packed stream per block.
    w.Number(0);
    w.Number(blocks.size());
    w.Byte(kSize);
    for (const Block& b : blocks) w.Number(b.packed);
    w.Byte(kEnd);

    w.Byte(kUnpackInfo);
    w.Byte(kFolder);
    w.Number(blocks.size());
    w.Byte(0);  // not external
    for (const Block& b : blocks) WriteFolder(w, b, options.level);
    w.Byte(kCodersUnpackSize);
    for (const Block& b : blocks) {
      // One size per coder, in the order WriteFolder lists them: LZMA2 first, then the filter.
      w.Number(b.unpacked);
      if (b.filtered && options.level > 0) w.Number(b.unpacked);  // the filter keeps the size
    }
    w.Byte(kEnd);

    w.Byte(kSubStreamsInfo);
    w.Byte(kNumUnpackStream);
    for (const Block& b : blocks) w.Number(b.items.size());
    // The last size of each block is omitted because readers derive it from the block total: files
    // of 10, 20 and 30 in a block of 60 store only 10 and 20.
    w.Byte(kSize);
    for (const Block& b : blocks)
      for (size_t k = 0; k + 1 < b.items.size(); ++k) w.Number(entries[b.items[k]].size);
    w.Byte(kCrc);
    // No CRC was given for whole blocks above, so each file needs its own, including a file alone
    // in its block.
    w.Byte(1);  // all defined
    for (uint32_t crc : crcs) w.UInt32(crc);
    w.Byte(kEnd);
    w.Byte(kEnd);
  }

  if (!order.empty()) {
    w.Byte(kFilesInfo);
    w.Number(order.size());
    std::vector<bool> emptyStream, emptyFile;
    bool anyEmpty = false, anyEmptyFile = false;
    for (size_t i : order) {
      const bool empty = entries[i].isDir || entries[i].size == 0;
      emptyStream.push_back(empty);
      anyEmpty |= empty;
      if (empty) {
        // One bit per empty entry, not per entry. For a folder, a file with data and an empty
        // file, `emptyStream` is 1, 0, 1 and `emptyFile` is 0, 1, which separates the empty file
        // from the folder.
        emptyFile.push_back(!entries[i].isDir);
        anyEmptyFile |= !entries[i].isDir;
      }
    }
    if (anyEmpty) {
      w.Byte(kEmptyStream);
      // The byte count that Bits will produce: 9 entries take 2 bytes. Readers use it to skip a
      // property, so it must match.
      w.Number((emptyStream.size() + 7) / 8);
      w.Bits(emptyStream);
    }
    if (anyEmptyFile) {
      w.Byte(kEmptyFile);
      w.Number((emptyFile.size() + 7) / 8);
      w.Bits(emptyFile);
    }
    {
      // Built apart because the property's size has to be written before its content; times and
      // attributes do the same.
      ByteWriter names;
      names.Byte(0);  // not external
      for (size_t i : order) {
        for (char16_t c : entries[i].name) {
          // UTF-16, low byte first whatever the host's byte order, with a two-byte zero after each
          // name.
          names.Byte(static_cast<uint8_t>(c));
          names.Byte(static_cast<uint8_t>(c >> 8));
        }
        names.Byte(0);
        names.Byte(0);
      }
      w.Byte(kName);
      w.Number(names.size());
      w.Bytes(names.data().data(), names.size());
    }
    {
      std::vector<bool> defined;
      bool all = true;
      for (size_t i : order) {
        defined.push_back(entries[i].mtime != 0);
        all &= entries[i].mtime != 0;
      }
      ByteWriter times;
      // An mtime of 0 means no time is known. If one is missing, a bit per entry tells which have
      // a time, and only those values follow.
      times.Byte(all ? 1 : 0);
      if (!all) times.Bits(defined);
      times.Byte(0);  // not external
      for (size_t i : order)
        if (entries[i].mtime) times.UInt64(entries[i].mtime);
      w.Byte(kMTime);
      w.Number(times.size());
      w.Bytes(times.data().data(), times.size());
    }
    {
      ByteWriter attribs;
      attribs.Byte(1);  // all defined
      attribs.Byte(0);  // not external
      // Adds the directory bit even when the caller's attributes lack it, so folders are marked as
      // such.
      for (size_t i : order) attribs.UInt32(entries[i].attrib | (entries[i].isDir ? kAttribDirectory : 0));
      w.Byte(kWinAttributes);
      w.Number(attribs.size());
      w.Bytes(attribs.data().data(), attribs.size());
    }
    w.Byte(kEnd);
  }
  w.Byte(kEnd);

  if (std::fwrite(w.data().data(), 1, w.size(), out.get()) != w.size())
    return fail("cannot write the archive (disk full?)");

  // ---- signature header ----
  ByteWriter start;
  start.UInt64(st.packedBytes);  // next header offset, from the end of this header
  start.UInt64(w.size());
  // The CRCs are nested: this one covers the header, and the one in `signature` covers the 20
  // bytes of `start`, which must be complete by then.
  start.UInt32(CrcCalc(w.data().data(), w.size()));
  ByteWriter signature;
  signature.Bytes(kSignature, sizeof(kSignature));
  signature.Byte(0);  // format version 0.4
  signature.Byte(4);
  signature.UInt32(CrcCalc(start.data().data(), start.size()));
  signature.Bytes(start.data().data(), start.size());
  // The 32 bytes written here exactly cover the placeholder, so the first packed stream stays
  // intact.
  if (std::fseek(out.get(), 0, SEEK_SET) != 0 ||
      std::fwrite(signature.data().data(), 1, signature.size(), out.get()) != signature.size())
    return fail("cannot write the archive header");
  // Buffered data may fail to reach the disk only at closing, so the result counts. The pointer is
  // released first to keep `fail` from closing the file twice.
  if (std::fclose(out.release()) != 0) return fail("cannot write the archive (disk full?)");

  for (const ArchiveEntry& e : entries) {
    if (e.isDir)
      ++st.folders;
    else
      ++st.files;
    st.unpackedBytes += e.size;
  }
  st.solidBlocks = static_cast<uint32_t>(blocks.size());
  st.archiveBytes = kStartHeaderSize + st.packedBytes + w.size();
  return true;
}

}  // namespace tavrix::sevenzip
