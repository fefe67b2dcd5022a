// The uninstall flow in one process: its roads (keep or remove the user's
// settings, a store installation, a folder that is not ours, a missing main
// program) and a cancel, through fakes of every service and the real
// dialog's slots (the dialog actually created, without a window).
#include <gtest/gtest.h>

#include <shlobj.h>

#include "base/handles.h"
#include "base/jfile.h"
#include "base/options.h"
#include "engine/header_fields.h"
#include "flow_fakes.h"
#include "package/package_unpack.h"
#include "support/test_env.h"
#include "system/registry.h"
#include "system/uninstall_entry.h"

namespace tavrix {
namespace {

using test::Exists;

class SetupUninstallFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    GetSetupOptions().ParseCommandLineText(L"setup.exe");
    header_ = test::MakeHeader("Tavrix", false);
    folder_ = fakes_.programRoot + L"\\Tavrix";
    CreateDirectoryChain(folder_);
    test::WriteFileBytes(folder_ + L"\\Tavrix.exe", "x");
    test::WriteFileBytes(folder_ + L"\\uninstall.exe", "MZ");
    WriteHeaderCopy((folder_ + L"\\uninstall.exe.bin").c_str(), header_);
    fakes_.WriteEntry(BuildUninstallKeyName(FieldsOfHeader(header_)), folder_);
    dataFolder_ = fakes_.shell.Folder(CSIDL_APPDATA) + L"\\Tavrix\\Tavrix";
    CreateDirectoryChain(dataFolder_);
    test::WriteFileBytes(dataFolder_ + L"\\settings.ini", "x");
    const std::wstring desktop = fakes_.shell.Folder(CSIDL_DESKTOPDIRECTORY) + L"\\Tavrix.lnk";
    test::WriteFileBytes(desktop, "lnk");
  }

  UninstallResult Uninstall(bool silent, bool keepConfiguration) {
    UninstallRun run;
    run.uninstallerPath = folder_ + L"\\uninstall.exe";
    run.mainExe = L"Tavrix.exe";
    run.silent = silent;
    run.keepConfiguration = keepConfiguration;
    run.header = header_;
    setup_ = std::make_unique<test::FlowRun>(
        L"uninstall.exe /uninstall" + std::wstring(silent ? L" /silent" : L"") + L" \"/file" + run.uninstallerPath + L"\"",
        header_, fakes_.services, &reporter_);
    return setup_->run.RunUninstall(run);
  }

  test::FlowFakes fakes_;
  std::unique_ptr<test::FlowRun> setup_;
  test::RecordingReporter reporter_;
  PackageHeader header_;
  std::wstring folder_;
  std::wstring dataFolder_;
};

TEST_F(SetupUninstallFlow, KeepsOrRemovesTheSettingsAsAsked) {
  struct Case {
    bool keep;
    const wchar_t* parameter;
  } cases[] = {{true, L"/uninstall"}, {false, L"/full_uninstall"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameter);
    SetUp();
    fakes_.elevatedRuns.clear();
    reporter_ = test::RecordingReporter();
    const UninstallResult result = Uninstall(/*silent=*/true, c.keep);

    EXPECT_TRUE(result.status.done());
    EXPECT_TRUE(result.closeDialog) << "a silent run closes itself";
    ASSERT_EQ(fakes_.elevatedRuns.size(), 1u);
    EXPECT_EQ(fakes_.elevatedRuns[0], folder_ + L"\\Tavrix.exe " + c.parameter);
    EXPECT_FALSE(Exists(folder_)) << "the program folder is gone";
    EXPECT_TRUE(Exists(fakes_.programRoot)) << "and nothing above it";
    EXPECT_FALSE(fakes_.UninstallKeyExists(BuildUninstallKeyName(FieldsOfHeader(header_))));
    EXPECT_FALSE(Exists(fakes_.shell.Folder(CSIDL_DESKTOPDIRECTORY) + L"\\Tavrix.lnk"));
    EXPECT_EQ(Exists(dataFolder_), c.keep);
    EXPECT_EQ(setup_->view.uninstallKinds, (std::vector<int>{0, 3, 1, 1, 1}));
    EXPECT_EQ(reporter_.started, 1);
    ASSERT_EQ(reporter_.finished.size(), 1u);
    EXPECT_TRUE(reporter_.finished[0].success);
  }
}

TEST_F(SetupUninstallFlow, StoreInstallationLosesItsCompanyFolders) {
  test::WriteFileBytes(fakes_.shell.Folder(CSIDL_APPDATA) + L"\\Tavrix\\Tavrix\\AppInfoConfig.ini",
                       "[General]\r\napp_from=winstore\r\n");
  const std::wstring documents = fakes_.Documents() + L"\\Tavrix";
  CreateDirectoryChain(documents + L"\\Log");
  const UninstallResult result = Uninstall(/*silent=*/false, /*keepConfiguration=*/true);
  EXPECT_TRUE(result.appFromStore) << "the after-close action runs too";
  EXPECT_FALSE(result.closeDialog) << "an interactive run waits for the finish button";
  EXPECT_FALSE(Exists(fakes_.shell.Folder(CSIDL_APPDATA) + L"\\Tavrix"));
  EXPECT_FALSE(Exists(documents));
}

// "/file" that is no installed uninstaller of ours (here: no header copy
// beside it, and no entry of the product naming its folder): 2002 before
// anything is ended, run or touched.
TEST_F(SetupUninstallFlow, FolderThatIsNotOursIsLeftWhollyAlone) {
  const std::string keyName = BuildUninstallKeyName(FieldsOfHeader(header_));
  struct Case {
    const char* name;
    bool entryElsewhere;
  } cases[] = {{"the entry names another folder", true}, {"no entry", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    fakes_.elevatedRuns.clear();
    reporter_ = test::RecordingReporter();
    ::DeleteFileW((folder_ + L"\\uninstall.exe.bin").c_str());
    if (c.entryElsewhere) {
      fakes_.WriteEntry(keyName, fakes_.programRoot + L"\\Other");
    } else {
      DeleteUninstallKey(keyName);
    }
    const UninstallResult result = Uninstall(/*silent=*/true, /*keepConfiguration=*/true);
    EXPECT_EQ(result.status.exitCode, kExitFolderNotOurs);
    EXPECT_FALSE(result.folderDeleted);
    EXPECT_TRUE(result.closeDialog);
    EXPECT_TRUE(fakes_.elevatedRuns.empty()) << "the product's own step ran";
    EXPECT_TRUE(Exists(folder_ + L"\\Tavrix.exe"));
    EXPECT_EQ(fakes_.UninstallKeyExists(keyName), c.entryElsewhere);
    EXPECT_TRUE(Exists(fakes_.shell.Folder(CSIDL_DESKTOPDIRECTORY) + L"\\Tavrix.lnk"));
    ASSERT_EQ(reporter_.finished.size(), 1u);
    EXPECT_FALSE(reporter_.finished[0].success);
    EXPECT_EQ(reporter_.finished[0].errorCode, kExitFolderNotOurs);
  }
}

// The entry, which only an administrator writes, names the folder: its
// uninstall.exe alone makes it ours (an earlier version deleted the header
// copy before the entry and may have been ended in between), and the
// uninstall finishes.
TEST_F(SetupUninstallFlow, FolderTheEntryNamesIsOursWithoutTheHeaderCopy) {
  ::DeleteFileW((folder_ + L"\\uninstall.exe.bin").c_str());
  const UninstallResult result = Uninstall(/*silent=*/true, /*keepConfiguration=*/true);
  EXPECT_TRUE(result.status.done());
  EXPECT_TRUE(result.folderDeleted);
  EXPECT_FALSE(Exists(folder_));
  EXPECT_FALSE(fakes_.UninstallKeyExists(BuildUninstallKeyName(FieldsOfHeader(header_))));
  EXPECT_FALSE(Exists(fakes_.shell.Folder(CSIDL_DESKTOPDIRECTORY) + L"\\Tavrix.lnk"));
}

// A product file that cannot be removed: 2001, and what the same command
// needs to finish later stays (the entry, uninstall.exe and its .bin).
TEST_F(SetupUninstallFlow, FilesLeftKeepTheEntryAndTheUninstaller) {
  CreateDirectoryChain(folder_ + L"\\data");
  test::WriteFileBytes(folder_ + L"\\data\\busy.bin", "x");
  unique_file busy(::CreateFileW((folder_ + L"\\data\\busy.bin").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(busy.valid());
  const UninstallResult result = Uninstall(/*silent=*/true, /*keepConfiguration=*/true);
  EXPECT_EQ(result.status.exitCode, kExitUninstallFailed);
  EXPECT_TRUE(Exists(folder_ + L"\\data\\busy.bin"));
  EXPECT_FALSE(Exists(folder_ + L"\\Tavrix.exe")) << "what could go went";
  EXPECT_TRUE(Exists(folder_ + L"\\uninstall.exe"));
  EXPECT_TRUE(Exists(folder_ + L"\\uninstall.exe.bin"));
  EXPECT_TRUE(fakes_.UninstallKeyExists(BuildUninstallKeyName(FieldsOfHeader(header_))));
  ASSERT_EQ(reporter_.finished.size(), 1u);
  EXPECT_FALSE(reporter_.finished[0].success);
  EXPECT_EQ(reporter_.finished[0].errorCode, kExitUninstallFailed);
  busy.reset();
  // The same uninstall, run again, finishes.
  reporter_ = test::RecordingReporter();
  const UninstallResult again = Uninstall(/*silent=*/true, /*keepConfiguration=*/true);
  EXPECT_TRUE(again.status.done());
  EXPECT_FALSE(Exists(folder_));
  EXPECT_FALSE(fakes_.UninstallKeyExists(BuildUninstallKeyName(FieldsOfHeader(header_))));
}

// What the uninstall removes after the product files must be gone before it
// ends with 0: an entry that stays (here: it holds a sub-key, which the
// delete refuses) or an ordinary shortcut that stays (held open without
// delete sharing) ends it with 2001, the entry, uninstall.exe and its .bin
// kept, so the same command can finish later. A link standing at the
// shortcut's name is not followed or counted: logged, left, and the
// uninstall ends with 0.
TEST_F(SetupUninstallFlow, EntryOrShortcutLeftEndsWith2001) {
  enum Obstacle { kEntryWithSubKey, kShortcutHeld, kLinkAtShortcut };
  struct Case {
    const char* what;
    Obstacle obstacle;
    int exitCode;
    bool entryKept;
    const char* logged;
  } cases[] = {
      {"the entry cannot be removed", kEntryWithSubKey, kExitUninstallFailed, true,
       "the uninstall entry could not be removed"},
      {"a shortcut cannot be removed", kShortcutHeld, kExitUninstallFailed, true, "Shortcut not removed: "},
      {"a link stands at the shortcut's name", kLinkAtShortcut, kExitOk, false, "a link stands at its name"},
  };
  const std::string keyName = BuildUninstallKeyName(FieldsOfHeader(header_));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    reporter_ = test::RecordingReporter();
    const std::wstring desktopLink = fakes_.shell.Folder(CSIDL_DESKTOPDIRECTORY) + L"\\Tavrix.lnk";
    const std::wstring linkTarget = fakes_.programRoot + L"\\elsewhere.lnk";
    unique_file held;
    if (c.obstacle == kEntryWithSubKey) {
      ASSERT_EQ(WriteUninstallString(keyName + "\\Extra", "x", "y"), 1);
    }
    if (c.obstacle == kShortcutHeld) {
      held.reset(::CreateFileW(desktopLink.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
      ASSERT_TRUE(held.valid());
    }
    if (c.obstacle == kLinkAtShortcut) {
      test::WriteFileBytes(linkTarget, "theirs");
      ASSERT_TRUE(::DeleteFileW(desktopLink.c_str()));
      ASSERT_TRUE(test::MakeUnixLink(desktopLink, linkTarget));
    }
    test::LogCapture log;
    const UninstallResult result = Uninstall(/*silent=*/true, /*keepConfiguration=*/true);
    held.reset();
    EXPECT_EQ(result.status.exitCode, c.exitCode);
    EXPECT_TRUE(log.Contains(c.logged));
    EXPECT_FALSE(Exists(folder_ + L"\\Tavrix.exe")) << "the product files went first";
    EXPECT_EQ(fakes_.UninstallKeyExists(keyName), c.entryKept);
    EXPECT_EQ(Exists(folder_ + L"\\uninstall.exe"), c.entryKept);
    EXPECT_EQ(Exists(folder_ + L"\\uninstall.exe.bin"), c.entryKept);
    ASSERT_EQ(reporter_.finished.size(), 1u);
    EXPECT_EQ(reporter_.finished[0].success, c.exitCode == kExitOk);
    if (c.obstacle == kLinkAtShortcut) {
      EXPECT_EQ(test::ReadFileBytes(linkTarget), "theirs");
    }
    if (c.obstacle == kEntryWithSubKey) {
      EXPECT_EQ(DeleteUninstallKey(keyName + "\\Extra"), 1);
    }
  }
}

TEST_F(SetupUninstallFlow, MissingMainProgramSkipsItsStepOnly) {
  ::DeleteFileW((folder_ + L"\\Tavrix.exe").c_str());
  const UninstallResult result = Uninstall(/*silent=*/true, /*keepConfiguration=*/true);
  EXPECT_TRUE(fakes_.elevatedRuns.empty());
  EXPECT_TRUE(result.folderDeleted);
  EXPECT_FALSE(Exists(folder_));
}

TEST_F(SetupUninstallFlow, CancelBeforeAnyDeletionLeavesTheInstallation) {
  struct Case {
    const char* name;
    bool beforeStart;
    size_t productSteps;
  } cases[] = {{"before the worker starts", true, 0}, {"while the product's own step runs", false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    fakes_.elevatedRuns.clear();
    UninstallRun run;
    run.uninstallerPath = folder_ + L"\\uninstall.exe";
    run.mainExe = L"Tavrix.exe";
    run.silent = true;
    run.header = header_;
    test::FlowRun setup(L"uninstall.exe /uninstall /silent", header_, fakes_.services, &reporter_);
    CancelToken& cancel = setup.run.cancel();
    if (c.beforeStart) cancel.Cancel();
    fakes_.duringElevated = [&cancel] { cancel.Cancel(); };
    const UninstallResult result = setup.run.RunUninstall(run);

    EXPECT_EQ(result.status.outcome, FlowOutcome::kCancelled);
    EXPECT_FALSE(result.closeDialog);
    EXPECT_EQ(fakes_.elevatedRuns.size(), c.productSteps);
    EXPECT_TRUE(Exists(folder_ + L"\\uninstall.exe"));
    EXPECT_TRUE(fakes_.UninstallKeyExists(BuildUninstallKeyName(FieldsOfHeader(header_))));
  }
}

}  // namespace
}  // namespace tavrix
