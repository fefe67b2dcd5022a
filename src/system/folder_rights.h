// The rights of an install folder the user typed. Program Files lets only
// administrators and SYSTEM write; a folder elsewhere (D:\Games\Tavrix)
// inherits whatever its parent gives, often write access for every user, and
// a standard process could then plant a DLL beside the product that the
// elevated setup starts. Such a folder gets the rights Program Files has.
#pragma once

#include <windows.h>

#include <string>

#include "base/handles.h"
#include "base/no_follow.h"

namespace tavrix {

// The rights, as security descriptor text: owner Administrators; SYSTEM and
// Administrators full control, Users read and execute, each inherited by
// sub-folders and files; nothing inherited from the parent.
extern const wchar_t kProgramFilesRights[];
// The same ACEs as a sub-folder and a file below such a folder carry them
// (inherited), with Administrators as owner.
extern const wchar_t kInheritedFolderRights[];
extern const wchar_t kInheritedFileRights[];

// True when `folder` (as given or as its real path) lies inside one of the
// Program Files folders, whose rights it then inherits.
bool IsInsideProgramFiles(const std::wstring& folder);

// Makes `folder` (a full path on a drive) a folder only administrators can
// write before anything is unpacked into it or run from it:
// - inside Program Files: created where missing (it inherits the rights);
// - elsewhere, missing: every missing folder of the path is created with
//   kProgramFilesRights from the start (no moment with the parent's rights);
// - elsewhere, existing: the folder gets kProgramFilesRights and everything
//   below it the inherited form and Administrators as owner, walked
//   through handles (a link is not entered, a file with a second name is not
//   changed).
// Refused (false, `why` filled, logged) when the folder is a link (its target
// could be anywhere), is not a folder, or the rights cannot be set.
// `secured` (optional) receives which folder it was (its volume and file
// index), so that the run can tell later that the folder it installs into is
// still the one secured, not one put at its name meanwhile.
bool SecureInstallFolder(const std::wstring& folder, std::wstring* why, FileIdentity* secured = nullptr);

// The rights of a folder that stands in for a child folder of `parent`
// while files are made in it to be renamed into `parent` later (a rename
// keeps a file's rights): a protected access list of exactly the entries
// `parent` passes on to its children, with their inheritance flags, so that
// a file or folder made in it carries the entries it would carry had it been
// made in `parent` itself. Security descriptor text in and out; empty when
// `parent` passes nothing on (or the text is not understood).
std::wstring StandInRights(const std::wstring& parentRights);
// StandInRights of the folder an open handle refers to, as a descriptor
// (freed with LocalFree); null when there is nothing to pass on.
unique_local StandInRightsOf(HANDLE parent);

}  // namespace tavrix
