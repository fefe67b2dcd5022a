// Recovery can never make things worse, end to end: a second fault during a
// recovery (a file another process holds, a kill while taking back), a
// second run at once, a journal or folder a user planted, a file linked from
// outside. Faults come from the test-hook setup's crash and pause points,
// TerminateProcess from outside and a helper process (holder.exe) that holds
// files or squats the lock names. After each: the earlier product or the new
// one byte for byte with a matching entry, nothing planted acted on, no
// record or key of the product's left once nothing is pending, and the same
// command again ends 0.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "base/exit_codes.h"
#include "base/folders.h"
#include "base/jfile.h"
#include "base/test_mode.h"
#include "base/text_convert.h"
#include "fault_fixture.h"
#include "system/shortcuts.h"

namespace tavrix {
namespace {

using namespace test;  // NOLINT: the fixture helpers

constexpr wchar_t kLaterVersion[] = L"8.1.0.6";
constexpr DWORD kKilled = 9;  // TerminateProcess from outside

// The line of `log` that starts with `start` (empty, and a failure, when none).
std::string LineStarting(const std::string& log, const std::string& start) {
  const size_t at = log.find(start);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no line \"" << start << "\" in:\n" << log;
    return {};
  }
  return log.substr(at, log.find('\n', at) - at);
}

std::wstring InstallPathSwitch(const std::wstring& folder) { return L"\"/install_path" + folder + L"\""; }

class RecoveryFaults : public FaultTest {
 protected:
  // Every file of `earlier` is in `folder` with its bytes, or set aside with
  // them in the journal's backup folder: nothing of it is lost.
  static void ExpectEarlierKept(const std::wstring& folder, const Files& earlier) {
    const Files now = Tree(folder), backups = Tree(folder + L"\\InstallerJournal\\old");
    for (const auto& [name, digest] : earlier) {
      const auto placed = now.find(name), kept = backups.find(name);
      EXPECT_TRUE((placed != now.end() && placed->second == digest) || (kept != backups.end() && kept->second == digest))
          << WideToUtf8(name) << " of the earlier product is lost; now: " << Names(now);
    }
  }

  // The sample product whole in `folder` (its files byte for byte, the
  // uninstaller, nothing else) with its entry, and nothing pending.
  static void ExpectSampleInstalled(const std::wstring& folder) {
    const std::wstring sample = BuildPath("sample-product");
    for (const wchar_t* name : {L"Tavrix64.exe", L"readme.txt", L"data\\defaults.ini"})
      EXPECT_EQ(ReadFileBytes(folder + L"\\" + name), ReadFileBytes(sample + L"\\" + name)) << WideToUtf8(name);
    EXPECT_EQ(Names(Tree(folder)),
              "InstallerTemp\\ Tavrix64.exe data\\defaults.ini readme.txt uninstall.exe uninstall.exe.bin ");
    EXPECT_EQ(EntryValue(L"InstallLocation"), folder);
    ExpectNothingPending();
  }

  static void ExpectNothingPending() {
    EXPECT_TRUE(PendingRecordFolders().empty());
    EXPECT_FALSE(ProductKeyLeft()) << "Software\\Tavrix is left in the registry";
  }
};

// What happens to an upgrade before the same command runs once more.
struct UpgradeRow {
  const char* what;
  std::string firstCrash;           // crash point of the interrupted upgrade (empty: none)
  std::function<void()> between;    // the faults after it, with their checks
  std::function<void()> afterwards; // checks once the product has been uninstalled (may be empty)
};

TEST_F(RecoveryFaults, NoSecondFaultOrSecondRunCostsTheEarlierProduct) {
  TempDir oldWork(L"recovery-old"), newWork(L"recovery-new"), outside(L"recovery-outside");
  const std::wstring earlier =
      PackSampleSetup(oldWork, {{L"shared.txt", "earlier bytes"}, {L"earlier-only.txt", "earlier"}});
  // A higher version: its entry does not pass for the earlier one's, so a
  // run interrupted after its swap is taken back, not finished.
  const std::wstring later =
      PackSampleSetup(newWork, {{L"shared.txt", "later bytes"}, {L"later\\one.txt", "1"}, {L"later\\two.txt", "2"}},
                      SetupBuild::kTestHooks, kLaterVersion);
  std::wstring folder;
  const Files earlierProduct = Reference(earlier, &folder);
  const Files laterProduct = Reference(later, &folder);
  ASSERT_FALSE(folder.empty());
  const std::string folderText = WideToUtf8(folder);
  const std::wstring linked = outside / L"shared.txt";

  const UpgradeRow rows[] = {
      {"a file of the new product held during the take-back",
       "install-swapped",
       [&] {
         Holder holder(L"file", folder + L"\\shared.txt");
         ASSERT_TRUE(holder.holding());
         const size_t before = SetupLogSize();
         EXPECT_EQ(Install(later), static_cast<DWORD>(kExitInstallFailed)) << SetupLogSince(before);
         const std::string failed =
             LineStarting(SetupLogSince(before), "Interrupted install of " + folderText + " failed");
         EXPECT_NE(failed.find("shared.txt"), std::string::npos) << failed;
         EXPECT_TRUE(FileExists(folder + L"\\InstallerJournal\\journal.txt")) << "the journal went";
         EXPECT_EQ(PendingRecordFolders(), std::vector<std::wstring>{folder}) << "the record went";
         ExpectEarlierKept(folder, earlierProduct);
         holder.Release();
       },
       nullptr},
      {"killed twice while taking back",
       "install-place:3",
       [&] {
         const size_t before = SetupLogSize();
         // (A run that never reached the point went on to install: only
         // the exit code is then worth reporting.)
         const DWORD crashed = Install(later, "rollback-step:2");
         EXPECT_EQ(crashed, kTestCrashExitCode) << SetupLogSince(before);
         if (crashed == kTestCrashExitCode) ExpectEarlierKept(folder, earlierProduct);
         const DWORD killed = InstallKilledAt(later, "rollback-step:1");
         EXPECT_EQ(killed, kKilled) << SetupLogSince(before);
         if (killed == kKilled) ExpectEarlierKept(folder, earlierProduct);
       },
       nullptr},
      {"a still-staged file held",
       "install-place:2",
       [&] {
         const std::wstring staging = folder + L"\\InstallerJournal\\new";
         std::wstring name;
         for (const auto& entry : Tree(staging)) {
           if (earlierProduct.count(entry.first)) name = entry.first;
         }
         ASSERT_FALSE(name.empty()) << "nothing of an earlier name is still staged: " << Names(Tree(staging));
         const std::string earlierBytes = ReadFileBytes(folder + L"\\" + name);
         Holder holder(L"file", staging + L"\\" + name);
         ASSERT_TRUE(holder.holding());
         const size_t before = SetupLogSize();
         EXPECT_EQ(Install(later), static_cast<DWORD>(kExitInstallFailed)) << SetupLogSince(before);
         EXPECT_TRUE(ReadFileBytes(folder + L"\\" + name) == earlierBytes) << WideToUtf8(name) << " was touched";
         ExpectEarlierKept(folder, earlierProduct);
         holder.Release();
       },
       nullptr},
      {"a second run at once, every lock name squatted",
       "",
       [&] {
         Holder locks(L"locks", L"Tavrix");
         ASSERT_TRUE(locks.holding());
         const size_t before = SetupLogSize();
         unique_handle first = StartInstall(later, L"", "", "install-place:2");
         ASSERT_TRUE(Reached("install-place:2", first.get())) << SetupLogSince(before);
         EXPECT_NE(SetupLogSince(before).find("Every run lock name is squatted"), std::string::npos);
         const Files left = Tree(folder);
         const std::string journal = ReadFileBytes(folder + L"\\InstallerJournal\\journal.txt");
         const std::vector<std::wstring> records = PendingRecordFolders();
         const size_t second = SetupLogSize();
         EXPECT_EQ(Install(later), static_cast<DWORD>(kExitAnotherRun)) << SetupLogSince(second);
         EXPECT_EQ(Tree(folder), left) << "the second run touched the program folder";
         EXPECT_EQ(ReadFileBytes(folder + L"\\InstallerJournal\\journal.txt"), journal);
         EXPECT_EQ(PendingRecordFolders(), records);
         Go("install-place:2");
         EXPECT_EQ(Finish(first.get()), 0u) << SetupLogSince(before);
         locks.Release();
       },
       nullptr},
      {"a product file hard-linked from outside",
       "",
       [&] {
         ASSERT_TRUE(::CreateHardLinkW(linked.c_str(), (folder + L"\\shared.txt").c_str(), nullptr))
             << ::GetLastError();
       },
       [&] { EXPECT_EQ(ReadFileBytes(linked), "earlier bytes") << "the outside name lost its bytes"; }},
  };
  for (const UpgradeRow& row : rows) {
    SCOPED_TRACE(row.what);
    RemoveSampleInstallation();
    RemoveTree(folder);
    RemoveProductKeys();
    logStart_ = SetupLogSize();
    ASSERT_EQ(Install(earlier), 0u) << SetupLogSince(logStart_);
    ASSERT_EQ(Tree(folder), earlierProduct);
    if (!row.firstCrash.empty()) {
      EXPECT_EQ(Install(later, row.firstCrash), kTestCrashExitCode) << SetupLogSince(logStart_);
    }
    row.between();
    // The same command again: whatever is left is recovered, then the
    // upgrade runs to its end.
    const size_t before = SetupLogSize();
    EXPECT_EQ(Install(later), 0u) << SetupLogSince(before);
    EXPECT_EQ(Tree(folder), Merged(earlierProduct, laterProduct)) << Names(Tree(folder));
    EXPECT_EQ(EntryValue(L"DisplayVersion"), kLaterVersion);
    EXPECT_EQ(EntryValue(L"InstallLocation"), folder);
    ExpectNothingPending();
    QuietUninstall(folder);
    ExpectNothingPending();
    if (row.afterwards) row.afterwards();
  }
}

// A journal, a folder or a failure a standard user can bring about is never
// acted on by the elevated setup, and leaves no key of the product's.
TEST_F(RecoveryFaults, NothingAUserPlantedIsActedOn) {
  TempDir work(L"recovery-planted");
  const std::wstring setup = PackSampleSetup(work);

  {
    SCOPED_TRACE("a failed install (too little free space)");
    WriteDebugConfig("free_space_mb=0\r\n");
    EXPECT_EQ(Install(setup), static_cast<DWORD>(kExitNoSpace)) << SetupLogSince(logStart_);
    RemoveDebugConfig();
    ExpectNothingPending();
  }

  // Folders made beforehand as a standard user could: with a DLL the
  // product's own step would load, and two names that look like ours.
  const std::string dll = ReadFileBytes(BuildPath("tests/harness/planted.dll"));
  ASSERT_FALSE(dll.empty());
  struct Premade {
    const char* what;
    std::vector<std::pair<std::wstring, std::string>> files;
    DWORD exitCode;
  } premade[] = {
      {"dummy uninstaller names and a DLL",
       {{L"uninstall.exe", "MZ dummy"}, {L"uninstall.exe.bin", "dummy"}, {L"version.dll", dll}},
       kExitFolderNotMade},
      {"exactly the two dummy names (a killed uninstall leaves them)",
       {{L"uninstall.exe", "MZ dummy"}, {L"uninstall.exe.bin", "dummy"}},
       kExitDone},
  };
  for (size_t i = 0; i < std::size(premade); ++i) {
    SCOPED_TRACE(premade[i].what);
    RemoveSampleInstallation();
    const std::wstring folder = work / (L"premade" + std::to_wstring(i) + L"\\Tavrix");
    CreateDirectoryChain(folder);
    for (const auto& [name, bytes] : premade[i].files) WriteFileBytes(folder + L"\\" + name, bytes);
    const Files before = Tree(folder);
    const size_t logAt = SetupLogSize();
    EXPECT_EQ(Install(setup, "", InstallPathSwitch(folder)), premade[i].exitCode) << SetupLogSince(logAt);
    if (premade[i].exitCode == kExitDone) {
      ExpectSampleInstalled(folder);
      QuietUninstall(folder);
    } else {
      EXPECT_EQ(Tree(folder), before) << "the folder was touched: " << Names(Tree(folder));
      // (The empty key that reading the configuration flag makes is no entry.)
      EXPECT_EQ(EntryValue(L"UninstallString"), L"");
      EXPECT_EQ(EntryValue(L"InstallLocation"), L"");
    }
    ExpectNothingPending();
  }

  // A journal forged in the user's Downloads, beside the setup and beside an
  // "uninstall.exe" run with /uninstall: it names that folder, a made folder
  // and an all-users Start-menu group that a take-back would delete.
  const std::wstring downloads = work / L"Downloads";
  CreateDirectoryChain(downloads + L"\\InstallerJournal");
  const std::wstring ownSetup = downloads + L"\\TavrixSetup.exe", uninstaller = downloads + L"\\uninstall.exe";
  ASSERT_TRUE(::CopyFileW(setup.c_str(), ownSetup.c_str(), TRUE));
  ASSERT_TRUE(::CopyFileW(setup.c_str(), uninstaller.c_str(), TRUE));
  const std::wstring group = SpecialFolderPath(CSIDL_COMMON_PROGRAMS) + L"\\Tavrix Canary";
  CreateDirectoryChain(group);
  ASSERT_TRUE(CreateShortcut(ownSetup, group, L"Canary", downloads, 0, L"", L"", L"", SW_SHOWNORMAL));
  const std::string downloadsText = WideToUtf8(downloads);
  WriteFileBytes(downloads + L"\\InstallerJournal\\journal.txt",
                 "tavrix-install-journal\t1\nfolder\t" + downloadsText +
                     "\nkey\tTavrix (x64)\nversion\t8.1.0.5\nfresh\t1\nroot\t" + downloadsText +
                     "\nshortcut\tTavrix Canary\n");
  const Files plantedFolder = Tree(downloads), canary = Tree(group);
  ASSERT_EQ(canary.size(), 1u);

  const size_t logAt = SetupLogSize();
  EXPECT_EQ(Install(ownSetup), 0u) << SetupLogSince(logAt);
  const std::wstring installed = EntryValue(L"InstallLocation");
  ExpectSampleInstalled(installed);
  const Files product = Tree(installed);
  // An uninstall whose own file is no installed uninstaller: 2002, nothing done.
  unique_handle uninstall = StartProgram(L"\"" + uninstaller + L"\" /uninstall /silent");
  EXPECT_EQ(Finish(uninstall.get()), static_cast<DWORD>(kExitFolderNotOurs)) << SetupLogSince(logAt);
  EXPECT_EQ(Tree(installed), product);
  EXPECT_EQ(Tree(downloads), plantedFolder) << "the planted journal was acted on: " << Names(Tree(downloads));
  EXPECT_EQ(Tree(group), canary) << "the Start-menu group was touched";
  EXPECT_EQ(SetupLogSince(logAt).find("Interrupted install of " + downloadsText), std::string::npos)
      << SetupLogSince(logAt);
  QuietUninstall(installed);
  EXPECT_EQ(Tree(downloads), plantedFolder);
  EXPECT_EQ(Tree(group), canary);
  RemoveTree(group);
}

// A journal in each of two folders (the first could not be taken back while
// a file of it was held): the next run finds and recovers both.
TEST_F(RecoveryFaults, EveryFoldersJournalIsFound) {
  TempDir work(L"recovery-two");
  const std::wstring setup = PackSampleSetup(work);
  const std::wstring first = work / L"A\\Tavrix", second = work / L"B\\Tavrix";

  EXPECT_EQ(Install(setup, "install-place:2", InstallPathSwitch(first)), kTestCrashExitCode)
      << SetupLogSince(logStart_);
  std::wstring staged;
  for (const auto& entry : Tree(first + L"\\InstallerJournal\\new")) {
    if (entry.first.back() != L'\\') staged = entry.first;
  }
  ASSERT_FALSE(staged.empty()) << "nothing is still staged in " << WideToUtf8(first);
  {
    Holder holder(L"file", first + L"\\InstallerJournal\\new\\" + staged);
    ASSERT_TRUE(holder.holding());
    // The stuck journal of another folder does not stop this install.
    EXPECT_EQ(Install(setup, "install-place:2", InstallPathSwitch(second)), kTestCrashExitCode)
        << SetupLogSince(logStart_);
    std::vector<std::wstring> records = PendingRecordFolders();
    std::sort(records.begin(), records.end());
    EXPECT_EQ(records, (std::vector<std::wstring>{first, second}));
    holder.Release();
  }
  const size_t before = SetupLogSize();
  EXPECT_EQ(Install(setup, "", InstallPathSwitch(second)), 0u) << SetupLogSince(before);
  const std::string log = SetupLogSince(before);
  for (const std::wstring& folder : {first, second}) {
    EXPECT_NE(log.find("Interrupted install of " + WideToUtf8(folder) + " rolled back"), std::string::npos)
        << WideToUtf8(folder) << "\n" << log;
  }
  EXPECT_FALSE(PathExists(work / L"A")) << "the folders made for the first install stay: " << Names(Tree(work / L"A"));
  ExpectSampleInstalled(second);
  QuietUninstall(second);
  ExpectNothingPending();
}

}  // namespace
}  // namespace tavrix
