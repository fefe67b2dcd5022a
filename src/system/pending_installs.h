// The records of installs that have started and not ended, kept where only
// administrators write: one key per run, named by its run id, below
// "HKLM\Software\<company>\<product>\PendingInstalls", so that two
// folders' runs are both found.
// A journal in a program folder is acted on only when a record names its
// folder and carries the digest of its head: a journal a user planted, or
// one in a folder no record names, is never acted on. What a recovery does
// outside the program folder (shortcuts, an earlier installation) comes from
// the record alone. Every write is flushed before the step that depends on
// it. The keys of this file go with their last record: nothing of it stays
// once no run is pending.
#pragma once

#include <string>
#include <vector>

namespace tavrix {

struct PendingRecord {
  std::string runId;
  std::wstring folder;
  std::string head;          // the journal head's digest
  bool rightsKept = false;   // the volume kept the journal folder's owner and rights
  std::vector<std::wstring> shortcuts;  // shortcut names a fresh install made
  bool earlierRemoval = false;          // an earlier 32-bit installation goes after the commit
};

// Writes the record (its key made afresh) and flushes it; false when it
// could not be written whole.
bool WritePendingRecord(const PendingRecord& record);
// Adds to a written record, flushed before the caller's step.
bool NotePendingShortcut(const std::string& runId, const std::wstring& name);
bool NotePendingEarlierRemoval(const std::string& runId);
// Removes the record, then the keys above it that are left empty.
void ClearPendingRecord(const std::string& runId);
// Every record there is (a record without a folder or digest is skipped).
std::vector<PendingRecord> PendingRecords();
// The value an earlier version of the setup kept its one pointer in; read
// so that its journal is looked at, never trusted, then removed.
std::wstring LegacyPendingFolder();
void ClearLegacyPendingFolder();

}  // namespace tavrix
