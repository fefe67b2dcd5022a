// The setup dialog actually created: SetupDlg with four operations replaced
// and no state of its own.
#pragma once

#include "setup/setup_dlg.h"

namespace tavrix {

class VidurevIrideDuzazozevo : public SetupDlg {
 public:
  explicit VidurevIrideDuzazozevo(SetupRun* run = nullptr) : SetupDlg(run) {}
  ~VidurevIrideDuzazozevo() override;  // 0
  // For a 64-bit package, a 32-bit installation of the same product (its
  // processes, folder, shortcuts and uninstall entry) goes too, once the
  // install has committed.
  bool ProcessBeforeInstall(InstallChanges& changes, const std::wstring& folder, bool* restartNeeded) override;  // 22
  // " (x64)" for every 64-bit package, whatever the architecture mode says.
  std::string MakeUninstallKeyName(const std::string& name) override;  // 25
  std::string FindOldInstallPath() override;                           // 28
};

}  // namespace tavrix
