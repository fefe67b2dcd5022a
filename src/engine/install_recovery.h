// Finding and recovering installs that ended before they could finish (a
// kill, a power cut, a file another process held): every run of the setup
// or the uninstaller for the product starts with it, before anything reads
// a program folder. Only folders the administrators-only records name are
// looked at (system/pending_installs.h), never the folder a setup was
// started from; a journal is acted on only when its record vouches for it.
#pragma once

#include <windows.h>

#include <string>

#include "package/install_transaction.h"

namespace tavrix {

// The entry `state`'s run writes is there with its version and folder: the
// run had passed its commit when it ended.
bool EntryShowsCommit(const JournalState& state);

// Recovers the journal of every pending record: rolled back or finished,
// with what the record says of shortcuts and an earlier installation; one
// log line for each journal found. A journal that cannot be finished keeps
// its record for the next run. The outcome for the folder `target` (empty:
// none) when a record names it: kHeld (a live run holds its journal) and
// kFailed (it could not be finished) stop the caller's work on that folder.
Recovery RecoverInterruptedInstalls(const std::wstring& target);

// Before an install into the open folder `program` (reached as `folder`)
// starts its own journal: a journal its record vouches for is recovered, one
// none does is set aside. kHeld and kFailed: the install must not start.
Recovery PrepareJournalFolder(HANDLE program, const std::wstring& folder);

// A live run holds a journal in `folder`: another run must leave it alone.
bool InstallRunningIn(const std::wstring& folder);

}  // namespace tavrix
