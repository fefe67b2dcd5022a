// The two header fields that signing a Windows program rewrites in place:
// the optional header's CheckSum and the security (certificate table) data
// directory entry. When the uninstaller region is the setup executable's own
// bytes, a signature added to the setup file after packing changes exactly
// these; the region's MD5 reads them as zero so the signed file still
// matches. The packer, its verifier and the setup all hash through here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "portable/md5.h"
#include "portable/package_header.h"

namespace tavrix {

struct PeSignatureFields {
  uint64_t checksumOffset = 0;       // 4 bytes
  uint64_t securityEntryOffset = 0;  // 8 bytes: certificate table offset and size
};

// Finds both fields in a PE32 or PE32+ image (the first `size` bytes of it
// suffice when they hold the headers). False with `why` set (a fixed text)
// when it is no PE image or has no security directory.
bool LocatePeSignatureFields(const uint8_t* image, size_t size, PeSignatureFields& fields, const char** why);

// MD5 of the uninstaller region as the header stores it: for the shared
// layout (offset 0) with the CheckSum and the security entry read as zero, for
// a separate region of its plain bytes. A shared region that is no PE image
// is hashed plainly.
Md5Digest UninstallerRegionMd5(const PackageHeader& header, const uint8_t* region, size_t size);

// Turns the region's bytes into the uninstall.exe written at install: a
// shared region's security entry is cleared (the certificate table it may
// point at follows the package, outside the region); a separate region is
// kept as it is.
void PrepareInstalledUninstaller(const PackageHeader& header, uint8_t* region, size_t size);

}  // namespace tavrix
