/*
 * Builds a setup file from the program stub, an optional separate uninstaller, a finished payload
 * archive and the header texts. AssembleSetupFile works out the whole layout and the uninstaller
 * region's MD5 in memory before it creates the output, then writes the parts in order with the
 * header last. It does not check the texts itself, so callers run ValidatePackageTexts first.
 * Errors come back as message text, and an empty message from the validation means success.
 */
#include "portable/package_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "portable/md5.h"
#include "portable/pe_signature_fields.h"
#include "portable/portable_file.h"

namespace tavrix {

namespace {

// Returns an empty string when the text fits. One byte of the field is kept for the closing zero,
// so a width of 16 takes at most 15 characters.
std::string CheckText(const char* field, const std::string& text, size_t width, bool required) {
  if (required && text.empty()) return std::string(field) + " is required";
  if (text.size() > width - 1)
    return std::string(field) + " is too long (" + std::to_string(text.size()) + " characters, at most " +
           std::to_string(width - 1) + ")";
  for (unsigned char c : text)
    if (c < 0x20 || c > 0x7E) return std::string(field) + " must be printable ASCII text";
  return {};
}

// Clears the whole field first, so the text ends in a zero byte and the unused tail has fixed
// content. Text that is too long is cut without notice.
void CopyText(char* field, size_t width, const std::string& text) {
  std::memset(field, 0, width);
  std::memcpy(field, text.data(), std::min(text.size(), width - 1));
}

// Stores the lowest byte first whatever the host's byte order: 0x1234 becomes 34 12 followed by
// six zero bytes.
void PutUInt64(uint8_t* at, uint64_t value) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

std::string ValidatePackageTexts(const PackageTexts& t) {
  // Used only for the widths of its fields.
  PackageHeader h;
  std::string why;
  if (!(why = CheckText("program folder name", t.programFolder, sizeof(h.programFolder), true)).empty()) return why;
  // strchr would also match a zero character, but CheckText has already refused those.
  for (char c : t.programFolder)
    if (std::strchr("\\/:*?\"<>|", c)) return "program folder name must not contain \\ / : * ? \" < > |";
  // Either name would point at an existing folder instead of naming a new one.
  if (t.programFolder == "." || t.programFolder == "..") return "program folder name must be a plain name";
  if (!(why = CheckText("product name", t.productName, sizeof(h.productName), true)).empty()) return why;
  if (!(why = CheckText("version", t.version, sizeof(h.version), true)).empty()) return why;
  for (char c : t.version)
    if (!(c == '.' || (c >= '0' && c <= '9'))) return "version must be digits and dots (e.g. 1.4.2)";
  if (!(why = CheckText("version suffix", t.versionSuffix, sizeof(h.versionSuffix), false)).empty()) return why;
  if (!(why = CheckText("date", t.packageDate, sizeof(h.packageDate), true)).empty()) return why;
  const std::string& d = t.packageDate;
  // True when `n` digits start at `from`; running past the end of the text counts as a mismatch.
  auto digits = [&](size_t from, size_t n) {
    for (size_t i = from; i < from + n; ++i)
      if (i >= d.size() || d[i] < '0' || d[i] > '9') return false;
    return true;
  };
  // The characters at positions 4 and 7 are left open, so 2024/05/17 passes too.
  if (d.size() != 10 || !digits(0, 4) || !digits(5, 2) || !digits(8, 2)) return "date must be YYYY-MM-DD";
  if (!(why = CheckText("web address", t.webAddress, sizeof(h.webAddress), false)).empty()) return why;
  return {};
}

PackageHeader MakePackageHeader(const PackageTexts& t) {
  PackageHeader h;
  CopyText(h.programFolder, sizeof(h.programFolder), t.programFolder);
  CopyText(h.productName, sizeof(h.productName), t.productName);
  CopyText(h.version, sizeof(h.version), t.version);
  CopyText(h.versionSuffix, sizeof(h.versionSuffix), t.versionSuffix);
  CopyText(h.packageDate, sizeof(h.packageDate), t.packageDate);
  CopyText(h.webAddress, sizeof(h.webAddress), t.webAddress);
  h.is64Bit = t.is64Bit ? 1 : 0;
  return h;
}

bool ReadWholeFile(const NativePath& path, std::vector<uint8_t>& bytes, std::string& error) {
  FilePtr f{OpenPortableFile(path, false)};
  if (!f) {
    error = "cannot read " + PathForMessage(path) + ": " + LastErrorText();
    return false;
  }
  // Cleared only once the file is open: a failed open leaves the caller's bytes alone, while a
  // read error leaves the part read so far.
  bytes.clear();
  uint8_t chunk[1 << 16];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof(chunk), f.get())) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  // fread returns 0 both at the end of the file and on an error; only ferror tells them apart.
  if (std::ferror(f.get())) {
    error = "cannot read " + PathForMessage(path) + ": " + LastErrorText();
    return false;
  }
  return true;
}

bool AssembleSetupFile(const NativePath& output, const std::vector<uint8_t>& stub,
                       const std::vector<uint8_t>* uninstaller, const NativePath& payloadArchive,
                       const PackageTexts& texts, PackageSummary* summary, std::string& error) {
  // The minimum size also guarantees that the eight-byte header offset written at position 32 lies
  // inside the stub.
  if (stub.size() < 64 || stub[0] != 'M' || stub[1] != 'Z') {
    error = "the setup executable is not a Windows program (no MZ header)";
    return false;
  }
  // From here on `region` is what the uninstaller fields describe, whether it is a separate block
  // or the stub itself.
  const std::vector<uint8_t>& region = uninstaller ? *uninstaller : stub;
  if (static_cast<uint64_t>(region.size()) >> 32) {  // the region size is a 32-bit field
    error = "the uninstaller is too large for its region";
    return false;
  }
  FilePtr payload{OpenPortableFile(payloadArchive, false)};
  const int64_t payloadLength = payload ? PortableFileSize(payload.get()) : -1;
  // Back to the first byte, so that the copy below starts there wherever the size query left the
  // position.
  if (payloadLength < 0 || !SeekPortableFile(payload.get(), 0)) {
    error = "cannot read the payload archive " + PathForMessage(payloadArchive) + ": " + LastErrorText();
    return false;
  }
  const uint64_t payloadSize = static_cast<uint64_t>(payloadLength);
  PackageHeader header = MakePackageHeader(texts);
  // With a stub of 1000 bytes, an uninstaller of 1200 and a payload of 5000, the region starts at
  // 1000, the payload at 2200 and the header at 7200. Without an uninstaller the region is 0 to
  // 1000, the payload starts at 1000 and the header at 6000.
  header.uninstallOffset = uninstaller ? stub.size() : 0;
  header.uninstallSize = static_cast<uint32_t>(region.size());
  header.payloadOffset = stub.size() + (uninstaller ? region.size() : 0);
  header.payloadSize = payloadSize;
  const uint64_t headerOffset = header.payloadOffset + payloadSize;
  std::vector<uint8_t> setup = stub;
  // Must happen before hashing: without a separate uninstaller, the hashed region is this patched
  // copy and not the caller's stub.
  PutUInt64(setup.data() + PackageHeader::kOffsetFieldPosition, headerOffset);
  const std::vector<uint8_t>& hashed = uninstaller ? region : setup;
  const Md5Digest md5 = UninstallerRegionMd5(header, hashed.data(), hashed.size());
  std::memcpy(header.uninstallMd5, md5.data(), md5.size());

  // Opened only now, so the failures above leave whatever is at `output` untouched.
  FilePtr out{OpenPortableFile(output, true)};
  if (!out) {
    error = "cannot create " + PathForMessage(output) + ": " + LastErrorText();
    return false;
  }
  // Closes the file before removing it, since Windows does not normally delete an open file.
  // Callers build the message first, so LastErrorText is read before the clean-up can change the
  // last error.
  auto fail = [&](const std::string& why) {
    error = why;
    out.reset();
    RemovePortableFile(output);
    return false;
  };
  const std::string writeError = "cannot write " + PathForMessage(output);
  if (std::fwrite(setup.data(), 1, setup.size(), out.get()) != setup.size())
    return fail(writeError + ": " + LastErrorText());
  if (uninstaller && std::fwrite(region.data(), 1, region.size(), out.get()) != region.size())
    return fail(writeError + ": " + LastErrorText());
  {
    std::vector<uint8_t> chunk(1 << 20);
    uint64_t copied = 0;
    size_t n;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), payload.get())) > 0) {
      if (std::fwrite(chunk.data(), 1, n, out.get()) != n) return fail(writeError + ": " + LastErrorText());
      copied += n;
    }
    // The header offset and payload size are already fixed, so a different length would make them
    // wrong. A read error that cuts the copy short ends here too.
    if (copied != payloadSize) return fail("the payload archive changed while it was copied");
  }
  if (std::fwrite(&header, 1, sizeof(header), out.get()) != sizeof(header))
    return fail(writeError + ": " + LastErrorText());
  // Closing flushes the buffered bytes, so a full disk may show up only here. `release` keeps
  // FilePtr from closing the file a second time.
  if (std::fclose(out.release()) != 0) return fail(writeError + ": " + LastErrorText());

  // `productBytes` and `archive` are not filled in here. When the stub doubles as uninstaller,
  // `uninstallerBytes` repeats the stub's size, so the parts then add up to more than `setupBytes`
  // without its header.
  if (summary) {
    summary->stubBytes = stub.size();
    summary->uninstallerBytes = region.size();
    summary->uninstallerIsStub = !uninstaller;
    summary->payloadBytes = payloadSize;
    summary->headerOffset = headerOffset;
    summary->setupBytes = headerOffset + PackageHeader::kSize;
  }
  return true;
}

}  // namespace tavrix
