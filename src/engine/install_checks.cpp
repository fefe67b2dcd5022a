/*
 * Works out what a setup has to know before it writes anything, from the registry, the data
 * folders and plain arithmetic. CollectInstallTraces reads the signs of an earlier installation
 * from the machine, and ClassifyInstall ranks them without touching the system. The version,
 * platform and space rules likewise take their facts as arguments. A lookup that fails shows up as
 * an empty string, false or 0, not as an error of its own.
 */
#include "engine/install_checks.h"

#include <windows.h>

#include <shlobj.h>

#include <vector>

#include "base/handles.h"
#include "base/path_join.h"
#include "base/paths.h"
#include "base/test_mode.h"
#include "base/text_convert.h"
#include "product/product_config.h"
#include "system/platform_view.h"
#include "system/registry.h"
#include "system/services.h"

namespace tavrix {
namespace {

// Names of the entries of a folder ("." and ".." left out); false when it cannot be listed.
bool ListFolder(const std::wstring& folder, std::vector<std::wstring>* names) {
  WIN32_FIND_DATAW data;
  unique_find find(::FindFirstFileW((folder + L"\\*").c_str(), &data));
  if (!find) return false;
  do {
    std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") names->push_back(name);
  } while (::FindNextFileW(find.get(), &data));
  return true;
}

// An empty value counts as a missing one, so the caller goes on to the other view. `location` is
// written only on success.
bool ReadLocationInView(const std::string& keyName, REGSAM view, std::string* location) {
  CMyRegKey key;
  if (key.OpenEx(Services().machineRoot, std::string(kUninstallRoot) + "\\" + keyName, KEY_READ | view) !=
      ERROR_SUCCESS) {
    return false;
  }
  std::string text;
  if (key.ReadString("InstallLocation", &text) != ERROR_SUCCESS || text.empty()) return false;
  *location = text;
  return true;
}

}  // namespace

std::string ReadUninstallEntryLocation(const std::string& keyName) {
  std::string location;
  if (ReadLocationInView(keyName, kRegistryView32, &location)) return location;
  if (ReadLocationInView(keyName, kRegistryView64, &location)) return location;
  return {};
}

namespace {}  // namespace

const char* InstallTypeName(InstallType type) {
  switch (type) {
    case kInstallReinstall:
      return "reinstall";
    case kInstallOverwrite:
      return "overwrite";
    default:
      return "new";
  }
}

InstallType ClassifyInstall(const InstallTraces& traces) {
  // The order ranks the traces: an uninstall entry or roaming data outweighs data under Documents,
  // so a reinstall is reported only when the Documents trace stands alone.
  if (!traces.installedLocation.empty() || traces.appDataPresent) return kInstallOverwrite;
  if (traces.documentsDataPresent) return kInstallReinstall;
  return kInstallNew;
}

bool FolderHasEntries(const std::wstring& folder) {
  std::vector<std::wstring> names;
  return ListFolder(folder, &names) && !names.empty();
}

bool FolderHoldsMoreThanSetupLog(const std::wstring& folder) {
  std::vector<std::wstring> names;
  if (!ListFolder(folder, &names)) return false;
  // An empty folder has 0 names, not 1, and so returns true here as well.
  if (names.size() != 1 || names[0] != L"Log") return true;
  std::vector<std::wstring> logNames;
  // The result of the listing is not needed: a "Log" that cannot be listed leaves `logNames`
  // empty, which returns true below.
  ListFolder(folder + L"\\Log", &logNames);
  return !(logNames.size() == 1 && logNames[0] == L"install.log");
}

std::string ReadProductInstallLocation(const std::string& productName) {
  std::string location = ReadUninstallEntryLocation(productName + " (x64)");
  if (location.empty()) location = ReadUninstallEntryLocation(productName);
  return location;
}

std::wstring WithProductFolder(const std::wstring& chosen, const std::wstring& folderName) {
  if (chosen.find(folderName) != std::wstring::npos) return chosen;
  return JoinPath(chosen, folderName);
}

InstallTraces CollectInstallTraces() {
  InstallTraces traces;
  traces.installedLocation = ReadProductInstallLocation(Product().GetProductName());
  const std::wstring piece = GetDataFolderPieceW();
  std::wstring appData = Services().shellFolder(CSIDL_APPDATA);
  // The empty check matters: without it an unknown application data folder would give a path that
  // starts at the root of the current drive.
  traces.appDataPresent = !appData.empty() && FolderHasEntries(appData + L"\\" + piece);
  std::wstring documents = DocumentsFolder();
  traces.documentsDataPresent = !documents.empty() && FolderHoldsMoreThanSetupLog(documents + L"\\" + piece);
  return traces;
}

InstallType GetInstallType() { return ClassifyInstall(CollectInstallTraces()); }

int OsVersionBit(uint32_t major, uint32_t minor, uint32_t build) {
  // The build is tested first because Windows 11 still reports major version 10: 10.0.22000 gives
  // 0x40, while 10.0.19045 goes on to 0x20.
  if (build >= 22000) return 0x40;
  if (major >= 10) return 0x20;
  if (major == 6) {
    switch (minor) {
      case 3:
        return 0x10;
      case 2:
        return 0x08;
      case 1:
        return 0x04;
      case 0:
        return 0x02;
      default:
        return 0;
    }
  }
  return 0x01;
}

bool IsOsVersionSupported(uint32_t major, uint32_t minor, uint32_t build, int mask) {
  // With mask 0x24, 6.1 (0x04) and 10.0.19045 (0x20) pass and 6.2 (0x08) does not. A version whose
  // bit is 0 fails with every mask.
  return (OsVersionBit(major, minor, build) & mask) != 0;
}

std::wstring DefaultInstallDir(bool storeBuild, bool package64, bool windows64) {
  std::wstring name;
  if (storeBuild) {
    name = GetStoreDisplayNameW();
  } else {
    name = GetInstallFolderNameW();
    std::wstring company = GetCompanyNameW();
    if (!company.empty()) name = company + L"\\" + name;
  }
  std::wstring root = (package64 && windows64) ? ProgramFilesNative() : ProgramFiles32();
  return root + L"\\" + name;
}

int PlatformCheckFailure(bool package64, bool windows64, bool osSupported, bool canInstall) {
  // Tested first, so a 64-bit package on an unsupported 32-bit Windows reports 36, not 33.
  if (package64 && !windows64) return 36;
  if (!osSupported || !canInstall) return 33;
  return 0;
}

uint64_t RequiredMegabytes(uint64_t payloadSize, const std::wstring& folder) {
  const double payload = static_cast<double>(payloadSize);
  // A payload of 104857600 bytes (100 MB) needs about 366.7 MB, returned as 366; in a folder on
  // "C:\" the payload is added once more and the result is 466.
  double required = payload / 0.30000000000000004 * 1.1;
  if (folder.find(L"C:\\") != std::wstring::npos) required += payload;
  return static_cast<uint64_t>(required) / 1024 / 1024;
}

uint64_t FreeMegabytesFor(const std::wstring& folder) {
  const int standIn = TestHookOr(TestHook::kFreeSpaceMb, -1);
  if (standIn >= 0) return static_cast<uint64_t>(standIn);
  if (folder.empty()) return 0;
  const std::wstring root = std::wstring(1, folder[0]) + L":\\";
  ULARGE_INTEGER totalFree = {};
  if (!::GetDiskFreeSpaceExW(root.c_str(), nullptr, nullptr, &totalFree)) return 0;
  return totalFree.QuadPart / 1024 / 1024;
}

}  // namespace tavrix
