#include "engine/install_recovery.h"

#include "base/log.h"
#include "base/no_follow.h"
#include "base/text_convert.h"
#include "engine/install_flow.h"
#include "product/product_config.h"
#include "system/before_install.h"
#include "system/pending_installs.h"
#include "system/registry.h"
#include "system/shortcuts.h"
#include "system/uninstall_entry.h"

namespace tavrix {
namespace {

std::string EntryText(const std::string& keyName, const std::string& value) {
  return WideToUtf8(ReadMachineText(std::string(kUninstallRoot) + "\\" + keyName, value));
}

// What a record says of the journal it names.
class RecordCheck : public JournalCheck {
 public:
  explicit RecordCheck(const PendingRecord* record) : record_(record) {}
  bool Vouched(const JournalState& state) const override {
    return record_ && state.runId == record_->runId && HeadDigest(state) == record_->head;
  }
  bool EntryCommitted(const JournalState& state) const override { return EntryShowsCommit(state); }
  bool RightsRequired() const override { return record_ && record_->rightsKept; }

 private:
  const PendingRecord* record_;
};

unique_file OpenProgramFolder(const std::wstring& folder, bool* missing) {
  LevelOptions lookups;
  lookups.forChanges = false;
  FolderLevels levels = OpenFolderLevels(folder, lookups);
  *missing = levels.result == LevelsResult::kMissing;
  return std::move(levels.folder);
}

void LogOutcome(const std::wstring& folder, Recovery outcome, const std::string& why) {
  WriteLog("Interrupted install of %s %s%s%s.", WideToUtf8(folder).c_str(), RecoveryName(outcome),
           why.empty() ? "" : ": ", why.c_str());
}

Recovery RecoverRecord(const PendingRecord& record) {
  bool missing = false;
  unique_file program = OpenProgramFolder(record.folder, &missing);
  JournalState state;
  std::string why;
  Recovery outcome = Recovery::kNothing;
  if (program) {
    outcome = RecoverJournal(program.get(), record.folder, RecordCheck(&record), &state, &why);
  } else if (!missing) {
    why = "the folder cannot be opened without a link on its way";
    outcome = Recovery::kIgnored;
  }
  program.reset();  // a folder made for a fresh install may have to go
  switch (outcome) {
    case Recovery::kRolledBack:
      // A fresh install leaves nothing: its shortcuts and the folders made for it go.
      for (const std::wstring& name : record.shortcuts) RemoveShortcuts(name);
      if (state.fresh) RemoveCreatedFolders(record.folder, state.createdRoot);
      break;
    case Recovery::kFinished:
      if (record.earlierRemoval) {
        PackageFields earlier;
        earlier.is64Bit = true;
        earlier.productName = Product().GetProductName();
        RemoveEarlier32BitInstallation(earlier, record.folder,
                                       AnsiToWide(MakeDisplayName(earlier.productName, earlier)));
      }
      break;
    default:
      break;
  }
  if (outcome != Recovery::kNothing) LogOutcome(record.folder, outcome, why);
  // A journal still there for the next run keeps its record; any other end
  // means this run's journal is gone (or was never the one found there).
  if (outcome != Recovery::kHeld && outcome != Recovery::kFailed) ClearPendingRecord(record.runId);
  return outcome;
}

// An earlier version kept one unvouched pointer: its journal is never acted
// on (an install into that folder sets it aside); the pointer goes.
void DropLegacyPointer() {
  const std::wstring legacy = LegacyPendingFolder();
  if (legacy.empty()) return;
  WriteLog("Interrupted install of %s journal ignored: recorded by an earlier setup without a digest.",
           WideToUtf8(legacy).c_str());
  ClearLegacyPendingFolder();
}

// Vouches for nothing: what it finds is only ever held or set aside.
class NoRecord : public JournalCheck {
 public:
  bool Vouched(const JournalState&) const override { return false; }
  bool EntryCommitted(const JournalState&) const override { return false; }
  bool RightsRequired() const override { return false; }
};

}  // namespace

bool EntryShowsCommit(const JournalState& state) {
  if (state.keyName.empty() || EntryText(state.keyName, "UninstallString").empty()) return false;
  return EntryText(state.keyName, "DisplayVersion") == state.version &&
         SamePath(Utf8ToWide(EntryText(state.keyName, "InstallLocation")), state.folder);
}

Recovery RecoverInterruptedInstalls(const std::wstring& target) {
  DropLegacyPointer();
  Recovery forTarget = Recovery::kNothing;
  for (const PendingRecord& record : PendingRecords()) {
    const Recovery outcome = RecoverRecord(record);
    if (!target.empty() && SamePath(record.folder, target) && outcome != Recovery::kNothing) forTarget = outcome;
  }
  return forTarget;
}

Recovery PrepareJournalFolder(HANDLE program, const std::wstring& folder) {
  for (const PendingRecord& record : PendingRecords()) {
    if (!SamePath(record.folder, folder)) continue;
    const Recovery outcome = RecoverRecord(record);
    if (outcome == Recovery::kHeld || outcome == Recovery::kFailed) return outcome;
  }
  JournalState state;
  std::string why;
  const Recovery outcome = RecoverJournal(program, folder, NoRecord(), &state, &why);
  if (outcome == Recovery::kHeld) {
    LogOutcome(folder, outcome, why);
    return outcome;
  }
  if (outcome == Recovery::kIgnored) {
    // In the folder this run installs into, which it has secured: it must
    // not keep the install from starting its own journal.
    const bool aside = SetJournalAside(program, &why);
    LogOutcome(folder, outcome, why);
    return aside ? Recovery::kIgnored : Recovery::kFailed;
  }
  return outcome;
}

bool InstallRunningIn(const std::wstring& folder) {
  bool missing = false;
  unique_file program = OpenProgramFolder(folder, &missing);
  if (!program) return false;
  unique_file journal = OpenSubfolderIn(program.get(), kJournalFolderName, false);
  if (!journal) return false;
  // Only asked: opened alone and let go at once.
  unique_file file = OpenFileIn(journal.get(), kJournalFileName, FILE_READ_DATA | SYNCHRONIZE, 0, false);
  const DWORD error = file ? ERROR_SUCCESS : ::GetLastError();
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

}  // namespace tavrix
