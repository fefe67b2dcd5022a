/*
 * Walks a folder depth first and fills a flat list of archive entries. ListFolder checks that the
 * root is a folder, then ListInto adds its contents and calls itself for each subfolder, with all
 * levels sharing one entry vector and error text. The first failure ends the whole walk, and
 * entries gathered so far stay in the vector.
 */
#include "package/folder_listing.h"

#include <windows.h>

#include "base/handles.h"
#include "base/text_convert.h"

namespace tavrix::sevenzip {
namespace {

constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

// Joins two 32-bit halves; high 1 and low 5 give 4294967301. The cast comes first, since shifting
// a 32-bit value by 32 is undefined.
uint64_t Join(DWORD high, DWORD low) { return (static_cast<uint64_t>(high) << 32) | low; }

bool ListInto(const std::wstring& folder, const std::u16string& prefix, std::vector<ArchiveEntry>& entries,
              std::string& error) {
  WIN32_FIND_DATAW data;
  unique_find find(::FindFirstFileW((folder + L"\\*").c_str(), &data));
  if (!find) {
    error = "cannot list " + WideToUtf8(folder) + " (error " + std::to_string(::GetLastError()) + ")";
    return false;
  }
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    ArchiveEntry entry;
    entry.name = prefix + std::u16string(name.begin(), name.end());
    // Tested before the directory bit, because a junction carries both and would otherwise be
    // entered.
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      error = "links are not packed (found " + WideToUtf8(std::wstring(entry.name.begin(), entry.name.end())) + ")";
      return false;
    }
    entry.mtime = Join(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime);
    entry.attrib = data.dwFileAttributes & kKeptAttributes;
    const std::wstring full = folder + L"\\" + name;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      entry.isDir = true;
      entry.attrib |= kAttribDirectory;
      // Built before the entry is moved from. The folder is pushed ahead of its contents, so "sub"
      // precedes "sub/b.txt".
      const std::u16string inner = entry.name + u"/";
      entries.push_back(std::move(entry));
      if (!ListInto(full, inner, entries, error)) return false;
    } else {
      entry.source = full;
      entry.size = Join(data.nFileSizeHigh, data.nFileSizeLow);
      entries.push_back(std::move(entry));
    }
  } while (::FindNextFileW(find.get(), &data));
  // FindNextFileW returns zero both at the end and on an error; only the last error tells a
  // complete listing from a broken one.
  if (::GetLastError() != ERROR_NO_MORE_FILES) {
    error = "cannot list " + WideToUtf8(folder) + " (error " + std::to_string(::GetLastError()) + ")";
    return false;
  }
  return true;
}

}  // namespace

bool ListFolder(const std::wstring& root, std::vector<ArchiveEntry>& entries, std::string& error) {
  const DWORD attributes = ::GetFileAttributesW(root.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    error = "folder not found: " + WideToUtf8(root);
    return false;
  }
  return ListInto(root, u"", entries, error);
}

}  // namespace tavrix::sevenzip
