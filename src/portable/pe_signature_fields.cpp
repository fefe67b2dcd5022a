/*
 * Locates two signature-related fields in a PE image by walking its headers, then puts those
 * positions to two uses. Hashing feeds zeros in their place without touching the buffer, while
 * preparing the installed copy overwrites one of them in the buffer itself. Both uses apply only
 * if the package header's uninstallOffset is 0 and the lookup succeeds.
 */
#include "portable/pe_signature_fields.h"

namespace tavrix {
namespace {

constexpr uint32_t kPe32Magic = 0x10B;
constexpr uint32_t kPe32PlusMagic = 0x20B;
constexpr uint32_t kSecurityDirectory = 4;
constexpr size_t kChecksumBytes = 4;
constexpr size_t kSecurityEntryBytes = 8;

uint32_t U16(const uint8_t* b, uint64_t at) { return b[at] | (b[at + 1] << 8); }
// The top byte is cast first because a byte of 0x80 or more, promoted to int, would be shifted
// into the sign bit.
uint32_t U32(const uint8_t* b, uint64_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

bool SharedLayout(const PackageHeader& header) { return header.uninstallOffset == 0; }

}  // namespace

bool LocatePeSignatureFields(const uint8_t* image, size_t size, PeSignatureFields& fields, const char** why) {
  fields = PeSignatureFields{};
  // 64 bytes cover the DOS header, so the read at 0x3C below stays in bounds.
  if (size < 64 || image[0] != 'M' || image[1] != 'Z') {
    *why = "not a Windows program (no MZ header)";
    return false;
  }
  const uint64_t pe = U32(image, 0x3C);
  // The sum is 64-bit and cannot wrap, even for an offset of 0xFFFFFFFF. 24 is the 4-byte
  // signature plus the 20-byte file header.
  if (pe + 24 > size || U32(image, pe) != 0x00004550) {
    *why = "not a Windows program (no PE header)";
    return false;
  }
  const uint64_t optional = pe + 24;
  const uint64_t optionalEnd = optional + U16(image, pe + 20);
  if (optionalEnd > size || optionalEnd < optional + 2) {
    *why = "damaged PE header";
    return false;
  }
  // The data directories follow the 64-bit fields of PE32+ 16 bytes later.
  const uint32_t magic = U16(image, optional);
  const bool plus = magic == kPe32PlusMagic;
  const uint64_t countField = optional + (plus ? 108 : 92);
  const uint64_t directories = optional + (plus ? 112 : 96);
  if ((magic != kPe32Magic && !plus) || countField + 4 > optionalEnd) {
    *why = "damaged PE header";
    return false;
  }
  const uint64_t securityEntry = directories + kSecurityEntryBytes * kSecurityDirectory;
  // Entry 4 exists only when the count is at least 5. In PE32+ it occupies bytes 144 to 151 of the
  // optional header.
  if (U32(image, countField) <= kSecurityDirectory || securityEntry + kSecurityEntryBytes > optionalEnd) {
    *why = "PE header without a security directory";
    return false;
  }
  // CheckSum sits at 64 in both formats; only later fields shift.
  fields.checksumOffset = optional + 64;
  fields.securityEntryOffset = securityEntry;
  return true;
}

Md5Digest UninstallerRegionMd5(const PackageHeader& header, const uint8_t* region, size_t size) {
  PeSignatureFields fields;
  const char* why = nullptr;
  if (!SharedLayout(header) || !LocatePeSignatureFields(region, size, fields, &why)) return Md5Of(region, size);
  static const uint8_t kZeros[kSecurityEntryBytes] = {};
  const size_t checksum = static_cast<size_t>(fields.checksumOffset);
  const size_t security = static_cast<size_t>(fields.securityEntryOffset);
  Md5Hasher md5;
  // The five pieces add up to exactly `size` bytes. The security entry lies at least 128 bytes
  // into the optional header, past the CheckSum, so the subtractions cannot wrap.
  md5.Update(region, checksum);
  md5.Update(kZeros, kChecksumBytes);
  md5.Update(region + checksum + kChecksumBytes, security - checksum - kChecksumBytes);
  md5.Update(kZeros, kSecurityEntryBytes);
  md5.Update(region + security + kSecurityEntryBytes, size - security - kSecurityEntryBytes);
  return md5.Final();
}

void PrepareInstalledUninstaller(const PackageHeader& header, uint8_t* region, size_t size) {
  PeSignatureFields fields;
  const char* why = nullptr;
  if (!SharedLayout(header) || !LocatePeSignatureFields(region, size, fields, &why)) return;
  // Clearing the entry leaves the result of UninstallerRegionMd5 unchanged, since it reads these
  // bytes as zero anyway.
  for (size_t i = 0; i < kSecurityEntryBytes; ++i) region[fields.securityEntryOffset + i] = 0;
}

}  // namespace tavrix
