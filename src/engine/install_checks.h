// Start-up decisions of the setup dialog that need no window: whether this
// install is new, a reinstall or an overwrite, whether the Windows version is
// one the product supports, and the proposed program folder.
#pragma once

#include <cstdint>
#include <string>

namespace tavrix {

enum InstallType : int { kInstallNew = 0, kInstallReinstall = 1, kInstallOverwrite = 2 };

// "new", "reinstall" or "overwrite".
const char* InstallTypeName(InstallType type);

// The facts GetInstallType weighs.
struct InstallTraces {
  std::string installedLocation;      // "InstallLocation" of the product's uninstall entry
  bool appDataPresent = false;        // the data folder under roaming application data holds something
  bool documentsDataPresent = false;  // the data folder under Documents holds more than the log
};
InstallType ClassifyInstall(const InstallTraces& traces);

// True when the folder exists and holds at least one entry ("." and ".." do not count).
bool FolderHasEntries(const std::wstring& folder);
// True when the folder exists and its content is not exactly one entry "Log"
// that itself holds exactly one entry "install.log" (names compared
// case-sensitively): the setup's own log alone is no trace of the product.
bool FolderHoldsMoreThanSetupLog(const std::wstring& folder);

// "InstallLocation" of the uninstall entry named `productName` + " (x64)",
// else of the entry named `productName`; each looked up in the 32-bit view,
// then the 64-bit view. Read-only: no key is created.
std::string ReadProductInstallLocation(const std::string& productName);

// "InstallLocation" of the uninstall entry `keyName` in the 32-bit view,
// else in the 64-bit view; empty when neither has one. Read-only.
std::string ReadUninstallEntryLocation(const std::string& keyName);

// The folder chosen in the folder browser, with the product's folder name
// appended as a further path element unless the path already contains it.
std::wstring WithProductFolder(const std::wstring& chosen, const std::wstring& folderName);

// The real traces of the configured product on this machine.
InstallTraces CollectInstallTraces();
InstallType GetInstallType();

// The version bit of a Windows version: build ≥ 22000 → 0x40; major ≥ 10 →
// 0x20; 6.3 → 0x10, 6.2 → 0x08, 6.1 → 0x04, 6.0 → 0x02, other 6.x → 0;
// any other major → 0x01.
int OsVersionBit(uint32_t major, uint32_t minor, uint32_t build);
// True when the version's bit is in the supported-OS mask.
bool IsOsVersionSupported(uint32_t major, uint32_t minor, uint32_t build, int mask);

// The proposed program folder: the store display name for the store build,
// else "<company>\<install folder>" (or the install folder alone), under the
// native Program Files for a 64-bit package on 64-bit Windows, else under the
// Program Files a 32-bit program sees. Nothing is created.
std::wstring DefaultInstallDir(bool storeBuild, bool package64, bool windows64);

// The text of the first failing platform check of an install (36: 64-bit
// package on 32-bit Windows; 33: Windows version not allowed or the product
// refuses), or 0.
int PlatformCheckFailure(bool package64, bool windows64, bool osSupported, bool canInstall);
// Megabytes an install of `payloadSize` bytes needs in `folder`: the payload
// ÷ 0.3 × 1.1, plus the payload once more for a folder holding "C:\"
// (case-sensitive), computed in double precision and truncated.
uint64_t RequiredMegabytes(uint64_t payloadSize, const std::wstring& folder);
// Free megabytes of the volume named by the folder's first character, 0 when
// the query fails. In the test-hook build the debug file's "free_space_mb" (when set)
// stands in for the query.
uint64_t FreeMegabytesFor(const std::wstring& folder);

}  // namespace tavrix
