// Building a setup file: the setup executable with the header offset written
// at file offset 32, then the uninstaller region when it is a separate one
// (a signed copy of the setup executable), the 7z payload and the 4096-byte
// PackageHeader. Without a separate uninstaller the header's region is the
// setup executable's own bytes (offset 0, its length): the download carries
// the program once. Platform-neutral: the Linux packaging tool links it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "portable/portable_file.h"

#include "portable/package_header.h"
#include "portable/sevenzip_writer.h"

namespace tavrix {

struct PackageTexts {
  std::string programFolder;  // up to 63 characters
  std::string productName;    // up to 63
  std::string version;        // up to 15, digits and dots
  std::string versionSuffix;  // up to 31
  std::string packageDate;    // "YYYY-MM-DD" (any separators), up to 15
  std::string webAddress;     // up to 194
  bool is64Bit = false;
};

// Checks the texts against their header fields (length, printable ASCII
// because the header holds ANSI text, version and date shapes). Empty when
// valid, else a message naming the field.
std::string ValidatePackageTexts(const PackageTexts& texts);

// Fills the text fields and the 64-bit flag of a default header.
PackageHeader MakePackageHeader(const PackageTexts& texts);

struct PackageSummary {
  uint64_t setupBytes = 0;
  uint64_t stubBytes = 0;
  uint64_t uninstallerBytes = 0;
  uint64_t payloadBytes = 0;
  uint64_t productBytes = 0;
  uint64_t headerOffset = 0;
  bool uninstallerIsStub = false;  // the region points at the setup executable's own bytes
  sevenzip::WriteStats archive;
};

// Writes `output` from the stub bytes, an archive already written at
// `payloadArchive` and the header texts. The stub must be a PE/DOS image
// ("MZ") of at least 64 bytes. `uninstaller` is a separate uninstaller region
// written after the stub; null points the region at the stub's own bytes
// (the MD5 then covers them as the setup file holds them, header offset
// included, CheckSum and security entry read as zero so that signing the
// setup file afterwards keeps it valid: see pe_signature_fields.h). False
// with `error` set on failure; a partly written output is removed.
bool AssembleSetupFile(const NativePath& output, const std::vector<uint8_t>& stub,
                       const std::vector<uint8_t>* uninstaller, const NativePath& payloadArchive,
                       const PackageTexts& texts, PackageSummary* summary, std::string& error);

// The two-copy layout: a copy of the stub as a separate uninstaller region.
inline bool AssembleSetupFile(const NativePath& output, const std::vector<uint8_t>& stub,
                              const NativePath& payloadArchive, const PackageTexts& texts, PackageSummary* summary,
                              std::string& error) {
  return AssembleSetupFile(output, stub, &stub, payloadArchive, texts, summary, error);
}

bool ReadWholeFile(const NativePath& path, std::vector<uint8_t>& bytes, std::string& error);

}  // namespace tavrix
