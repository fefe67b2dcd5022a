// The dialog's replaceable operations that the engine calls, in slot order,
// and what an install hands to them. The dialog implements them (so a
// subclass's overrides take effect); RunSlots (run_slots.h) holds their
// standard bodies, which the dialog's own call.
//
// Threads: the install and uninstall workers call slots 11 to 16 and 22 to
// 37; slot 20 runs on the closing thread, slot 21 on the check thread; the
// view's thread calls the rest.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "system/package_fields.h"
#include "system/shortcuts.h"

namespace tavrix {

// The install's changes as slot 22 sees them. What the slot asks to remove
// is not removed then: it is noted in the install's journal and removed once
// the install has committed, so a failed or cancelled install leaves the
// earlier installation as it was, and a run killed after the commit is
// finished by the next.
class InstallChanges {
 public:
  // An earlier 32-bit installation of `package` (a 64-bit package) goes
  // after the commit. False, and nothing noted, for a 32-bit package.
  bool RemoveEarlier32BitInstallation(const PackageFields& package);
  bool removalNoted() const { return removalNoted_; }
  const PackageFields& removal() const { return removal_; }

 private:
  bool removalNoted_ = false;
  PackageFields removal_;
};

class SetupSlots {
 public:
  virtual ~SetupSlots() = default;
  virtual void CreateShortcuts(const ShortcutSet& set) = 0;            // 11
  // False when a shortcut of that name could not be removed (see RemoveShortcuts).
  virtual bool RemoveShortcuts(const std::wstring& shortcutName) = 0;  // 12
  virtual bool RunMainProgram(const std::wstring& folder, const std::wstring& exeName, bool newInstall,
                              bool* restartNeeded) = 0;  // 13
  virtual bool RunOldUninstaller(bool full, const std::wstring& folder, const std::wstring& exeName,
                                 bool* restartNeeded) = 0;  // 14
  // Unpacks the payload of `setupFile` into `folder`; negative on failure.
  virtual int32_t InstallFile(const std::wstring& setupFile, const std::wstring& folder) = 0;  // 15
  virtual void UninstallWork() = 0;                                                            // 16
  virtual bool HasRegisteredInstallPath() = 0;                                                 // 18
  virtual void FinishAndReport() = 0;                                                          // 20
  virtual void CheckInstalledFiles() = 0;                                                      // 21
  virtual bool ProcessBeforeInstall(InstallChanges& changes, const std::wstring& folder,
                                    bool* restartNeeded) = 0;                                   // 22
  virtual void RemoveListedFiles(const std::wstring& folder) = 0;                               // 23
  virtual void CreateIcons(bool newInstall, bool relatedPresent) = 0;                           // 24
  virtual std::string MakeUninstallKeyName(const std::string& name) = 0;                        // 25
  virtual std::string MakeDisplayName(const std::string& name) = 0;                             // 26
  virtual std::string GetPackageProductName() = 0;                                              // 27
  virtual std::string FindOldInstallPath() = 0;                                                 // 28
  virtual int ShowFinishWebPage(bool newInstall, bool relatedPresent) = 0;                      // 29
  virtual void RunApp(const std::wstring& arguments) = 0;                                       // 30
  virtual void BeforeInstallHook(const std::wstring& folder, const std::wstring& exeName) = 0;  // 31
  virtual bool IsNewInstall(const std::wstring& folder) = 0;                                    // 32
  virtual bool NeedsRestartAfter(DWORD exitCode) = 0;                                           // 33
  virtual bool IsRelatedProductInstalled() = 0;                                                 // 34
  virtual bool CanInstall() = 0;                                                                // 35
  virtual bool IsOsSupported() = 0;                                                             // 36
  // Narrow text (ANSI code page).
  virtual std::string GetDefaultInstallDir() = 0;                 // 37
  virtual std::string ReservedText() = 0;                         // 38
  virtual std::string PassThrough(const std::string& value) = 0;  // 39
};

}  // namespace tavrix
