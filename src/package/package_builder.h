// Building a setup file: the setup executable with the header offset written
// at file offset 32, then the uninstaller region (a copy of the setup
// executable), the 7z payload and the 4096-byte PackageHeader.
// Platform-neutral: the Linux packaging tool compiles it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "package/package_header.h"
#include "package/sevenzip_writer.h"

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
  sevenzip::WriteStats archive;
};

// Writes `output` from the stub bytes, an archive already written at
// `payloadArchive` and the header texts. The stub must be a PE/DOS image
// ("MZ") of at least 64 bytes. False with `error` set on failure; a partly
// written output is removed.
bool AssembleSetupFile(const std::filesystem::path& output, const std::vector<uint8_t>& stub,
                       const std::filesystem::path& payloadArchive, const PackageTexts& texts,
                       PackageSummary* summary, std::string& error);

// The whole job: packs `productFolder` into a temporary archive beside
// `output` and assembles the setup file.
bool BuildSetupFile(const std::filesystem::path& output, const std::filesystem::path& stubPath,
                    const std::filesystem::path& productFolder, const PackageTexts& texts,
                    const sevenzip::WriteOptions& options, PackageSummary* summary, std::string& error);

bool ReadWholeFile(const std::filesystem::path& path, std::vector<uint8_t>& bytes, std::string& error);

}  // namespace tavrix
