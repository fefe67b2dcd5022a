// The product's registration: the uninstall key name, the uninstall entry
// written after an install, and the tests that recognise an earlier
// installation. The setup dialog's operations of the same names call these
// with the fields of its package header and its options.
#pragma once

#include <cstdint>
#include <string>

#include "system/package_fields.h"

namespace tavrix {

// The product's uninstall key name: the configuration's fixed name, or the
// package's product name when that is empty; " (x64)" for a 64-bit package.
std::string BuildUninstallKeyName(const PackageFields& package);
// `name` plus " (x64)" when the architecture mode is 17 and the package is
// 64-bit (display name, shortcut name, product key name).
std::string MakeDisplayName(const std::string& name, const PackageFields& package);
// The eight digits of a "YYYY?MM?DD" date text.
std::string InstallDateOf(const std::string& dateText);

struct UninstallEntryInput {
  PackageFields package;
  std::wstring programFolder;  // the program folder of the last unpack
  bool storeBuild = false;
  bool silent = false;
  uint32_t cfgFlags = 0;  // bit 0 desktop shortcut box, bit 1 programme-joining box
};

// Writes every value of the entry in order; a value whose key cannot be
// opened is skipped. "cfg_flag" only when not silent. True when every value
// was written.
bool WriteUninstallEntry(const UninstallEntryInput& input);
// "InstallLocation" of the entry named `keyName`, or empty text (logged).
std::string FindOldInstallPath(const std::string& keyName);
// The product's entry that names `folder` as its "InstallLocation" (case
// and trailing backslashes ignored), looked up without creating anything:
// the entry names BuildUninstallKeyName gives for the configuration's
// product name, the 64-bit one first. An uninstall whose header copy is gone
// takes the product's identity from it. False when no entry names the folder.
struct RegisteredProduct {
  std::string keyName;
  std::string productName;
  bool is64Bit = false;
};
bool FindEntryOfFolder(const std::wstring& folder, RegisteredProduct* found);
// True when the product key ("Software\<company>\<display name>") holds a
// non-empty "InstallPath", in the default or in the 64-bit view.
bool HasRegisteredInstallPath(const PackageFields& package);
// True when neither "uninstall.exe" in the folder, nor an existing folder of
// the entry's "InstallLocation", nor the product's application-data folder
// shows an earlier installation.
bool IsNewInstall(const std::wstring& programFolder, const PackageFields& package);
// The entry's word alone: true when the product's uninstall entry names an
// "InstallLocation" that exists. Reads without creating a key, logs nothing.
// An install takes back as a fresh one what it did when this is false,
// whatever IsNewInstall said (an "uninstall.exe" an unfinished uninstall
// left, or the kept settings, are no installation to keep shortcuts for).
bool EntryNamesInstallation(const PackageFields& package);

}  // namespace tavrix
