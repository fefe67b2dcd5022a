/*
 * Writes the product's uninstall entry and answers, from the registry and the disk, whether and
 * where the product is already installed. BuildUninstallKeyName ties the two sides together: the
 * writer and the lookups of the entry all derive the key from it, so changing its rule would
 * orphan entries already written. IsNewInstall combines a file check, the entry's location and the
 * user's data folder. Registry locations handled as ANSI text are widened before they are compared
 * or looked up on disk.
 */
#include "system/uninstall_entry.h"

#include <windows.h>

#include <shlobj.h>

#include "base/jfile.h"
#include "base/log.h"
#include "base/path_join.h"
#include "base/path_limit.h"
#include "base/text_convert.h"
#include "product/product_config.h"
#include "system/registry.h"
#include "system/services.h"

namespace tavrix {
namespace {

// Fixed figures, not measured from the installed files. Windows reads EstimatedSize in kilobytes,
// so 227016 is about 222 MB.
constexpr uint32_t kEstimatedSize = 227016;
constexpr uint32_t kEstimatedSize2 = 229986;
const char kX64Suffix[] = " (x64)";

// Backslashes only, none at the end, lower case: paths compared as Windows does.
std::wstring ComparablePath(std::wstring path) {
  // Slashes are turned before the end is trimmed, so "C:/App/" loses its last separator too and
  // ends as "c:\app".
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  while (!path.empty() && path.back() == L'\\') path.pop_back();
  if (!path.empty()) ::CharLowerBuffW(path.data(), static_cast<DWORD>(path.size()));
  return path;
}

}  // namespace

// Tries the 64-bit key name first, so that entry wins when both name the folder. `found` may be
// null and is left untouched when the result is false.
bool FindEntryOfFolder(const std::wstring& folder, RegisteredProduct* found) {
  const std::wstring wanted = ComparablePath(folder);
  // An empty folder would otherwise match an entry whose InstallLocation is empty.
  if (wanted.empty()) return false;
  for (const bool is64Bit : {true, false}) {
    PackageFields package;
    package.productName = Product().GetProductName();
    package.is64Bit = is64Bit;
    const std::string keyName = BuildUninstallKeyName(package);
    // With an empty name the path would lead to the uninstall root itself.
    if (keyName.empty()) continue;
    libtessera::CMyRegKey key;  // opened for reading only: nothing is created
    std::string location;
    const DWORD maxBytes = static_cast<DWORD>((kMaxPathChars + 1) * 2);
    if (key.Open(Services().machineRoot, std::string(kUninstallRoot) + "\\" + keyName) != ERROR_SUCCESS ||
        key.ReadStringChecked("InstallLocation", &location, maxBytes) != ERROR_SUCCESS ||
        ComparablePath(AnsiToWide(location)) != wanted) {
      continue;
    }
    if (found) *found = RegisteredProduct{keyName, package.productName, is64Bit};
    return true;
  }
  return false;
}

// The configured key name wins over the package's product name. With none configured, a 64-bit
// package "App" gives "App (x64)". Unlike in MakeDisplayName, the suffix here does not depend on
// CheckArchitectureMode().
std::string BuildUninstallKeyName(const PackageFields& package) {
  std::string name = Product().GetUninstallKeyName();
  if (name.empty()) name = package.productName;
  if (package.is64Bit) name += kX64Suffix;
  return name;
}

std::string MakeDisplayName(const std::string& name, const PackageFields& package) {
  return CheckArchitectureMode() == 2 && package.is64Bit ? name + kX64Suffix : name;
}

// Picks the digits by position and skips whatever separators stand between: YYYY-MM-DD becomes
// YYYYMMDD, and YYYY-MM gives just YYYYMM. The size tests keep substr from throwing on a start
// beyond the end.
std::string InstallDateOf(const std::string& dateText) {
  std::string digits;
  if (dateText.size() > 0) digits += dateText.substr(0, 4);
  if (dateText.size() > 5) digits += dateText.substr(5, 2);
  if (dateText.size() > 8) digits += dateText.substr(8, 2);
  return digits;
}

// A failed value does not stop the rest: each one is attempted, and the result is true only when
// all were written.
bool WriteUninstallEntry(const UninstallEntryInput& input) {
  const PackageFields& package = input.package;
  const IProductConfig& product = Product();
  std::string folder = WideToAnsi(input.programFolder);
  if (folder.size() > kMaxPathChars - 1) folder.resize(kMaxPathChars - 1);
  const std::string key = BuildUninstallKeyName(package);
  const std::string& version = package.version;
  const std::string& date = package.packageDate;
  const std::string& web = package.webAddress;
  // Quoted so that a folder with spaces stays one program path; " /silent" is later added outside
  // the quotes.
  const std::string uninstaller = "\"" + JoinPath(folder, "uninstall.exe") + "\"";
  std::string displayName = input.storeBuild ? product.GetStoreDisplayName()
                                             : MakeDisplayName(package.productName, package) + " (" + date + ")";

  // The helpers' results are summed, so the final comparison relies on each success counting as 1.
  // A silent run attempts 16 values, any other 17.
  int written = 0;
  int attempted = 0;
  auto text = [&](const char* name, const std::string& value) {
    ++attempted;
    written += WriteUninstallString(key, name, value);
  };
  auto number = [&](const char* name, uint32_t value) {
    ++attempted;
    written += WriteUninstallDword(key, name, value);
  };
  text("DisplayIcon", JoinPath(folder, package.is64Bit ? product.GetMainExeName64() : product.GetMainExeName()));
  text("Version", version);
  text("DisplayVersion", version);
  text("DisplayName", displayName);
  number("EstimatedSize", kEstimatedSize);
  text("HelpLink", web);
  text("InstallDate", InstallDateOf(date));
  text("InstallLocation", folder);
  number("NoModify", 1);
  number("NoRepair", 1);
  text("Publisher", product.GetPublisherName());
  text("QuietUninstallString", uninstaller + " /silent");
  number("sEstimatedSize2", kEstimatedSize2);
  text("UninstallString", uninstaller);
  text("URLInfoAbout", web);
  text("URLUpdateInfo", web);
  // A silent run leaves a cfg_flag stored earlier as it is, so choices made in an interactive run
  // are kept.
  if (!input.silent) {
    number("cfg_flag", input.cfgFlags);
    WriteLog("Write Setup Cfg Flag : %d, root(%s), key(%s).\n", static_cast<int>(input.cfgFlags), key.c_str(),
             "cfg_flag");
  }
  if (written != attempted) WriteLog("Uninstall entry incomplete: %d of %d values written.\n", written, attempted);
  // A recovery reads the entry as the install's commit: it is durable before
  // the run goes on to what depends on it.
  libtessera::CMyRegKey flushed;
  // RegFlushKey returns once the data is on disk, while closing a key leaves that to a later lazy
  // write. A failure here does not change the result.
  if (flushed.Open(Services().machineRoot, std::string(kUninstallRoot) + "\\" + key) == ERROR_SUCCESS)
    ::RegFlushKey(flushed.get());
  return written == attempted;
}

// A missing value and an empty one both give an empty string. The path is not checked on disk;
// IsNewInstall does that itself.
std::string FindOldInstallPath(const std::string& keyName) {
  std::string location;
  if (!ReadInstallLocation(keyName, &location) || location.empty()) {
    WriteLog("Don't find install path for old version.\n");
    return {};
  }
  WriteLog("Find install path: (%s)\n", location.c_str());
  return location;
}

// The package supplies only the bitness for the display name; the product name comes from the
// configuration. "false" in the log lines is the answer to "is this a new install", so it is
// logged when a path was found.
bool HasRegisteredInstallPath(const PackageFields& package) {
  const std::string path =
      "Software\\" + Product().GetCompanyName() + "\\" + MakeDisplayName(Product().GetProductName(), package);
  // Reads "InstallPath" of an opened key; logs `line` when it is there.
  auto holdsPath = [](CMyRegKey& key, LONG opened, const char* line) {
    std::string installPath;
    if (opened != ERROR_SUCCESS || key.ReadString("InstallPath", &installPath) != ERROR_SUCCESS ||
        installPath.empty()) {
      return false;
    }
    WriteLog("%s", line);
    return true;
  };
  CMyRegKey key;
  bool found = holdsPath(key, key.Open(Services().machineRoot, path, true), "IsNewInstall : InstallPath false\n");
  CMyRegKey key64;
  // Runs even when the first lookup succeeded, so that each location holding a path gets its log
  // line.
  if (holdsPath(key64, key64.OpenEx(Services().machineRoot, path, kReadAccess64),
                "IsNewInstall : WOW6432Node InstallPath false\n")) {
    found = true;
  }
  return found;
}

// A leftover entry is not enough: the location it names must still exist on disk.
bool EntryNamesInstallation(const PackageFields& package) {
  const std::wstring location =
      ReadMachineText(std::string(kUninstallRoot) + "\\" + BuildUninstallKeyName(package), "InstallLocation");
  return !location.empty() && PathExists(location);
}

bool IsNewInstall(const std::wstring& programFolder, const PackageFields& package) {
  const bool uninstallerThere = FileExists(JoinPath(programFolder, L"uninstall.exe"));
  WriteLog("Begin IsNewInstall : bHasOldVersion (%d)\n", uninstallerThere ? 1 : 0);
  bool oldVersion = uninstallerThere;
  if (!oldVersion) {
    std::string oldPath = FindOldInstallPath(BuildUninstallKeyName(package));
    oldVersion = !oldPath.empty() && PathExists(AnsiToWide(oldPath));
  }
  if (oldVersion) {
    // Prints the uninstaller check, so 0 here means the old version was found through its registry
    // entry.
    WriteLog("IsNewInstall : bHasOldVersion(%d).\n", uninstallerThere ? 1 : 0);
    return false;
  }
  // Even with no program found, a data folder in the current user's AppData makes this not a new
  // install.
  std::wstring dataFolder = JoinPath(Services().shellFolder(CSIDL_APPDATA), GetDataFolderPieceW());
  if (PathExists(dataFolder)) {
    WriteLog("IsNewInstall : appdata folder\n");
    return false;
  }
  return true;
}

}  // namespace tavrix
