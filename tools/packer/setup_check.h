// Reads a shipped setup file the way the setup does (the header offset in
// the DOS header, never the file's end) and checks it: the header offset,
// tag and fields, that the regions lie inside the file, the uninstaller's
// MD5, what follows the header (nothing, or the Authenticode certificate
// table), the payload's entry names and, when asked, every payload CRC by a
// full decode in memory (nothing is written).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "portable/package_header.h"
#include "portable/portable_file.h"

namespace tavrix::pack {

struct PayloadItem {
  std::string name;  // UTF-8, as stored
  bool isDir = false;
  uint64_t size = 0;
  uint64_t mtime = 0;  // FILETIME, 0 when not stored
  uint32_t attrib = 0;
};

struct SetupFileReport {
  std::string fault;  // the first fault found; empty when the file is sound
  uint64_t fileSize = 0;
  uint64_t headerOffset = 0;
  PackageHeader header;
  bool uninstallerIsSetupStart = false;  // the region is the setup executable's own bytes
  std::string uninstallerMd5;            // computed (hex)
  std::string uninstallerDigest;         // Authenticode SHA-256 (hex) of the region
  bool uninstallerSigned = false;
  bool setupSigned = false;
  uint32_t certificateTableBytes = 0;
  std::vector<PayloadItem> items;
  uint32_t files = 0, folders = 0, solidBlocks = 0;
  uint64_t unpackedBytes = 0;
  bool payloadDecoded = false;  // every file decoded and its CRC checked
};

// Fills `report`; true when no fault was found. `decode` runs the full decode.
bool CheckSetupFile(const NativePath& path, bool decode, SetupFileReport& report);

}  // namespace tavrix::pack
