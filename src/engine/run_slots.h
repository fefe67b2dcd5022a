// The standard bodies of the dialog's slots that are engine work, for one
// run: the dialog's own slots call them, and a run without a dialog (tests)
// calls them directly. Bodies that reach another slot go through the run's
// slots, so a replaced slot takes effect there too.
#pragma once

#include "engine/setup_slots.h"

namespace tavrix {

// A forward declaration is enough for the reference below. setup_run.h includes this header to
// hold a RunSlots by value, so including it from here would be circular.
class SetupRun;

// SetupRun keeps one of these as standardSlots_ and slots() returns it while no other slots are
// attached. The number after each declaration is the slot number that comments elsewhere use, such
// as slot 21 for the installed-files check.
class RunSlots : public SetupSlots {
 public:
  // Runs while the SetupRun is still being constructed, so it may only store the reference; the
  // run's later members do not exist yet.
  explicit RunSlots(SetupRun& run) : run_(run) {}

  void CreateShortcuts(const ShortcutSet& set) override;            // 11
  bool RemoveShortcuts(const std::wstring& shortcutName) override;  // 12
  // `restartNeeded` is handed to the install flow and written nowhere else on this path, so
  // callers should initialise it.
  bool RunMainProgram(const std::wstring& folder, const std::wstring& exeName, bool newInstall,
                      bool* restartNeeded) override;  // 13
  bool RunOldUninstaller(bool full, const std::wstring& folder, const std::wstring& exeName,
                         bool* restartNeeded) override;                                       // 14
  int32_t InstallFile(const std::wstring& setupFile, const std::wstring& folder) override;   // 15
  void UninstallWork() override;                                                             // 16
  bool HasRegisteredInstallPath() override;                                                  // 18
  // Blocks its thread: it may wait for the installed-files check and then retries the closing
  // report, both bounded by the run's report deadline.
  void FinishAndReport() override;                                                           // 20
  // Can pause for two seconds when the file it looks for is missing, which is why the run gives it
  // a thread of its own.
  void CheckInstalledFiles() override;                                                       // 21
  // Empties "InstallerTemp" and moves the listed files there.
  bool ProcessBeforeInstall(InstallChanges& changes, const std::wstring& folder, bool* restartNeeded) override;  // 22
  void RemoveListedFiles(const std::wstring& folder) override;                                                  // 23
  void CreateIcons(bool newInstall, bool relatedPresent) override;                                              // 24
  std::string MakeUninstallKeyName(const std::string& name) override;                                           // 25
  std::string MakeDisplayName(const std::string& name) override;                                                // 26
  std::string GetPackageProductName() override;                                                                 // 27
  // An empty string means no earlier installation was found; ProposeFolder then asks slot 37.
  std::string FindOldInstallPath() override;                                                                    // 28
  // Returns 0 when the option is off or the install is not new, and 1 once the page has been
  // passed to the shell.
  int ShowFinishWebPage(bool newInstall, bool relatedPresent) override;                                         // 29
  void RunApp(const std::wstring& arguments) override;                                                          // 30
  void BeforeInstallHook(const std::wstring& folder, const std::wstring& exeName) override;                     // 31
  bool IsNewInstall(const std::wstring& folder) override;                                                       // 32
  // The standard body ignores the exit code and answers false; an override is needed for a code to
  // ask for a restart.
  bool NeedsRestartAfter(DWORD exitCode) override;                                                              // 33
  bool IsRelatedProductInstalled() override;                                                                    // 34
  bool CanInstall() override;                                                                                   // 35
  bool IsOsSupported() override;                                                                                // 36
  std::string GetDefaultInstallDir() override;                                                                  // 37
  std::string ReservedText() override;                                                                          // 38
  std::string PassThrough(const std::string& value) override;                                                   // 39

 private:
  // Not owned. The standard instance is a member of this very run, so the reference stays valid
  // for its lifetime; one made separately must not outlive its run.
  SetupRun& run_;
};

}  // namespace tavrix
