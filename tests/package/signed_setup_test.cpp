// The signing road end to end: a setup whose uninstaller region is a stub
// signed with osslsigncode, itself signed after packing (both done on the
// Linux side by packer_native_test.py --signed-fixture), installs and
// uninstalls silently under Wine, and the uninstall.exe it installs is the
// signed stub byte for byte.
#include <windows.h>

#include <gtest/gtest.h>

#include "app/jfile.h"
#include "app/paths.h"
#include "app/text_convert.h"
#include "package_test_util.h"
#include "setup/flow_fixture.h"

namespace tavrix::test {
namespace {

class PackageSignedSetup : public FlowTest {};

TEST_F(PackageSignedSetup, InstallsTheSignedUninstallerAndUninstalls) {
  const std::wstring setup = FixturePath("signed/TavrixSetup.exe");
  const std::string signedStub = ReadFileBytes(FixturePath("signed/setup-signed.exe"));
  ASSERT_FALSE(signedStub.empty());

  unique_handle installer = StartProgram(L"\"" + setup + L"\" /install /silent");
  ASSERT_TRUE(installer);
  ASSERT_EQ(::WaitForSingleObject(installer.get(), 180000), WAIT_OBJECT_0);
  const std::wstring folder = EntryValue(L"InstallLocation");
  ASSERT_FALSE(folder.empty()) << SetupLogSince(logStart_);
  EXPECT_EQ(ReadFileBytes(folder + L"\\readme.txt"), ReadFileBytes(BuildPath("sample-product/readme.txt")));
  EXPECT_EQ(ReadFileBytes(folder + L"\\uninstall.exe"), signedStub);

  const std::wstring quiet = EntryValue(L"QuietUninstallString");
  ASSERT_EQ(quiet, L"\"" + folder + L"\\uninstall.exe\" /silent");
  unique_handle uninstaller = StartProgram(quiet);
  ASSERT_TRUE(uninstaller);
  ASSERT_EQ(::WaitForSingleObject(uninstaller.get(), 60000), WAIT_OBJECT_0);
  EXPECT_TRUE(WaitFor([&] { return !PathExists(folder) && !EntryExists(); }, 120000, 250)) << SetupLogSince(logStart_);
}

}  // namespace
}  // namespace tavrix::test
