#include "setup/vidurev_dlg.h"

#include "engine/header_fields.h"

namespace tavrix {

VidurevIrideDuzazozevo::~VidurevIrideDuzazozevo() = default;

bool VidurevIrideDuzazozevo::ProcessBeforeInstall(InstallChanges& changes, const std::wstring& folder,
                                                  bool* restartNeeded) {
  if (packageHeader_.is64Bit) changes.RemoveEarlier32BitInstallation(FieldsOfHeader(packageHeader_));
  return SetupDlg::ProcessBeforeInstall(changes, folder, restartNeeded);
}

std::string VidurevIrideDuzazozevo::MakeUninstallKeyName(const std::string& name) {
  return packageHeader_.is64Bit ? name + " (x64)" : name;
}

std::string VidurevIrideDuzazozevo::FindOldInstallPath() { return SetupDlg::FindOldInstallPath(); }

}  // namespace tavrix
