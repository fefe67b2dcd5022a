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
// when it is no PE image (`layout.isPe` false) or its signature layout is
// malformed (`layout.isPe` true): a certificate table that starts before the
// security entry ends, or that reaches past the file's end.
bool ReadPeSignatureLayout(const std::vector<uint8_t>& head, uint64_t fileSize, PeSignatureLayout& layout,
                           std::string& why);

// SHA-256 Authenticode digest of a whole file: the file without the checksum,
// the security directory entry and the certificate table; an unsigned file is
// taken as padded with zeros to a multiple of 8 bytes, as a signer pads it.
// Reads the layout itself (into `layout`): false with `why` set as
// ReadPeSignatureLayout does.
using Sha256Digest = std::array<uint8_t, 32>;
bool AuthenticodeDigest(const std::vector<uint8_t>& image, PeSignatureLayout& layout, Sha256Digest& digest,
                        std::string& why);
std::string HexOf(const uint8_t* data, size_t size);

// Removes the certificate table (it must end the file) and clears the
// security directory entry and the checksum. False with `why` otherwise.
bool StripSignature(std::vector<uint8_t>& image, std::string& why);

}  // namespace tavrix::pack
