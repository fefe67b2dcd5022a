// Lists the product folder for packing (std::filesystem: the packaging tool
// only). What depends on the packing machine is left out, so that the same
// tree gives the same archive anywhere: every entry carries the one package
// time, files the archive attribute and folders the directory attribute; the
// read-only attribute a file really carries is kept (the setup restores it).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "portable/sevenzip_writer.h"

namespace tavrix::pack {

// `packageTime` is a FILETIME (100 ns since 1601-01-01 UTC). A symbolic link
// or junction inside the folder is refused (false, `error` names it): the
// archive does not carry links, and following one could pack files from
// outside the folder.
bool CollectProduct(const std::filesystem::path& root, uint64_t packageTime,
                    std::vector<sevenzip::ArchiveEntry>& entries, std::string& error);

// Seconds since 1970-01-01 UTC as a FILETIME.
uint64_t FileTimeFromUnix(int64_t seconds);

}  // namespace tavrix::pack
