// Files and folders in places a standard user can write (Documents, the data
// folders, a typed install folder), reached by the elevated setup without
// following a junction, symbolic link or hard link planted there. Every
// decision is made on what an open handle really is (its attributes and its
// final path), and every write or delete goes through that handle; children
// of a folder are opened relative to the folder's handle, never by a path
// that could be re-resolved.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "base/handles.h"

namespace tavrix {

// The real path of an open handle: links resolved, long names, no trailing
// dots or blanks, without the "\\?\" prefix ("\\?\UNC\s\x" becomes "\\s\x").
// Empty when the handle has no drive or UNC path.
std::wstring FinalPathOf(HANDLE handle);
// FinalPathOf the existing file or folder at `path` (links followed); empty
// when it cannot be opened.
std::wstring ResolvePath(const std::wstring& path);
// The two paths name the same place (ordinal comparison, case ignored).
bool SamePath(const std::wstring& a, const std::wstring& b);

// Opening a folder path one level at a time. Every level is opened by its
// name relative to the handle of the level above, as itself where the system
// can (FILE_OPEN_REPARSE_POINT), so a junction or symbolic link anywhere on
// the path is met as what it is and refuses the whole path; the last level's
// real path must then be the path as given (long names), which catches a
// link the system opened as its target (Wine) at any level, and a folder
// moved meanwhile. A level that cannot be opened refuses the path too; only
// a level that does not exist reads as missing.
enum class LevelsResult { kOpened, kMissing, kRefused };
struct FolderLevels {
  LevelsResult result = LevelsResult::kRefused;
  unique_file folder;                 // the last level (kOpened)
  std::wstring finalPath;             // its real path (kOpened)
  std::wstring why;                   // the refusal, or the level missing, for the log
  std::vector<std::wstring> created;  // levels this call created, outermost first
};
struct LevelOptions {
  // Missing levels are created (each one exclusively; a level that appears
  // meanwhile is taken as existing and checked like one).
  bool createMissing = false;
  // The rights of the levels created; null: inherited from the level above.
  PSECURITY_DESCRIPTOR createdRights = nullptr;
  // The last level is opened for deleting, listing and changing rights
  // (falling back to less where that is not granted); else for lookups only.
  bool forChanges = true;
  // The last level is opened sharing reading and writing only: while the
  // handle lives nobody renames or deletes it (Windows; Wine lets a folder
  // with open handles be renamed).
  bool denyRename = false;
};
// `path` must be a full path on a drive or a share ("\\?\" forms included);
// anything else, and a part with wildcards, stream names or trailing dots or
// blanks, is refused.
FolderLevels OpenFolderLevels(const std::wstring& path, const LevelOptions& options = {});

// OpenFolderLevels(path).folder: the folder at `path` with no link anywhere
// on the way, or empty.
unique_file OpenFolderNoFollow(const std::wstring& path);
// Creates the missing levels of `path` through OpenFolderLevels. True when
// the folder exists afterwards and no level of it is a link; `why` says what
// refused it otherwise.
bool CreateFolderNoFollow(const std::wstring& path, std::wstring* why = nullptr);

// What is at a name: a real file, a real folder, or a link (a junction, a
// symbolic link, or anything whose final path is not the folder's final path
// plus the name).
enum class EntryKind { kMissing, kFile, kFolder, kLink };
// Classifies an open handle reached as `expectedPath` (a final path).
EntryKind KindOf(HANDLE handle, const std::wstring& expectedPath);

// What is at `name` (one path component) inside an open folder, looked up
// in that folder object, not through a path.
EntryKind EntryKindIn(HANDLE folder, const std::wstring& name);
// Clears the read-only attribute of an open file.
void ClearReadOnlyByHandle(HANDLE file);

enum class WriteMode {
  kAppend,   // opens or creates the file and writes at its end; the handle holds
             // the right to append only, and may be kept open (the log does)
  kReplace,  // removes what is at the name (a link as the link) and creates a new file,
             // open for reading and deleting too (DeleteByHandle)
};
// Opens `path` for writing without following a link: the folder it is in is
// opened through OpenFolderLevels (no junction or link anywhere on the way,
// short names allowed), the file must be a plain file with one name (a link
// or a hard link is refused), and a file created on the way for a name that
// turns out wrong is removed again. Empty, with `why` filled, when refused.
unique_file OpenForWriteNoFollow(const std::wstring& path, WriteMode mode, std::wstring* why = nullptr);
// Opens the plain file at `path` for reading the same way (its folder
// through OpenFolderLevels; a link or hard link is refused); empty otherwise.
unique_file OpenForReadNoFollow(const std::wstring& path);
// The same for a program about to be started: opened for reading and
// executing, sharing reading only, so that while the handle lives nobody
// writes, renames or deletes it; the system's own open to start the program
// (reading and executing) still succeeds.
unique_file OpenToStartNoFollow(const std::wstring& path);
// Which file an open handle is: its volume and file index; zero when unknown.
struct FileIdentity {
  DWORD volume = 0;
  ULONGLONG index = 0;
  bool known() const { return index != 0; }
  bool operator==(const FileIdentity& other) const { return volume == other.volume && index == other.index; }
};
FileIdentity IdentityOf(HANDLE file);
// Deletes the file at `path` without following a link: the folder is opened
// through OpenFolderLevels (a missing level: nothing to delete); a link at
// the name is removed as the link where the system opens links (else left);
// a folder at the name is left. True when nothing is left at the name.
bool DeleteFileNoFollow(const std::wstring& path);
// Writes all of `size` bytes at the handle's position; false on a short write.
bool WriteAll(HANDLE file, const void* data, size_t size);

// Visits every entry below an open folder, depth first, children before
// their folder; a link is reported as kLink and never entered. `visit` gets
// the entry's handle (opened with delete, attribute and rights access), its
// kind and the path it was reached by (the folder's real path plus its
// names); returning false from `visit` for a folder skips its content.
using EntryVisitor = std::function<bool(HANDLE entry, EntryKind kind, const std::wstring& path)>;
void WalkTreeNoFollow(HANDLE folder, const EntryVisitor& visit);
// Removes an entry a walk reported as kLink, reached by `path`, where that
// touches nothing else: a junction or symbolic link opened as itself, or a
// second name of a file (only that name goes). False for a link the system
// opened as its target (Wine), whose removal would remove the target.
bool RemoveLinkEntry(HANDLE entry, const std::wstring& path);

// Called with the real path of a file or folder just before this process
// deletes it with what is below it (DeleteTreeByHandle,
// DeleteTreeContentByHandle, DeleteTreeNoFollow), so that a file the process
// keeps open there (its log) can be let go first: an open file keeps its
// folder from being deleted. One listener per process; null for none.
using TreeDeletionListener = void (*)(const std::wstring& finalPath);
void SetTreeDeletionListener(TreeDeletionListener listener);

// Deletes the tree below an open folder and then the folder itself, through
// handles only: a link met on the way (or the folder itself when it is one)
// is removed as a link, never what it points to, and where the system opens
// only the target (Wine) the link is left in place; read-only files are made
// writable first. True when the folder is gone.
bool DeleteTreeByHandle(HANDLE folder);
// DeleteTreeByHandle below an open folder, leaving the folder itself and the
// entries directly in it named in `keep` (case ignored); a folder below is
// deleted only once it is empty. `deleted` (when given) is called on this
// thread after each file, link or folder has gone (its handle closed). True
// when everything else below is gone.
bool DeleteTreeContentByHandle(HANDLE folder, const std::vector<std::wstring>& keep,
                               const std::function<void()>& deleted = {});
// What DeleteTreeNoFollow did.
enum class TreeDeletion {
  kDeleted,       // the file, folder tree or link at the path is gone
  kNothingThere,  // nothing was at the path (a level of it missing)
  kRefused,       // a level above is a link or cannot be opened, the last part is a
                  // link the system opened as its target, or `mayDelete` refused
  kLeft,          // deleting was tried and something is left
};
// Says why a folder, by its real path, must not be deleted; empty when it may.
using FinalPathCheck = std::function<std::wstring(const std::wstring& finalPath)>;
// Deletes the file or folder tree at `path`: its folder is opened through
// OpenFolderLevels, the last part relative to it; a folder must pass
// `mayDelete` (when given) on its real path, and is then deleted through
// DeleteTreeByHandle. A link at the last part is removed as the link where
// the system opens links, else left (kRefused). `why` (optional) says what
// refused or stopped it.
TreeDeletion DeleteTreeNoFollow(const std::wstring& path, const FinalPathCheck& mayDelete = {},
                                std::wstring* why = nullptr);
// The names in an open folder ("." and ".." left out).
std::vector<std::wstring> EntryNamesIn(HANDLE folder);
// Opens the folder `name` (one path component) inside an open folder, never
// through a link: empty when it is missing (and not `create`d), a link, or
// not a folder. With `create` a missing folder is made (exclusively, with
// `rights`, null: inherited) and `*created` says so. Without `forChanges`
// the folder is opened for lookups only: others may still list, rename or
// delete in it meanwhile (a handle with the right to delete would keep
// anyone who does not share deleting from even listing it).
unique_file OpenSubfolderIn(HANDLE folder, const std::wstring& name, bool create, bool* created = nullptr,
                            PSECURITY_DESCRIPTOR rights = nullptr, bool forChanges = true);
// Opens the entry `name` inside an open folder as itself (a link as the
// link) for moving and deleting; `kind` (optional) says what it is. Empty
// when nothing is there.
unique_file OpenEntryIn(HANDLE folder, const std::wstring& name, EntryKind* kind = nullptr);
// Moves the entry `name` of the open folder `from` to the name `newName` in
// the open folder `to` (same volume): the entry is opened as itself and the
// new name looked up in `to`'s folder object, so no path is re-resolved and
// no link followed. A link moves as the link where the system opens links
// (Wine opens a file link's target: such an entry is refused). Something at
// the new name is replaced only with `replace`. A file with other names
// moves only with `otherNames` (only this name moves). False (with the
// system's error set, a sharing violation included) when not moved.
bool MoveEntryIn(HANDLE from, const std::wstring& name, HANDLE to, const std::wstring& newName, bool replace = false,
                 bool otherNames = false);
// Deletes the entry `name` of an open folder, a folder with what is below it
// (DeleteTreeByHandle), a link as the link. True when nothing is left there.
bool DeleteEntryIn(HANDLE folder, const std::wstring& name);

// Whether anything is at `name` inside an open folder, asked with the right
// to read attributes only, which no other process's sharing can refuse:
// kMissing only when the system answers "not found"; kUnknown when it
// cannot say (the name can then be neither used nor taken as absent).
enum class Presence { kPresent, kMissing, kUnknown };
Presence PresenceIn(HANDLE folder, const std::wstring& name);

// Opens the plain file `name` in an open folder with `access` and `share`
// (what others may do meanwhile); with `create` it is made exclusively (a
// name already taken fails). A link or a folder at the name is refused. The
// system's error is set when it fails (a sharing violation when another
// process holds the file in a way `share` does not allow).
unique_file OpenFileIn(HANDLE folder, const std::wstring& name, ACCESS_MASK access, DWORD share, bool create);

// The entry `name` of an open folder is a plain file reached by this very
// name that has other names too (a hard link made elsewhere): moving or
// deleting this name leaves the others and their bytes alone.
bool IsFileWithOtherNamesIn(HANDLE folder, const std::wstring& name);

// Deletes what an open handle refers to (the handle must hold DELETE
// access): a plain file, an empty folder, or a link opened as the link. True
// when it is marked; it goes when its last handle is closed.
bool DeleteByHandle(HANDLE entry);

}  // namespace tavrix
