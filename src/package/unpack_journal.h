// What one unpack run did to the program folder, so that a cancelled or
// failed install can be taken back: the files and folders it created, and
// the files it replaced (moved aside into a backup folder when one is given).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tavrix {

struct UnpackJournal {
  // Where replaced files are moved instead of being deleted (created on
  // first use; best on the program folder's volume). Empty: replaced files
  // are deleted and cannot be restored.
  std::wstring backupFolder;

  std::vector<std::wstring> createdFolders;  // full paths, in creation order
  std::vector<std::wstring> createdFiles;    // full paths of files that did not exist before
  // (original path, its copy in backupFolder) for every file this run replaced.
  std::vector<std::pair<std::wstring, std::wstring>> replacedFiles;

  bool empty() const { return createdFolders.empty() && createdFiles.empty() && replacedFiles.empty(); }

  // Moves the file at `path` into the backup folder before it is replaced and
  // records it; false when it cannot be moved (the caller then must not write).
  bool BackUp(const std::wstring& path);
};

// Takes a run back: deletes the files it created and its backed-up
// replacements' new versions, moves the originals back, then removes the
// folders it created that are empty (deepest first), and finally the backup
// folder. Links are removed as links, never entered. False when something
// could not be restored or removed (the rest is still attempted).
bool RollBackUnpack(const UnpackJournal& journal);

// Forgets a finished run's backups: deletes the backup folder and its files.
void DiscardUnpackBackups(const UnpackJournal& journal);

}  // namespace tavrix
