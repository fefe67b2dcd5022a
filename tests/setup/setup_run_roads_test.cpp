// A setup run without a dialog: its worker started and ended as the view
// sees it, the close policy, the exit code of every road, what a silent run
// answers for itself and the reports' deadline, through a recording view,
// the product's slots and fakes of every service.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>

#include "base/exit_codes.h"
#include "base/jfile.h"
#include "base/log.h"
#include "base/options.h"
#include "flow_fakes.h"
#include "support/test_env.h"
#include "system/uninstall_entry.h"

namespace tavrix {
namespace {

// Waits (at most 30 s) until `done` holds.
template <typename Done>
bool WaitUntil(Done done) {
  for (int i = 0; i < 3000 && !done(); ++i) ::Sleep(10);
  return done();
}

class RefusingReporter : public NullRunReporter {
 public:
  bool SendResultReport() override { return ++resultAttempts, false; }
  std::atomic<int> resultAttempts{0};
};

class SetupRunRoads : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = fakes_.programRoot + L"\\Tavrix"; }

  InstallRun MakeInstallRun(bool silent) {
    InstallRun run;
    run.setupFile = L"C:\\downloads\\TavrixSetup.exe";
    run.folder = folder_;
    run.mainExe = L"Tavrix.exe";
    run.silent = silent;
    run.productName = "Tavrix";
    run.header = test::MakeHeader("Tavrix", false);
    CreateDirectoryChain(folder_);
    return run;
  }
  std::unique_ptr<test::FlowRun> MakeRun(const std::wstring& commandLine) {
    return std::make_unique<test::FlowRun>(commandLine, test::MakeHeader("Tavrix", false), fakes_.services,
                                           &reporter_);
  }
  // Starts the worker, waits for its end as the view hears it and lets the
  // run take the result; whether the view closes now.
  bool WorkToTheEnd(test::FlowRun& setup, const InstallRun& run) {
    setup.run.StartInstall(run);
    EXPECT_TRUE(WaitUntil([&] { return setup.view.workerEnded.load() == 1; }));
    return setup.run.TakeWorkerResult();
  }

  test::FlowFakes fakes_;
  test::RecordingReporter reporter_;
  std::wstring folder_;
};

// Every road a run ends on gives its code, decided by the run.
TEST_F(SetupRunRoads, EveryRoadEndsWithItsExitCode) {
  {
    SCOPED_TRACE("silent install done");
    auto setup = MakeRun(L"setup.exe /install /silent");
    EXPECT_TRUE(WorkToTheEnd(*setup, MakeInstallRun(true))) << "a silent run closes itself";
    EXPECT_EQ(setup->run.exitCode(), kExitDone);
  }
  {
    SCOPED_TRACE("damaged package");
    fakes_.unpackFails = true;
    auto setup = MakeRun(L"setup.exe /install /silent");
    EXPECT_TRUE(WorkToTheEnd(*setup, MakeInstallRun(true)));
    EXPECT_EQ(setup->run.exitCode(), kExitPackageDamaged);
    fakes_.unpackFails = false;
  }
  {
    SCOPED_TRACE("folder check refused");
    auto setup = MakeRun(L"setup.exe /install /silent");
    InstallCheckInputs inputs;
    inputs.folder = inputs.proposed = folder_;
    inputs.osSupported = false;
    EXPECT_FALSE(setup->run.CheckInstallFolder(inputs).status.done());
    EXPECT_EQ(setup->run.exitCode(), kExitPlatform);
  }
  {
    SCOPED_TRACE("interactive install closed before it started");
    auto setup = MakeRun(L"setup.exe /install");
    setup->view.answer = kAnswerOk;
    EXPECT_EQ(setup->run.RequestClose({/*onStartPage=*/true, false}), CloseStep::kEndAfterReports);
    EXPECT_EQ(setup->run.exitCode(), kExitCancelled);
  }
  {
    SCOPED_TRACE("uninstall of a folder that is not ours");
    auto setup = MakeRun(L"uninstall.exe /uninstall /silent");
    UninstallRun run;
    run.uninstallerPath = fakes_.programRoot + L"\\Elsewhere\\uninstall.exe";
    run.mainExe = L"Tavrix.exe";
    run.silent = true;
    run.header = test::MakeHeader("Tavrix", false);
    setup->run.StartUninstall(run);
    ASSERT_TRUE(WaitUntil([&] { return setup->view.workerEnded.load() == 1; }));
    setup->run.TakeWorkerResult();
    EXPECT_EQ(setup->run.exitCode(), kExitFolderNotOurs);
  }
}

// An interactive install asks before it stops; "no" leaves the worker alone,
// "yes" stops it at its next file, and the run closes once it has ended,
// taken back, with 1602 and the closing report.
TEST_F(SetupRunRoads, ClosingAnInstallUnderWayAsksStopsTheWorkerAndWaitsForIt) {
  auto setup = MakeRun(L"setup.exe /install");
  std::atomic<bool> inUnpack{false}, release{false};
  fakes_.duringUnpack = [&] {
    inUnpack = true;
    WaitUntil([&] { return release.load(); });
  };
  setup->run.SetServices(fakes_.services);
  setup->run.StartInstall(MakeInstallRun(false));
  ASSERT_TRUE(WaitUntil([&] { return inUnpack.load(); }));

  setup->view.answer = kAnswerNone;  // the question was closed: no
  EXPECT_EQ(setup->run.RequestClose({}), CloseStep::kStay);
  EXPECT_FALSE(setup->run.cancel().cancelled());
  setup->view.answer = kAnswerOk;
  EXPECT_EQ(setup->run.RequestClose({}), CloseStep::kHideAndWait);
  EXPECT_TRUE(setup->run.cancel().cancelled());
  ASSERT_EQ(setup->view.questions.size(), 2u);
  EXPECT_EQ(setup->view.questions[1], Question::kStopInstall);

  release = true;
  ASSERT_TRUE(WaitUntil([&] { return setup->view.workerEnded.load() == 1; }));
  EXPECT_TRUE(setup->run.TakeWorkerResult()) << "the close waited for the worker";
  EXPECT_EQ(setup->run.exitCode(), kExitCancelled);
  EXPECT_FALSE(test::Exists(folder_ + L"\\Tavrix.exe")) << "taken back";
  EXPECT_EQ(setup->run.RequestClose({}), CloseStep::kEndAfterReports) << "asked once only";
  EXPECT_EQ(setup->view.questions.size(), 2u);
  ASSERT_TRUE(WaitUntil([&] { return setup->view.reportsEnded.load() == 1; }));
  EXPECT_EQ(setup->run.RequestClose({}), CloseStep::kStay) << "closing already";
}

// A silent run asks nobody: the question's text goes to the log, the run
// answers for itself, and a close never asks.
TEST_F(SetupRunRoads, SilentRunAnswersItsOwnQuestions) {
  test::TempDir log(L"silent-log");
  GetLog().SetPath(log / L"install.log");
  fakes_.unpackFails = true;
  auto setup = MakeRun(L"setup.exe /install /silent");
  WorkToTheEnd(*setup, MakeInstallRun(true));
  EXPECT_TRUE(setup->view.questions.empty());
  EXPECT_NE(test::ReadFileBytes(log / L"install.log").find("Message (silent run, not shown): Install Failed!"),
            std::string::npos);
  EXPECT_EQ(setup->run.RequestClose({}), CloseStep::kEndAfterReports);
  EXPECT_TRUE(setup->view.questions.empty());
  GetLog().Close();
}

// The closing report that is never accepted ends at the reports' deadline:
// its retries stop there and the view hears the end.
TEST_F(SetupRunRoads, ClosingReportEndsAtTheDeadline) {
  RefusingReporter refusing;
  auto setup = MakeRun(L"setup.exe /install /silent");
  setup->run.UseReporter(&refusing);
  EXPECT_EQ(setup->run.RequestClose({}), CloseStep::kEndAfterReports);
  EXPECT_GT(setup->run.reportDeadlineMs(), 4000u) << "the view waits a little past the reports' budget";
  ASSERT_TRUE(WaitUntil([&] { return setup->view.reportsEnded.load() == 1; }));
  EXPECT_FALSE(setup->run.reportsUnfinished());
  EXPECT_GE(refusing.resultAttempts.load(), 1);
  EXPECT_LT(refusing.resultAttempts.load(), 10) << "the deadline, not the ten attempts, ended the retries";
}

// The folder a run proposes: a silent run's own, else an earlier
// installation's, else the default; an uninstall proposes none.
TEST_F(SetupRunRoads, ProposedFolderFollowsTheRunThenTheEntryThenTheDefault) {
  const std::wstring given = fakes_.programRoot + L"\\Given";
  const std::wstring earlier = fakes_.programRoot + L"\\Earlier";
  EXPECT_EQ(MakeRun(L"setup.exe /install /silent \"/install_path" + given + L"\"")->run.ProposeFolder(), given);
  const std::wstring fallback = MakeRun(L"setup.exe /install")->run.ProposeFolder();
  EXPECT_FALSE(fallback.empty());
  EXPECT_NE(fallback, earlier);
  fakes_.WriteEntry(BuildUninstallKeyName(FieldsOfHeader(test::MakeHeader("Tavrix", false))), earlier);
  EXPECT_EQ(MakeRun(L"setup.exe /install")->run.ProposeFolder(), earlier);
  EXPECT_EQ(MakeRun(L"setup.exe /install /silent \"/install_path" + given + L"\"")->run.ProposeFolder(), given)
      << "a silent run's own folder comes first";
  EXPECT_TRUE(MakeRun(L"uninstall.exe /uninstall")->run.ProposeFolder().empty());
}

}  // namespace
}  // namespace tavrix
