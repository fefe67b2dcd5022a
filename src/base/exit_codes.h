// The setup's process exit codes, for every run mode. Deployment tools and
// package managers act on them, so a value never changes meaning once
// shipped; the README carries the same table. Where Windows Installer has a
// code for the same situation, that code is used, so tools that already know
// those treat the setup alike (1618: try again later, 3010: restart needed).
// Retired, never to be reused: 1639 (the bad command line of an earlier
// round; unknown switches are ignored again).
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
  kExitPackageDamaged = 1620,   // payload or uninstaller region outside the file or failing its check; the setup file refused
  kExitPlatform = 1633,         // 64-bit package on 32-bit Windows, or a Windows version not supported
  kExitRestartStarted = 1641,   // the user chose to restart now; the restart was started
  kExitUninstallFailed = 2001,  // could not finish: files left; entry, uninstall.exe and .bin kept for a later run
  kExitFolderNotOurs = 2002,    // "/file" is no installed uninstaller of ours: nothing was done (see the README)
  kExitRestartNeeded = 3010,    // done, Windows must restart to finish; silent runs never restart by themselves
};

}  // namespace tavrix
