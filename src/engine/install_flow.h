// The install flow apart from the dialog: the checks of the chosen folder
// (dialog thread), then the worker's steps from "Do Install File" to the
// start of the installed program. It works on a snapshot of the run taken
// when the install started, calls the dialog's replaceable operations
// through SetupSlots, asks the view for pages, questions and progress
// through FlowRequests, stops between steps when its CancelToken is set and returns a typed result;
// it never touches a window.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/flow_services.h"
#include "engine/run_reporter.h"
#include "engine/setup_slots.h"
#include "package/install_transaction.h"
#include "portable/package_header.h"
#include "system/shortcuts.h"

namespace tavrix {

// The run as it stood when the install started.
struct InstallRun {
  std::wstring setupFile;  // empty: nothing to unpack, the worker goes to its finish
  std::wstring folder;     // the folder that passed the checks
  // The outermost folder the checks created for `folder` (empty when it was
  // there before): a run that is taken back removes it again when empty.
  std::wstring createdFolderRoot;
  FileIdentity securedFolder;     // the folder the checks secured; the run installs into no other
  std::wstring mainExe;  // the main program's file name for the package's architecture
  bool silent = false;
  bool runAppOption = false;      // options "/runapp" (silent runs)
  bool addPlanOption = false;     // options "/add_plan" (silent runs)
  bool createDesktopIcon = true;  // options "/create_desktop_icon" not 0
  bool storeBuild = false;
  // The boxes of the custom-install area (interactive runs).
  bool desktopBox = false;
  bool programmeBox = false;
  bool runAfterBox = false;
  uint32_t cfgFlags = 0xFFFFFFFFu;
  std::string packageVersion;  // with dots
  std::string channel;
  std::wstring option, source;
  std::string productName;  // GetProductName
  std::string homePageUrl;  // GetHomePageUrl
  PackageHeader header;
};

struct InstallResult {
  FlowResult status;
  std::wstring folder;  // where the payload went
  bool installOk = false;
  bool lastResultOk = true;
  bool restartNeeded = false;
  bool finishPageOpened = false;
  bool runAfterInstallChosen = false;
  bool finished = false;     // the worker ran to its finish step ("finishState" 3)
  bool closeDialog = false;  // the dialog closes itself now
};

// The folder checks of the main button (dialog thread).
struct InstallCheckInputs {
  bool package64 = false;
  bool windows64 = false;
  bool osSupported = true;  // slot 36
  bool canInstall = true;   // slot 35
  std::wstring folder;      // typed (interactive) or the run's folder (silent)
  std::wstring proposed;    // the folder proposed when the dialog started
  uint64_t payloadSize = 0;
};
struct InstallCheck {
  FlowResult status;         // failed with text 36, 33, 34 or 35
  std::wstring folder;       // the checked folder (set once it exists)
  std::wstring createdRoot;  // the outermost folder the check created, if any
  bool folderChanged = false;
  FileIdentity securedFolder;  // which folder got the rights (volume and file index)
};
InstallCheck CheckInstallFolder(const InstallCheckInputs& inputs, const FlowServices& services);

// Removes what a taken-back run left of the folders it created: an empty
// "InstallerTemp" in `folder`, then `folder` and its parents up to and
// including `createdRoot`, each only when empty. Nothing without a root.
void RemoveCreatedFolders(const std::wstring& folder, const std::wstring& createdRoot);

// The exit code of a failed unpack: a package that cannot be read as packed
// is damaged; a file or folder that could not be written for lack of space
// ends as no space (as the free-space check does), one that could not be
// written otherwise as a failed install.
int ExitCodeForUnpackError(int unpackError);

// The unpacker's event as the install page's progress: the new value in
// thousandths (kind 0 start, 1 success, 3 position, 100 percent; others keep it).
int ProgressAfterEvent(int kind, int value, int progress);

class InstallFlow {
 public:
  InstallFlow(InstallRun run, IRunReporter* reporter, SetupSlots& slots, FlowRequests& requests,
              const FlowServices& services, const CancelToken& cancel);

  // The worker, from "installRunning" to the start of the installed program.
  InstallResult Run();

  // The standard bodies of the dialog's slots 15, 24, 13 and 30 for this run.
  int32_t InstallFile(const std::wstring& setupFile, const std::wstring& folder);
  void CreateIcons(bool newInstall, bool relatedPresent);
  bool RunMainProgram(const std::wstring& folder, const std::wstring& exeName, bool newInstall, bool* restartNeeded);
  void RunApp(const std::wstring& arguments);
  // The unpacker's events: progress, the failure box, the result flag. Returns 1.
  int SetProgress(int kind, int value);

  const InstallRun& run() const { return run_; }
  int progress() const { return progress_; }

 private:
  // Steps 3 to 14; false when the worker ends there.
  bool InstallPayload();
  void RestartRoad();
  void MarkFinished(bool success, bool showThankYou);
  bool Cancelled();
  // A failed or cancelled unpack: its files and folders go, what it
  // replaced comes back, the folders the checks created go when empty.
  void TakeBack();
  // Starts the journal in the program folder; false (taken back, failed)
  // when it cannot be made.
  bool BeginTransaction(bool newInstall);
  // A write into the program folder failed: taken back, 112 for a full disk,
  // else 1603; the report says the system's error and what was being done.
  bool FailWrite(unsigned long systemError, const std::string& doing);
  // The install cannot start its journal (another run's, or one left that
  // cannot be taken back): nothing of this run is there to take back.
  bool FailWith(int exitCode, const char* why);

  InstallRun run_;
  IRunReporter* reporter_;
  SetupSlots& slots_;
  FlowRequests& requests_;
  const FlowServices& services_;
  const CancelToken& cancel_;
  InstallResult result_;
  // What slot 22 asked to remove once the install has committed.
  InstallChanges changes_;
  UnpackOutcome lastUnpack_{0, 0, "NoError"};
  // The install's journal, from before the unpack to the commit.
  std::unique_ptr<InstallTransaction> transaction_;
  std::string runId_;          // the journal's and its record's
  unique_file programFolder_;  // held from the journal's start to its end
  FileIdentity writtenMainProgram_;  // the main program as the unpack left it
  std::wstring installId_;
  int progress_ = 0;
};

// Whether GetRelatedProductName has an uninstall entry with a location,
// under its own name, with "(x64)" or with " (x64)".
bool IsRelatedProductRegistered();

}  // namespace tavrix
