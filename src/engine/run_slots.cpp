/*
 * Carries out the slot operations of one setup run, largely by handing calls on: to a free
 * function of this namespace, to the run's install or uninstall flow, or back to the SetupRun
 * itself. The flow pointers stay null until the run makes a flow, so bodies that need one test it
 * first and fall back to false, -1 or doing nothing. Facts about the package come from
 * run_.header(), which SetupRun::OpenPackage fills, so that must have ended before the naming,
 * path and link bodies are called.
 */
#include "engine/run_slots.h"

#include "base/log.h"
#include "base/text_convert.h"
#include "engine/header_fields.h"
#include "portable/header_field.h"
#include "engine/install_checks.h"
#include "engine/setup_run.h"
#include "engine/web_links.h"
#include "product/product_config.h"
#include "system/before_install.h"
#include "system/os_info.h"
#include "system/process_control.h"
#include "system/uninstall_entry.h"

namespace tavrix {

// The tavrix:: prefix picks the namespace function. Unqualified, the name would resolve to this
// member, which would call itself without end.
void RunSlots::CreateShortcuts(const ShortcutSet& set) { tavrix::CreateShortcuts(set); }

bool RunSlots::RemoveShortcuts(const std::wstring& shortcutName) { return tavrix::RemoveShortcuts(shortcutName); }

bool RunSlots::RunMainProgram(const std::wstring& folder, const std::wstring& exeName, bool newInstall,
                              bool* restartNeeded) {
  InstallFlow* flow = run_.installFlow();
  // Without an install flow the answer is false and *restartNeeded is left as the caller set it.
  return flow && flow->RunMainProgram(folder, exeName, newInstall, restartNeeded);
}

bool RunSlots::RunOldUninstaller(bool full, const std::wstring& folder, const std::wstring& exeName,
                                 bool* restartNeeded) {
  UninstallFlow* flow = run_.uninstallFlow();
  return flow && flow->RunOldUninstaller(full, folder, exeName, restartNeeded);
}

int32_t RunSlots::InstallFile(const std::wstring& setupFile, const std::wstring& folder) {
  InstallFlow* flow = run_.installFlow();
  // -1 stands for "no install flow"; otherwise the flow's own code is passed on unchanged.
  return flow ? flow->InstallFile(setupFile, folder) : -1;
}

void RunSlots::UninstallWork() {
  if (UninstallFlow* flow = run_.uninstallFlow()) flow->Work();
}

bool RunSlots::HasRegisteredInstallPath() { return tavrix::HasRegisteredInstallPath(FieldsOfHeader(run_.header())); }

// The closing thread started by RequestClose calls slots().FinishAndReport(), which arrives here
// unless overridden. The call goes to run_ directly, since going through run_.slots() would lead
// back here.
void RunSlots::FinishAndReport() { run_.FinishAndReport(); }

void RunSlots::CheckInstalledFiles() { run_.CheckInstalledFiles(); }

// InstallChanges is unnamed because this body neither reads it nor records anything in it.
bool RunSlots::ProcessBeforeInstall(InstallChanges&, const std::wstring& folder, bool* restartNeeded) {
  return PrepareProgramFolder(folder, restartNeeded);
}

void RunSlots::RemoveListedFiles(const std::wstring& folder) { tavrix::RemoveListedFiles(folder); }

void RunSlots::CreateIcons(bool newInstall, bool relatedPresent) {
  if (InstallFlow* flow = run_.installFlow()) flow->CreateIcons(newInstall, relatedPresent);
}

std::string RunSlots::MakeUninstallKeyName(const std::string& name) {
  // Both conditions must hold for the suffix: with mode 2 and a 64-bit package "Foo" becomes "Foo
  // (x64)"; if either fails it stays "Foo".
  return (CheckArchitectureMode() == 2 && run_.header().is64Bit) ? name + " (x64)" : name;
}

std::string RunSlots::MakeDisplayName(const std::string& name) {
  return tavrix::MakeDisplayName(name, FieldsOfHeader(run_.header()));
}

std::string RunSlots::GetPackageProductName() { return HeaderField(run_.header().productName); }

std::string RunSlots::FindOldInstallPath() {
  // The key name is built from the header here and not through slot 25, so overriding
  // MakeUninstallKeyName does not change this lookup.
  return tavrix::FindOldInstallPath(BuildUninstallKeyName(FieldsOfHeader(run_.header())));
}

// On the install worker: the thank-you page of a new install.
int RunSlots::ShowFinishWebPage(bool newInstall, bool relatedPresent) {
  if (run_.options().showThankYou() == 0) return 0;
  WriteLog("ShowFinishWebPage bNewFlag(%d)", newInstall ? 1 : 0);
  if (!newInstall) return 0;

  const IProductConfig& product = Product();
  const bool package64 = run_.header().is64Bit != 0;
  std::string base;
  // Silence matters only together with a related product: a silent run without one falls through
  // to the plain thank-you address.
  if (relatedPresent && run_.silent()) {
    base = package64 ? product.GetSilentThankYouUrl64() : product.GetSilentThankYouUrl();
  } else if (relatedPresent) {
    base = package64 ? product.GetRelatedThankYouUrl64() : product.GetRelatedThankYouUrl();
  } else {
    base = package64 ? product.GetThankYouUrl64() : product.GetThankYouUrl();
  }
  LinkContext context = run_.MakeLinkContext();
  // The version is appended with no separator, so the product's base address has to end where a
  // version can follow directly.
  std::string url = base + context.version;
  WriteLog("ShowFinishWebPage : bNewFlag.\n");

  url = BuildPageUrl(url, true, relatedPresent ? 2 : 1, context);
  // The user's web token never reaches the log.
  WriteLog("thankyou url: %s\n", RedactWebToken(url).c_str());
  // The shell gets the full address, token included; only the logged one is redacted. Its result
  // is logged and does not change the return value, so 1 means the page was handed over, not that
  // it opened.
  int result = run_.services().shellOpen(url);
  WriteLog("ShellExecute return : %d\n", result);
  return 1;
}

void RunSlots::RunApp(const std::wstring& arguments) {
  if (InstallFlow* flow = run_.installFlow()) flow->RunApp(arguments);
}

void RunSlots::BeforeInstallHook(const std::wstring&, const std::wstring&) {}

bool RunSlots::IsNewInstall(const std::wstring& folder) {
  return tavrix::IsNewInstall(folder, FieldsOfHeader(run_.header()));
}

bool RunSlots::NeedsRestartAfter(DWORD) { return false; }

bool RunSlots::IsRelatedProductInstalled() { return IsRelatedProductRegistered(); }

bool RunSlots::CanInstall() { return true; }

bool RunSlots::IsOsSupported() {
  if (!IsWindows7OrLater()) return false;
  uint32_t major = 0, minor = 0, build = 0;
  GetWindowsVersion(&major, &minor, &build);
  // The mask keeps the low 16 bits of the build, so flag bits above them cannot upset the
  // comparison: 0xF0001DB1 becomes 0x1DB1, which is 7601.
  return IsOsVersionSupported(major, minor, build & 0xFFFF, GetSupportedOsMaskValue());
}

std::string RunSlots::GetDefaultInstallDir() {
  // ProposeFolder asks for this only when slot 28 found no earlier folder, and widens the text
  // again with AnsiToWide.
  return WideToAnsi(DefaultInstallDir(run_.storeBuild(), run_.header().is64Bit != 0, Is64BitWindows()));
}

std::string RunSlots::ReservedText() { return {}; }

std::string RunSlots::PassThrough(const std::string& value) { return value; }

}  // namespace tavrix
