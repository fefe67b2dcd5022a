// Dialog operations that need no window: the uninstall key name of the
// dialog and its subclass, SetProgress with its shared-memory echo, the
// related-product test and the folder browser's naming rule.
#include <gtest/gtest.h>

#include <atomic>

#include <shlobj.h>

#include "base/handles.h"
#include "base/jfile.h"
#include "base/log.h"
#include "base/options.h"
#include "base/text_convert.h"
#include "engine/install_checks.h"
#include "product/product_config.h"
#include "setup/vidurev_dlg.h"
#include "support/test_env.h"
#include "system/os_info.h"
#include "system/platform_view.h"
#include "system/registry.h"
#include "system/services.h"

namespace tavrix {
namespace {

// Records what the dialog tells the reporter; the result report is refused
// `refusals` times.
class RecordingReporter : public NullRunReporter {
 public:
  void QueryCookieToken(const std::string& folder) override { cookieFolders.push_back(folder); }
  void SetInstallChoices(const InstallChoices& c) override { install = c; }
  // The count goes up before the comparison, so `refusals` = 3 refuses attempts 1 to 3 and accepts
  // the fourth; the default 0 accepts the first.
  bool SendResultReport() override { return ++resultAttempts > refusals; }
  std::vector<std::string> cookieFolders;
  InstallChoices install;
  int refusals = 0;
  int resultAttempts = 0;
};

// Returns a separate options object, so a run can be given a command line without changing the
// global options that GetSetupOptions() hands out.
SetupOptions Parsed(const std::wstring& commandLine) {
  SetupOptions options;
  options.ParseCommandLineText(commandLine);
  return options;
}

// Opens the inner state of a dialog class to the tests. As a template it wraps the base dialog and
// its subclass alike; members of the dependent base must be reached through `this->`.
template <typename Base>
class Probe : public Base {
 public:
  // Lets a check begun by StartEndlessCheck leave its loop. This body runs before the members and
  // Base are destroyed, so the flags still exist when the loop reads them.
  ~Probe() override { releaseCheck = true; }
  RecordingReporter* UseRecorder() {
    // The probe owns the recorder and the run gets a plain pointer, so the returned pointer is
    // valid only while the probe lives and UseRecorder is not called again.
    recorder_ = std::make_unique<RecordingReporter>();
    this->run_->UseReporter(recorder_.get());
    return recorder_.get();
  }
  // The mode is held twice, as the dialog's flag and in the run's options; both are set so that
  // they agree.
  void SetInstallMode() {
    this->isInstallMode_ = 1;
    this->run_->TakeOptions(Parsed(L"setup.exe /install"));
  }
  // Changes the dialog's own header first and then hands it to the run, so both see the same
  // bitness.
  void SetPackage64(bool is64) {
    this->packageHeader_.is64Bit = is64 ? 1 : 0;
    this->run_->SetHeader(this->packageHeader_);
  }
  int lastResultOk() const { return this->lastResultOk_; }
  void SetStoreUninstall() {
    this->isInstallMode_ = 0;
    this->run_->TakeOptions(Parsed(L"setup.exe /uninstall"));
    this->run_->SetStoreBuild(true);
  }
  // A check of the installed files that does not end before it is released.
  void StartEndlessCheck() {
    // Set before the check starts: a check on another thread could otherwise still read false and
    // go on to the real one.
    endlessCheck = true;
    this->run_->StartInstalledFilesCheck(L"C:\\nowhere");
  }
  // Stands in for the real check once `endlessCheck` is set, polling every 10 ms until released.
  // The flag is not cleared afterwards, so a released check ends without running Base's; without
  // the flag, Base's check runs at once.
  void CheckInstalledFiles() override {
    while (endlessCheck && !releaseCheck) ::Sleep(10);
    if (!endlessCheck) Base::CheckInstalledFiles();
  }
  void ArmDeadline(uint32_t milliseconds) { this->run_->reportDeadline().Arm(milliseconds); }

 private:
  std::unique_ptr<RecordingReporter> recorder_;
  // Atomic because the test's thread writes them while the checking thread reads them.
  std::atomic<bool> endlessCheck{false}, releaseCheck{false};
};

// A product configuration with a chosen architecture mode and related product; everything else is
// answered by TavrixProductConfig. An empty related name means that none is configured.
class ModeConfig : public TavrixProductConfig {
 public:
  explicit ModeConfig(int mode, std::string related = {}) : mode_(mode), related_(std::move(related)) {}
  int32_t GetArchitectureMode() const override { return mode_; }
  std::string GetRelatedProductName() const override { return related_; }

 private:
  int mode_;
  std::string related_;
};

class SetupDialogOps : public ::testing::Test {
 protected:
  // The configuration and the parsed options are global to the process, so they are put back here,
  // also after a failed ASSERT; otherwise the next test would inherit them.
  void TearDown() override {
    ProductConfigHolder::Set(nullptr);
    GetSetupOptions().ParseCommandLineText(L"setup.exe");
  }
};

// Only mode 16 with a 64-bit package tells the two classes apart: the base keeps the plain name
// and the subclass adds " (x64)". In mode 17 both add it, and a 32-bit package gets no suffix in
// either mode.
TEST_F(SetupDialogOps, UninstallKeyNameOfDialogAndSubclass) {
  struct Case {
    int mode;
    bool package64;
    const char* base;
    const char* subclass;
  } cases[] = {
      {16, true, "Tavrix", "Tavrix (x64)"},
      {17, true, "Tavrix (x64)", "Tavrix (x64)"},
      {16, false, "Tavrix", "Tavrix"},
      {17, false, "Tavrix", "Tavrix"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " 64-bit " << c.package64);
    ProductConfigHolder::Set(std::make_shared<ModeConfig>(c.mode));
    Probe<SetupDlg> base;
    Probe<VidurevIrideDuzazozevo> subclass;
    base.SetPackage64(c.package64);
    subclass.SetPackage64(c.package64);
    EXPECT_EQ(base.MakeUninstallKeyName("Tavrix"), c.base);
    EXPECT_EQ(subclass.MakeUninstallKeyName("Tavrix"), c.subclass);
    // A call through a base reference reaches the subclass only if the method is virtual; one that
    // merely hid the base's would pass the check above and fail here.
    EXPECT_EQ(static_cast<SetupDlg&>(subclass).MakeUninstallKeyName("Tavrix"), c.subclass) << "through the slot";
  }
}

TEST_F(SetupDialogOps, SetProgressKindsAndTheirEcho) {
  // A fresh GUID in the name keeps the mapping apart from that of another test process running at
  // the same time.
  std::string id = NewGuidText();
  std::wstring name = L"TavrixDialogProgress" + std::wstring(id.begin(), id.end());
  // Backed by the paging file and zero-filled at first. The longest echo expected, "pos:1000",
  // takes 9 bytes with its terminator, well within the 64.
  unique_handle mapping(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, name.c_str()));
  ASSERT_TRUE(mapping.valid());
  unique_view view(::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0));
  const char* text = static_cast<const char*>(view.get());
  GetSetupOptions().ParseCommandLineText(L"setup.exe /install /output_progress:" + name);

  Probe<VidurevIrideDuzazozevo> dialog;
  ASSERT_TRUE(dialog.run().progressView().Open(name));
  // The steps share one dialog and their order matters. Percent is scaled to thousandths (42 gives
  // 420) and -5 is raised to 0; position 1001 is out of range and leaves the 999 of the step
  // before. Start goes to 0 whatever its value, and success fills the bar to 1000.
  struct Step {
    int kind, value, progress;
  } steps[] = {
      {kProgressPercent, 42, 420},     {kProgressPosition, 999, 999}, {kProgressPosition, 1001, 999},
      {kProgressPercent, -5, 0},       {kProgressPosition, 1000, 1000}, {kProgressStart, 77, 0},
      {kProgressSucceeded, 0, 1000},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << "kind " << step.kind << " value " << step.value);
    // The return value is 1 even for the position that is ignored.
    EXPECT_EQ(dialog.SetProgress(step.kind, step.value), 1);
    EXPECT_EQ(dialog.progress(), step.progress);
    EXPECT_STREQ(text, ("pos:" + std::to_string(step.progress)).c_str());
  }
  EXPECT_EQ(dialog.lastResultOk(), 1);
}

TEST_F(SetupDialogOps, RelatedProductUnderAnyOfItsThreeNames) {
  // The random part keeps a product really installed on the machine from matching, which would
  // break the first expectation.
  std::string related = "RelatedProbe" + NewGuidText().substr(0, 8);
  ProductConfigHolder::Set(std::make_shared<ModeConfig>(16, related));
  Probe<VidurevIrideDuzazozevo> dialog;
  EXPECT_FALSE(dialog.IsRelatedProductInstalled());
  // Each name is created alone and deleted before the next, so every spelling, with and without
  // the space before "(x64)", has to be found by itself.
  for (const std::string& key : {related + "(x64)", related + " (x64)", related}) {
    SCOPED_TRACE(key);
    std::string path = std::string(kUninstallRoot) + "\\" + key;
    HKEY hkey = nullptr;
    // Writing below HKEY_LOCAL_MACHINE needs an elevated test process. The 5 bytes stored below
    // are the four characters of the path and the terminating null.
    ASSERT_EQ(::RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | kRegistryView32,
                                nullptr, &hkey, nullptr),
              ERROR_SUCCESS);
    ::RegSetValueExA(hkey, "InstallLocation", 0, REG_SZ, reinterpret_cast<const BYTE*>("C:\\R"), 5);
    ::RegCloseKey(hkey);
    EXPECT_TRUE(dialog.IsRelatedProductInstalled());
    ::RegDeleteKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), kRegistryView32, 0);
    // Asking the same dialog again after the deletion shows that the answer is read anew and not
    // remembered.
    EXPECT_FALSE(dialog.IsRelatedProductInstalled());
  }
  ProductConfigHolder::Set(std::make_shared<ModeConfig>(16));
  EXPECT_FALSE(dialog.IsRelatedProductInstalled()) << "no related product configured";
}

TEST_F(SetupDialogOps, CheckInstalledFilesListsProgramsAndAsksForTheToken) {
  test::TempDir log(L"diag-log");
  GetLog().SetPath(log / L"install.log");
  struct Case {
    // b.exe is created first yet expected second, so the listing does not follow the order of
    // creation; notes.txt must not appear in it.
    std::vector<const wchar_t*> files;
    const char* logged;
  } cases[] = {
      {{L"b.exe", L"a.exe", L"notes.txt"}, "a.exe|b.exe|"},
      {{L"notes.txt"}, "empty"},
      {{L"devcon.exe", L"a.exe"}, nullptr},  // the token checker is there: no wait, no listing
  };
  for (const Case& c : cases) {
    test::TempDir folder(L"diag");
    for (const wchar_t* name : c.files) test::WriteFileBytes(folder / name, "x");
    Probe<VidurevIrideDuzazozevo> dialog;
    RecordingReporter* reporter = dialog.UseRecorder();
    dialog.run().StartInstalledFilesCheck(folder.path());
    // The check works on a thread of its own; joining it first makes the recorder and the log
    // complete before they are read.
    dialog.run().JoinThreads();
    EXPECT_TRUE(dialog.run().startWorkDone());
    ASSERT_EQ(reporter->cookieFolders.size(), 1u);
    EXPECT_EQ(reporter->cookieFolders[0], WideToAnsi(folder.path()) + "\\");
    std::string text = test::ReadFileBytes(log / L"install.log");
    // One log serves all cases, so the folder's path ties a line to its case. The log holds the
    // path in the OEM code page, while the reporter gets it in the ANSI one.
    std::string listed = "TokenChecker not found," + WideToOem(folder.path()) + "\\";
    if (c.logged) {
      EXPECT_NE(text.find(listed), std::string::npos) << text;
      EXPECT_NE(text.find(std::string(c.logged) + "\r\n"), std::string::npos) << text;
    } else {
      EXPECT_EQ(text.find(listed), std::string::npos) << text;
    }
  }
  Probe<VidurevIrideDuzazozevo> noFolder;
  RecordingReporter* reporter = noFolder.UseRecorder();
  noFolder.run().StartInstalledFilesCheck(L"");
  noFolder.run().JoinThreads();
  EXPECT_TRUE(reporter->cookieFolders.empty()) << "no folder yet: nothing to check";
}

TEST_F(SetupDialogOps, FinishAndReportHandsOverChoicesAndRetriesTheResult) {
  Probe<VidurevIrideDuzazozevo> dialog;
  dialog.SetInstallMode();
  RecordingReporter* reporter = dialog.UseRecorder();
  reporter->refusals = 3;
  RunChoices& choices = dialog.run().choices();
  choices.autoInstall = true;
  choices.runAppFromFinish = true;
  choices.autoRunApp = true;  // the program was started because of the box, not from the finish page
  choices.joinProgramme = true;
  dialog.FinishAndReport();
  EXPECT_EQ(reporter->resultAttempts, 4);
  EXPECT_TRUE(reporter->install.autoInstall);
  // runAppFromFinish was set, but autoRunApp takes precedence, so the start is reported once,
  // under autoRunApp.
  EXPECT_FALSE(reporter->install.runApp);
  EXPECT_TRUE(reporter->install.autoRunApp);
  EXPECT_TRUE(reporter->install.addPlan);
  EXPECT_FALSE(reporter->install.createDesktop);

  reporter->refusals = 100;
  // The recorder counts on across calls, so the four attempts from above must be cleared first.
  reporter->resultAttempts = 0;
  dialog.FinishAndReport();
  EXPECT_EQ(reporter->resultAttempts, 10) << "given up after ten attempts";
}

// The reports' deadline ends the dialog whatever a report still waits for;
// the after-close action (a store installation's data) runs then too, once.
TEST_F(SetupDialogOps, DeadlineRunsTheAfterCloseActionOnce) {
  // The shell folders are a temporary folder's: the real Documents holds the
  // setup log other tests read meanwhile.
  test::TempDir root(L"after-close");
  // Copies the current services and replaces just the folder lookup: each CSIDL becomes a
  // subfolder of `root` named by its number. `root` is captured by reference and is declared
  // before `scoped`, so it outlives the replacement.
  SystemServices services = Services();
  services.shellFolder = [&root](int csidl) { return root / std::to_wstring(csidl); };
  ScopedSystemServices scoped(services);
  // The folder made here must be the one the action deletes, hence the fallback to the data
  // folder's name when there is no company name.
  std::wstring company = GetCompanyNameW();
  if (company.empty()) company = GetDataFolderNameW();
  const std::wstring appData = root / std::to_wstring(CSIDL_APPDATA);
  const std::wstring folder = appData + L"\\" + company;
  ::CreateDirectoryW(appData.c_str(), nullptr);
  ::CreateDirectoryW(folder.c_str(), nullptr);
  // With a file inside, the folder disappears only if its contents are deleted too.
  test::WriteFileBytes(folder + L"\\marker.txt", "x");
  Probe<VidurevIrideDuzazozevo> dialog;
  dialog.SetStoreUninstall();
  // The handler is called directly, so neither a window nor a running timer is needed.
  dialog.OnTimer(kReportDeadlineTimer);
  EXPECT_FALSE(PathExists(folder)) << "the after-close action did not run at the deadline";
  ::CreateDirectoryW(folder.c_str(), nullptr);
  dialog.OnTimer(kReportDeadlineTimer);
  EXPECT_TRUE(PathExists(folder)) << "the after-close action ran twice";
  ::RemoveDirectoryW(folder.c_str());
}

// The final report waits for the cookie check only while its own reserve of
// the 4 s budget is left: with a check that never answers it is sent after
// about 1.5 s, not at the deadline.
TEST_F(SetupDialogOps, FinalReportDoesNotWaitForTheCookieCheckPastItsReserve) {
  Probe<VidurevIrideDuzazozevo> dialog;
  dialog.SetInstallMode();
  RecordingReporter* reporter = dialog.UseRecorder();
  dialog.StartEndlessCheck();
  dialog.ArmDeadline(4000);
  const ULONGLONG started = ::GetTickCount64();
  dialog.FinishAndReport();
  const ULONGLONG took = ::GetTickCount64() - started;
  EXPECT_EQ(reporter->resultAttempts, 1);
  // The lower bound shows that the report did wait for the check, the upper one that it went out
  // well before the 4000 ms deadline; the gap around 1.5 s absorbs a slow machine.
  EXPECT_GE(took, 1000u);
  EXPECT_LT(took, 2500u);
}

// The one retry loop of the start and result reports.
TEST(SetupReportRetries, AttemptsPausesDeadlineAndStop) {
  struct Case {
    const char* name;
    int refusals;          // attempts refused before one is accepted
    int deadlineMs;        // -1: none; 0: already passed
    bool stopAfterSecond;  // the dialog closes after the second attempt
    int attempts;          // made
    bool accepted;
    // Pauses lie between attempts, so there is one fewer than attempts: ten attempts give nine.
    // They are only recorded here, not slept.
    std::vector<int> pauses;
  } cases[] = {
      {"accepted at once", 0, -1, false, 1, true, {}},
      {"accepted at the fourth", 3, -1, false, 4, true, {500, 500, 500}},
      {"given up after ten", 100, -1, false, 10, false, std::vector<int>(9, 500)},
      {"deadline passed: the first attempt only", 100, 0, false, 1, false, {}},
      {"stopped by the caller", 100, -1, true, 2, false, {500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int attempts = 0;
    std::vector<int> pauses;
    ReportDeadline deadline;
    if (c.deadlineMs >= 0) {
      // The short sleep after arming makes sure that even a coarse tick count has moved past a
      // deadline of 0 ms.
      deadline.Arm(static_cast<uint32_t>(c.deadlineMs));
      ::Sleep(20);
    }
    // Without a deadline a null pointer is passed. The stop turns true during the second attempt,
    // and the single recorded pause shows that it is honoured before another pause begins.
    const bool accepted =
        RetryReport([&] { return ++attempts > c.refusals; }, RetryPolicy{}, c.deadlineMs >= 0 ? &deadline : nullptr,
                    [&](int ms) { pauses.push_back(ms); }, [&] { return c.stopAfterSecond && attempts >= 2; });
    EXPECT_EQ(accepted, c.accepted);
    EXPECT_EQ(attempts, c.attempts);
    EXPECT_EQ(pauses, c.pauses);
  }
}

TEST(SetupReportRetries, PausesNeverRunPastTheDeadline) {
  ReportDeadline deadline;
  EXPECT_FALSE(deadline.armed());
  deadline.Arm(300);
  deadline.Arm(60000);  // armed once per run: a later close does not extend it
  std::vector<int> pauses;
  int attempts = 0;
  // This pause really sleeps, unlike the one in the table test, because the deadline's clock has
  // to advance for the loop to end on it.
  RetryReport([&] { return ++attempts > 100; }, RetryPolicy{}, &deadline,
              [&](int ms) {
                pauses.push_back(ms);
                ::Sleep(static_cast<DWORD>(ms));
              });
  // One pause, cut to the deadline, and no attempt after it, even when the
  // sleep comes back a tick before the deadline's clock says it is over.
  ASSERT_EQ(pauses.size(), 1u);
  // The usual 500 ms is cut to what is left of the 300, which may be a little less, as time has
  // passed since arming.
  EXPECT_LE(pauses[0], 300);
  EXPECT_EQ(attempts, 1) << "the deadline ended the attempts";
}

TEST(SetupFolderBrowser, ProductFolderAppendedUnlessPresent) {
  struct Case {
    const wchar_t* chosen;
    const wchar_t* result;
  } cases[] = {
      {L"D:\\Apps", L"D:\\Apps\\Tavrix"},
      {L"D:\\", L"D:\\Tavrix"},
      {L"D:\\Apps\\Tavrix", L"D:\\Apps\\Tavrix"},
      {L"D:\\Tavrix Old\\x", L"D:\\Tavrix Old\\x"},
  };
  // A drive root must not get a second backslash. The last row shows that the name counts as
  // present even as part of a longer folder name in the middle of the path, so nothing is appended
  // there.
  for (const Case& c : cases) EXPECT_EQ(WithProductFolder(c.chosen, L"Tavrix"), c.result) << c.chosen;
}

}  // namespace
}  // namespace tavrix
