/*
 * Moves files aside before they are replaced, and later either puts everything back or throws the
 * copies away. BackUp adds to the journal during the run; RollBackUnpack or DiscardUnpackBackups
 * reads it once the outcome is known. Neither of those two clears the journal.
 */
#include "package/unpack_journal.h"

#include <windows.h>

#include "base/no_follow.h"
#include "package/link_removal.h"
#include "portable/number_text.h"

namespace tavrix {
namespace {

// Deletes a file this run wrote; a link is removed as a link.
bool DeleteWritten(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  // Tested before the directory flag, since a link to a folder carries both and would otherwise be
  // refused.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return RemoveLinkItself(path);
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  // DeleteFileW refuses read-only files.
  if (attributes & FILE_ATTRIBUTE_READONLY) ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  return ::DeleteFileW(path.c_str()) != FALSE;
}

}  // namespace

bool UnpackJournal::BackUp(const std::wstring& path) {
  if (backupFolder.empty()) return false;
  if (!CreateFolderNoFollow(backupFolder)) return false;
  // Numbered names (0.bak, 1.bak) keep equal file names from different folders apart.
  const std::wstring copy = backupFolder + L"\\" + WideNumber(replacedFiles.size()) + L".bak";
  // A rename, so the original keeps its bytes, times and attributes; copying
  // is allowed only when the backup folder lies on another volume.
  if (!::MoveFileExW(path.c_str(), copy.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) return false;
  replacedFiles.emplace_back(path, copy);
  return true;
}

bool RollBackUnpack(const UnpackJournal& journal) {
  bool ok = true;
  // `&=` does not short-circuit, so a failure is remembered while the rest still runs.
  for (auto it = journal.createdFiles.rbegin(); it != journal.createdFiles.rend(); ++it) ok &= DeleteWritten(*it);
  // Newest first: if a file was replaced twice, 1.bak goes back before 0.bak, so the oldest
  // content ends up in place.
  for (auto it = journal.replacedFiles.rbegin(); it != journal.replacedFiles.rend(); ++it) {
    ok &= DeleteWritten(it->first);
    ok &= ::MoveFileExW(it->second.c_str(), it->first.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) !=
          FALSE;
  }
  // Runs after the files are gone, because RemoveDirectoryW takes only empty folders.
  for (auto it = journal.createdFolders.rbegin(); it != journal.createdFolders.rend(); ++it)
    ok &= ::RemoveDirectoryW(it->c_str()) != FALSE || ::GetLastError() == ERROR_FILE_NOT_FOUND ||
          ::GetLastError() == ERROR_PATH_NOT_FOUND;
  // A backup that could not be moved back keeps this folder in place.
  if (!journal.backupFolder.empty()) ::RemoveDirectoryW(journal.backupFolder.c_str());
  return ok;
}

void DiscardUnpackBackups(const UnpackJournal& journal) {
  for (const auto& replaced : journal.replacedFiles) DeleteWritten(replaced.second);
  if (!journal.backupFolder.empty()) ::RemoveDirectoryW(journal.backupFolder.c_str());
}

}  // namespace tavrix
