// One pack: the stub (a signed one is stripped of its certificate table),
// the uninstaller region (a separately signed copy, one the maker's signing
// command made, or none: the stub's own bytes), the product folder written
// as the 7z payload beside the output, and the setup file assembled.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "portable/package_builder.h"
#include "portable/sevenzip_writer.h"

namespace tavrix::pack {

struct PackRequest {
  std::filesystem::path stub, product, output;
  std::filesystem::path uninstaller;  // empty: none given
  NativePath signCommand;             // "CMD {in} {out}", empty: none
  PackageTexts texts;
  sevenzip::WriteOptions options;
  uint64_t packageTime = 0;  // FILETIME every entry carries
};

enum class PackOutcome { kDone, kBadInput, kFailed };

// `notes` collects what the maker should know (a stripped signature).
PackOutcome RunPack(const PackRequest& request, const sevenzip::WriteProgress& progress, PackageSummary& summary,
                    std::vector<std::string>& notes, std::string& error);

// The signing command with {in} and {out} replaced by the quoted paths
// (single quotes for the POSIX shell, double quotes for cmd).
NativePath SignCommandLine(const NativePath& command, const NativePath& in, const NativePath& out);

}  // namespace tavrix::pack
