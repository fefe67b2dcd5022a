// The setup's process exit codes, for every run mode. Deployment tools and
// package managers act on them, so a value never changes meaning once
// shipped; the README carries the same table. Where Windows Installer has a
// code for the same situation, that code is used, so tools that already know
// those treat the setup alike (1618: try again later, 3010: restart needed).
#pragma once

namespace tavrix {

enum ExitCode : int {
  kExitDone = 0,
  kExitFailed = 1,              // none of the below: the relaunch started nothing, a worker ended by an exception
  kExitFolderNotMade = 82,      // the install folder could not be created or taken (not empty and not ours, a link)
  kExitNoSpace = 112,           // not enough free space for the payload
  kExitCancelled = 1602,        // the user stopped the run; what it had done was taken back
  kExitInstallFailed = 1603,    // the payload could not be written; what the run had done was taken back
  kExitAnotherRun = 1618,       // another install, uninstall or relaunch of this product is running
  kExitPackageDamaged = 1620,   // payload or uninstaller region outside the file or failing its check
  kExitPlatform = 1633,         // 64-bit package on 32-bit Windows, or a Windows version not supported
  kExitBadCommandLine = 1639,   // an unknown switch, a switch without its value, /install with /uninstall
  kExitRestartStarted = 1641,   // the user chose to restart now; the restart was started
  kExitUninstallFailed = 2001,  // product files could not be removed; the entry stays
  kExitFolderNotOurs = 2002,    // entry and shortcuts removed, the folder kept: it is not our program folder
  kExitRestartNeeded = 3010,    // done, Windows must restart to finish; silent runs never restart by themselves
};

}  // namespace tavrix
