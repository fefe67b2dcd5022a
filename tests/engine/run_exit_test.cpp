// The run's exit code on every road it can end on.
#include "engine/run_exit.h"

#include <gtest/gtest.h>

#include "base/exit_codes.h"
#include "engine/install_flow.h"
#include "package/package_unpack.h"

namespace tavrix {
namespace {

FlowResult Done(int exitCode = kExitDone) {
  FlowResult result;
  result.exitCode = exitCode;
  return result;
}

TEST(SetupRunExit, EveryRoadGivesItsCode) {
  struct Case {
    const char* name;
    RunEnd end;
    int expected;
  };
  const Case cases[] = {
      {"closed before the work", RunEnd::ClosedBeforeWork(), kExitCancelled},
      {"check: platform", RunEnd::CheckFailed(FlowResult::Failed(36, "too wide", kExitPlatform)), kExitPlatform},
      {"check: no folder", RunEnd::CheckFailed(FlowResult::Failed(34, "no folder", kExitFolderNotMade)),
       kExitFolderNotMade},
      {"check: no space", RunEnd::CheckFailed(FlowResult::Failed(35, "no space", kExitNoSpace)), kExitNoSpace},
      {"worker done", RunEnd::WorkerReturned(Done(), false), kExitDone},
      {"worker done, restart needed", RunEnd::WorkerReturned(Done(), true), kExitRestartNeeded},
      {"restart started", RunEnd::WorkerReturned(Done(kExitRestartStarted), true), kExitRestartStarted},
      {"restart road, none started", RunEnd::WorkerReturned(Done(kExitRestartNeeded), true), kExitRestartNeeded},
      {"cancelled worker", RunEnd::WorkerReturned(FlowResult::Cancelled(), true), kExitCancelled},
      {"damaged package", RunEnd::WorkerReturned(FlowResult::Failed(0, "unpack", kExitPackageDamaged), true),
       kExitPackageDamaged},
      {"uninstall left files",
       RunEnd::WorkerReturned(FlowResult::Failed(0, "program files left", kExitUninstallFailed), true),
       kExitUninstallFailed},
      {"worker exception", RunEnd::WorkerReturned(FlowResult::Failed(0, "exception"), false), kExitFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecideExitCode(c.end), c.expected);
  }
}

// Only a package that cannot be read as packed is damaged (1620): a disk that
// fills while the payload or the uninstaller is written says so (112), any
// other write that fails is a failed install (1603).
TEST(SetupRunExit, UnpackFailuresGiveTheirCode) {
  const struct {
    int unpackError;
    int expected;
  } cases[] = {
      {kUnpackDiskFull, kExitNoSpace},
      {kUnpackDirWriteError, kExitInstallFailed},
      {kUnpackInstallFileError, kExitInstallFailed},
      {kUnpackCancelled, kExitCancelled},
      {kUnpackUnzipFileError, kExitPackageDamaged},
      {kUnpackUninstallRegionError, kExitPackageDamaged},
      {kUnpackOffsetError, kExitPackageDamaged},
      {kUnpackReadFileError, kExitPackageDamaged},
      {kUnpackMallocError, kExitPackageDamaged},
      {-1, kExitPackageDamaged},                       // the setup file is gone
      {ERROR_SHARING_VIOLATION, kExitPackageDamaged},  // the setup file could not be opened
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(UnpackCodeName(c.unpackError));
    EXPECT_EQ(ExitCodeForUnpackError(c.unpackError), c.expected);
  }
}

}  // namespace
}  // namespace tavrix
