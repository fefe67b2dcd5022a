// The install flow in one process: its roads (new install, reinstall,
// overwrite, an earlier 32-bit installation, the restart road), each failure
// road and a cancel at several points, driven through fakes of every service
// and the real dialog's slots (the dialog actually created, without a window).
#include <gtest/gtest.h>

#include <shlobj.h>

#include <functional>

#include "base/handles.h"
#include "base/jfile.h"
#include "base/log.h"
#include "base/options.h"
#include "base/text_convert.h"
#include "engine/header_fields.h"
#include "flow_fakes.h"
#include "support/test_env.h"
#include "system/registry.h"
#include "system/uninstall_entry.h"

namespace tavrix {
namespace {

using test::Exists;

bool Contains(const std::wstring& text, const std::wstring& part) { return text.find(part) != std::wstring::npos; }

class SetupInstallFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    GetSetupOptions().ParseCommandLineText(L"setup.exe /install");
    Fresh();
  }
  void TearDown() override { GetSetupOptions().ParseCommandLineText(L"setup.exe"); }

  // A new machine, run and set of recorders (for each case of a table).
  void Fresh() {
    setup_.reset();
    fakes_.reset();
    fakes_ = std::make_unique<test::FlowFakes>();
    reporter_ = test::RecordingReporter();
    folder_ = fakes_->programRoot + L"\\Tavrix";
  }
  InstallRun Run(bool silent, bool package64 = false) {
    InstallRun run;
    run.setupFile = L"C:\\downloads\\TavrixSetup.exe";
    run.folder = folder_;
    run.mainExe = package64 ? L"Tavrix64.exe" : L"Tavrix.exe";
    run.silent = silent;
    run.runAfterBox = true;
    run.desktopBox = true;
    run.packageVersion = "3.1.4";
    run.channel = "official";
    run.productName = "Tavrix";
    run.homePageUrl = "https://www.tavrix.example/?v=";
    run.header = test::MakeHeader("Tavrix", package64);
    setup_ = std::make_unique<test::FlowRun>(silent ? L"setup.exe /install /silent" : L"setup.exe /install",
                                             run.header, fakes_->services, &reporter_);
    CreateDirectoryChain(folder_);  // as the main button's check leaves it
    return run;
  }
  // Runs the flow on this thread through the run's slots.
  InstallResult Install(const InstallRun& run) { return setup_->run.RunInstall(run); }
  test::RecordingView& view() { return setup_->view; }
  test::ProductSlots& slots() { return setup_->slots; }
  std::string KeyOf(const InstallRun& run) { return BuildUninstallKeyName(FieldsOfHeader(run.header)); }
  bool DesktopShortcut() { return Exists(fakes_->shell.Folder(CSIDL_DESKTOPDIRECTORY) + L"\\Tavrix.lnk"); }
  bool Started(const std::wstring& exe) {
    for (const std::wstring& command : fakes_->desktopRuns) {
      if (Contains(command, exe) && Contains(command, L"--installmode --runapp")) return true;
    }
    return false;
  }

  std::unique_ptr<test::FlowFakes> fakes_;
  std::unique_ptr<test::FlowRun> setup_;
  test::RecordingReporter reporter_;
  std::wstring folder_;
};

TEST_F(SetupInstallFlow, NewInstallUnpacksRegistersStartsAndCloses) {
  InstallRun run = Run(/*silent=*/true);
  run.runAppOption = true;
  const InstallResult result = Install(run);

  EXPECT_TRUE(result.status.done());
  EXPECT_TRUE(result.installOk && result.finished && result.closeDialog && result.lastResultOk);
  EXPECT_TRUE(Exists(folder_ + L"\\Tavrix.exe"));
  EXPECT_TRUE(Exists(folder_ + L"\\InstallerTemp")) << "slot 22 prepared the folder";
  EXPECT_EQ(fakes_->EntryValue(KeyOf(run), "InstallLocation"), WideToAnsi(folder_));
  ASSERT_EQ(fakes_->elevatedRuns.size(), 1u);
  EXPECT_TRUE(Contains(fakes_->elevatedRuns[0], folder_ + L"\\Tavrix.exe /install")) << fakes_->elevatedRuns[0];
  EXPECT_TRUE(Contains(fakes_->elevatedRuns[0], L" /new ")) << "nothing was installed before";
  ASSERT_EQ(fakes_->openedPages.size(), 1u) << "the thank-you page of a new install";
  EXPECT_NE(fakes_->openedPages[0].find("thanks-for-installing"), std::string::npos);
  EXPECT_TRUE(Started(L"Tavrix.exe")) << "/runapp starts the program";
  EXPECT_TRUE(DesktopShortcut());

  EXPECT_EQ(reporter_.started, 1);
  ASSERT_FALSE(reporter_.finished.empty());
  EXPECT_TRUE(reporter_.finished.back().success);
  EXPECT_TRUE(reporter_.finished.back().showThankYou);
  EXPECT_EQ(view().progress.front(), 0);
  EXPECT_EQ(view().progress.back(), 1000);
  ASSERT_FALSE(view().pages.empty());
  EXPECT_EQ(view().pages.back().page, kEnginePageFinished);
  EXPECT_TRUE(view().questions.empty());
}

// Whether the product's own step is told "/new" (and the thank-you page
// opened) follows the three steps of IsNewInstall: an uninstaller in the
// folder, or an entry naming an existing folder, shows an earlier user. The
// journal takes the entry's word: where no entry names an installation
// (files an uninstall that could not finish left) a run taken back would
// leave nothing, as after a fresh install; the log says so.
TEST_F(SetupInstallFlow, NewFollowsTheFolderAndTheEntryTheJournalTheEntry) {
  struct Case {
    const char* name;
    bool entryBefore;  // an uninstall entry points at the folder
    bool filesBefore;  // the folder holds an earlier uninstaller and program
    bool isNew;
    bool journalFreshLine;
  } cases[] = {
      {"nothing before", false, false, true, false},
      {"reinstall over a registered folder", true, false, false, false},
      {"overwrite of an unregistered installation", false, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    InstallRun run = Run(/*silent=*/false);
    if (c.entryBefore) fakes_->WriteEntry(KeyOf(run), folder_);
    if (c.filesBefore) {
      test::WriteFileBytes(folder_ + L"\\uninstall.exe", "old");
      test::WriteFileBytes(folder_ + L"\\Tavrix.exe", "old");
    }
    test::LogCapture log;
    const InstallResult result = Install(run);

    EXPECT_TRUE(result.status.done());
    EXPECT_EQ(test::ReadFileBytes(folder_ + L"\\Tavrix.exe"), "new");
    ASSERT_EQ(fakes_->elevatedRuns.size(), 1u);
    EXPECT_EQ(Contains(fakes_->elevatedRuns[0], L" /new "), c.isNew) << fakes_->elevatedRuns[0];
    if (!c.isNew) {
      EXPECT_TRUE(fakes_->openedPages.empty()) << "no thank-you page for an earlier user";
    }
    EXPECT_EQ(log.Contains("IsNewInstall : no entry; taken back as a fresh install if interrupted."),
              c.journalFreshLine);
    EXPECT_TRUE(result.closeDialog) << "interactive, run-after-install ticked: started, then closed";
    ASSERT_EQ(slots().appRuns.size(), 1u);
    EXPECT_TRUE(result.runAfterInstallChosen);
  }
}

TEST_F(SetupInstallFlow, InteractiveRunWithoutRunAfterInstallWaitsOnTheFinishPage) {
  InstallRun run = Run(/*silent=*/false);
  run.runAfterBox = false;
  const InstallResult result = Install(run);
  EXPECT_TRUE(result.finished);
  EXPECT_FALSE(result.closeDialog);
  EXPECT_FALSE(result.runAfterInstallChosen);
  EXPECT_TRUE(slots().appRuns.empty());
  EXPECT_TRUE(fakes_->desktopRuns.empty());
}

// Slot 22 is the subclass's: a 64-bit package first removes the 32-bit
// installation of the same product (the base dialog's slot only prepares
// the folder), so the flow must reach it through its callbacks.
// The earlier 32-bit installation goes only once the new payload is in
// place: after a failed unpack it is still there and registered.
TEST_F(SetupInstallFlow, Earlier32BitInstallationGoesThroughTheSubclassSlotAfterTheUnpack) {
  for (bool unpackFails : {false, true}) {
    SCOPED_TRACE(unpackFails ? "the unpack fails" : "the unpack succeeds");
    Fresh();
    const std::wstring oldFolder = fakes_->programRoot + L"\\Tavrix (x86)";
    CreateDirectoryChain(oldFolder);
    test::WriteFileBytes(oldFolder + L"\\Tavrix.exe", "old");
    // Ours by the uninstall's own test: our uninstaller and its header copy.
    test::WriteFileBytes(oldFolder + L"\\uninstall.exe", "MZold");
    test::WriteFileBytes(oldFolder + L"\\uninstall.exe.bin", "header");
    fakes_->WriteEntry("Tavrix", oldFolder);

    InstallRun run = Run(/*silent=*/true, /*package64=*/true);
    fakes_->payload = {L"Tavrix64.exe"};
    fakes_->unpackFails = unpackFails;
    const InstallResult result = Install(run);

    EXPECT_EQ(result.status.done(), !unpackFails);
    EXPECT_EQ(Exists(oldFolder + L"\\Tavrix.exe"), unpackFails) << "the 32-bit folder goes with a complete install";
    EXPECT_EQ(fakes_->EntryValue("Tavrix", "InstallLocation"), unpackFails ? WideToAnsi(oldFolder) : "")
        << "and its entry";
    EXPECT_EQ(fakes_->EntryValue(KeyOf(run), "InstallLocation"), unpackFails ? "" : WideToAnsi(folder_));
    EXPECT_NE(KeyOf(run), "Tavrix");
  }
}

// A failed unpack is taken back: the earlier installation in the folder is
// as it was, a folder made for the run is gone.
TEST_F(SetupInstallFlow, UnpackFailureShowsItsBoxRegistersNothingAndTakesTheRunBack) {
  for (bool silent : {true, false}) {
    SCOPED_TRACE(silent ? "silent" : "interactive");
    Fresh();
    fakes_->unpackFails = true;
    InstallRun run = Run(silent);
    if (silent) {
      // An earlier installation whose main program the run replaces first.
      test::WriteFileBytes(folder_ + L"\\Tavrix.exe", "old");
    } else {
      run.createdFolderRoot = folder_;  // made by the checks for this run
    }
    const InstallResult result = Install(run);

    EXPECT_EQ(result.status.outcome, FlowOutcome::kFailed);
    EXPECT_EQ(result.status.exitCode, kExitPackageDamaged);
    if (silent) {
      EXPECT_EQ(test::ReadFileBytes(folder_ + L"\\Tavrix.exe"), "old");
      EXPECT_FALSE(Exists(folder_ + L"\\InstallerBackup"));
    } else {
      EXPECT_FALSE(Exists(folder_));
    }
    EXPECT_FALSE(result.installOk);
    EXPECT_FALSE(result.lastResultOk) << "the finish page offers no start";
    EXPECT_EQ(result.closeDialog, silent) << "a failed silent run ends; an interactive one waits on page 2";
    // A silent run asks nobody: the box's text goes to the log.
    ASSERT_EQ(view().questions.size(), silent ? 0u : 1u);
    if (!silent) {
      EXPECT_EQ(view().questions[0], Question::kInstallFailed);
    }
    ASSERT_FALSE(view().pages.empty());
    EXPECT_EQ(view().pages.back().page, kEnginePageFinished);
    EXPECT_FALSE(view().pages.back().lastResultOk);
    EXPECT_EQ(fakes_->EntryValue(KeyOf(run), "InstallLocation"), "") << "no entry";
    EXPECT_TRUE(fakes_->elevatedRuns.empty());
    EXPECT_TRUE(fakes_->desktopRuns.empty());
    ASSERT_EQ(reporter_.finished.size(), 1u);
    EXPECT_FALSE(reporter_.finished[0].success);
    EXPECT_EQ(reporter_.finished[0].errorCode, 10008);
    EXPECT_EQ(reporter_.finished[0].errorText, "UnzipFileError");
  }
}

// A run that cannot write the program folder reports why: the system's
// error and what was being done, never "NoError" beside a failing exit code.
TEST_F(SetupInstallFlow, AFolderThatCannotBeWrittenIsReportedWithItsReason) {
  struct Case {
    const char* name;
    std::function<unique_file(const std::wstring& folder)> spoil;
    const char* doing;
    int error;  // 0: any system error
  };
  const Case cases[] = {
      {"a held file where the journal goes",
       [](const std::wstring& folder) {
         test::WriteFileBytes(folder + L"\\InstallerJournal", "x");
         return unique_file(::CreateFileW((folder + L"\\InstallerJournal").c_str(), GENERIC_READ, 0, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
       },
       "an interrupted install of the folder could not be taken back", 0},
      {"an earlier file held with no sharing",
       [](const std::wstring& folder) {
         test::WriteFileBytes(folder + L"\\Tavrix.exe", "old");
         return unique_file(::CreateFileW((folder + L"\\Tavrix.exe").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                          0, nullptr));
       },
       "moving the payload into the program folder", ERROR_SHARING_VIOLATION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    InstallRun run = Run(/*silent=*/true);
    unique_file held = c.spoil(folder_);
    const InstallResult result = Install(run);
    held.reset();

    EXPECT_EQ(result.status.exitCode, kExitInstallFailed);
    ASSERT_EQ(reporter_.finished.size(), 1u);
    EXPECT_FALSE(reporter_.finished[0].success);
    EXPECT_EQ(reporter_.finished[0].errorText.rfind(c.doing, 0), 0u) << reporter_.finished[0].errorText;
    if (c.error != 0) {
      EXPECT_EQ(reporter_.finished[0].errorCode, c.error) << reporter_.finished[0].errorText;
    } else {
      EXPECT_NE(reporter_.finished[0].errorCode, 0);
    }
    EXPECT_EQ(fakes_->EntryValue(KeyOf(run), "InstallLocation"), "") << "no entry";
  }
}

TEST_F(SetupInstallFlow, RestartRoadRegistersTheSetupAndUnpacksNothing) {
  for (int answer : {1629, 1630}) {
    InstallRun run = Run(/*silent=*/false);
    slots().askRestart = true;
    SCOPED_TRACE(answer);
    view().answer = answer;
    fakes_->restarts = 0;
    const InstallResult result = Install(run);
    EXPECT_TRUE(result.restartNeeded);
    EXPECT_TRUE(result.closeDialog);
    EXPECT_EQ(fakes_->unpacks, 0);
    EXPECT_EQ(view().questions.back(), Question::kRestartNeeded);
    EXPECT_TRUE(view().pages.back().restartNeeded);
    EXPECT_EQ(fakes_->restarts, answer == 1629 ? 1 : 0) << "only the confirming answer restarts";
  }
  HKEY key = nullptr;
  ASSERT_EQ(::RegOpenKeyExA(fakes_->root(), "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce", 0,
                            KEY_READ | KEY_WOW64_32KEY, &key),
            ERROR_SUCCESS);
  char value[MAX_PATH] = {};
  DWORD size = sizeof value - 1;
  EXPECT_EQ(::RegQueryValueExA(key, "Tavrix_Once", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size),
            ERROR_SUCCESS);
  ::RegCloseKey(key);
  EXPECT_STREQ(value, "C:\\downloads\\TavrixSetup.exe");
}

// A cancel is seen between steps: what comes after it never happens.
TEST_F(SetupInstallFlow, CancelStopsAtTheNextStep) {
  enum Point { kBeforeStart, kDuringUnpack, kDuringProductStep };
  struct Case {
    const char* name;
    Point point;
    bool unpacked, registered, started;
  } cases[] = {
      {"before the worker starts", kBeforeStart, false, false, false},
      {"while unpacking", kDuringUnpack, false, false, false},  // taken back
      {"while the product's own step runs", kDuringProductStep, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    InstallRun run = Run(/*silent=*/true);
    run.runAppOption = true;
    CancelToken& cancel = setup_->run.cancel();
    if (c.point == kBeforeStart) cancel.Cancel();
    if (c.point == kDuringUnpack) fakes_->duringUnpack = [&cancel] { cancel.Cancel(); };
    if (c.point == kDuringProductStep) fakes_->duringElevated = [&cancel] { cancel.Cancel(); };
    const InstallResult result = Install(run);

    // Once the payload is in place the install completes; only the start of the program is left out.
    const bool complete = c.point == kDuringProductStep;
    EXPECT_EQ(result.status.outcome, complete ? FlowOutcome::kDone : FlowOutcome::kCancelled);
    EXPECT_EQ(result.status.exitCode, complete ? kExitDone : kExitCancelled);
    EXPECT_FALSE(result.closeDialog) << "the dialog is closing already";
    EXPECT_EQ(reporter_.cancelled, c.point == kDuringUnpack ? 1 : 0) << "a started unpack is reported as cancelled";
    EXPECT_EQ(Exists(folder_ + L"\\Tavrix.exe"), c.unpacked);
    EXPECT_EQ(!fakes_->EntryValue(KeyOf(run), "InstallLocation").empty(), c.registered);
    EXPECT_EQ(!fakes_->desktopRuns.empty(), c.started);
    EXPECT_EQ(DesktopShortcut(), c.registered) << "shortcuts come with the after-install step";
  }
}

// The checks of the main button, on the dialog thread before the worker.
TEST(SetupInstallChecks, EachFailureHasItsTextAndTheFolderChangeIsMeasuredAgainstTheProposal) {
  test::TempDir temp(L"checks");
  const std::wstring proposed = temp / L"Proposed\\Tavrix";
  const std::wstring browsed = temp / L"Browsed\\Tavrix";
  FlowServices services;
  uint64_t freeMb = 1000;
  services.freeMegabytes = [&freeMb](const std::wstring&) { return freeMb; };
  const uint64_t payload = 30ull * 1024 * 1024;  // needs 110 MB (plus 30 on drive C)
  struct Case {
    const char* name;
    bool package64, windows64, osSupported;
    std::wstring folder;
    uint64_t freeMb;
    int text;      // 0: passes
    bool changed;  // when it passes
  } cases[] = {
      {"64-bit package on 32-bit Windows", true, false, true, proposed, 1000, 36, false},
      {"Windows not supported", false, true, false, proposed, 1000, 33, false},
      {"folder cannot be made", false, true, true, L"Q:\\nowhere\\Tavrix", 1000, 34, false},
      {"no folder at all", false, true, true, L"", 1000, 34, false},
      {"free space exactly the requirement", false, true, true, proposed, 140, 35, false},
      {"the proposed folder", false, true, true, proposed, 1000, 0, false},
      {"a folder chosen by browsing", false, true, true, browsed, 1000, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freeMb = c.freeMb;
    InstallCheckInputs inputs;
    inputs.package64 = c.package64;
    inputs.windows64 = c.windows64;
    inputs.osSupported = c.osSupported;
    inputs.folder = c.folder;
    inputs.proposed = proposed;
    inputs.payloadSize = payload;
    const InstallCheck check = CheckInstallFolder(inputs, services);
    EXPECT_EQ(check.status.reasonTextId, c.text);
    EXPECT_EQ(check.status.done(), c.text == 0);
    if (c.text == 0) {
      EXPECT_EQ(check.folder, c.folder);
      EXPECT_TRUE(Exists(c.folder)) << "every missing level is made";
      EXPECT_EQ(check.folderChanged, c.changed);
      RemoveCreatedFolders(c.folder, check.createdRoot);
    } else if (!c.folder.empty()) {
      EXPECT_FALSE(Exists(c.folder)) << "a folder made for a failed check goes again";
    }
    EXPECT_FALSE(Exists(temp / L"Proposed")) << "the levels made for the run go when taken back";
  }
}

// The run's side: a folder chosen by browsing (moved away from the proposal
// before the check) counts as "change_install_path".
TEST(SetupInstallChecks, BrowsedFolderIsReportedAsChanged) {
  test::FlowFakes fakes;
  for (bool browsed : {false, true}) {
    SCOPED_TRACE(browsed ? "browsed" : "as proposed");
    test::FlowRun setup(L"setup.exe /install /silent", test::MakeHeader("Tavrix", false), fakes.services, nullptr);
    InstallCheckInputs inputs;
    inputs.proposed = fakes.programRoot + L"\\Tavrix";
    inputs.folder = browsed ? fakes.programRoot + L"\\Elsewhere\\Tavrix" : inputs.proposed;
    ASSERT_TRUE(setup.run.CheckInstallFolder(inputs).status.done());
    EXPECT_EQ(setup.run.choices().changeInstallPath.load(), browsed);
  }
}

}  // namespace
}  // namespace tavrix
