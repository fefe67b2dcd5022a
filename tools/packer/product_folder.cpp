/*
 * Walks the product folder and turns what it finds into archive entries. CollectProduct records a
 * relative name, attributes and, for files, the source path and size; contents are not read here.
 * IsLink is asked about each item before it is classified, and the first link, special file or
 * listing error ends the walk. On failure, entries already appended stay in the caller's vector.
 */
#include "product_folder.h"

#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tavrix::pack {
namespace fs = std::filesystem;

namespace {
// 100 ns intervals between 1601-01-01 and 1970-01-01.
constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ull;

// The Windows standard library does not report junctions or symbolic links
// as links: ask for the reparse point attribute.
bool IsLink(const fs::path& path, const fs::file_status& status) {
#ifdef _WIN32
  // INVALID_FILE_ATTRIBUTES has all bits set, the reparse bit too, so it is ruled out before the
  // bit is tested.
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
#else
  (void)path;
#endif
  return fs::is_symlink(status);
}
}  // namespace

uint64_t FileTimeFromUnix(int64_t seconds) {
  // Second 0 gives 116444736000000000 and second 1 adds 10000000. The sum is signed, so a time
  // before 1970 comes out below the epoch constant.
  return static_cast<uint64_t>(seconds * 10000000 + static_cast<int64_t>(kUnixEpochAsFileTime));
}

bool CollectProduct(const fs::path& root, uint64_t packageTime, std::vector<sevenzip::ArchiveEntry>& entries,
                    std::string& error) {
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    error = "product folder not found: " + root.u8string();
    return false;
  }
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
  if (ec) {
    error = "cannot list " + root.u8string() + ": " + ec.message();
    return false;
  }
  // Kept for the error message: an iterator that fails to advance becomes the end iterator and no
  // longer names an item.
  fs::path current = root;
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& item = *it;
    current = item.path();
    const fs::file_status status = item.symlink_status(ec);
    if (ec) break;
    const fs::path relative = item.path().lexically_relative(root);
    // Tested before the directory case, and returning here means the iterator never descends into
    // a junction.
    if (IsLink(item.path(), status)) {
      error = "links are not packed: " + item.path().u8string();
      return false;
    }
    sevenzip::ArchiveEntry entry;
    entry.name = relative.generic_u16string();
    entry.mtime = packageTime;
    if (fs::is_directory(status)) {
      entry.isDir = true;
      entry.attrib = sevenzip::kAttribDirectory;
    } else if (fs::is_regular_file(status)) {
      entry.source = item.path().native();
      entry.size = item.file_size(ec);
      if (ec) break;
      entry.attrib = sevenzip::kAttribArchive;
      if ((status.permissions() & fs::perms::owner_write) == fs::perms::none) entry.attrib |= sevenzip::kAttribReadOnly;
    } else {
      error = "not a regular file: " + item.path().u8string();
      return false;
    }
    entries.push_back(std::move(entry));
  }
  // Reached by the breaks above and also by a failed increment, which ends the loop through its
  // own condition with ec still set.
  if (ec) {
    error = "cannot list " + current.u8string() + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace tavrix::pack
