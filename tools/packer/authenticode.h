// What signing changes in a Windows program: the PE checksum, the security
// directory entry and the certificate table (Authenticode). Used to tell
// whether two files are the same program apart from their signatures, to
// strip a signature from a stub, and to report one.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tavrix::pack {

struct PeSignatureLayout {
  bool isPe = false;
  uint64_t checksumOffset = 0;       // file offset of the optional header's CheckSum
  uint64_t securityEntryOffset = 0;  // file offset of the security directory entry
  uint32_t tableOffset = 0;          // certificate table (file offset), 0 when unsigned
  uint32_t tableSize = 0;
};

// Reads the PE headers from `head`, the first bytes of a file of `fileSize`
// bytes (the whole file, or enough for its headers). False with `why` set
// when it is no PE image or its security directory points outside the file.
bool ReadPeSignatureLayout(const std::vector<uint8_t>& head, uint64_t fileSize, PeSignatureLayout& layout,
                           std::string& why);

// SHA-256 Authenticode digest: the file without the checksum, the security
// directory entry and the certificate table; an unsigned file is taken as
// padded with zeros to a multiple of 8 bytes, as a signer pads it.
using Sha256Digest = std::array<uint8_t, 32>;
Sha256Digest AuthenticodeDigest(const std::vector<uint8_t>& image, const PeSignatureLayout& layout);
std::string HexOf(const uint8_t* data, size_t size);

// Removes the certificate table (it must end the file) and clears the
// security directory entry and the checksum. False with `why` otherwise.
bool StripSignature(std::vector<uint8_t>& image, std::string& why);

}  // namespace tavrix::pack
