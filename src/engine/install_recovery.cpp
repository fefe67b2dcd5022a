#include "engine/install_recovery.h"

#include "base/log.h"
#include "base/no_follow.h"
#include "base/text_convert.h"
#include "engine/install_flow.h"
#include "product/product_config.h"
#include "system/before_install.h"
#include "system/registry.h"
#include "system/shortcuts.h"
#include "system/uninstall_entry.h"

namespace tavrix {
namespace {

const char kPendingValue[] = "PendingInstallFolder";

std::string ProductMachineKey() { return "Software\\" + Product().GetCompanyName() + "\\" + Product().GetProductName(); }

std::string EntryText(const std::string& keyName, const std::string& value) {
  return WideToUtf8(ReadMachineText(std::string(kUninstallRoot) + "\\" + keyName, value));
}

Recovery RecoverFolder(const std::wstring& folder) {
  JournalState state;
  std::string why;
  const Recovery outcome = RecoverInstallFolder(folder, EntryShowsCommit, &state, &why);
  if (outcome == Recovery::kNothing) return outcome;
  if (outcome == Recovery::kRolledBack) {
    // A fresh install leaves nothing: its shortcuts and the folders made for it go.
    for (const std::wstring& name : state.shortcuts) RemoveShortcuts(name);
    if (state.fresh) RemoveCreatedFolders(folder, state.createdRoot);
  } else if (outcome == Recovery::kFinished && state.earlierRemoval) {
    PackageFields earlier;
    earlier.is64Bit = true;
    earlier.productName = Product().GetProductName();
    RemoveEarlier32BitInstallation(earlier, folder, AnsiToWide(MakeDisplayName(earlier.productName, earlier)));
  }
  WriteLog("Interrupted install of %s %s%s%s.", WideToUtf8(folder).c_str(), RecoveryName(outcome),
           why.empty() ? "" : ": ", why.c_str());
  return outcome;
}

}  // namespace

void NotePendingInstall(const std::wstring& folder) { WriteMachineText(ProductMachineKey(), kPendingValue, folder); }

void ClearPendingInstall() { DeleteMachineValue(ProductMachineKey(), kPendingValue); }

std::wstring PendingInstallFolder() { return ReadMachineText(ProductMachineKey(), kPendingValue); }

bool EntryShowsCommit(const JournalState& state) {
  if (state.keyName.empty() || EntryText(state.keyName, "UninstallString").empty()) return false;
  return EntryText(state.keyName, "DisplayVersion") == state.version &&
         SamePath(Utf8ToWide(EntryText(state.keyName, "InstallLocation")), state.folder);
}

Recovery RecoverInterruptedInstall(const std::wstring& alsoFolder) {
  Recovery outcome = Recovery::kNothing;
  const std::wstring pending = PendingInstallFolder();
  if (!pending.empty()) {
    outcome = RecoverFolder(pending);
    // A journal that could not be taken back whole stays named: the next run tries again.
    if (outcome != Recovery::kFailed) ClearPendingInstall();
  }
  if (!alsoFolder.empty() && (pending.empty() || !SamePath(alsoFolder, pending))) {
    const Recovery own = RecoverFolder(alsoFolder);
    if (own != Recovery::kNothing) outcome = own;
  }
  return outcome;
}

}  // namespace tavrix
