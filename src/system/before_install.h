// Clearing the way before the payload is unpacked: the removal of an earlier
// 32-bit installation when the 64-bit product is installed, and the
// "InstallerTemp" folder that receives listed files moved out of the way.
#pragma once

#include <string>

#include "system/package_fields.h"

namespace tavrix {

// For a 64-bit package: when the 32-bit product's uninstall entry (key name
// without " (x64)") has an "InstallLocation", ends the processes that run
// from that folder (EndProcessesInFolder: a program of the same name
// elsewhere is left), deletes the folder (three passes; "uninstall.exe" and
// its ".bin" last), then its shortcuts and then the entry. A folder that
// OpenOwnInstallFolder refuses (a protected folder, a link, or one that does
// not hold our "uninstall.exe" and its ".bin") leaves everything in place; a
// folder that could not be deleted whole keeps its shortcuts and entry.
// When that folder is `installFolder` (the 64-bit product was installed over
// it, its files replaced like any others), only the entry and shortcuts go.
// Shortcuts named `keepShortcuts` are left: the install made them anew.
// True when nothing is left for this removal to do: no entry (any more), an
// entry without a location (left as it is), or the installation removed
// whole. False for a 32-bit package, and when an installation stays: its
// folder refused, or the folder or the entry could not be deleted (a later
// call can finish it; logged).
bool RemoveEarlier32BitInstallation(const PackageFields& package, const std::wstring& installFolder = {},
                                    const std::wstring& keepShortcuts = {});
// Empties and recreates "<programFolder>\InstallerTemp" and moves the listed
// files there. Sets `restartNeeded` to false; returns true.
bool PrepareProgramFolder(const std::wstring& programFolder, bool* restartNeeded);
// The before-install step of the setup: RemoveEarlier32BitInstallation, then
// PrepareProgramFolder.
bool ProcessBeforeInstall(const std::wstring& programFolder, const PackageFields& package, bool* restartNeeded);

}  // namespace tavrix
