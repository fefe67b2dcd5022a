/*
 * Finds what signing changes in a PE image, then hashes around it or clears it.
 * ReadPeSignatureLayout comes first in both AuthenticodeDigest and StripSignature, which go on
 * only when it returns true and so index the image with offsets it has checked. From then on a
 * tableOffset of 0 means unsigned, and no separate flag is kept. Failures are told by a false
 * result with the text in `why`.
 */
#include "authenticode.h"

#include "Sha256.h"
#include "portable/pe_signature_fields.h"

namespace tavrix::pack {
namespace {

constexpr uint64_t kSecurityEntryBytes = 8;

uint32_t U32(const std::vector<uint8_t>& b, uint64_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

}  // namespace

bool ReadPeSignatureLayout(const std::vector<uint8_t>& image, uint64_t fileSize, PeSignatureLayout& layout,
                           std::string& why) {
  layout = PeSignatureLayout{};
  PeSignatureFields fields;
  const char* reason = nullptr;
  if (!LocatePeSignatureFields(image.data(), image.size(), fields, &reason)) {
    why = reason;
    return false;
  }
  layout.isPe = true;
  layout.checksumOffset = fields.checksumOffset;
  layout.securityEntryOffset = fields.securityEntryOffset;
  layout.tableOffset = U32(image, layout.securityEntryOffset);
  layout.tableSize = U32(image, layout.securityEntryOffset + 4);
  // If either half of the entry is zero the image counts as unsigned; both are cleared so that
  // callers need to test tableOffset alone.
  if (layout.tableOffset == 0 || layout.tableSize == 0) {
    layout.tableOffset = layout.tableSize = 0;
    return true;
  }
  // The digest covers everything between the security entry and the table:
  // a table starting before the entry's end would make that span negative.
  if (layout.tableOffset < layout.securityEntryOffset + kSecurityEntryBytes) {
    why = "the certificate table starts inside the PE headers (offset " + std::to_string(layout.tableOffset) + ")";
    return false;
  }
  // Added in 64 bits because the 32-bit sum can wrap: offset 0xFFFFFFF8 plus size 0x10 would come
  // out as 8 and pass.
  if (static_cast<uint64_t>(layout.tableOffset) + layout.tableSize > fileSize) {
    why = "the security directory points outside the file";
    return false;
  }
  return true;
}

bool AuthenticodeDigest(const std::vector<uint8_t>& image, PeSignatureLayout& layout, Sha256Digest& digest,
                        std::string& why) {
  if (!ReadPeSignatureLayout(image, image.size(), layout, why)) return false;
  static const bool prepared = (Sha256Prepare(), true);
  (void)prepared;
  CSha256 sha;
  Sha256_Init(&sha);
  const uint64_t end = layout.tableOffset ? layout.tableOffset : image.size();
  Sha256_Update(&sha, image.data(), layout.checksumOffset);
  Sha256_Update(&sha, image.data() + layout.checksumOffset + 4, layout.securityEntryOffset - layout.checksumOffset - 4);
  Sha256_Update(&sha, image.data() + layout.securityEntryOffset + 8, end - layout.securityEntryOffset - 8);
  // An unsigned image of 1003 bytes leaves 3 over, so 5 zeros bring the hashed length to 1008; a
  // multiple of 8 gets none.
  if (!layout.tableOffset && image.size() % 8) {
    const uint8_t zeros[8] = {};
    Sha256_Update(&sha, zeros, 8 - image.size() % 8);
  }
  Sha256_Final(&sha, digest.data());
  return true;
}

// Writes two lowercase digits per byte, high half first: 0x5A gives "5a".
std::string HexOf(const uint8_t* data, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    text += kDigits[data[i] >> 4];
    text += kDigits[data[i] & 0x0F];
  }
  return text;
}

bool StripSignature(std::vector<uint8_t>& image, std::string& why) {
  PeSignatureLayout layout;
  if (!ReadPeSignatureLayout(image, image.size(), layout, why)) return false;
  if (!layout.tableOffset) return true;
  if (static_cast<uint64_t>(layout.tableOffset) + layout.tableSize != image.size()) {
    why = "its certificate table does not end the file";
    return false;
  }
  // The layout check keeps both fields before the table, inside what is kept.
  image.resize(layout.tableOffset);
  for (uint64_t i = 0; i < kSecurityEntryBytes; ++i) image[layout.securityEntryOffset + i] = 0;
  for (uint64_t i = 0; i < 4; ++i) image[layout.checksumOffset + i] = 0;
  return true;
}

}  // namespace tavrix::pack
