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

// Until the signer rule exists, a signed setup installs only its own package:
// "/file<other setup>" is refused (nothing is unpacked, no entry is written).
class PackageSignedSetupFile : public FlowTest {};

TEST_F(PackageSignedSetupFile, RefusesAnotherSetupFile) {
  const std::wstring setup = FixturePath("signed/TavrixSetup.exe");
  const std::wstring other = FixturePath("signed/TavrixSetup-plain.exe");
  unique_handle installer = StartProgram(L"\"" + setup + L"\" /install /silent \"/file" + other + L"\"");
  ASSERT_TRUE(installer);
  ASSERT_EQ(::WaitForSingleObject(installer.get(), 180000), WAIT_OBJECT_0);
  DWORD code = 0;
  ::GetExitCodeProcess(installer.get(), &code);
  EXPECT_NE(code, 0u);
  EXPECT_FALSE(EntryExists());
  EXPECT_NE(SetupLogSince(logStart_).find("Setup file refused: a signed setup installs only its own package"),
            std::string::npos)
      << SetupLogSince(logStart_);
}

INSTANTIATE_TEST_SUITE_P(Roads, PackageSignedSetup,
                         ::testing::Values(SignedCase{"SignedStubAsUninstaller", "TavrixSetup.exe", "setup-signed.exe"},
                                           SignedCase{"PlainPackSignedAfterwards", "TavrixSetup-plain.exe",
                                                      "plain-uninstall.exe"}),
                         [](const ::testing::TestParamInfo<SignedCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrix::test
