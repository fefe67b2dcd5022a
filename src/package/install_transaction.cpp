#include "package/install_transaction.h"

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <map>
#include <utility>

#include "base/log.h"
#include "portable/md5.h"
#include "portable/number_text.h"
#include "system/folder_rights.h"
#include "base/no_follow.h"
#include "base/path_join.h"
#include "base/test_mode.h"
#include "base/text_convert.h"

namespace tavrix {

const wchar_t kJournalFolderName[] = L"InstallerJournal";
const wchar_t kJournalFileName[] = L"journal.txt";

namespace {

const wchar_t kStagingName[] = L"new";
const wchar_t kBackupName[] = L"old";
const char kFormatTag[] = "tavrix-install-journal";
// Administrators and SYSTEM only, owned by Administrators; nothing inherited.
const wchar_t kJournalRights[] = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

bool IsAdministratorOrSystem(PSID sid) {
  return sid && (::IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || ::IsWellKnownSid(sid, WinLocalSystemSid));
}

std::string SidText(PSID sid) {
  wchar_t* text = nullptr;
  if (!sid || !::ConvertSidToStringSidW(sid, &text)) return "unknown";
  std::string result = WideToUtf8(text);
  ::LocalFree(text);
  return result;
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
// The transaction owns the handle (it holds the file until it deletes it).
class FileJournalSink : public JournalSink {
 public:
  explicit FileJournalSink(HANDLE file) : file_(file) {}
  bool Append(const std::string& line) override { return WriteAll(file_, line.data(), line.size()); }
  bool Flush() override { return ::FlushFileBuffers(file_) != FALSE; }

 private:
  HANDLE file_;
};

// Another process has the entry open in a way that keeps it from moving or
// going (a virus scanner, the running product): worth asking again.
bool IsHeldError(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION ||
         error == ERROR_USER_MAPPED_FILE;
}

// A move or delete that another process's hold refuses is asked again for
// up to two seconds: long enough for a scanner's look at a new file (tens
// to hundreds of milliseconds), short enough that a file held for good (the
// product left running) stops the run soon, with its journal kept.
constexpr int kHeldRetries = 20;
constexpr DWORD kHeldRetryMs = 100;

template <typename Step>
bool Retried(Step step) {
  for (int attempt = 0;; ++attempt) {
    if (step()) return true;
    const DWORD error = ::GetLastError();
    if (!IsHeldError(error) || attempt == kHeldRetries) {
      ::SetLastError(error);
      return false;
    }
    ::Sleep(kHeldRetryMs);
  }
}

// The folder `relative` below `top` (empty: `top` itself), every level
// opened relative to the one above; `missing` says a level is not there
// (as opposed to one that could not be opened).
// A second handle of the same open folder, with the same access; empty when
// the system will not make one.
unique_file DuplicateOf(HANDLE handle) {
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
    return {};
  return unique_file(copy);
}

unique_file FolderBelow(HANDLE top, const std::wstring& relative, bool create, bool* missing) {
  *missing = false;
  unique_file at;
  HANDLE current = top;
  if (relative.empty()) return DuplicateOf(top);
  for (const std::wstring& part : SplitName(relative)) {
    unique_file next = OpenSubfolderIn(current, part, create, nullptr, nullptr, false);
    if (!next) {
      *missing = !create && PresenceIn(current, part) == Presence::kMissing;
      return {};
    }
    at = std::move(next);
    current = at.get();
  }
  return at;
}

// Whether `name` is in the folder below `top` at `relative`, that folder
// opened into `*at`: no `top` or no such folder is missing; a folder that
// is there but cannot be opened leaves it unknown.
Presence PresenceBelow(const unique_file& top, const std::wstring& relative, const std::wstring& name,
                       unique_file* at) {
  bool missing = false;
  *at = top ? FolderBelow(top.get(), relative, false, &missing) : unique_file();
  if (*at) return PresenceIn(at->get(), name);
  return top && !missing ? Presence::kUnknown : Presence::kMissing;
}

// What to move into the program folder, top down: a staged folder that the
// program folder lacks moves whole; one it has is entered.
bool PlanMoves(HANDLE staging, HANDLE program, const std::wstring& relative, std::vector<PlacedName>* plan,
               std::wstring* why) {
  for (const std::wstring& name : EntryNamesIn(staging)) {
    const std::wstring inner = relative.empty() ? name : relative + L"\\" + name;
    const EntryKind stagedKind = EntryKindIn(staging, name);
    const Presence there = PresenceIn(program, name);
    if (there == Presence::kUnknown) {
      *why = L"cannot tell what is at " + inner;
      return false;
    }
    EntryKind placeKind = EntryKind::kMissing;
    if (there == Presence::kPresent && !OpenEntryIn(program, name, &placeKind)) {
      // There, but held by another process with no sharing (or closed to us):
      // the system's error says which.
      const DWORD error = ::GetLastError();
      *why = L"cannot open " + inner + L" to replace it (error " + WideNumber(error) + L")";
      ::SetLastError(error);
      return false;
    }
    if (stagedKind == EntryKind::kFolder) {
      if (there == Presence::kMissing) {
        plan->push_back({inner, true, false});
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
      // A file with a second name made elsewhere moves aside like any other:
      // only this name moves.
      if (there == Presence::kPresent && placeKind != EntryKind::kFile && !IsFileWithOtherNamesIn(program, name)) {
        *why = L"a file of the payload meets a folder or link at " + inner;
        return false;
      }
      plan->push_back({inner, false, there == Presence::kPresent});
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

  bool Plan(std::vector<PlacedName>* plan, std::wstring* why) override {
    unique_file staging = OpenSubfolderIn(journal_, kStagingName, false);
    if (!staging) {
      *why = L"the staged payload cannot be read";
      return false;
    }
    return PlanMoves(staging.get(), program_, std::wstring(), plan, why);
  }

  bool Place(const PlacedName& entry) override {
    const auto split = ParentAndName(entry.name);
    const std::wstring& parent = split.first;
    const std::wstring& name = split.second;
    Folders* folders = FoldersOf(parent);
    if (!folders) return false;
    if (entry.replaced) {
      HANDLE backup = BackupFolderOf(parent, folders);
      // Never over a backup: a name is moved aside once.
      if (!backup ||
          !Retried([&] { return MoveEntryIn(folders->program.get(), name, backup, name, false, true); }))
        return false;
    }
    return Retried([&] { return MoveEntryIn(folders->staging.get(), name, folders->program.get(), name, false); });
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
    bool missing = false;
    unique_file staging = OpenSubfolderIn(journal_, kStagingName, false);
    if (!staging) return nullptr;
    folders.staging = FolderBelow(staging.get(), relative, false, &missing);
    folders.program = FolderBelow(program_, relative, false, &missing);
    if (!folders.staging || !folders.program) return nullptr;
    return &folders_.emplace(relative, std::move(folders)).first->second;
  }

  HANDLE BackupFolderOf(const std::wstring& relative, Folders* folders) {
    if (folders->backup) return folders->backup.get();
    unique_file backup = OpenSubfolderIn(journal_, kBackupName, true);
    bool missing = false;
    if (backup) folders->backup = FolderBelow(backup.get(), relative, true, &missing);
    return folders->backup.get();
  }

  HANDLE program_;
  HANDLE journal_;
  std::map<std::wstring, Folders> folders_;
};

std::string ReadJournalText(HANDLE file) {
  std::string text;
  LARGE_INTEGER start{};
  if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return text;
  char buffer[16384];
  DWORD read = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0 && text.size() < (16u << 20))
    text.append(buffer, read);
  return text;
}

// Deletes a tree below the journal folder, asking again while others hold
// a file of it; true when it is gone (or was never there).
bool RemoveJournalPart(HANDLE journal, const wchar_t* name) {
  return Retried([&] {
    if (!DeleteEntryIn(journal, name)) return false;
    if (PresenceIn(journal, name) != Presence::kMissing) {
      ::SetLastError(ERROR_SHARING_VIOLATION);  // marked, but held open by someone
      return false;
    }
    return true;
  });
}

// True when no file is anywhere below `folder` (a backup tree whose files
// have all gone back).
bool HoldsNoFile(HANDLE folder) {
  bool none = true;
  WalkTreeNoFollow(folder, [&](HANDLE, EntryKind kind, const std::wstring&) {
    if (kind != EntryKind::kFolder) none = false;
    return none;
  });
  return none;
}

std::string HeadText(const std::string& runId, const std::wstring& folder, const std::string& keyName,
                     const std::string& version, bool fresh, const std::wstring& createdRoot) {
  return runId + "\n" + WideToUtf8(folder) + "\n" + keyName + "\n" + version + "\n" + (fresh ? "1" : "0") + "\n" +
         WideToUtf8(createdRoot) + "\n";
}

}  // namespace

std::string HeadDigest(const JournalState& state) {
  const std::string text =
      HeadText(state.runId, state.folder, state.keyName, state.version, state.fresh, state.createdRoot);
  return Md5Hex(text.data(), text.size());
}

std::string HeadDigest(const std::wstring& folder, const JournalHead& head) {
  const std::string text = HeadText(head.runId, folder, head.keyName, head.version, head.fresh, head.createdRoot);
  return Md5Hex(text.data(), text.size());
}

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
  // The account this process runs as does not pass: under UAC it is also
  // the user's own, unelevated account.
  if (!IsAdministratorOrSystem(owner)) {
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
    if ((allowed->Mask & kChanges) && !IsAdministratorOrSystem(sid)) {
      *why = "someone other than Administrators or SYSTEM may change it (" + SidText(sid) + ")";
      return false;
    }
  }
  return true;
}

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
    if (tag == "run") {
      state->runId = value;
    } else if (tag == "folder") {
      state->folder = Utf8ToWide(value);
    } else if (tag == "key") {
      state->keyName = value;
    } else if (tag == "version") {
      state->version = value;
    } else if (tag == "fresh") {
      state->fresh = value == "1";
    } else if (tag == "root") {
      state->createdRoot = Utf8ToWide(value);
    } else if (tag == "swap") {
      state->swapping = true;
    } else if (tag == "placed" || tag == "replaced" || tag == "folder-placed") {
      const std::wstring name = Utf8ToWide(value);
      if (!IsInsideName(name)) {
        *why = "a name leaves the program folder: " + value;
        return false;
      }
      state->placed.push_back({name, tag == "folder-placed", tag == "replaced"});
    } else if (tag == "swapped") {
      state->swapped = true;
    } else if (tag == "committed") {
      state->committed = true;
    } else {
      *why = "a line is not understood: " + tag;
      return false;
    }
  }
  if (state->format != kJournalFormat || state->folder.empty() || state->runId.empty()) {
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

std::unique_ptr<InstallTransaction> InstallTransaction::Begin(HANDLE program, const std::wstring& folder,
                                                              const JournalHead& head, std::wstring* why) {
  PSECURITY_DESCRIPTOR made = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kJournalRights, SDDL_REVISION_1, &made, nullptr))
    made = nullptr;
  unique_local rights(made);
  bool created = false;
  unique_file journal = OpenSubfolderIn(program, kJournalFolderName, true, &created, rights.get());
  if (!journal || !created) {
    *why = journal ? L"a journal folder is there already" : L"the journal folder cannot be made";
    if (journal) ::SetLastError(ERROR_ALREADY_EXISTS);
    return nullptr;
  }
  std::unique_ptr<InstallTransaction> run(new InstallTransaction());
  run->folder_ = folder;
  run->journalFolder_ = std::move(journal);
  // Held first: from here a second run sees a live one.
  run->journalFile_ = OpenFileIn(run->journalFolder_.get(), kJournalFileName,
                                 FILE_READ_DATA | FILE_APPEND_DATA | DELETE | SYNCHRONIZE, FILE_SHARE_READ, true);
  if (!run->journalFile_) {
    const DWORD error = ::GetLastError();
    *why = L"the journal cannot be written";
    DeleteTreeByHandle(run->journalFolder_.get());
    ::SetLastError(error);
    return nullptr;
  }
  // Set again through the handle: not every system takes the owner from the
  // rights given at creation.
  PSID owner = nullptr;
  PACL dacl = nullptr;
  BOOL present = FALSE, defaulted = FALSE;
  if (rights.get() && ::GetSecurityDescriptorOwner(rights.get(), &owner, &defaulted) &&
      ::GetSecurityDescriptorDacl(rights.get(), &present, &dacl, &defaulted)) {
    const DWORD set = ::SetSecurityInfo(run->journalFolder_.get(), SE_FILE_OBJECT,
                      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                      owner, nullptr, dacl, nullptr);
    if (set != ERROR_SUCCESS) WriteLog("Install journal: rights not set (error %lu).", set);
  }
  std::string refused;
  run->rightsKept_ = OnlyAdministratorsWrite(run->journalFolder_.get(), &refused);
  if (!run->rightsKept_)
    WriteLog("Install journal: the file system does not keep its rights (%s); its record vouches for it.",
             refused.c_str());
  // The staged files carry what the program folder passes on, not the
  // journal's rights: a rename keeps a file's rights, and the product's files
  // must end as a file made in the program folder would.
  unique_local stagingRights = StandInRightsOf(program);
  unique_file staging = OpenSubfolderIn(run->journalFolder_.get(), kStagingName, true, nullptr, stagingRights.get());
  if (!staging) {
    const DWORD error = ::GetLastError();
    *why = L"the staging folder cannot be made";
    run->RemoveJournal(nullptr);
    ::SetLastError(error);
    return nullptr;
  }
  run->staging_ = FinalPathOf(staging.get());
  run->folderHandle_ = DuplicateOf(program);
  run->sink_ = std::make_unique<FileJournalSink>(run->journalFile_.get());
  run->files_ = std::make_unique<HandleFiles>(program, run->journalFolder_.get());
  run->state_.format = kJournalFormat;
  run->state_.folder = folder;
  run->state_.runId = head.runId;
  run->state_.keyName = head.keyName;
  run->state_.version = head.version;
  run->state_.fresh = head.fresh;
  run->state_.createdRoot = head.createdRoot;
  const bool written = run->folderHandle_ && run->Record(kFormatTag, std::to_string(kJournalFormat)) &&
                       run->Record("run", head.runId) && run->Record("folder", WideToUtf8(folder)) &&
                       run->Record("key", head.keyName) && run->Record("version", head.version) &&
                       run->Record("fresh", head.fresh ? "1" : "0") &&
                       (head.createdRoot.empty() || run->Record("root", WideToUtf8(head.createdRoot))) &&
                       run->sink_->Flush();
  if (!written) {
    const DWORD error = ::GetLastError();
    *why = L"the journal cannot be written";
    run->RollBack();
    ::SetLastError(error);
    return nullptr;
  }
  return run;
}

bool InstallTransaction::Record(const std::string& tag, const std::string& value) {
  return sink_ && sink_->Append(tag + "\t" + value + "\n");
}

bool InstallTransaction::SwapIn(std::wstring* why) {
  std::vector<PlacedName> plan;
  if (!files_->Plan(&plan, why)) return false;
  // Every name is in the journal, and the journal durable, before the first
  // move: a run that ends anywhere in between is taken back whole.
  bool recorded = Record("swap");
  for (const PlacedName& move : plan) {
    const char* tag = move.wholeFolder ? "folder-placed" : move.replaced ? "replaced" : "placed";
    recorded = recorded && Record(tag, WideToUtf8(move.name));
  }
  if (!recorded || !sink_->Flush()) {
    *why = L"the journal cannot be written";
    return false;
  }
  state_.swapping = true;
  state_.placed = plan;
  for (const PlacedName& move : plan) {
    if (!files_->Place(move)) {
      const DWORD error = ::GetLastError();
      *why = L"cannot move " + move.name + L" into place (error " + WideNumber(error) + L")";
      ::SetLastError(error);
      return false;
    }
    TestPausePoint("install-place");
    TestCrashPoint("install-place");
  }
  // The product's files are durable before anything that makes them the
  // product (the entry, which recovery reads as the commit, and the record).
  if (!files_->FlushWrittenFiles()) WriteLog("Install journal: the written files could not be flushed.");
  state_.swapped = true;
  if (!Record("swapped") || !sink_->Flush()) {
    *why = L"the journal cannot be written";
    return false;
  }
  return true;
}

bool InstallTransaction::Commit() {
  state_.committed = Record("committed") && sink_->Flush();
  return state_.committed;
}

bool InstallTransaction::RemoveJournal(std::wstring* stuck) {
  files_.reset();  // its folder handles would keep folders from going
  if (!journalFolder_) return true;
  for (const wchar_t* part : {kStagingName, kBackupName}) {
    if (!RemoveJournalPart(journalFolder_.get(), part)) {
      if (stuck) *stuck = std::wstring(kJournalFolderName) + L"\\" + part;
      return false;
    }
  }
  // The journal file last: a journal folder left behind always says what it is.
  sink_.reset();
  if (journalFile_) {
    if (!DeleteByHandle(journalFile_.get())) {
      if (stuck) *stuck = std::wstring(kJournalFolderName) + L"\\" + kJournalFileName;
      return false;
    }
    journalFile_.reset();
  }
  if (!Retried([&] { return DeleteTreeByHandle(journalFolder_.get()); })) {
    if (stuck) *stuck = kJournalFolderName;
    return false;
  }
  journalFolder_.reset();
  return true;
}

bool InstallTransaction::Finish(std::wstring* stuck) { return RemoveJournal(stuck); }

bool InstallTransaction::RollBack(std::wstring* stuck) {
  files_.reset();  // its folder handles would keep folders from going
  if (folderHandle_ && journalFolder_) {
    // Scoped: their handles would keep the folders from going afterwards.
    bool missing = false;
    unique_file staging = OpenSubfolderIn(journalFolder_.get(), kStagingName, false, nullptr, nullptr, false);
    unique_file backup = OpenSubfolderIn(journalFolder_.get(), kBackupName, false, nullptr, nullptr, false);
    // Newest first.
    for (auto it = state_.placed.rbegin(); it != state_.placed.rend(); ++it) {
      const auto split = ParentAndName(it->name);
      const std::wstring& parent = split.first;
      const std::wstring& name = split.second;
      unique_file programAt = FolderBelow(folderHandle_.get(), parent, false, &missing);
      if (!programAt) {
        if (missing) continue;  // its folder is not there: nothing of it is in place
        if (stuck) *stuck = it->name;
        return false;
      }
      bool done = true;
      if (it->replaced) {
        // Its backup, where present, is the earlier file: it goes back over
        // whatever stands there. No backup: never moved aside, or back already.
        unique_file backupAt;
        const Presence saved = PresenceBelow(backup, parent, name, &backupAt);
        if (saved == Presence::kUnknown) {
          done = false;
        } else if (saved == Presence::kPresent) {
          done = Retried([&] { return MoveEntryIn(backupAt.get(), name, programAt.get(), name, true, true); });
        }
      } else {
        // New here: it goes unless it is still staged (never moved in).
        unique_file stagedAt;
        const Presence staged = PresenceBelow(staging, parent, name, &stagedAt);
        if (staged == Presence::kUnknown) {
          done = false;
        } else if (staged == Presence::kMissing) {
          done = Retried([&] {
            if (!DeleteEntryIn(programAt.get(), name)) return false;
            if (PresenceIn(programAt.get(), name) == Presence::kMissing) return true;
            ::SetLastError(ERROR_SHARING_VIOLATION);  // marked, but held open by someone
            return false;
          });
        }
      }
      if (!done) {
        WriteLog("Install journal: %s could not be put back (error %lu).", WideToUtf8(it->name).c_str(),
                 ::GetLastError());
        if (stuck) *stuck = it->name;
        return false;
      }
      TestPausePoint("rollback-step");
      TestCrashPoint("rollback-step");
    }
    // A backup still there was not put back: it is never deleted.
    if (backup && !HoldsNoFile(backup.get())) {
      if (stuck) *stuck = std::wstring(kJournalFolderName) + L"\\" + kBackupName;
      return false;
    }
  }
  return RemoveJournal(stuck);
}

namespace {

// A run killed before its journal's head was written made nothing but its
// journal folder: no backups, nothing staged.
bool MadeNothingYet(HANDLE journal) {
  if (OpenSubfolderIn(journal, kBackupName, false)) return false;
  unique_file staging = OpenSubfolderIn(journal, kStagingName, false);
  return !staging || EntryNamesIn(staging.get()).empty();
}

}  // namespace

class JournalRecovery {
 public:
  static Recovery Recover(HANDLE program, const std::wstring& folder, const JournalCheck& check,
                          JournalState* state, std::string* why) {
    *state = JournalState();
    unique_file journal = OpenSubfolderIn(program, kJournalFolderName, false);
    if (!journal) {
      const Presence there = PresenceIn(program, kJournalFolderName);
      if (there == Presence::kMissing) return Recovery::kNothing;
      *why = there == Presence::kPresent ? "the journal folder is a link or not a folder"
                                         : "the journal folder cannot be opened";
      return Recovery::kIgnored;
    }
    // Alone: a run that still holds its journal is alive.
    unique_file file = OpenFileIn(journal.get(), kJournalFileName, FILE_READ_DATA | DELETE | SYNCHRONIZE, 0, false);
    if (!file) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
        *why = "a running setup holds it";
        return Recovery::kHeld;
      }
      if (PresenceIn(journal.get(), kJournalFileName) == Presence::kMissing && MadeNothingYet(journal.get())) {
        // A run ended between making the folder and its first line: nothing
        // of it can be anywhere else.
        if (!Retried([&] { return DeleteTreeByHandle(journal.get()); })) {
          *why = "an empty journal folder cannot be removed";
          return Recovery::kFailed;
        }
        return Recovery::kRolledBack;
      }
      *why = "the journal cannot be read (error " + std::to_string(error) + ")";
      return Recovery::kIgnored;
    }
    if (!ParseJournal(ReadJournalText(file.get()), state, why)) return Recovery::kIgnored;
    if (!SamePath(state->folder, FinalPathOf(program)) && !SamePath(state->folder, folder)) {
      *why = "the journal belongs to another folder";
      return Recovery::kIgnored;
    }
    if (!check.Vouched(*state)) {
      *why = "no record of this machine's names it";
      return Recovery::kIgnored;
    }
    if (check.RightsRequired() && !OnlyAdministratorsWrite(journal.get(), why)) return Recovery::kIgnored;
    InstallTransaction run;
    run.folder_ = folder;
    run.folderHandle_ = DuplicateOf(program);
    if (!run.folderHandle_) {
      *why = "the program folder cannot be held";
      return Recovery::kFailed;
    }
    run.journalFolder_ = std::move(journal);
    run.journalFile_ = std::move(file);
    run.state_ = *state;
    const bool committed = state->committed || (state->swapped && check.EntryCommitted(*state));
    std::wstring stuck;
    const bool done = committed ? run.Finish(&stuck) : run.RollBack(&stuck);
    if (done) return committed ? Recovery::kFinished : Recovery::kRolledBack;
    *why = "cannot put back " + WideToUtf8(stuck) + " (error " + std::to_string(::GetLastError()) + ")";
    return Recovery::kFailed;
  }
};

Recovery RecoverJournal(HANDLE program, const std::wstring& folder, const JournalCheck& check, JournalState* state,
                        std::string* why) {
  return JournalRecovery::Recover(program, folder, check, state, why);
}

bool SetJournalAside(HANDLE program, std::string* why) {
  const std::wstring aside = std::wstring(kJournalFolderName) + L".ignored-" + WideNumber(::GetTickCount64());
  if (MoveEntryIn(program, kJournalFolderName, program, aside)) {
    *why += "; set aside as " + WideToUtf8(aside);
    return true;
  }
  *why += "; it could not be set aside (error " + std::to_string(::GetLastError()) + ")";
  return false;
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
    case Recovery::kHeld:
      return "held by a running setup";
    default:
      return "failed";
  }
}

}  // namespace tavrix
