// The uninstall flow apart from the dialog: the worker that ends the
// product's processes, lets the installed program run its own uninstall
// step, deletes the program folder, the shortcuts, the uninstall entry and,
// when asked, the user's data. Like the install flow it works on a snapshot,
// calls the dialog's replaceable operations through its slots, asks the
// view to show its progress and returns a typed result.
#pragma once

#include <string>

#include "base/handles.h"
#include "engine/flow_services.h"
#include "engine/run_reporter.h"
#include "engine/setup_slots.h"
#include "portable/package_header.h"

namespace tavrix {

struct UninstallRun {
  std::wstring uninstallerPath;  // the installed "uninstall.exe" ("/file"); its folder is the program folder
  std::wstring mainExe;          // the main program's file name for the package's architecture
  bool silent = false;
  bool keepConfiguration = true;
  PackageHeader header;  // the header copy beside "uninstall.exe"
};

struct UninstallResult {
  FlowResult status;
  bool appFromStore = false;  // the product came from the store: its data goes after the dialog closes too
  bool restartNeeded = false;
  bool folderDeleted = false;
  // The folder's content is gone but for the files a running "uninstall.exe"
  // (the relauncher that started this run) keeps: they go once it has ended.
  bool onlyUninstallerLeft = false;
  bool closeDialog = false;
};

class UninstallFlow {
 public:
  UninstallFlow(UninstallRun run, IRunReporter* reporter, SetupSlots& slots, FlowRequests& requests,
                const FlowServices& services, const CancelToken& cancel);

  // The worker: the reporter's start mark, then slot 16.
  UninstallResult Run();

  // The standard bodies of the dialog's slots 16 and 14.
  void Work();
  bool RunOldUninstaller(bool full, const std::wstring& folder, const std::wstring& exeName, bool* restartNeeded);

  // The product's data folder in application data (a full uninstall's).
  static void RemoveDataFolder();
  // The company folder (or the product data folder) in application data and
  // Documents; also the dialog's after-close action for a store installation.
  static void RemoveStoreUserData();

 private:
  // Deletes the program folder's content but "uninstall.exe" and its
  // header copy when the folder is the running uninstaller's own (see the
  // .cpp) and returns the folder's handle; empty, with the result's exit
  // code set, when the folder is not ours (2002) or something else stays
  // (2001). In the test-hook build each deletion passes the points
  // "uninstall-delete" (pause, then crash).
  unique_file DeleteProgramFiles(const std::wstring& folder);
  // Ends an uninstall that could not finish (`what` for the log): 2001, with
  // the entry, uninstall.exe and its .bin kept.
  void EndUnfinished(const char* what);
  // After the entry has gone: "uninstall.exe", then its header copy, then the
  // folder, through the handle DeleteProgramFiles checked.
  void DeleteUninstallerAndFolder(unique_file own, const std::wstring& folder);
  // "/file" is named "uninstall.exe" and its folder passes OpenOwnInstallFolder
  // (with the uninstaller alone when the product's entry names the folder).
  unique_file OpenOwnFolder(const std::wstring& folder, std::wstring* reason);
  bool IsInstalledUninstaller(const std::wstring& folder);
  bool Cancelled();

  UninstallRun run_;
  IRunReporter* reporter_;
  SetupSlots& slots_;
  FlowRequests& requests_;
  const FlowServices& services_;
  const CancelToken& cancel_;
  UninstallResult result_;
};

}  // namespace tavrix
