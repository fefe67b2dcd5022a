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
// and SYSTEM hold, and a journal found there is trusted only when its folder
// still has such an owner and rights and every name in it lies inside the
// program folder. Every move and delete is made through folder handles,
// never by a path that a link could redirect.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/handles.h"

namespace tavrix {

extern const wchar_t kJournalFolderName[];  // "InstallerJournal"
constexpr int kJournalFormat = 1;

// Where the journal's lines go. Append writes (a kill keeps what was
// written); Flush makes everything appended durable (a power cut keeps it).
class JournalSink {
 public:
  virtual ~JournalSink() = default;
  virtual bool Append(const std::string& line) = 0;
  virtual bool Flush() = 0;
};

// The moves a swap makes, so that their order against the journal's
// flushes can be checked with a fake.
class TransactionFiles {
 public:
  virtual ~TransactionFiles() = default;
  // What to move, top down: (relative name, moves as a whole folder).
  virtual bool Plan(std::vector<std::pair<std::wstring, bool>>* plan, std::wstring* why) = 0;
  // Moves `relative` from the staging folder to the program folder; what
  // stands there (a file) goes to the same name in the backup folder first.
  // `wholeFolder`: nothing stands there and a staged folder moves whole.
  virtual bool Place(const std::wstring& relative, bool wholeFolder) = 0;
  // Makes the written files durable (once, before the commit).
  virtual bool FlushWrittenFiles() = 0;
};

// What a journal says about its run.
struct JournalState {
  int format = 0;
  std::wstring folder;       // the program folder (as written at the start)
  std::string keyName;       // the uninstall entry the run writes
  std::string version;       // the version it writes there
  bool fresh = false;        // no installation of the product was there before
  std::wstring createdRoot;  // the outermost folder made for this run (empty: none)
  std::vector<std::wstring> shortcuts;  // shortcut names a fresh install made
  bool earlierRemoval = false;          // an earlier 32-bit installation goes after the commit
  bool swapping = false;                // moves into the program folder began
  std::vector<std::wstring> placed;     // names (relative) announced before they were moved in
  bool swapped = false;                 // the payload is in place
  bool committed = false;
};

// The head of a new journal.
struct JournalHead {
  std::string keyName;
  std::string version;
  bool fresh = false;
  std::wstring createdRoot;
};

// Reads journal text: false (with `why`) for another format, a line that
// is not understood (a cut last line is ignored), a name that leaves the
// program folder, or a root that is not the folder or one above it.
bool ParseJournal(const std::string& text, JournalState* state, std::string* why);

// What the recovery of a program folder found and did.
enum class Recovery {
  kNothing,     // no journal there
  kRolledBack,  // an interrupted run was taken back
  kFinished,    // a committed run was finished
  kIgnored,     // a journal failed the checks (rights, owner, names): left alone
  kFailed,      // taking back or finishing left something
};
class InstallTransaction {
 public:
  // Creates the journal folder in `folder` (which must exist) exclusively,
  // its staging folder, and the journal with its head, made durable. Null,
  // with `why`, when anything of it cannot be made (also when a journal
  // folder is there already: recovery comes first).
  static std::unique_ptr<InstallTransaction> Begin(const std::wstring& folder, const JournalHead& head,
                                                   std::wstring* why);
  ~InstallTransaction();
  InstallTransaction(const InstallTransaction&) = delete;
  InstallTransaction& operator=(const InstallTransaction&) = delete;

  const std::wstring& folder() const { return folder_; }
  const std::wstring& stagingFolder() const { return staging_; }

  // Records that go into the journal before their step.
  bool NoteShortcut(const std::wstring& name);
  bool NoteEarlierRemoval();

  // Moves the staged payload into the program folder: the names are
  // announced and the journal made durable first, then moved one by one (a
  // folder that does not exist in the program folder moves whole). False,
  // with `why`, when a move failed (the caller rolls back).
  bool SwapIn(std::wstring* why);
  // The payload is in place and the entry written: the written files are
  // made durable, then the commit record. From here the run is finished,
  // never taken back.
  bool Commit();
  // After the commit: the backups, the staging folder and the journal go.
  void Finish();
  // Before the commit: what the swap moved in goes, the backups come back,
  // the journal folder goes. False when something could not be restored.
  bool RollBack();

  const JournalState& state() const { return state_; }

  // For tests: the journal's sink and the moves.
  InstallTransaction(std::wstring folder, std::unique_ptr<JournalSink> sink, std::unique_ptr<TransactionFiles> files,
                     std::wstring staging);

 private:
  bool Record(const std::string& tag, const std::string& value = std::string());

  std::wstring folder_;
  std::wstring staging_;
  unique_file folderHandle_;
  unique_file journalFolder_;
  std::unique_ptr<JournalSink> sink_;
  std::unique_ptr<TransactionFiles> files_;
  JournalState state_;

  friend Recovery RecoverTrustedJournal(const std::wstring&, bool (*)(const JournalState&), JournalState*,
                                        std::string*);
};

// RecoverInstallFolder without setting an ignored journal aside.
Recovery RecoverTrustedJournal(const std::wstring& folder, bool (*entryCommitted)(const JournalState&),
                               JournalState* state, std::string* why);
// Recovers the journal in `folder`; one that fails the checks is left
// untouched but renamed aside ("InstallerJournal.ignored-<n>"), so the next
// install can start its own. `entryCommitted` tells, for a run whose
// payload was in place but whose commit record is missing, whether its
// entry was written (the commit happened). `state` receives what the
// journal said (for the caller's part: shortcuts, the earlier removal).
Recovery RecoverInstallFolder(const std::wstring& folder, bool (*entryCommitted)(const JournalState&),
                              JournalState* state, std::string* why);
const char* RecoveryName(Recovery recovery);

}  // namespace tavrix
