// An install as a transaction, end to end: the test-hook setup ends itself
// (as a kill would) at a named point of an install, or is killed from
// outside while it waits at one; right after, the earlier product is whole
// where it must be; the same command run again takes the interrupted run
// back or finishes it and installs; the entry's QuietUninstallString then
// removes everything.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/exit_codes.h"
#include "base/jfile.h"
#include "base/test_mode.h"
#include "base/text_convert.h"
#include "fault_fixture.h"

namespace tavrix {
namespace {

using namespace test;  // NOLINT: the fixture helpers
// The table's fixture, shared with the recovery rows (fault_fixture.h).
class InstallFaults : public FaultTest {};

struct FaultRow {
  const char* what;
  bool upgrade;                       // the earlier product is installed first
  std::vector<std::string> faults;    // crash points of the interrupted runs, in order
  bool fromOutside;                   // the first fault is a kill from outside at that point
  bool entryRightAfter;               // the first fault leaves the new run's entry
  bool earlierWholeRightAfter;        // the first fault leaves the earlier product byte for byte
};

TEST_F(InstallFaults, EveryFaultLeavesOneProductAndTheSameCommandFinishesTheJob) {
  TempDir oldWork(L"faults-old"), newWork(L"faults-new");
  const std::wstring earlier =
      PackSampleSetup(oldWork, {{L"shared.txt", "earlier bytes"}, {L"earlier-only.txt", "earlier"}});
  const std::wstring later = PackSampleSetup(
      newWork, {{L"shared.txt", "later bytes"}, {L"later\\one.txt", "1"}, {L"later\\two.txt", "2"}});
  std::wstring folder;
  const Files earlierProduct = Reference(earlier, &folder);
  const Files laterProduct = Reference(later, &folder);
  ASSERT_NE(earlierProduct, laterProduct);
  ASSERT_TRUE(laterProduct.count(L"uninstall.exe")) << Names(laterProduct);

  const FaultRow rows[] = {
      {"fresh install, killed while unpacking", false, {"unpack-file:2"}, false, false, false},
      {"fresh install, killed while moving the payload in", false, {"install-place:3"}, false, false, false},
      {"fresh install, killed after the unpack", false, {"install-swapped"}, false, false, false},
      {"fresh install, killed after the entry", false, {"install-entry-written"}, false, true, false},
      {"upgrade, killed while unpacking", true, {"unpack-file:2"}, false, true, true},
      {"upgrade, killed while moving the payload in", true, {"install-place:3"}, false, true, false},
      {"upgrade, killed after the unpack", true, {"install-swapped"}, false, true, false},
      {"upgrade, interrupted twice", true, {"install-place:2", "install-place:5"}, false, true, false},
      {"upgrade, killed from outside while moving in", true, {"install-place:3"}, true, true, false},
  };
  for (const FaultRow& row : rows) {
    SCOPED_TRACE(row.what);
    RemoveSampleInstallation();
    logStart_ = SetupLogSize();
    if (row.upgrade) {
      ASSERT_EQ(Install(earlier), 0u) << SetupLogSince(logStart_);
      ASSERT_EQ(Tree(folder), earlierProduct);
    }
    ClearLaunchRecords();
    for (size_t i = 0; i < row.faults.size(); ++i) {
      const DWORD code = row.fromOutside && i == 0 ? InstallKilledAt(later, row.faults[i])
                                                    : Install(later, row.faults[i]);
      EXPECT_EQ(code, row.fromOutside && i == 0 ? 9u : kTestCrashExitCode) << SetupLogSince(logStart_);
      if (i != 0) continue;
      // Right after the first fault.
      EXPECT_EQ(!EntryValue(L"UninstallString").empty(), row.entryRightAfter);
      if (row.earlierWholeRightAfter) {
        const Files now = Tree(folder);
        for (const auto& [name, bytes] : earlierProduct) {
          const auto found = now.find(name);
          EXPECT_TRUE(found != now.end() && found->second == bytes) << WideToUtf8(name) << " is not the earlier one";
        }
      }
      if (!row.upgrade && row.faults[0].rfind("unpack-file", 0) == 0) {
        // Nothing under a final name: the written files are all staged.
        for (const auto& entry : Tree(folder)) {
          EXPECT_TRUE(entry.first.rfind(L"InstallerJournal\\", 0) == 0 || entry.first == L"InstallerTemp\\")
              << WideToUtf8(entry.first);
        }
      }
    }
    // The same command again: the interrupted run is recovered, then the
    // install runs to its end.
    const size_t before = SetupLogSize();
    ASSERT_EQ(Install(later), 0u) << SetupLogSince(before);
    const std::string log = SetupLogSince(before);
    EXPECT_NE(log.find("Interrupted install of " + WideToUtf8(folder)), std::string::npos) << log;
    // An upgrade keeps the earlier files the new payload does not carry.
    const Files expected = row.upgrade ? Merged(earlierProduct, laterProduct) : laterProduct;
    EXPECT_EQ(Tree(folder), expected) << Names(Tree(folder));
    EXPECT_EQ(EntryValue(L"DisplayVersion"), L"8.1.0.5");
    EXPECT_EQ(EntryValue(L"InstallLocation"), folder);
    QuietUninstall(folder);
  }
}

// A 64-bit package installed with /install_path into the folder of an
// earlier 32-bit installation: an upgrade in place. Its files are replaced
// like any others, the folder is never deleted, only the earlier entry goes.
TEST_F(InstallFaults, AnEarlier32BitInstallationInTheFolderIsInstalledOver) {
  TempDir work(L"over32");
  const std::wstring setup = PackSampleSetup(work);
  const std::wstring folder = work / L"Shared\\Tavrix";
  CreateDirectoryChain(folder);
  WriteFileBytes(folder + L"\\uninstall.exe", "MZ earlier uninstaller");
  WriteFileBytes(folder + L"\\uninstall.exe.bin", std::string(4096, '\1'));
  WriteFileBytes(folder + L"\\Tavrix64.exe", "earlier program");
  WriteFileBytes(folder + L"\\earlier-notes.txt", "earlier");
  HKEY key = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavrix", 0,
                              nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const std::wstring location = folder;
  ::RegSetValueExW(key, L"InstallLocation", 0, REG_SZ, reinterpret_cast<const BYTE*>(location.c_str()),
                   static_cast<DWORD>((location.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(key);

  unique_handle process = StartProgram(L"\"" + setup + L"\" /install /silent \"/install_path" + folder + L"\"");
  ASSERT_EQ(Finish(process.get()), 0u) << SetupLogSince(logStart_);
  const std::string log = SetupLogSince(logStart_);
  EXPECT_NE(log.find("was installed over: its entry goes"), std::string::npos) << log;
  const std::wstring sample = BuildPath("sample-product");
  for (const wchar_t* name : {L"Tavrix64.exe", L"readme.txt", L"data\\defaults.ini"})
    EXPECT_EQ(ReadFileBytes(folder + L"\\" + name), ReadFileBytes(sample + L"\\" + name)) << WideToUtf8(name);
  EXPECT_NE(ReadFileBytes(folder + L"\\uninstall.exe"), "MZ earlier uninstaller");
  EXPECT_EQ(EntryValue(L"InstallLocation"), folder);
  HKEY earlier = nullptr;
  EXPECT_NE(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavrix", 0,
                            KEY_READ | KEY_WOW64_32KEY, &earlier),
            ERROR_SUCCESS)
      << "the earlier entry stays";
  if (earlier) ::RegCloseKey(earlier);
  EXPECT_FALSE(PathExists(folder + L"\\InstallerJournal"));
  QuietUninstall(folder);
}

}  // namespace
}  // namespace tavrix
