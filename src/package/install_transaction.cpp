#include "package/install_transaction.h"

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <map>
#include <utility>

#include "base/log.h"
#include "base/no_follow.h"
#include "base/path_join.h"
#include "base/test_mode.h"
#include "base/text_convert.h"

namespace tavrix {

const wchar_t kJournalFolderName[] = L"InstallerJournal";

namespace {

const wchar_t kJournalFile[] = L"journal.txt";
const wchar_t kStagingName[] = L"new";
const wchar_t kBackupName[] = L"old";
const char kFormatTag[] = "tavrix-install-journal";
// Administrators and SYSTEM only, owned by Administrators; nothing inherited.
const wchar_t kJournalRights[] = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

bool IsAdministratorOrSystem(PSID sid) {
  return sid && (::IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || ::IsWellKnownSid(sid, WinLocalSystemSid));
}

// The account this elevated process runs as. A file system that keeps no
// owner of its own (Wine shows the Unix owner as this account whatever was
// set) reports it; only administrators can create anything in a program
// folder, so the account's own name passes the owner test too.
bool IsThisAccount(PSID sid) {
  HANDLE raw = nullptr;
  if (!sid || !::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
  unique_handle token(raw);
  unsigned char buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  DWORD size = 0;
  if (!::GetTokenInformation(token.get(), TokenUser, buffer, sizeof buffer, &size)) return false;
  return ::EqualSid(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, sid) != FALSE;
}

std::string SidText(PSID sid) {
  wchar_t* text = nullptr;
  if (!sid || !::ConvertSidToStringSidW(sid, &text)) return "unknown";
  std::string result = WideToUtf8(text);
  ::LocalFree(text);
  return result;
}

// The journal folder may be trusted: owned by Administrators or SYSTEM, and
// no one else may write, delete or change anything in it.
bool OnlyAdministratorsWrite(HANDLE folder, std::string* why) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                        nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    *why = "its rights cannot be read";
    return false;
  }
  unique_local hold(descriptor);
  if (!IsAdministratorOrSystem(owner) && !IsThisAccount(owner)) {
    *why = "its owner (" + SidText(owner) + ") is not Administrators or SYSTEM";
    return false;
  }
  if (!dacl) {
    *why = "it has no access list";
    return false;
  }
  constexpr ACCESS_MASK kChanges = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                                   FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                   GENERIC_ALL;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, i, &ace)) continue;
    const auto* header = static_cast<ACE_HEADER*>(ace);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    if ((allowed->Mask & kChanges) && !IsAdministratorOrSystem(sid) && !IsThisAccount(sid)) {
      *why = "someone other than Administrators or SYSTEM may change it (" + SidText(sid) + ")";
      return false;
    }
  }
  return true;
}

// The program folder, held for the run for lookups only: the product's own
// step may list its folder meanwhile.
unique_file OpenProgramFolder(const std::wstring& folder) {
  LevelOptions options;
  options.forChanges = false;
  return OpenFolderLevels(folder, options).folder;
}


// `root` is `folder` or a folder above it.
bool IsFolderOrAbove(const std::wstring& root, const std::wstring& folder) {
  if (root.size() > folder.size()) return false;
  if (::CompareStringOrdinal(root.c_str(), static_cast<int>(root.size()), folder.c_str(),
                             static_cast<int>(root.size()), TRUE) != CSTR_EQUAL)
    return false;
  return root.size() == folder.size() || folder[root.size()] == L'\\';
}

std::vector<std::wstring> SplitName(const std::wstring& relative) {
  std::vector<std::wstring> parts;
  size_t start = 0;
  for (;;) {
    const size_t slash = relative.find(L'\\', start);
    parts.push_back(relative.substr(start, slash == std::wstring::npos ? slash : slash - start));
    if (slash == std::wstring::npos) return parts;
    start = slash + 1;
  }
}

// A relative name inside the program folder: components separated by
// backslashes, none empty, "." or "..", no drive or stream.
bool IsInsideName(const std::wstring& relative) {
  for (const std::wstring& part : SplitName(relative)) {
    if (part.empty() || part == L"." || part == L".." || part.find_first_of(L"/:*?\"<>|") != std::wstring::npos)
      return false;
  }
  return true;
}

// "a\\b\\c" as ("a\\b", "c"); a name at the top has an empty parent.
std::pair<std::wstring, std::wstring> ParentAndName(const std::wstring& relative) {
  const size_t slash = relative.find_last_of(L'\\');
  if (slash == std::wstring::npos) return {std::wstring(), relative};
  return {relative.substr(0, slash), relative.substr(slash + 1)};
}

// The journal file: one line per WriteFile, made durable by FlushFileBuffers.
class FileJournalSink : public JournalSink {
 public:
  explicit FileJournalSink(unique_file file) : file_(std::move(file)) {}
  bool Append(const std::string& line) override { return WriteAll(file_.get(), line.data(), line.size()); }
  bool Flush() override { return ::FlushFileBuffers(file_.get()) != FALSE; }

 private:
  unique_file file_;
};

// What to move into the program folder, top down: a staged folder that the
// program folder lacks moves whole; one it has is entered.
bool PlanMoves(HANDLE staging, HANDLE program, const std::wstring& relative, std::vector<std::pair<std::wstring, bool>>* plan,
               std::wstring* why) {
  for (const std::wstring& name : EntryNamesIn(staging)) {
    const std::wstring inner = relative.empty() ? name : relative + L"\\" + name;
    EntryKind stagedKind = EntryKind::kMissing, placeKind = EntryKind::kMissing;
    unique_file staged = OpenEntryIn(staging, name, &stagedKind);
    unique_file place = program ? OpenEntryIn(program, name, &placeKind) : unique_file();
    if (stagedKind == EntryKind::kFolder) {
      if (!place) {
        plan->emplace_back(inner, true);
        continue;
      }
      if (placeKind != EntryKind::kFolder) {
        *why = L"a folder of the payload meets something else at " + inner;
        return false;
      }
      unique_file stagedFolder = OpenSubfolderIn(staging, name, false);
      unique_file placeFolder = OpenSubfolderIn(program, name, false, nullptr, nullptr, false);
      if (!stagedFolder || !placeFolder || !PlanMoves(stagedFolder.get(), placeFolder.get(), inner, plan, why))
        return false;
    } else if (stagedKind == EntryKind::kFile) {
      if (place && placeKind != EntryKind::kFile) {
        *why = L"a file of the payload meets a folder or link at " + inner;
        return false;
      }
      plan->emplace_back(inner, false);
    } else {
      *why = L"the staged entry " + inner + L" is not a plain file or folder";
      return false;
    }
  }
  return true;
}

// Moves between the staging, program and backup folders through folder
// handles, each folder opened once (relative to the one above) and kept.
class HandleFiles : public TransactionFiles {
 public:
  HandleFiles(HANDLE program, HANDLE journal) : program_(program), journal_(journal) {}

  bool Place(const std::wstring& relative, bool wholeFolder) override {
    const auto [parent, name] = ParentAndName(relative);
    Folders* folders = FoldersOf(parent);
    if (!folders) return false;
    if (!wholeFolder) {
      EntryKind kind = EntryKind::kMissing;
      unique_file existing = OpenEntryIn(folders->program.get(), name, &kind);
      if (existing) {
        existing.reset();
        if (kind != EntryKind::kFile) {
          WriteLog("Install journal: %s is not a plain file; it is not replaced.", WideToUtf8(relative).c_str());
          ::SetLastError(ERROR_CANT_ACCESS_FILE);
          return false;
        }
        HANDLE backup = BackupFolderOf(parent, folders);
        if (!backup || !MoveEntryIn(folders->program.get(), name, backup, name, true)) return false;
      }
    }
    return MoveEntryIn(folders->staging.get(), name, folders->program.get(), name, false);
  }

  bool Plan(std::vector<std::pair<std::wstring, bool>>* plan, std::wstring* why) override {
    unique_file staging = OpenSubfolderIn(journal_, kStagingName, false);
    if (!staging) {
      *why = L"the staged payload cannot be read";
      return false;
    }
    return PlanMoves(staging.get(), program_, std::wstring(), plan, why);
  }

  bool FlushWrittenFiles() override {
    // The volume the program folder is on, flushed as a whole (one flush for
    // every file the unpack wrote; it needs administrator rights).
    const std::wstring final = FinalPathOf(program_);
    if (final.size() < 2 || final[1] != L':') return false;
    unique_file volume(::CreateFileW((L"\\\\.\\" + final.substr(0, 2)).c_str(), GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    return volume && ::FlushFileBuffers(volume.get());
  }

 private:
  struct Folders {
    unique_file staging, program, backup;
  };

  // The handles of the folder `relative` (empty: the top) in the staging and
  // program folders; null when either is missing or not a real folder.
  Folders* FoldersOf(const std::wstring& relative) {
    auto found = folders_.find(relative);
    if (found != folders_.end()) return &found->second;
    Folders folders;
    if (relative.empty()) {
      folders.staging = OpenSubfolderIn(journal_, kStagingName, false);
      folders.program.reset(Duplicate(program_));
    } else {
      const auto [parent, name] = ParentAndName(relative);
      Folders* above = FoldersOf(parent);
      if (!above) return nullptr;
      folders.staging = OpenSubfolderIn(above->staging.get(), name, false);
      folders.program = OpenSubfolderIn(above->program.get(), name, false, nullptr, nullptr, false);
    }
    if (!folders.staging || !folders.program) return nullptr;
    return &folders_.emplace(relative, std::move(folders)).first->second;
  }

  HANDLE BackupFolderOf(const std::wstring& relative, Folders* folders) {
    if (folders->backup) return folders->backup.get();
    if (relative.empty()) {
      folders->backup = OpenSubfolderIn(journal_, kBackupName, true);
    } else {
      const auto [parent, name] = ParentAndName(relative);
      Folders* above = FoldersOf(parent);
      HANDLE parentBackup = above ? BackupFolderOf(parent, above) : nullptr;
      if (parentBackup) folders->backup = OpenSubfolderIn(parentBackup, name, true);
    }
    return folders->backup.get();
  }

  static HANDLE Duplicate(HANDLE handle) {
    HANDLE copy = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0, FALSE,
                           DUPLICATE_SAME_ACCESS))
      return nullptr;
    return copy;
  }

  HANDLE program_;
  HANDLE journal_;
  std::map<std::wstring, Folders> folders_;
};

// Puts every file below the backup folder back at its name in the program
// folder, replacing what stands there. False when one could not be.
bool RestoreBackups(HANDLE backup, HANDLE program) {
  bool ok = true;
  for (const std::wstring& name : EntryNamesIn(backup)) {
    EntryKind kind = EntryKind::kMissing;
    unique_file entry = OpenEntryIn(backup, name, &kind);
    entry.reset();
    if (kind == EntryKind::kFolder) {
      unique_file inner = OpenSubfolderIn(backup, name, false);
      unique_file place = OpenSubfolderIn(program, name, false, nullptr, nullptr, false);
      ok &= inner && place && RestoreBackups(inner.get(), place.get());
      continue;
    }
    // What the swap put there goes first (a folder the payload brought
    // where a file was cannot happen: such a payload is refused).
    ok &= MoveEntryIn(backup, name, program, name, true);
  }
  return ok;
}

std::string JournalText(HANDLE journalFolder) {
  const std::wstring path = JoinPath(FinalPathOf(journalFolder), kJournalFile);
  unique_file file = OpenForReadNoFollow(path);
  std::string text;
  if (!file) return text;
  char buffer[16384];
  DWORD read = 0;
  while (::ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read > 0 && text.size() < (16u << 20))
    text.append(buffer, read);
  return text;
}

}  // namespace

bool ParseJournal(const std::string& text, JournalState* state, std::string* why) {
  *state = JournalState();
  size_t start = 0;
  bool first = true;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) break;  // a line cut by the end of the run: never acted on
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const size_t tab = line.find('\t');
    const std::string tag = line.substr(0, tab);
    const std::string value = tab == std::string::npos ? std::string() : line.substr(tab + 1);
    if (first) {
      first = false;
      if (tag != kFormatTag || std::atoi(value.c_str()) != kJournalFormat) {
        *why = "not a journal of format " + std::to_string(kJournalFormat);
        return false;
      }
      state->format = kJournalFormat;
      continue;
    }
    if (tag == "folder") {
      state->folder = Utf8ToWide(value);
    } else if (tag == "key") {
      state->keyName = value;
    } else if (tag == "version") {
      state->version = value;
    } else if (tag == "fresh") {
      state->fresh = value == "1";
    } else if (tag == "root") {
      state->createdRoot = Utf8ToWide(value);
    } else if (tag == "shortcut") {
      state->shortcuts.push_back(Utf8ToWide(value));
    } else if (tag == "earlier") {
      state->earlierRemoval = true;
    } else if (tag == "swap") {
      state->swapping = true;
    } else if (tag == "placed") {
      const std::wstring name = Utf8ToWide(value);
      if (!IsInsideName(name)) {
        *why = "a name leaves the program folder: " + value;
        return false;
      }
      state->placed.push_back(name);
    } else if (tag == "swapped") {
      state->swapped = true;
    } else if (tag == "committed") {
      state->committed = true;
    } else {
      *why = "a line is not understood: " + tag;
      return false;
    }
  }
  if (state->format != kJournalFormat || state->folder.empty()) {
    *why = "the journal has no head";
    return false;
  }
  if (!state->createdRoot.empty() && !IsFolderOrAbove(state->createdRoot, state->folder)) {
    *why = "the created folder is not the program folder or one above it";
    return false;
  }
  return true;
}

InstallTransaction::InstallTransaction(std::wstring folder, std::unique_ptr<JournalSink> sink,
                                       std::unique_ptr<TransactionFiles> files, std::wstring staging)
    : folder_(std::move(folder)), staging_(std::move(staging)), sink_(std::move(sink)), files_(std::move(files)) {
  state_.format = kJournalFormat;
  state_.folder = folder_;
}

InstallTransaction::~InstallTransaction() = default;

std::unique_ptr<InstallTransaction> InstallTransaction::Begin(const std::wstring& folder, const JournalHead& head,
                                                              std::wstring* why) {
  unique_file program = OpenProgramFolder(folder);
  if (!program) {
    *why = L"the program folder cannot be opened without a link on its way";
    return nullptr;
  }
  PSECURITY_DESCRIPTOR made = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kJournalRights, SDDL_REVISION_1, &made, nullptr))
    made = nullptr;
  unique_local rights(made);
  bool created = false;
  unique_file journal = OpenSubfolderIn(program.get(), kJournalFolderName, true, &created, rights.get());
  if (!journal || !created) {
    *why = journal ? L"a journal folder is there already" : L"the journal folder cannot be made";
    return nullptr;
  }
  // Set again through the handle: not every system takes the owner from the
  // rights given at creation.
  PSID owner = nullptr;
  PACL dacl = nullptr;
  BOOL present = FALSE, defaulted = FALSE;
  if (rights.get() && ::GetSecurityDescriptorOwner(rights.get(), &owner, &defaulted) &&
      ::GetSecurityDescriptorDacl(rights.get(), &present, &dacl, &defaulted)) {
    const DWORD set = ::SetSecurityInfo(journal.get(), SE_FILE_OBJECT,
                      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                      owner, nullptr, dacl, nullptr);
    if (set != ERROR_SUCCESS) WriteLog("Install journal: rights not set (error %lu).", set);
  }
  // Made here exclusively, in a folder only administrators write: it is
  // ours. A file system that keeps no rights (a volume without them, Wine on
  // some) shows others; the next run's recovery would not trust the journal.
  std::string refused;
  if (!OnlyAdministratorsWrite(journal.get(), &refused))
    WriteLog("Install journal: the file system does not keep its rights (%s).", refused.c_str());
  unique_file staging = OpenSubfolderIn(journal.get(), kStagingName, true);
  const std::wstring journalPath = JoinPath(FinalPathOf(journal.get()), kJournalFile);
  unique_file file = OpenForWriteNoFollow(journalPath, WriteMode::kAppend);
  if (!staging || !file) {
    *why = L"the journal cannot be written";
    DeleteTreeByHandle(journal.get());
    return nullptr;
  }
  const std::wstring stagingPath = FinalPathOf(staging.get());
  auto files = std::make_unique<HandleFiles>(program.get(), journal.get());
  std::unique_ptr<InstallTransaction> run(new InstallTransaction(
      folder, std::make_unique<FileJournalSink>(std::move(file)), std::move(files), stagingPath));
  run->folderHandle_ = std::move(program);
  run->journalFolder_ = std::move(journal);
  run->state_.keyName = head.keyName;
  run->state_.version = head.version;
  run->state_.fresh = head.fresh;
  run->state_.createdRoot = head.createdRoot;
  const bool written = run->Record(kFormatTag, std::to_string(kJournalFormat)) &&
                       run->Record("folder", WideToUtf8(folder)) && run->Record("key", head.keyName) &&
                       run->Record("version", head.version) && run->Record("fresh", head.fresh ? "1" : "0") &&
                       (head.createdRoot.empty() || run->Record("root", WideToUtf8(head.createdRoot))) &&
                       run->sink_->Flush();
  if (!written) {
    *why = L"the journal cannot be written";
    run->RollBack();
    return nullptr;
  }
  return run;
}

bool InstallTransaction::Record(const std::string& tag, const std::string& value) {
  return sink_ && sink_->Append(tag + "\t" + value + "\n");
}

bool InstallTransaction::NoteShortcut(const std::wstring& name) {
  state_.shortcuts.push_back(name);
  return Record("shortcut", WideToUtf8(name)) && sink_->Flush();
}

bool InstallTransaction::NoteEarlierRemoval() {
  state_.earlierRemoval = true;
  return Record("earlier", "1") && sink_->Flush();
}

bool InstallTransaction::SwapIn(std::wstring* why) {
  std::vector<std::pair<std::wstring, bool>> plan;
  if (!files_->Plan(&plan, why)) return false;
  // Every name is in the journal, and the journal durable, before the first
  // move: a run that ends anywhere in between is taken back whole.
  bool recorded = Record("swap");
  for (const auto& move : plan) recorded = recorded && Record("placed", WideToUtf8(move.first));
  if (!recorded || !sink_->Flush()) {
    *why = L"the journal cannot be written";
    return false;
  }
  state_.swapping = true;
  for (const auto& move : plan) state_.placed.push_back(move.first);
  for (const auto& move : plan) {
    if (!files_->Place(move.first, move.second)) {
      *why = L"cannot move " + move.first + L" into place (error " + std::to_wstring(::GetLastError()) + L")";
      return false;
    }
    TestPausePoint("install-place");
    TestCrashPoint("install-place");
  }
  state_.swapped = true;
  if (!Record("swapped") || !sink_->Flush()) {
    *why = L"the journal cannot be written";
    return false;
  }
  return true;
}

bool InstallTransaction::Commit() {
  // The files first, then the record that makes them the product.
  files_->FlushWrittenFiles();
  state_.committed = Record("committed") && sink_->Flush();
  return state_.committed;
}

void InstallTransaction::Finish() {
  sink_.reset();
  files_.reset();  // its folder handles keep their folders from going
  if (journalFolder_) {
    DeleteTreeByHandle(journalFolder_.get());
    journalFolder_.reset();
  }
}

bool InstallTransaction::RollBack() {
  files_.reset();  // its folder handles would keep folders from going
  bool ok = true;
  if (folderHandle_ && journalFolder_) {
    // Newest first: what was moved in goes; what is still staged was not.
    for (auto it = state_.placed.rbegin(); it != state_.placed.rend(); ++it) {
      const std::vector<std::wstring> parts = SplitName(*it);
      // Walk both folders down to the entry's parent.
      unique_file stagedAt = OpenSubfolderIn(journalFolder_.get(), kStagingName, false);
      HANDLE programAt = folderHandle_.get();
      unique_file programHold;
      bool reachable = true;
      for (size_t i = 0; i + 1 < parts.size() && reachable; ++i) {
        if (stagedAt) stagedAt = OpenSubfolderIn(stagedAt.get(), parts[i], false);
        programHold = OpenSubfolderIn(programAt, parts[i], false, nullptr, nullptr, false);
        reachable = static_cast<bool>(programHold);
        programAt = programHold.get();
      }
      if (!reachable) continue;  // its folder is gone: nothing of it is in place
      if (stagedAt && OpenEntryIn(stagedAt.get(), parts.back())) continue;  // never moved in
      ok &= DeleteEntryIn(programAt, parts.back());
    }
    unique_file backup = OpenSubfolderIn(journalFolder_.get(), kBackupName, false);
    if (backup) ok &= RestoreBackups(backup.get(), folderHandle_.get());
  }
  sink_.reset();
  if (ok && journalFolder_) {
    DeleteTreeByHandle(journalFolder_.get());
    journalFolder_.reset();
  }
  return ok;
}

namespace {

// A run killed before its journal's head was written made nothing but its
// journal folder: no backups, and nothing staged (or not even the head's
// first line, which is written before anything is staged).
bool MadeNothingYet(HANDLE journal, const JournalState& state) {
  if (EntryNamesIn(journal).size() > 2 || OpenSubfolderIn(journal, kBackupName, false)) return false;
  unique_file staging = OpenSubfolderIn(journal, kStagingName, false);
  return !staging || EntryNamesIn(staging.get()).empty() || state.format == 0;
}

// A journal folder that is not trusted is never acted on, but it must not
// keep every later install of the product from starting its own: it is
// renamed aside, whole, for an administrator to look at.
void SetAside(const std::wstring& folder, std::string* why) {
  unique_file program = OpenProgramFolder(folder);
  const std::wstring aside = std::wstring(kJournalFolderName) + L".ignored-" + std::to_wstring(::GetTickCount64());
  if (program && MoveEntryIn(program.get(), kJournalFolderName, program.get(), aside))
    *why += "; set aside as " + WideToUtf8(aside);
  else
    *why += "; it could not be set aside (error " + std::to_string(::GetLastError()) + ")";
}

}  // namespace

Recovery RecoverInstallFolder(const std::wstring& folder, bool (*entryCommitted)(const JournalState&),
                              JournalState* state, std::string* why) {
  const Recovery outcome = RecoverTrustedJournal(folder, entryCommitted, state, why);
  if (outcome == Recovery::kIgnored) SetAside(folder, why);
  return outcome;
}

Recovery RecoverTrustedJournal(const std::wstring& folder, bool (*entryCommitted)(const JournalState&),
                               JournalState* state, std::string* why) {
  *state = JournalState();
  unique_file program = OpenProgramFolder(folder);
  if (!program) return Recovery::kNothing;
  unique_file journal = OpenSubfolderIn(program.get(), kJournalFolderName, false);
  if (!journal) {
    if (EntryKindIn(program.get(), kJournalFolderName) != EntryKind::kMissing) {
      *why = "the journal folder is a link or not a folder";
      return Recovery::kIgnored;
    }
    return Recovery::kNothing;
  }
  if (!OnlyAdministratorsWrite(journal.get(), why)) return Recovery::kIgnored;
  if (!ParseJournal(JournalText(journal.get()), state, why)) {
    if (!MadeNothingYet(journal.get(), *state)) return Recovery::kIgnored;
    DeleteTreeByHandle(journal.get());
    return Recovery::kRolledBack;
  }
  if (!SamePath(state->folder, FinalPathOf(program.get())) && !SamePath(state->folder, folder)) {
    *why = "the journal belongs to another folder";
    return Recovery::kIgnored;
  }
  InstallTransaction run(folder, nullptr, nullptr, std::wstring());
  run.folderHandle_ = std::move(program);
  run.journalFolder_ = std::move(journal);
  run.state_ = *state;
  const bool committed = state->committed || (state->swapped && entryCommitted && entryCommitted(*state));
  if (committed) {
    run.Finish();
    return Recovery::kFinished;
  }
  return run.RollBack() ? Recovery::kRolledBack : Recovery::kFailed;
}

const char* RecoveryName(Recovery recovery) {
  switch (recovery) {
    case Recovery::kNothing:
      return "nothing to recover";
    case Recovery::kRolledBack:
      return "rolled back";
    case Recovery::kFinished:
      return "finished";
    case Recovery::kIgnored:
      return "journal ignored";
    default:
      return "failed";
  }
}

}  // namespace tavrix
