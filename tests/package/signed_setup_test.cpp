// The signing roads end to end (the files are made on the Linux side by
// packer_native_test.py --signed-fixture): a setup whose uninstaller region is
// a stub signed with osslsigncode, and a plain pack whose region is the setup
// executable's own bytes; both are signed after packing. Each installs and
// uninstalls silently under Wine and installs the expected uninstall.exe: the
// signed stub byte for byte, or the setup's own first bytes with the security
// directory entry cleared.
#include <windows.h>

#include <gtest/gtest.h>

#include "base/jfile.h"
#include "base/paths.h"
#include "base/text_convert.h"
#include "package_test_util.h"
#include "setup/flow_fixture.h"

namespace tavrix::test {
namespace {

struct SignedCase {
  const char* name;
  const char* setup;  // under the signed fixtures
  const char* expectedUninstaller;
};

class PackageSignedSetup : public FlowTest, public ::testing::WithParamInterface<SignedCase> {};

TEST_P(PackageSignedSetup, InstallsTheExpectedUninstallerAndUninstalls) {
  const std::wstring setup = FixturePath(std::string("signed/") + GetParam().setup);
  const std::string expected = ReadFileBytes(FixturePath(std::string("signed/") + GetParam().expectedUninstaller));
  ASSERT_FALSE(expected.empty());

  unique_handle installer = StartProgram(L"\"" + setup + L"\" /install /silent");
  ASSERT_TRUE(installer);
  ASSERT_EQ(::WaitForSingleObject(installer.get(), 180000), WAIT_OBJECT_0);
  const std::wstring folder = EntryValue(L"InstallLocation");
  ASSERT_FALSE(folder.empty()) << SetupLogSince(logStart_);
  EXPECT_EQ(ReadFileBytes(folder + L"\\readme.txt"), ReadFileBytes(BuildPath("sample-product/readme.txt")));
  EXPECT_EQ(ReadFileBytes(folder + L"\\uninstall.exe"), expected);

  const std::wstring quiet = EntryValue(L"QuietUninstallString");
  ASSERT_EQ(quiet, L"\"" + folder + L"\\uninstall.exe\" /silent");
  unique_handle uninstaller = StartProgram(quiet);
  ASSERT_TRUE(uninstaller);
  ASSERT_EQ(::WaitForSingleObject(uninstaller.get(), 60000), WAIT_OBJECT_0);
  EXPECT_TRUE(WaitFor([&] { return !PathExists(folder) && !EntryExists(); }, 120000, 250)) << SetupLogSince(logStart_);
}

// The signer rule: a signed setup installs another setup file ("/file")
// only when it is signed validly by the running setup's own signer; a signed
// setup whose own signature no longer matches its bytes installs nothing.
// A refused file ends the run with 1620 before anything is unpacked.
struct SignerCase {
  const char* name;
  const char* runner;     // the setup started
  const char* fileArg;    // "/file" names this one; empty: the runner's own package
  const char* refusal;    // the log's reason, empty when it installs
};

class PackageSignerRule : public FlowTest, public ::testing::WithParamInterface<SignerCase> {};
class PackageSignerRuleFixture : public FlowTest {};

TEST_P(PackageSignerRule, HoldsOrRefusesWith1620) {
  const SignerCase& c = GetParam();
  std::wstring command = L"\"" + FixturePath(std::string("signed/") + c.runner) + L"\" /install /silent";
  if (*c.fileArg) command += L" \"/file" + FixturePath(std::string("signed/") + c.fileArg) + L"\"";
  unique_handle installer = StartProgram(command);
  ASSERT_TRUE(installer);
  ASSERT_EQ(::WaitForSingleObject(installer.get(), 180000), WAIT_OBJECT_0);
  DWORD code = ~0u;
  ::GetExitCodeProcess(installer.get(), &code);
  const std::string log = SetupLogSince(logStart_);
  if (!*c.refusal) {
    EXPECT_EQ(code, 0u) << log;
    EXPECT_TRUE(EntryExists());
    return;
  }
  EXPECT_EQ(code, 1620u) << log;
  EXPECT_FALSE(EntryExists());
  EXPECT_NE(log.find(std::string("Setup file refused: ")), std::string::npos) << log;
  EXPECT_NE(log.find(c.refusal), std::string::npos) << log;
}

// A signed setup renamed away while it waits before holding its file (a
// pause point of the test-hook build), with a package signed by another
// signer put at its name: refused with 1620, nothing installed.
TEST_F(PackageSignerRuleFixture, RenamedSignedSetupReplacedByAnotherSignersPackageInstallsNothing) {
  TempDir work(L"signed-swap");
  const std::wstring runner = work / L"TavrixSetup.exe";
  ASSERT_TRUE(::CopyFileW(FixturePath("signed/TavrixSetup-testhooks.exe").c_str(), runner.c_str(), FALSE));
  ::SetEnvironmentVariableW(L"TAVRIX_PAUSE_AT", L"open-setup-file");
  ::SetEnvironmentVariableW(L"TAVRIX_PAUSE_FOLDER", work.path().c_str());
  unique_handle installer = StartProgram(L"\"" + runner + L"\" /install /silent");
  ::SetEnvironmentVariableW(L"TAVRIX_PAUSE_AT", nullptr);
  ::SetEnvironmentVariableW(L"TAVRIX_PAUSE_FOLDER", nullptr);
  ASSERT_TRUE(installer);
  ASSERT_TRUE(WaitFor([&] { return PathExists(work / L"open-setup-file.reached"); }, 60000));
  ASSERT_TRUE(::MoveFileW(runner.c_str(), (work / L"moved.exe").c_str()));
  ASSERT_TRUE(::CopyFileW(FixturePath("signed/TavrixSetup-other-signer.exe").c_str(), runner.c_str(), TRUE));
  WriteFileBytes(work / L"open-setup-file.go", "");
  ASSERT_EQ(::WaitForSingleObject(installer.get(), 180000), WAIT_OBJECT_0);
  DWORD code = ~0u;
  ::GetExitCodeProcess(installer.get(), &code);
  const std::string log = SetupLogSince(logStart_);
  EXPECT_EQ(code, 1620u) << log;
  EXPECT_FALSE(EntryExists());
  EXPECT_NE(log.find("is no longer the file this setup was started from"), std::string::npos) << log;
}

// Shown, the setup paints its start page before it checks the file; the
// main button pressed at once starts the install only after the check, and a
// refused file ends the run with 1620 and installs nothing, as a silent run.
TEST_F(PackageSignerRuleFixture, ShownSetupRefusesAnotherSignersFileWith1620) {
  std::wstring command = L"\"" + FixturePath("signed/TavrixSetup.exe") + L"\" /install \"/file" +
                         FixturePath("signed/TavrixSetup-other-signer.exe") + L"\"";
  unique_handle installer = StartProgram(command);
  ASSERT_TRUE(installer);
  const DWORD pid = ::GetProcessId(installer.get());
  HWND dialog = nullptr;
  ASSERT_TRUE(WaitFor(
      [&] {
        dialog = ::FindWindowW(nullptr, L"Tavrix Installer");
        DWORD owner = 0;
        if (dialog) ::GetWindowThreadProcessId(dialog, &owner);
        return dialog && owner == pid && ::IsWindowVisible(dialog);
      },
      60000));
  ::PostMessageW(dialog, WM_COMMAND, 1614, 0);  // the main button
  // The failed install's boxes are answered; the dialog is closed once it waits.
  for (int round = 0; round < 60 && ::WaitForSingleObject(installer.get(), 0) == WAIT_TIMEOUT; ++round) {
    if (!AnswerMessageBox(pid, 1000) && ::IsWindow(dialog)) ::PostMessageW(dialog, WM_CLOSE, 0, 0);
  }
  ASSERT_EQ(::WaitForSingleObject(installer.get(), 10000), WAIT_OBJECT_0);
  DWORD code = ~0u;
  ::GetExitCodeProcess(installer.get(), &code);
  const std::string log = SetupLogSince(logStart_);
  EXPECT_EQ(code, 1620u) << log;
  EXPECT_FALSE(EntryExists());
  EXPECT_TRUE(InOrder(log, {"Setup file refused: ", "(it is signed by another signer than the running setup)",
                            "Install type ", "OnBtnInstall(OnInstall)"}))
      << log;
}

INSTANTIATE_TEST_SUITE_P(
    Files, PackageSignerRule,
    ::testing::Values(SignerCase{"SameSigner", "TavrixSetup.exe", "TavrixSetup-plain.exe", ""},
                      SignerCase{"OtherSigner", "TavrixSetup.exe", "TavrixSetup-other-signer.exe",
                                 "(it is signed by another signer than the running setup)"},
                      SignerCase{"ChangedAfterSigning", "TavrixSetup.exe", "TavrixSetup-tampered.exe",
                                 "(its signature does not verify (0x80096010))"},
                      SignerCase{"Unsigned", "TavrixSetup.exe", "TavrixSetup-plain-unsigned.exe",
                                 "(its signature does not verify (0x800B0100))"},
                      SignerCase{"OwnSignatureBroken", "TavrixSetup-tampered.exe", "",
                                 "the running setup's own signature does not verify (0x80096010)"}),
    [](const ::testing::TestParamInfo<SignerCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Roads, PackageSignedSetup,
                         ::testing::Values(SignedCase{"SignedStubAsUninstaller", "TavrixSetup.exe", "setup-signed.exe"},
                                           SignedCase{"PlainPackSignedAfterwards", "TavrixSetup-plain.exe",
                                                      "plain-uninstall.exe"}),
                         [](const ::testing::TestParamInfo<SignedCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrix::test
