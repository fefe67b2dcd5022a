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

// Opens the folder at `path` itself (a link is opened as the link where the
// system can) for listing, deleting and changing its rights; writers and
// deleters from elsewhere may share it. Empty when it cannot be opened.
unique_file OpenFolderNoFollow(const std::wstring& path);

// What is at a name: a real file, a real folder, or a link (a junction, a
// symbolic link, or anything whose final path is not the folder's final path
// plus the name).
enum class EntryKind { kMissing, kFile, kFolder, kLink };
// Classifies an open handle reached as `expectedPath` (a final path).
EntryKind KindOf(HANDLE handle, const std::wstring& expectedPath);

// KindOf a handle opened from `path`: the expected real path is the real
// path of the folder the path names as parent plus the path's last part
// (long name), so a link anywhere above does not count, the last part being
// one does.
EntryKind KindAtPath(HANDLE handle, const std::wstring& path);
// What is at `name` (one path component) inside an open folder, looked up
// in that folder object, not through a path.
EntryKind EntryKindIn(HANDLE folder, const std::wstring& name);
// Clears the read-only attribute of an open file.
void ClearReadOnlyByHandle(HANDLE file);

enum class WriteMode {
  kAppend,   // opens or creates the file and writes at its end
  kReplace,  // removes what is at the name (a link as the link) and creates a new file
};
// Opens `path` for writing without following a link: the folder it is in
// must be where its path says (no junction or link anywhere on the way,
// short names allowed), the file must be a plain file with one name (a link
// or a hard link is refused), and a file created on the way for a name that
// turns out wrong is removed again. Empty, with `why` filled, when refused.
unique_file OpenForWriteNoFollow(const std::wstring& path, WriteMode mode, std::wstring* why = nullptr);
// Deletes the file at `path` without following a link: the folder must be
// where its path says (as for OpenForWriteNoFollow); a link at the name is
// removed as the link where the system opens links (else left); a folder at
// the name is left. True when nothing is left at the name.
bool DeleteFileNoFollow(const std::wstring& path);
// Writes all of `size` bytes at the handle's position; false on a short write.
bool WriteAll(HANDLE file, const void* data, size_t size);

// Visits every entry below an open folder, depth first, children before
// their folder; a link is reported as kLink and never entered. `visit` gets
// the entry's handle (opened with delete, attribute and rights access), its
// kind and its final path; returning false from `visit` for a folder skips
// its content.
using EntryVisitor = std::function<bool(HANDLE entry, EntryKind kind, const std::wstring& finalPath)>;
void WalkTreeNoFollow(HANDLE folder, const EntryVisitor& visit);

// Deletes the tree below an open folder and then the folder itself, through
// handles only: a link met on the way (or the folder itself when it is one)
// is removed as a link, never what it points to, and where the system opens
// only the target (Wine) the link is left in place; read-only files are made
// writable first. True when the folder is gone.
bool DeleteTreeByHandle(HANDLE folder);
// DeleteTreeByHandle below an open folder, leaving the folder itself and the
// entries directly in it named in `keep` (case ignored); a folder below is
// deleted only once it is empty. True when everything else below is gone.
bool DeleteTreeContentByHandle(HANDLE folder, const std::vector<std::wstring>& keep);
// DeleteTreeByHandle on the file or folder at `path`. True when nothing is
// left there (also when nothing was).
bool DeleteTreeNoFollow(const std::wstring& path);

}  // namespace tavrix
