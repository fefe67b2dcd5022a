// The run the entry builds: its own copy of the options, the package it
// holds (or the header copy of an installed uninstaller), the unpacker of a
// setup file that could not be held, the reports' deadline and the exit code.
#include "engine/setup_run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/exit_codes.h"
#include "base/handles.h"
#include "base/jfile.h"
#include "base/text_convert.h"
#include "net/endpoints.h"
#include "package/package_unpack.h"
#include "product/product_config.h"
#include "support/test_env.h"
#include "system/registry.h"
#include "system/services.h"
#include "system/uninstall_entry.h"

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

// The relaunched copy reads the header copy it was given, never the one in
// the program folder; with no header copy at all, the product's entry that
// names the uninstaller's folder gives the product's name and architecture.
TEST(SetupRunStart, UninstallIdentityFromTheGivenHeaderCopyOrFromTheEntry) {
  test::TempDir dir(L"run-identity");
  const std::wstring folder = dir / L"Program";
  CreateDirectoryChain(folder);
  const std::wstring uninstaller = folder + L"\\uninstall.exe";
  test::WriteFileBytes(uninstaller, "MZ");
  // A machine root of the test's own; as under HKLM, the 32-bit view of SOFTWARE is its WOW6432Node.
  const std::string rootPath = "Software\\TavrixTests\\setup-run-" + std::to_string(::GetCurrentProcessId());
  HKEY root = nullptr;
  ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER, rootPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root,
                              nullptr),
            ERROR_SUCCESS);
  unique_hkey rootOwner(root);
  HKEY wow = nullptr;
  ::RegCreateKeyExA(root, "SOFTWARE\\WOW6432Node", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &wow, nullptr);
  unique_hkey wowOwner(wow);
  SystemServices services = Services();
  services.machineRoot = root;
  ScopedSystemServices scoped(services);

  PackageHeader inFolder, taken;
  std::strcpy(inFolder.productName, "FromTheProgramFolder");
  std::strcpy(taken.productName, "TakenAlong");
  taken.is64Bit = 1;
  const std::wstring takenPath = dir / L"taken.bin";
  const std::string product = Product().GetProductName();
  struct Case {
    const char* name;
    bool binInFolder;
    bool binTaken;
    int entryBits;  // the product's entry naming the folder: 64, 32, or 0 for none
    std::string productName;
    int is64Bit;
  };
  const Case cases[] = {
      {"the copy taken along wins", true, true, 0, "TakenAlong", 1},
      {"none taken along: the entry, 64-bit", true, false, 64, product, 1},
      {"none at all: the entry, 32-bit", false, false, 32, product, 0},
      {"none, and no entry names the folder", false, false, 0, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::DeleteFileW((uninstaller + L".bin").c_str());
    ::DeleteFileW(takenPath.c_str());
    if (c.binInFolder) {
      ASSERT_EQ(WriteHeaderCopy((uninstaller + L".bin").c_str(), inFolder), S_OK);
    }
    if (c.binTaken) {
      ASSERT_EQ(WriteHeaderCopy(takenPath.c_str(), taken), S_OK);
    }
    PackageFields fields;
    fields.productName = product;
    fields.is64Bit = c.entryBits == 64;
    const std::string entryKey = c.entryBits ? BuildUninstallKeyName(fields) : std::string();
    if (c.entryBits) WriteUninstallString(entryKey, "InstallLocation", WideToAnsi(folder));
    // Another product's entry naming the folder is not this product's.
    WriteUninstallString("Other (x64)", "InstallLocation", WideToAnsi(folder));
    SetupRun run(Parsed(L"uninstall.exe /uninstall \"/file" + uninstaller + L"\""));
    run.UseHeaderCopy(takenPath);
    run.OpenPackage();
    EXPECT_EQ(std::string(run.header().productName), c.productName);
    EXPECT_EQ(run.header().is64Bit, c.is64Bit);
    if (c.entryBits) DeleteUninstallKey(entryKey);
  }
  ::RegDeleteTreeA(HKEY_CURRENT_USER, rootPath.c_str());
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
