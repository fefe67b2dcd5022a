// Finding and recovering an install that ended before it could finish (a
// kill, a power cut): every run of the setup or the uninstaller for the
// product starts with it, under the one-run lock, before anything reads the
// program folder.
#pragma once

#include <string>

#include "package/install_transaction.h"

namespace tavrix {

// Where a run keeps the pointer to its journal until it is done: a value of
// the product's machine key, "Software\<company>\<product>", holding the
// program folder. A killed fresh install has no entry and no uninstaller:
// the pointer is how the next run finds its journal.
void NotePendingInstall(const std::wstring& folder);
void ClearPendingInstall();
std::wstring PendingInstallFolder();

// The entry `state`'s run writes is there with its version and folder: the
// run had passed its commit when it ended.
bool EntryShowsCommit(const JournalState& state);

// Recovers the journal the pointer names, and one in `alsoFolder` (the
// uninstaller's own folder; may be empty): rolled back or finished, with
// what the journal says of shortcuts and an earlier installation. Logs one
// line for each journal found. The outcome of the last journal found.
Recovery RecoverInterruptedInstall(const std::wstring& alsoFolder);

}  // namespace tavrix
