/*
 * Takes an install from the check of its folder to the start of the installed program.
 * CheckInstallFolder decides whether the folder can be used; InstallFlow::Run then drives the
 * rest. InstallPayload starts a journal, unpacks into a staging folder, swaps the result into the
 * program folder, writes shortcuts and the uninstall entry, and then commits. A cancel or failure
 * during the unpack, or a failed swap, goes through TakeBack. Steps such as unpacking and creating
 * icons are called through slots_, while result_ gathers what the caller gets and lastUnpack_ the
 * error that is reported.
 */
#include "engine/install_flow.h"

#include <objbase.h>

#include <algorithm>
#include <utility>

#include "base/jfile.h"
#include "base/log.h"
#include "base/no_follow.h"
#include "base/path_join.h"
#include "base/path_limit.h"
#include "base/test_mode.h"
#include "base/text_convert.h"
#include "engine/child_parameters.h"
#include "engine/header_fields.h"
#include "engine/install_checks.h"
#include "engine/install_recovery.h"
#include "engine/view_protocol.h"
#include "package/sevenzip_engine.h"
#include "product/product_config.h"
#include "system/before_install.h"
#include "system/command_line.h"
#include "system/folder_rights.h"
#include "system/os_info.h"
#include "system/pending_installs.h"
#include "system/process_control.h"
#include "system/registry.h"
#include "system/uninstall_entry.h"

namespace tavrix {
namespace {

// This number and the next must stay equal to what PlatformCheckFailure returns, because
// CheckInstallFolder passes its answer on as a text id and ExitCodeForCheck switches on it.
constexpr int kTextPackageTooWide = 36;
constexpr int kTextOsNotSupported = 33;
constexpr int kTextNoFolder = 34;
constexpr int kTextNoSpace = 35;
constexpr DWORD kAfterUnpackPauseMs = 200;

// The outermost folder of `folder`'s chain that does not exist yet; empty
// when `folder` exists.
std::wstring FirstMissingFolder(std::wstring folder) {
  std::wstring missing;
  // Walks up from the wanted folder and remembers the last one that was missing. With only C:\A
  // present, C:\A\B\C is noted first, then C:\A\B; C:\A exists, so the answer is C:\A\B.
  while (!folder.empty() && !PathExists(folder)) {
    missing = folder;
    const size_t slash = folder.find_last_of(L"\\/");
    // A name without a separator has no parent to look at, so it is itself the answer.
    if (slash == std::wstring::npos) break;
    folder.resize(slash);
  }
  return missing;
}

int ExitCodeForCheck(int textId) {
  switch (textId) {
    case kTextPackageTooWide:
    case kTextOsNotSupported:
      return kExitPlatform;
    case kTextNoFolder:
      return kExitFolderNotMade;
    case kTextNoSpace:
      return kExitNoSpace;
    default:
      return kExitFailed;
  }
}

}  // namespace

// Only notes the wish and removes nothing: InstallPayload carries the removal out after the
// commit, so an install that fails earlier leaves the 32-bit one in place. For a 32-bit package
// nothing is noted and the answer is false.
bool InstallChanges::RemoveEarlier32BitInstallation(const PackageFields& package) {
  if (!package.is64Bit) return false;
  removalNoted_ = true;
  removal_ = package;
  return true;
}

int ExitCodeForUnpackError(int unpackError) {
  switch (unpackError) {
    case kUnpackDirWriteError:
    case kUnpackInstallFileError:
      return kExitInstallFailed;
    case kUnpackDiskFull:
      return kExitNoSpace;
    case kUnpackCancelled:
      return kExitCancelled;
    // Any code without a case of its own is blamed on the package, so a new unpacker error that
    // means something else needs a case here.
    default:
      return kExitPackageDamaged;
  }
}

void RemoveCreatedFolders(const std::wstring& folder, const std::wstring& createdRoot) {
  // Nothing is removed unless `folder` begins with the created root, compared without regard to
  // case. This matters because InstallPayload may have moved on to the default folder, which this
  // run's created root need not cover.
  if (createdRoot.empty() || folder.size() < createdRoot.size() ||
      ::CompareStringOrdinal(folder.c_str(), static_cast<int>(createdRoot.size()), createdRoot.c_str(),
                             static_cast<int>(createdRoot.size()), TRUE) != CSTR_EQUAL) {
    return;
  }
  ::RemoveDirectoryW(JoinPath(folder, L"InstallerTemp").c_str());
  std::wstring current = folder;
  // The length comparison stops the climb at the created root. For C:\A\B\C with the root C:\A\B,
  // C:\A\B\C goes first and then C:\A\B; C:\A is shorter than the root and stays. RemoveDirectoryW
  // deletes only empty folders, so a folder with any file in it ends the loop.
  while (current.size() >= createdRoot.size()) {
    if (!::RemoveDirectoryW(current.c_str())) break;  // not empty: what is left is not ours
    const size_t slash = current.find_last_of(L"\\/");
    if (slash == std::wstring::npos) break;
    current.resize(slash);
  }
}

// Runs the checks that change nothing first, then secures the folder, and measures the space last.
// A successful result carries the folder, the outermost folder that was missing and the identity
// of the secured one.
InstallCheck CheckInstallFolder(const InstallCheckInputs& inputs, const FlowServices& services) {
  InstallCheck check;
  // The common exit for a failed check. `createdRoot` is still empty while the platform is
  // checked, so a failure there removes no folder.
  auto fail = [&check](int textId, const char* log) {
    if (textId == kTextPackageTooWide || textId == kTextOsNotSupported) WriteLog("OnBtnInstall(MySkinMessagxBox)");
    check.status = FlowResult::Failed(textId, log, ExitCodeForCheck(textId));
    // A folder made only for this run goes again.
    if (!check.createdRoot.empty()) RemoveCreatedFolders(check.folder, check.createdRoot);
    return check;
  };
  if (int failure = PlatformCheckFailure(inputs.package64, inputs.windows64, inputs.osSupported, inputs.canInstall)) {
    return fail(failure, failure == kTextPackageTooWide ? "64-bit package on 32-bit Windows" : "Windows not supported");
  }
  const std::wstring& folder = inputs.folder;
  // Another run is installing there: nothing of it is touched, not even the rights.
  if (!folder.empty() && InstallRunningIn(folder)) {
    WriteLog("Another setup is installing into %s.", WideToUtf8(folder).c_str());
    // Built here and not through fail(), which would turn text id 0 into kExitFailed instead of
    // kExitAnotherRun.
    check.status = FlowResult::Failed(0, "another setup is installing into the folder", kExitAnotherRun);
    return check;
  }
  // The folder gets rights only administrators can write before anything is
  // unpacked into it or run from it; a folder that cannot have them (a link,
  // not a folder) is refused like one that cannot be made.
  std::wstring refused;
  if (!folder.empty()) {
    // Has to be asked before SecureInstallFolder runs: once the folder exists nothing is missing
    // any more, and a later failure would not know which folders to remove.
    check.createdRoot = FirstMissingFolder(folder);
    SecureInstallFolder(folder, &refused, &check.securedFolder);
  }
  WriteLog("Install Path Info : %s .", WideToOem(folder).c_str());
  check.folder = folder;
  if (folder.empty() || !refused.empty() || !PathExists(folder)) {
    if (!refused.empty()) WriteLog("Install folder refused: %s", WideToUtf8(refused).c_str());
    return fail(kTextNoFolder, "install folder could not be made");
  }

  const uint64_t requiredMb = RequiredMegabytes(inputs.payloadSize, folder);
  const uint64_t freeMb = services.freeMegabytes(folder);
  WriteLog("FreeSpace Info : %lld MB in %s .", static_cast<long long>(freeMb), WideToOem(folder).c_str());
  // Equal is not enough, because both numbers have lost their fraction: 366 free may be 366.1
  // while 366 required may be 366.7. An unknown free space arrives as 0 and therefore fails too.
  if (freeMb <= requiredMb) return fail(kTextNoSpace, "not enough free space");
  // A folder typed or chosen by browsing counts as a change of the proposed one.
  check.folderChanged = folder != inputs.proposed;
  return check;
}

// Maps an unpacker event to thousandths of the bar. A percent of 45 gives 450 and a negative one
// 0; at 300, a position of 1200 is out of range and leaves 300. Events without a case, a failure
// among them, leave the bar where it is.
int ProgressAfterEvent(int kind, int value, int progress) {
  switch (kind) {
    case kProgressStart:
      return 0;
    case kProgressSucceeded:
      return 1000;
    case kProgressPosition:
      return value <= 1000 ? value : progress;
    case kProgressPercent:
      return std::max(0, value * 10);
    default:
      return progress;
  }
}

bool IsRelatedProductRegistered() {
  const std::string name = Product().GetRelatedProductName();
  if (name.empty()) return false;
  // For a related product named "Foo" the keys tried are "Foo", "Foo(x64)" and "Foo (x64)". An
  // entry counts only if it has a non-empty "InstallLocation".
  for (const std::string& key : {name, name + "(x64)", name + " (x64)"}) {
    if (!ReadUninstallEntryLocation(key).empty()) return true;
  }
  return false;
}

InstallFlow::InstallFlow(InstallRun run, IRunReporter* reporter, SetupSlots& slots,
                         FlowRequests& requests, const FlowServices& services, const CancelToken& cancel)
    : run_(std::move(run)),
      reporter_(reporter),
      slots_(slots),
      requests_(requests),
      services_(services),
      cancel_(cancel) {
  // InstallPayload may replace the folder by the default one, so the later steps read
  // result_.folder and not run_.folder.
  result_.folder = run_.folder;
}

// More than a question: when the token is set it also makes the result a cancelled one, so it
// belongs only where the install can still be given up.
bool InstallFlow::Cancelled() {
  if (!cancel_.cancelled()) return false;
  WriteLog("Install cancelled.");
  result_.status = FlowResult::Cancelled();
  return true;
}

void InstallFlow::MarkFinished(bool success, bool showThankYou) {
  if (reporter_) reporter_->MarkFinished(success, lastUnpack_.lastError, lastUnpack_.errorName, showThankYou);
}

InstallResult InstallFlow::Run() {
  if (reporter_) reporter_->MarkStarted();
  if (Cancelled()) return result_;
  // Without a setup file there is no payload to install, and the run goes straight to its finish.
  // When InstallPayload returns false, result_ already says how the run ended.
  if (!run_.setupFile.empty() && !InstallPayload()) {
    // A failed silent run ends too: nobody is there to close its dialog.
    result_.closeDialog = result_.closeDialog || (run_.silent && !result_.restartNeeded && !cancel_.cancelled());
    return result_;
  }
  result_.finished = true;
  requests_.ShowStage(kEnginePageFinished, result_.lastResultOk, result_.restartNeeded);
  WriteLog("Finish(AfterInstall)");
  MarkFinished(true, result_.finishPageOpened);
  // Reads the token directly, because Cancelled() would turn the status of a complete install into
  // a cancelled one.
  if (cancel_.cancelled()) {
    // Past the point of return: the install is complete, only its start is left out.
    WriteLog("Install complete; the program is not started: the setup was closed.");
    return result_;
  }
  if (run_.silent) {
    result_.runAfterInstallChosen = false;
    // A silent run does not look at the box on the page; only its own option starts the program.
    if (run_.runAppOption) slots_.RunApp(L" --installmode --runapp");
    result_.closeDialog = true;
    return result_;
  }
  if (!run_.runAfterBox) {
    result_.runAfterInstallChosen = false;
    return result_;
  }
  result_.runAfterInstallChosen = true;
  slots_.RunApp(L" --installmode --runapp");
  result_.closeDialog = true;
  return result_;
}

// Returns true once the payload is in place and the commit has been attempted. On false, the
// failure, the cancel or the needed restart is already in result_ and, where there is one, on the
// finish page, so Run only has to return.
bool InstallFlow::InstallPayload() {
  WriteLog("Do Install File : %s", WideToOem(run_.setupFile).c_str());
  CloseProductProcesses();
  // The chosen folder may have gone since it was checked. If the identity of the secured folder is
  // known, BeginTransaction still refuses a default folder that is not the same one.
  if (!PathExists(result_.folder)) result_.folder = AnsiToWide(slots_.GetDefaultInstallDir());
  slots_.BeforeInstallHook(result_.folder, run_.mainExe);
  WriteLog("Install Path : %s", WideToOem(result_.folder).c_str());
  // This and the next answer are taken while the machine still shows the state before this run;
  // CreateIcons uses them after the new files are in place.
  const bool related = slots_.IsRelatedProductInstalled();
  const bool newInstall = slots_.IsNewInstall(result_.folder);
  CloseProductProcesses();
  WriteLog("Begin depack file.\n");
  // An earlier 32-bit installation the step before the unpack would remove
  // goes only once this payload is in place.
  bool restart = false;
  // A failure of this step is only logged and the install goes on; a needed restart is what stops
  // it.
  if (!slots_.ProcessBeforeInstall(changes_, result_.folder, &restart)) WriteLog("process Before Install Error.\n");
  result_.restartNeeded = restart;
  // Decided before the journal starts, so the restart path has no transaction to roll back.
  if (result_.restartNeeded) {
    RestartRoad();
    return false;
  }
  // No transaction exists yet, so TakeBack only removes the folders made for this run.
  if (Cancelled()) {
    TakeBack();
    return false;
  }
  // The journal takes the entry's word: where no entry names an
  // installation, a run taken back leaves nothing, whatever IsNewInstall said.
  const bool freshForJournal = newInstall || !EntryNamesInstallation(FieldsOfHeader(run_.header));
  if (freshForJournal != newInstall) WriteLog("IsNewInstall : no entry; taken back as a fresh install if interrupted.");
  if (!BeginTransaction(freshForJournal)) return false;
  // The payload goes into the staging folder; the program folder is not
  // touched until all of it is there.
  const int32_t unpacked = slots_.InstallFile(run_.setupFile, transaction_->stagingFolder());
  result_.installOk = unpacked >= 0;
  // A cancel shows in two ways: the token may be set when the unpacker has already succeeded, or
  // the unpacker itself reports that it was stopped. Either way the files are still only in the
  // staging folder, so the program folder needs no repair.
  if (Cancelled() || (unpacked < 0 && lastUnpack_.lastError == kUnpackCancelled)) {
    // Needed for the second case, where Cancelled() returned false and set no status.
    result_.status = FlowResult::Cancelled();
    result_.installOk = false;
    TakeBack();
    if (reporter_) reporter_->MarkCancelled();
    return false;
  }
  if (unpacked < 0) {
    WriteLog("Install File FAILED error code = %0X, last error = %d.\n", static_cast<unsigned>(unpacked),
             lastUnpack_.lastError);
    TakeBack();
    // The finish page of a failed install never offers to start the program.
    result_.lastResultOk = false;
    result_.status = FlowResult::Failed(0, "unpacking failed: " + lastUnpack_.errorName,
                                        ExitCodeForUnpackError(lastUnpack_.lastError));
    requests_.ShowStage(kEnginePageFinished, false, false);
    MarkFinished(false, false);
    return false;
  }
  TestCrashPoint("install-unpacked");
  std::wstring why;
  if (!transaction_->SwapIn(&why)) {
    // Read before anything else is called, since logging and the rollback in FailWrite can
    // overwrite the thread's last error.
    const DWORD error = ::GetLastError();
    WriteLog("Install File FAILED: %s.", WideToUtf8(why).c_str());
    return FailWrite(error, "moving the payload into the program folder: " + WideToUtf8(why));
  }
  // Taken right after the swap and before CreateIcons, whose RunMainProgram step hands it to
  // runElevatedAndWait so that only the file this run put there is started elevated.
  writtenMainProgram_ = IdentityOf(OpenToStartNoFollow(JoinPath(result_.folder, run_.mainExe)).get());
  // Recorded ahead of the commit: if the run ended between a commit and a later note, nothing
  // would tell the next run that the earlier installation still has to go.
  if (changes_.removalNoted() && !NotePendingEarlierRemoval(runId_))
    WriteLog("Install journal: the earlier installation's removal could not be recorded.");
  TestCrashPoint("install-swapped");
  progress_ = 1000;
  requests_.Publish(progress_);
  slots_.CreateIcons(newInstall, related);
  TestCrashPoint("install-entry-written");
  // The payload is in place and the entry written: from here the install
  // stands, and what it replaced can go.
  if (!transaction_->Commit()) WriteLog("Install journal: the commit could not be written.");
  WriteLog("Install committed.");
  // The earlier installation goes while the record still says so: a run
  // ended here has the next one remove it.
  if (changes_.removalNoted()) {
    RemoveEarlier32BitInstallation(changes_.removal(), result_.folder,
                                   AnsiToWide(slots_.MakeDisplayName(run_.productName)));
  }
  std::wstring stuck;
  // The registry record is cleared only when nothing of the journal is left. Otherwise it must
  // stay, because the next run needs it to finish the work.
  if (transaction_->Finish(&stuck)) {
    ClearPendingRecord(runId_);
  } else {
    WriteLog("Install journal: %s is left (error %lu); the next run finishes it.", WideToUtf8(stuck).c_str(),
             ::GetLastError());
  }
  // The transaction was begun on the handle in programFolder_, so it is let go before that handle
  // is closed.
  transaction_.reset();
  programFolder_.reset();
  WriteLog("UpdateCtrlStatus(AfterInstall)");
  requests_.ShowStage(kEnginePageFinished, result_.lastResultOk, result_.restartNeeded);
  ::CoUninitialize();
  return true;
}

// Undoes whatever this run has done so far and can be called at any point before the commit.
// Without a transaction there is nothing to restore, `restored` stays true and only the created
// folders are removed.
void InstallFlow::TakeBack() {
  bool restored = true;
  if (transaction_) {
    std::wstring stuck;
    restored = transaction_->RollBack(&stuck);
    transaction_.reset();
    // Record and created folders go only after a full rollback; after a partial one the folder
    // still holds what the next run needs.
    if (restored) {
      ClearPendingRecord(runId_);
    } else {
      // The journal and its record stay: the next run goes on from here.
      WriteLog("Install journal: %s could not be put back (error %lu); the next run goes on from here.",
               WideToUtf8(stuck).c_str(), ::GetLastError());
    }
  }
  programFolder_.reset();  // a folder made for this run may go
  if (restored) RemoveCreatedFolders(result_.folder, run_.createdFolderRoot);
  WriteLog("Install taken back%s.", restored ? "" : " (something could not be restored)");
  if (changes_.removalNoted()) WriteLog("The earlier 32-bit installation stays: this install did not complete.");
}

// Opens and holds the program folder, settles what an earlier run left, starts the journal and
// then writes its registry record. On false the failure has already been shown and reported by
// FailWith or FailWrite, and the caller just returns.
bool InstallFlow::BeginTransaction(bool newInstall) {
  // Held to the end of the run, nobody may rename or delete it meanwhile;
  // every step below goes through this handle.
  LevelOptions hold;
  hold.forChanges = false;
  hold.denyRename = true;
  programFolder_ = OpenFolderLevels(result_.folder, hold).folder;
  if (!programFolder_) {
    WriteLog("Install journal not started in %s: the folder cannot be opened without a link on its way.",
             WideToUtf8(result_.folder).c_str());
    return FailWrite(ERROR_PATH_NOT_FOUND, "opening the program folder");
  }
  // The folder that was secured, not one put at its name since.
  if (run_.securedFolder.known() && !(IdentityOf(programFolder_.get()) == run_.securedFolder)) {
    WriteLog("Install folder refused (%s): it is not the folder that was secured.", WideToUtf8(result_.folder).c_str());
    return FailWith(kExitFolderNotMade, "the install folder was replaced after it was secured");
  }
  // What an earlier run left there comes first; a live run's journal stops this one.
  switch (PrepareJournalFolder(programFolder_.get(), result_.folder)) {
    case Recovery::kHeld:
      return FailWith(kExitAnotherRun, "another setup is installing into the folder");
    case Recovery::kFailed:
      return FailWith(kExitInstallFailed, "an interrupted install of the folder could not be taken back");
    default:
      break;
  }
  JournalHead head;
  // The id ties the journal to its registry record; ClearPendingRecord and the later notes find
  // the record by it.
  head.runId = NewRandomId();
  head.keyName = BuildUninstallKeyName(FieldsOfHeader(run_.header));
  head.version = FieldsOfHeader(run_.header).version;
  head.fresh = newInstall;
  head.createdRoot = run_.createdFolderRoot;
  std::wstring why;
  transaction_ = InstallTransaction::Begin(programFolder_.get(), result_.folder, head, &why);
  if (!transaction_) {
    // Saved first, because the log calls and the closing of the handle may change it before it is
    // examined.
    const DWORD error = ::GetLastError();
    WriteLog("Install journal not started in %s: %s.", WideToUtf8(result_.folder).c_str(), WideToUtf8(why).c_str());
    programFolder_.reset();
    // PrepareJournalFolder found no live run, but one may have started its journal since then. An
    // existing journal therefore means another setup, not a write error.
    return error == ERROR_ALREADY_EXISTS ? FailWith(kExitAnotherRun, "another setup is installing into the folder")
                                         : FailWrite(error, "starting the install journal: " + WideToUtf8(why));
  }
  runId_ = head.runId;
  TestPausePoint("install-journal");
  // The journal exists and is held: now the record that vouches for it,
  // durable before anything is staged.
  PendingRecord record;
  record.runId = runId_;
  record.folder = result_.folder;
  // Computed from the very head the journal was begun with; a change to `head` after Begin would
  // make record and journal disagree.
  record.head = HeadDigest(result_.folder, head);
  record.rightsKept = transaction_->rightsKept();
  if (WritePendingRecord(record)) return true;
  const DWORD error = ::GetLastError();
  WriteLog("Install journal: its record cannot be written in the registry.");
  // Removes whatever part of the record was written before the failure, so that none of it
  // outlives the journal that FailWrite is about to take back.
  ClearPendingRecord(runId_);
  // A last error of 0 would be reported as no error at all, so a general write fault takes its
  // place.
  return FailWrite(error ? error : ERROR_WRITE_FAULT, "writing the install's record in the registry");
}

// For refusals before a transaction exists. It does not call TakeBack, as nothing has been staged
// and the folder may belong to another running setup; it only closes the handle and reports.
bool InstallFlow::FailWith(int exitCode, const char* why) {
  WriteLog("Install stopped: %s.", why);
  // MarkFinished reports from lastUnpack_, so the reason is put there even though the unpacker
  // never ran.
  lastUnpack_.lastError = exitCode == kExitAnotherRun ? ERROR_SHARING_VIOLATION : ERROR_CANT_ACCESS_FILE;
  lastUnpack_.errorName = why;
  programFolder_.reset();
  result_.installOk = false;
  result_.lastResultOk = false;
  result_.status = FlowResult::Failed(0, why, exitCode);
  requests_.ShowStage(kEnginePageFinished, false, false);
  MarkFinished(false, false);
  return false;
}

// For system errors while the folder, journal or record is written. `systemError` must be saved by
// the caller beforehand, because TakeBack runs first and makes system calls of its own.
bool InstallFlow::FailWrite(unsigned long systemError, const std::string& doing) {
  TakeBack();
  // The report carries the system's error and what was being done.
  lastUnpack_.lastError = static_cast<int>(systemError);
  lastUnpack_.errorName = doing;
  result_.installOk = false;
  result_.lastResultOk = false;
  const bool full = IsDiskFullError(systemError);
  result_.status =
      FlowResult::Failed(0, full ? "the disk is full" : "the program folder cannot be written",
                         full ? kExitNoSpace : kExitInstallFailed);
  requests_.ShowStage(kEnginePageFinished, false, false);
  MarkFinished(false, false);
  return false;
}

// Nothing is unpacked: the setup runs again after the next logon. A silent
// run never restarts the machine; its exit code says a restart is needed.
void InstallFlow::RestartRoad() {
  // The answer is acted on only at the end, after the next start of the setup has been registered
  // and the run reported; a restart before that would lose both.
  const int answer = requests_.Ask(Question::kRestartNeeded);
  // Only the exit code changes: the outcome stays kDone, since a needed restart is not a failure.
  result_.status.exitCode = kExitRestartNeeded;
  SetProgress(kProgressSucceeded, 1000);
  requests_.ShowStage(kEnginePageFinished, result_.lastResultOk, true);
  std::string valueName = run_.productName;
  // The product name "My App" gives the value name "My_App_Once".
  std::replace(valueName.begin(), valueName.end(), ' ', '_');
  const std::string path = WideToAnsi(run_.setupFile);
  const int registered = SetRunOnceValue(valueName + "_Once", path);
  WriteLog("Add Run Once : Rel = %d, path(%s)", registered ? 1 : 0, path.c_str());
  MarkFinished(true, result_.finishPageOpened);
  // Any other answer, kAnswerNone included, leaves the machine running and the exit code at
  // kExitRestartNeeded.
  if (answer == kAnswerDefault || answer == kAnswerOk) {
    RestartComputer();
    result_.status.exitCode = kExitRestartStarted;
  }
  result_.closeDialog = true;
}

// The unpacker calls this on its own thread of work, so the question and the pause below hold up
// the unpack call until they are over. RestartRoad uses it too, to fill the bar without unpacking.
int InstallFlow::SetProgress(int kind, int value) {
  progress_ = ProgressAfterEvent(kind, value, progress_);
  if (kind == kProgressSucceeded || kind == kProgressFailed) {
    if (kind == kProgressFailed) requests_.Ask(Question::kInstallFailed);
    // Only a success or a failure event decides this; start, position and percent events leave the
    // last result alone.
    result_.lastResultOk = kind == kProgressSucceeded;
    services_.sleep(kAfterUnpackPauseMs);
  }
  requests_.Publish(progress_);
  return 1;
}

int32_t InstallFlow::InstallFile(const std::wstring& setupFile, const std::wstring& folder) {
  const std::wstring target = folder.substr(0, std::min<size_t>(folder.size(), kMaxPathChars - 1));
  UnpackCallback callback = [this](int kind, int value, int) { return SetProgress(kind, value); };
  UnpackOptions options;
  // A pointer to the live flag, not a copy of its value: a cancel during the unpack is seen at the
  // next file.
  options.cancel = cancel_.flag();
  // Kept whole because the return value is just the number; InstallPayload picks the exit code
  // from the error code kept here, and MarkFinished reports its code and name.
  lastUnpack_ = services_.unpack(setupFile, target, callback, options);
  WriteLog("Install File Result %0X", static_cast<unsigned>(lastUnpack_.result));
  return lastUnpack_.result;
}

// Creates the shortcuts, opens the finish page on the web, runs the main program's own install
// step and writes the uninstall entry last. COM is still initialized on return; InstallPayload
// ends it after showing the finish page, so the two must stay paired.
void InstallFlow::CreateIcons(bool newInstall, bool relatedPresent) {
  ::CoInitialize(nullptr);
  WriteLog("Create Icons for %s", run_.header.is64Bit ? "x64" : "x86");
  ShortcutSet set;
  set.programFolder = result_.folder;
  set.mainProgram = run_.mainExe;
  set.shortcutName = AnsiToWide(slots_.MakeDisplayName(run_.productName));
  set.webAddress = AnsiToWide(run_.homePageUrl + run_.packageVersion);
  set.desktop = DesktopShortcutWanted(run_.silent, run_.cfgFlags, run_.desktopBox, run_.createDesktopIcon);
  set.startMenu = set.commonStartMenu = run_.storeBuild;
  // Old shortcut files go before the new ones are made; the other way round, a new shortcut of the
  // same name could be deleted.
  RemoveOldShortcutFiles(set.shortcutName);
  // A fresh install taken back after this point leaves no shortcut behind.
  if (transaction_ && transaction_->state().fresh && !NotePendingShortcut(runId_, set.shortcutName))
    WriteLog("Install journal: the shortcut could not be recorded.");
  slots_.CreateShortcuts(set);
  for (int i = 0; i < 3; ++i) RefreshShellIcons();
  WriteLog("Refresh Icons Finish.");

  // Must be set before RunMainProgram, which passes it to the program as the id of this install.
  installId_ = AnsiToWide(NewRandomId());
  // A store build opens no web page, so the slot is not even called.
  result_.finishPageOpened = run_.storeBuild ? false : slots_.ShowFinishWebPage(newInstall, relatedPresent) != 0;
  WriteLog("New : %d\n", newInstall ? 1 : 0);
  // Reported before the main program's install step, which may run for as long as childWaitMs
  // allows; Run reports once more at the end.
  MarkFinished(true, result_.finishPageOpened);
  bool restart = false;
  slots_.RunMainProgram(result_.folder, run_.mainExe, newInstall, &restart);
  result_.restartNeeded = restart;

  UninstallEntryInput entry;
  entry.package = FieldsOfHeader(run_.header);
  entry.programFolder = result_.folder;
  entry.storeBuild = run_.storeBuild;
  entry.silent = run_.silent;
  entry.cfgFlags = run_.cfgFlags;
  WriteUninstallEntry(entry);
}

// False means only that the program file is missing, and `restartNeeded` is then left as the
// caller set it. The exit code of the program does not change the return value, only the restart
// answer.
bool InstallFlow::RunMainProgram(const std::wstring& folder, const std::wstring& exeName, bool newInstall,
                                 bool* restartNeeded) {
  const std::wstring path = JoinPath(folder, exeName);
  WriteLog("Run MainExe.exe /install");
  if (!FileExists(path)) {
    WriteLog("Run exe failed. main exe con't found\n.");
    return false;
  }
  InstallRunInputs inputs;
  inputs.silent = run_.silent;
  inputs.joinProgramme = run_.programmeBox;
  inputs.addPlan = run_.addPlanOption;
  inputs.installId = installId_;
  inputs.newInstall = newInstall;
  inputs.channel = AnsiToWide(run_.channel);
  inputs.option = run_.option;
  inputs.source = run_.source;
  const std::wstring parameters = BuildInstallRunParameters(inputs);
  WriteLog("Run Install Params: %s.\n", WideToAnsi(parameters).c_str());
  // Starts at 0 so that NeedsRestartAfter gets a defined value even if the program could not be
  // started.
  DWORD exitCode = 0;
  // The main program this run unpacked, when that is the one asked for.
  const FileIdentity written =
      SamePath(path, JoinPath(result_.folder, run_.mainExe)) ? writtenMainProgram_ : FileIdentity{};
  services_.runElevatedAndWait(path, parameters, services_.childWaitMs(), &exitCode, written);
  *restartNeeded = slots_.NeedsRestartAfter(exitCode);
  return true;
}

void InstallFlow::RunApp(const std::wstring& arguments) {
  const std::wstring all = BuildRunAppArguments(arguments, run_.option, run_.source);
  const std::wstring path = JoinPath(result_.folder, run_.mainExe);
  if (IsUserAdmin()) {
    // The program goes in as part of one command line here, so its path is quoted: without quotes
    // a path such as C:\Program Files\X would break at the space.
    RunAsDesktopUser(L"", QuoteArgument(path) + L" " + all, L"", SW_SHOWNORMAL);
  } else {
    RunAsDesktopUser(path, all, L"", SW_SHOWNORMAL);
  }
  WriteLog("Run Qelvo!!! %s  - %s \n", WideToAnsi(path).c_str(), WideToAnsi(all).c_str());
  WriteLog("Finish and Close Setup!");
}

}  // namespace tavrix
