/*
 * Checks a finished setup file from front to back and stops at the first fault, which it leaves as
 * text in the report. CheckSetupFile finds the package header through the DOS header, validates
 * its fields and regions, then what follows the header, then the uninstaller bytes. Only after
 * that does CheckPayload open the 7z archive through WindowStream, which limits the SDK to the
 * payload region. Each step relies on the bounds proved by the ones before it, so their order
 * matters. Figures gathered before a fault stay in the report.
 */
#include "setup_check.h"

#include <cstring>
#include <memory>

#include "7z.h"
#include "7zCrc.h"
#include "authenticode.h"
#include "portable/archive_paths.h"
#include "portable/header_field.h"
#include "portable/md5.h"
#include "portable/package_builder.h"
#include "portable/pe_signature_fields.h"
#include "portable/sevenzip_limits.h"

namespace tavrix::pack {
namespace {

constexpr uint32_t kUnixExtension = 0x8000;  // high 16 bits hold the Unix mode
constexpr uint32_t kUnixTypeMask = 0170000;
constexpr uint32_t kUnixSymlink = 0120000;
// The DOS and PE headers are parsed from this prefix alone, so the whole setup need not be loaded.
constexpr size_t kHeadBytes = 64 * 1024;

// A short read counts as failure, so after true the buffer is completely filled.
bool ReadAt(FILE* f, uint64_t offset, void* buffer, size_t size) {
  return SeekPortableFile(f, offset) && std::fread(buffer, 1, size, f) == size;
}

// The payload window of the setup file as the SDK's seekable stream.
struct WindowStream {
  // Must stay the first member: the callbacks get a pointer to it and cast that back to
  // WindowStream.
  ISeekInStream vt;
  FILE* file;
  uint64_t base;
  uint64_t size;
  // Relative to base, and never above size: WindowRead clamps to what is left and WindowSeek
  // refuses targets beyond the end.
  uint64_t pos = 0;
};

SRes WindowRead(ISeekInStreamPtr p, void* buf, size_t* size) {
  auto* self = reinterpret_cast<WindowStream*>(const_cast<ISeekInStream*>(p));
  const uint64_t left = self->size - self->pos;
  size_t want = static_cast<size_t>(std::min<uint64_t>(*size, left));
  *size = 0;
  // Zero bytes with SZ_OK is how the SDK's streams report the end.
  if (want == 0) return SZ_OK;
  // Seeks before each read because the FILE position is shared with the other reads of the setup
  // file.
  if (!SeekPortableFile(self->file, self->base + self->pos)) return SZ_ERROR_READ;
  const size_t got = std::fread(buf, 1, want, self->file);
  self->pos += got;
  *size = got;
  return got == want ? SZ_OK : SZ_ERROR_READ;
}

// Takes the distance in *pos and returns the new position there. From the end of a 1000-byte
// window, -32 gives 968; a target of 1000 is still allowed, 1001 or a negative one is refused and
// leaves pos unchanged.
SRes WindowSeek(ISeekInStreamPtr p, Int64* pos, ESzSeek origin) {
  auto* self = reinterpret_cast<WindowStream*>(const_cast<ISeekInStream*>(p));
  int64_t target = *pos;
  if (origin == SZ_SEEK_CUR) target += static_cast<int64_t>(self->pos);
  if (origin == SZ_SEEK_END) target += static_cast<int64_t>(self->size);
  if (target < 0 || static_cast<uint64_t>(target) > self->size) return SZ_ERROR_READ;
  self->pos = static_cast<uint64_t>(target);
  *pos = target;
  return SZ_OK;
}

template <size_t N>
std::string FixedField(const char (&field)[N], const char* what, std::string& fault) {
  std::string text = HeaderField(field);
  // A text as long as the whole array means no terminating zero was found. An earlier fault is
  // kept, so the first bad field is the one reported.
  if (text.size() == N && fault.empty()) fault = std::string("header field ") + what + " is not zero-terminated";
  return text;
}

bool CheckFields(const PackageHeader& h, std::string& fault) {
  PackageTexts texts;
  texts.programFolder = FixedField(h.programFolder, "program folder", fault);
  texts.productName = FixedField(h.productName, "product name", fault);
  texts.version = FixedField(h.version, "version", fault);
  texts.versionSuffix = FixedField(h.versionSuffix, "version suffix", fault);
  texts.packageDate = FixedField(h.packageDate, "date", fault);
  texts.webAddress = FixedField(h.webAddress, "web address", fault);
  // The texts are validated only once all six fields are known to be terminated.
  if (!fault.empty()) return false;
  const std::string why = ValidatePackageTexts(texts);
  if (!why.empty()) {
    fault = "header: " + why;
    return false;
  }
  if (h.is64Bit != 0 && h.is64Bit != 1) {
    fault = "header: the 64-bit flag is neither 0 nor 1";
    return false;
  }
  return true;
}

// The 7z payload: entry names and kinds, then (when asked) every file decoded.
bool CheckPayload(FILE* file, const PackageHeader& h, bool decode, SetupFileReport& report) {
  // The SDK needs its CRC table before the archive is opened, as opening already checks header
  // CRCs. The static initializer builds it once per process, on the first call.
  static const bool crcReady = (CrcGenerateTable(), true);
  (void)crcReady;
  WindowStream window{{&WindowRead, &WindowSeek}, file, h.payloadOffset, h.payloadSize};
  CLookToRead2 look;
  LookToRead2_CreateVTable(&look, False);
  std::vector<Byte> lookBuffer(1 << 18);
  look.buf = lookBuffer.data();
  look.bufSize = lookBuffer.size();
  look.realStream = &window.vt;
  LookToRead2_INIT(&look);
  // Sizes are believed as far as the setup believes them, and no further.
  sevenzip::LimitedAlloc alloc(sevenzip::kMaxBlockBytes);
  CSzArEx db;
  SzArEx_Init(&db);
  // Frees the database on every return path. It is declared after alloc, so it is destroyed first,
  // while the allocator it uses still exists.
  struct DbFree {
    CSzArEx* db;
    ISzAllocPtr alloc;
    ~DbFree() { SzArEx_Free(db, alloc); }
  } dbFree{&db, &alloc.vt};
  const SRes opened = SzArEx_Open(&db, &look.vt, &alloc.vt, &alloc.vt);
  // SZ_ERROR_MEM alone could be a real shortage of memory; a nonzero refused count shows that the
  // size limit was the cause, and gives the size to report.
  if (opened == SZ_ERROR_MEM && alloc.refused.load()) {
    report.fault = "payload: the 7z header declares " + std::to_string(alloc.refused.load()) +
                   " bytes, more than the setup decodes (" + std::to_string(sevenzip::kMaxBlockBytes) + ")";
    return false;
  }
  if (opened != SZ_OK) {
    report.fault = "payload: not a readable 7z archive (error " + std::to_string(opened) + ")";
    return false;
  }
  report.solidBlocks = db.db.NumFolders;
  sevenzip::BlockSizeFault sizeFault;
  if (!sevenzip::BlockSizesFitPackedBytes(db.db, sizeFault)) {
    report.fault = "payload: block " + std::to_string(sizeFault.folder) + " declares " +
                   std::to_string(sizeFault.declared) + " bytes, more than its " + std::to_string(sizeFault.packed) +
                   " packed bytes can hold";
    return false;
  }
  // The SDK decodes a whole solid block into one buffer, so the limit applies to a block's total
  // size, not to its single files.
  for (UInt32 folder = 0; folder < db.db.NumFolders; ++folder) {
    const UInt64 size = SzAr_GetFolderUnpackSize(&db.db, folder);
    if (size > sevenzip::kMaxBlockBytes) {
      report.fault = "payload: block " + std::to_string(folder) + " holds " + std::to_string(size) +
                     " bytes, more than the setup decodes (" + std::to_string(sevenzip::kMaxBlockBytes) + ")";
      return false;
    }
  }
  std::vector<UInt16> name16;
  for (UInt32 i = 0; i < db.NumFiles; ++i) {
    // The first call returns the length in UTF-16 units with the ending zero, the second fills the
    // buffer. "a.txt" gives 6 units, and the zero is dropped to leave 5.
    name16.resize(SzArEx_GetFileNameUtf16(&db, i, nullptr));
    SzArEx_GetFileNameUtf16(&db, i, name16.data());
    const std::u16string name(name16.begin(), name16.end() - (name16.empty() ? 0 : 1));
    PayloadItem item;
    item.name = Utf16ToUtf8(name);
    item.isDir = SzArEx_IsDir(&db, i);
    item.size = SzArEx_GetFileSize(&db, i);
    // Times and attributes are optional for each entry; where the archive has none, the item keeps
    // its 0.
    if (SzBitWithVals_Check(&db.MTime, i))
      item.mtime = (static_cast<uint64_t>(db.MTime.Vals[i].High) << 32) | db.MTime.Vals[i].Low;
    if (SzBitWithVals_Check(&db.Attribs, i)) item.attrib = db.Attribs.Vals[i];
    std::u16string relative;
    std::string why;
    // Called only for its verdict: the resolved path is not used, and the report keeps the name as
    // stored.
    if (!sevenzip::ResolveEntryPath(name, u'/', relative, why)) {
      report.fault = "payload: entry \"" + item.name + "\" is refused (" + why + ")";
      return false;
    }
    // 0x400 is the Windows reparse point attribute. Unix archivers store the mode in the high half
    // instead: 0xA1FF8000 has the extension bit and mode 0120777, whose type bits 0120000 mean a
    // symbolic link.
    if ((item.attrib & 0x400) ||
        ((item.attrib & kUnixExtension) && ((item.attrib >> 16) & kUnixTypeMask) == kUnixSymlink)) {
      report.fault = "payload: entry \"" + item.name + "\" is a link";
      return false;
    }
    if (item.isDir) {
      ++report.folders;
    } else {
      ++report.files;
      report.unpackedBytes += item.size;
    }
    report.items.push_back(std::move(item));
  }
  if (!decode) return true;
  // These three carry the last decoded block from one SzArEx_Extract call to the next, so files
  // sharing a solid block do not decode it again. The start value matches no block and forces the
  // first decode.
  UInt32 blockIndex = 0xFFFFFFFF;
  Byte* outBuffer = nullptr;
  size_t outBufferSize = 0;
  struct BufferFree {
    // Holds the address of the pointer, not its value, because SzArEx_Extract replaces the buffer
    // when it moves to another block.
    Byte** buffer;
    ISzAllocPtr alloc;
    ~BufferFree() { ISzAlloc_Free(alloc, *buffer); }
  } bufferFree{&outBuffer, &alloc.vt};
  for (UInt32 i = 0; i < db.NumFiles; ++i) {
    // Folders have no data to decode, but they still count in the index: items has one element for
    // each archive entry, so items[i] below names the right one.
    if (SzArEx_IsDir(&db, i)) continue;
    size_t offset = 0, processed = 0;
    const SRes res = SzArEx_Extract(&db, &look.vt, i, &blockIndex, &outBuffer, &outBufferSize, &offset, &processed,
                                    &alloc.vt, &alloc.vt);
    if (res != SZ_OK) {
      report.fault = "payload: " + report.items[i].name +
                     (res == SZ_ERROR_CRC   ? ": CRC mismatch"
                      : res == SZ_ERROR_MEM ? ": not enough memory to decode"
                                            : ": damaged data (error " + std::to_string(res) + ")");
      return false;
    }
  }
  report.payloadDecoded = true;
  return true;
}

}  // namespace

bool CheckSetupFile(const NativePath& path, bool decode, SetupFileReport& report) {
  // Clears what an earlier check left, since the counters and items below are only added to.
  report = SetupFileReport{};
  std::string& fault = report.fault;
  FilePtr file{OpenPortableFile(path, false)};
  // A file that cannot be opened and one whose size cannot be read both end up as -1.
  const int64_t size = file ? PortableFileSize(file.get()) : -1;
  if (size < 0) {
    fault = "cannot read " + PathForMessage(path) + ": " + LastErrorText();
    return false;
  }
  report.fileSize = static_cast<uint64_t>(size);
  std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(report.fileSize, kHeadBytes)));
  if (!ReadAt(file.get(), 0, head.data(), head.size())) {
    fault = "cannot read " + PathForMessage(path) + ": " + LastErrorText();
    return false;
  }
  if (head.size() < 64 || head[0] != 'M' || head[1] != 'Z') {
    fault = "not a Windows program (no MZ header)";
    return false;
  }
  // Assembles the little-endian 64-bit offset from its highest byte down: bytes 00 10 02 followed
  // by zeros give 0x21000.
  for (int i = 7; i >= 0; --i)
    report.headerOffset = (report.headerOffset << 8) | head[PackageHeader::kOffsetFieldPosition + i];
  // The size is tested first so that the subtraction cannot wrap for a file shorter than a header.
  if (report.fileSize < PackageHeader::kSize || report.headerOffset > report.fileSize - PackageHeader::kSize) {
    fault = "header offset " + std::to_string(report.headerOffset) + " lies past the end of the file (" +
            std::to_string(report.fileSize) + " bytes)";
    return false;
  }
  PackageHeader& h = report.header;
  // The bytes go straight into the struct, so its memory layout is the file format; a changed
  // member changes what is read.
  if (!ReadAt(file.get(), report.headerOffset, &h, sizeof(h))) {
    fault = "cannot read the header";
    return false;
  }
  if (std::memcmp(h.tag, PackageHeader::kTag, sizeof(h.tag)) != 0) {
    fault = "no package header at offset " + std::to_string(report.headerOffset) + " (tag is not KVpakHDR)";
    return false;
  }
  if (!CheckFields(h, fault)) return false;

  // Regions, tested without wrapping.
  const uint64_t end = report.headerOffset;
  // Compares the size with the room left instead of adding: with end 1000 and offset 900, a size
  // of 200 exceeds the 100 left. A huge size cannot wrap past the test.
  if (h.payloadOffset > end || h.payloadSize > end - h.payloadOffset) {
    fault = "the payload region lies outside the file before the header";
    return false;
  }
  // 64 bytes is the length of a DOS header, the least an executable needs.
  if (h.uninstallOffset > end || h.uninstallSize > end - h.uninstallOffset || h.uninstallSize < 64) {
    fault = "the uninstaller region lies outside the file before the header";
    return false;
  }
  report.uninstallerIsSetupStart = h.uninstallOffset == 0;
  // The sums cannot wrap, as both regions were just shown to end at or before the header. Regions
  // that only touch pass: 0 to 500 and 500 to 900 do not overlap.
  const bool overlaps =
      h.uninstallOffset < h.payloadOffset + h.payloadSize && h.payloadOffset < h.uninstallOffset + h.uninstallSize;
  if (overlaps) {
    fault = "the uninstaller and payload regions overlap";
    return false;
  }

  // After the header: nothing, or the certificate table the setup's security
  // directory names (after at most 7 zero bytes of alignment).
  PeSignatureLayout setupLayout;
  std::string why;
  if (!ReadPeSignatureLayout(head, report.fileSize, setupLayout, why)) {
    fault = "setup executable: " + why;
    return false;
  }
  const uint64_t headerEnd = report.headerOffset + PackageHeader::kSize;
  if (setupLayout.tableOffset) {
    // With the header ending at 1003, a table at 1008 leaves a gap of 5 and is accepted; one at
    // 1011 leaves 8 and is refused. The table must also end exactly at the end of the file.
    const bool tableFollows = setupLayout.tableOffset >= headerEnd && setupLayout.tableOffset - headerEnd < 8 &&
                              static_cast<uint64_t>(setupLayout.tableOffset) + setupLayout.tableSize == report.fileSize;
    if (!tableFollows) {
      fault = "the certificate table does not directly follow the package header";
      return false;
    }
    report.setupSigned = true;
    report.certificateTableBytes = setupLayout.tableSize;
  } else if (report.fileSize != headerEnd) {
    fault = std::to_string(report.fileSize - headerEnd) + " unexpected bytes after the package header";
    return false;
  }

  // The uninstaller region and its MD5.
  std::vector<uint8_t> uninstaller(h.uninstallSize);
  if (!ReadAt(file.get(), h.uninstallOffset, uninstaller.data(), uninstaller.size())) {
    fault = "cannot read the uninstaller region";
    return false;
  }
  // The MD5 is for the region as stored, so it is computed before PrepareInstalledUninstaller
  // works on the same buffer.
  const Md5Digest md5 = UninstallerRegionMd5(h, uninstaller.data(), uninstaller.size());
  report.uninstallerMd5 = Md5Hex(md5);
  if (std::memcmp(md5.data(), h.uninstallMd5, md5.size()) != 0) {
    fault = "the uninstaller region does not match its MD5";
    return false;
  }
  // What the setup installs as uninstall.exe.
  PrepareInstalledUninstaller(h, uninstaller.data(), uninstaller.size());
  PeSignatureLayout uninstallerLayout;
  Sha256Digest digest{};
  if (!AuthenticodeDigest(uninstaller, uninstallerLayout, digest, why)) {
    fault = "uninstaller region: " + why;
    return false;
  }
  // Says only that a certificate table is present; the signature itself is not verified here.
  report.uninstallerSigned = uninstallerLayout.tableOffset != 0;
  report.uninstallerDigest = HexOf(digest.data(), digest.size());

  return CheckPayload(file.get(), h, decode, report);
}

}  // namespace tavrix::pack
