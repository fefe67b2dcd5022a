// An install as a transaction over its program folder. The payload is
// unpacked into a staging folder beside the product, so a fault during the
// unpack leaves the earlier product untouched; then, with what is about to
// happen written to a journal and made durable first, every staged entry is
// renamed into place, what it replaces renamed aside into a backup folder
// that mirrors the product's names. The run is committed once the entry is
// written; only then do the backups go. A journal left by a run that ended
// before its commit is rolled back by the next run (the earlier files come
// back, the new ones go), one left after its commit is finished.
//
// "<program folder>\InstallerJournal" holds the journal, "new" (staging) and
// "old" (backups). It is created exclusively with rights only administrators
// and SYSTEM hold. The run holds the journal file open, sharing reading
// only, from its first line to its deletion: a second run that cannot open
// it alone knows a live run owns it and touches nothing.
//
// Taking back and finishing can be cut anywhere (a kill, a file another
// process holds) and run again from the start: every step is decided by
// what is where now. An earlier file is only ever replaced by its own
// backup, never deleted; a name counts as absent only when the system
// answers "not found". The journal file goes last, so a journal folder never
// outlives the record of what it holds.
//
// Whether a journal found later may be acted on is the caller's decision
// (the administrators-only record of the run, see the engine's recovery):
// the checks here are that its folder is made the way a run makes it and
// that every name in it lies inside the program folder.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/handles.h"

namespace tavrix {

extern const wchar_t kJournalFolderName[];  // "InstallerJournal"
extern const wchar_t kJournalFileName[];    // "journal.txt", in the journal folder
constexpr int kJournalFormat = 2;

// Where the journal's lines go. Append writes (a kill keeps what was
// written); Flush makes everything appended durable (a power cut keeps it).
class JournalSink {
 public:
  virtual ~JournalSink() = default;
  virtual bool Append(const std::string& line) = 0;
  virtual bool Flush() = 0;
};

// One name the swap moves into the program folder.
struct PlacedName {
  std::wstring name;      // relative to the program folder
  bool wholeFolder = false;  // a folder the program folder lacked, moved whole
  bool replaced = false;  // a file stood there: it goes to the backup folder first
  bool operator==(const PlacedName& other) const {
    return name == other.name && wholeFolder == other.wholeFolder && replaced == other.replaced;
  }
};

// The moves a swap makes, so that their order against the journal's
// flushes can be checked with a fake.
class TransactionFiles {
 public:
  virtual ~TransactionFiles() = default;
  // What to move, top down.
  virtual bool Plan(std::vector<PlacedName>* plan, std::wstring* why) = 0;
  // Moves the staged entry into the program folder; what stands there (a
  // file) goes to the same name in the backup folder first.
  virtual bool Place(const PlacedName& entry) = 0;
  // Makes the written files durable (once, before the entry is written).
  virtual bool FlushWrittenFiles() = 0;
};

// What a journal says about its run.
struct JournalState {
  int format = 0;
  std::string runId;         // the run's random id, also in its record
  std::wstring folder;       // the program folder (as written at the start)
  std::string keyName;       // the uninstall entry the run writes
  std::string version;       // the version it writes there
  bool fresh = false;        // no installation of the product was there before
  std::wstring createdRoot;  // the outermost folder made for this run (empty: none)
  bool swapping = false;                // moves into the program folder began
  std::vector<PlacedName> placed;       // names announced before they were moved in
  bool swapped = false;                 // the payload is in place
  bool committed = false;
};

// The head of a new journal.
struct JournalHead {
  std::string runId;
  std::string keyName;
  std::string version;
  bool fresh = false;
  std::wstring createdRoot;
};

// A digest of the head a journal names (run id, folder, entry, version,
// fresh, created root): the run's record carries it, and a journal is
// acted on only when the head it holds gives the same.
std::string HeadDigest(const JournalState& state);
std::string HeadDigest(const std::wstring& folder, const JournalHead& head);

// Reads journal text: false (with `why`) for another format, a line that
// is not understood (a cut last line is ignored), a name that leaves the
// program folder, or a root that is not the folder or one above it.
bool ParseJournal(const std::string& text, JournalState* state, std::string* why);

class InstallTransaction {
 public:
  // Creates the journal folder in the open program folder `program` (held by
  // the caller for the run) exclusively, its staging folder with the rights
  // the program folder passes on, and the journal with its head, made
  // durable and held. Null, with `why` and the system's error, when anything
  // of it cannot be made (also when a journal folder is there already:
  // recovery comes first).
  static std::unique_ptr<InstallTransaction> Begin(HANDLE program, const std::wstring& folder,
                                                   const JournalHead& head, std::wstring* why);
  ~InstallTransaction();
  InstallTransaction(const InstallTransaction&) = delete;
  InstallTransaction& operator=(const InstallTransaction&) = delete;

  const std::wstring& folder() const { return folder_; }
  const std::wstring& stagingFolder() const { return staging_; }
  // The journal folder's owner and rights read back as made: the volume
  // keeps them (a record says so, so that a later check asks for them).
  bool rightsKept() const { return rightsKept_; }

  // Moves the staged payload into the program folder: the names are
  // announced and the journal made durable first, then moved one by one (a
  // folder that does not exist in the program folder moves whole), then the
  // written files are made durable. False, with `why`, when a move failed
  // (the caller rolls back).
  bool SwapIn(std::wstring* why);
  // The payload is in place and the entry written: the commit record. From
  // here the run is finished, never taken back.
  bool Commit();
  // After the commit: the backups, the staging folder and the journal go,
  // the journal file last. False when something is left (the journal
  // stays, for the next run to finish).
  bool Finish(std::wstring* stuck = nullptr);
  // Before the commit: what the swap moved in goes, the backups come back,
  // the journal folder goes. False, with the name that stopped it, when
  // something could not be restored: the journal stays as it is.
  bool RollBack(std::wstring* stuck = nullptr);

  const JournalState& state() const { return state_; }

  // For tests: the journal's sink and the moves.
  InstallTransaction(std::wstring folder, std::unique_ptr<JournalSink> sink, std::unique_ptr<TransactionFiles> files,
                     std::wstring staging);

 private:
  friend class JournalRecovery;
  InstallTransaction() = default;
  bool Record(const std::string& tag, const std::string& value = std::string());
  bool RemoveJournal(std::wstring* stuck);

  std::wstring folder_;
  std::wstring staging_;
  bool rightsKept_ = false;
  unique_file folderHandle_;
  unique_file journalFolder_;
  unique_file journalFile_;  // held, sharing reading only
  std::unique_ptr<JournalSink> sink_;
  std::unique_ptr<TransactionFiles> files_;
  JournalState state_;
};

// What looking at a program folder's journal found and did.
enum class Recovery {
  kNothing,     // no journal there
  kRolledBack,  // an interrupted run was taken back
  kFinished,    // a committed run was finished
  kIgnored,     // a journal no record vouches for, or one not made as a run makes it: not acted on
  kHeld,        // a live run holds the journal: not touched
  kFailed,      // taking back or finishing left something: the journal stays
};
const char* RecoveryName(Recovery recovery);

// What a caller decides about a journal before anything is done with it.
struct JournalCheck {
  // The journal's head is the one the run's record names (run id and digest).
  virtual bool Vouched(const JournalState& state) const = 0;
  // For a run whose payload was in place but whose commit record is
  // missing: whether its entry was written (the commit happened).
  virtual bool EntryCommitted(const JournalState& state) const = 0;
  // Where the record says the volume keeps owners and rights: the journal
  // folder must be owned by Administrators or SYSTEM with no other writer.
  virtual bool RightsRequired() const = 0;
  virtual ~JournalCheck() = default;
};

// Recovers the journal in the open program folder `program` (reached as
// `folder`): opened alone (kHeld when a live run holds it), checked, then
// finished or rolled back. `state` receives what the journal said, `why`
// the reason of anything but a clean end (the name that stopped it).
Recovery RecoverJournal(HANDLE program, const std::wstring& folder, const JournalCheck& check, JournalState* state,
                        std::string* why);
// A journal no record vouches for, in a folder this run is about to install
// into: never acted on, but it must not keep the install from starting its
// own, so it is renamed aside whole ("InstallerJournal.ignored-<n>").
bool SetJournalAside(HANDLE program, std::string* why);

// The rule a journal folder's security must meet where the volume keeps it.
bool OnlyAdministratorsWrite(HANDLE folder, std::string* why);

}  // namespace tavrix
