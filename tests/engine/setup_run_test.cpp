// The run the entry builds: its own copy of the options, the package it
// holds (or the header copy of an installed uninstaller), the unpacker of a
// setup file that could not be held, the reports' deadline and the exit code.
#include "engine/setup_run.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/exit_codes.h"
#include "base/jfile.h"
#include "net/endpoints.h"
#include "package/package_unpack.h"
#include "support/test_env.h"

namespace tavrix {
namespace {

SetupOptions Parsed(const std::wstring& commandLine) {
  SetupOptions options;
  options.ParseCommandLineText(commandLine);
  return options;
}

TEST(SetupRunStart, KeepsItsOwnCopyOfTheOptions) {
  SetupOptions options = Parsed(L"setup.exe /install /silent");
  SetupRun run(options);
  options.ParseCommandLineText(L"setup.exe /uninstall");
  EXPECT_TRUE(run.installMode());
  EXPECT_TRUE(run.silent());
}

TEST(SetupRunStart, SetupFileThatCannotBeHeldUnpacksNothing) {
  test::TempDir dir(L"run");
  const std::wstring missing = dir / L"gone.exe";
  SetupRun run(Parsed(L"\"" + missing + L"\" /install"));
  run.OpenPackage();
  EXPECT_EQ(run.setupFilePath(), missing);
  bool called = false;
  const UnpackOutcome outcome = run.services().unpack(
      missing, dir / L"program", [&](int, int, int) { return called = true, 0; }, UnpackOptions{});
  EXPECT_LT(outcome.result, 0);
  EXPECT_EQ(outcome.lastError, kUnpackOpenFileError);
  EXPECT_FALSE(called);
  EXPECT_FALSE(PathExists(dir / L"program"));
}

TEST(SetupRunStart, UninstallReadsTheHeaderCopyBesideTheUninstaller) {
  test::TempDir dir(L"run");
  PackageHeader written;
  std::strcpy(written.version, "8.1.0");
  written.is64Bit = 1;
  const std::wstring uninstaller = dir / L"uninstall.exe";
  test::WriteFileBytes(uninstaller, "MZ");  // "/file" names only a file that is there
  ASSERT_EQ(WriteHeaderCopy((uninstaller + L".bin").c_str(), written), S_OK);
  SetupRun run(Parsed(L"uninstall.exe /uninstall \"/file" + uninstaller + L"\""));
  run.OpenPackage();
  EXPECT_FALSE(run.installMode());
  EXPECT_STREQ(run.header().version, "8.1.0");
  EXPECT_EQ(run.header().is64Bit, 1);
}

TEST(SetupRunClose, ReportsEndWithinTheirBudgetAndTransfersCannotOutlastIt) {
  const TransferLimits before = CurrentTransferLimits();
  SetupRun run(Parsed(L"setup.exe /install"));
  EXPECT_FALSE(run.reportDeadline().armed());
  const unsigned viewDeadlineMs = run.ArmReportDeadline();
  EXPECT_TRUE(run.reportDeadline().armed());
  EXPECT_LE(run.reportDeadline().Remaining(), 4000u);
  EXPECT_GT(viewDeadlineMs, run.reportDeadline().Remaining());  // the view waits a little past the reports
  EXPECT_LE(CurrentTransferLimits().maxTotalSeconds, 4);
  SetTransferLimits(before);
}

TEST(SetupRunClose, ExitCodeFollowsTheRoadTheRunEndedOn) {
  SetupRun run(Parsed(L"setup.exe /install"));
  EXPECT_EQ(run.exitCode(), kExitDone);
  run.End(RunEnd::ClosedBeforeWork());
  EXPECT_EQ(run.exitCode(), kExitCancelled);
  FlowResult done;
  run.End(RunEnd::WorkerReturned(done, true));
  EXPECT_EQ(run.exitCode(), kExitRestartNeeded);
}

}  // namespace
}  // namespace tavrix
