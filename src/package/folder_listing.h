// Lists a folder for the 7z engine's "a" command with Win32 calls (the
// setup links no std::filesystem).
#pragma once

#include <string>
#include <vector>

#include "portable/sevenzip_writer.h"

namespace tavrix::sevenzip {

// Lists `root` recursively (the root itself is not an entry), names relative
// to it with '/' separators, each with its size, modification time and the
// read-only, hidden, system and archive attributes. A symbolic link or
// junction inside it is refused (false, `error` names it): the archive does
// not carry links, and following one could pack files from outside the folder.
bool ListFolder(const std::wstring& root, std::vector<ArchiveEntry>& entries, std::string& error);

}  // namespace tavrix::sevenzip
