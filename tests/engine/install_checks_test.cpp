// Start-up decisions: new / reinstall / overwrite from real registry entries
// and folders of the test prefix, the Windows version rule, and the proposed
// program folder.
#include "engine/install_checks.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include "base/folders.h"
#include "base/jfile.h"
#include "base/paths.h"
#include "product/product_config.h"
#include "support/test_env.h"
#include "system/os_info.h"
#include "system/platform_view.h"
#include "system/registry.h"

namespace tavrix {
namespace {

using test::TempDir;

// The one byte has no meaning; the checks under test are about which entries exist.
void Touch(const std::wstring& path) { test::WriteFileBytes(path, "x"); }

// A product whose names belong to this test run alone.
class ScratchProduct : public TavrixProductConfig {
 public:
  // Company, product, data folder and install folder names all derive from this one name, so a
  // unique name keeps registry keys and folders apart from those of a real product.
  explicit ScratchProduct(std::string name) : name_(std::move(name)) {}
  std::string GetCompanyName() const override { return name_ + "Co"; }
  std::string GetProductName() const override { return name_; }
  std::string GetDataFolderName() const override { return name_ + "Data"; }
  std::string GetInstallFolderName() const override { return name_ + "Dir"; }

 private:
  std::string name_;
};

// Plants registry entries and folders for a scratch product and asks GetInstallType() what it
// makes of them. WriteEntry and DataFolder note what they touch, and TearDown removes it again.
class SetupInstallType : public ::testing::Test {
 protected:
  void SetUp() override {
    // Eight characters of a new GUID keep entries left by an aborted run from being taken for this
    // test's.
    name_ = "InstallTypeProbe" + NewGuidText().substr(0, 8);
    ProductConfigHolder::Set(std::make_shared<ScratchProduct>(name_));
    // Read only after the scratch product is set, so that the folder piece is the scratch
    // product's and not the default one's.
    piece_ = GetDataFolderPieceW();
  }
  void TearDown() override {
    for (const std::string& key : keys_) {
      // The view a key was written in is not remembered, so both are tried; deleting a key that is
      // absent merely returns an error.
      for (REGSAM view : {kRegistryView32, kRegistryView64}) {
        ::RegDeleteKeyExA(HKEY_LOCAL_MACHINE, (std::string(kUninstallRoot) + "\\" + key).c_str(), view, 0);
      }
    }
    for (const std::wstring& folder : folders_) test::RemoveTree(folder);
    ProductConfigHolder::Set(nullptr);
  }

  // Writes InstallLocation in the given registry view, with the terminating zero counted in the
  // size. A failed creation returns from this helper only, not from the calling test, and leaves
  // the key out of keys_. Creating it needs write access to HKEY_LOCAL_MACHINE.
  void WriteEntry(const std::string& key, REGSAM view, const std::string& location) {
    HKEY hkey = nullptr;
    ASSERT_EQ(::RegCreateKeyExA(HKEY_LOCAL_MACHINE, (std::string(kUninstallRoot) + "\\" + key).c_str(), 0, nullptr, 0,
                                KEY_ALL_ACCESS | view, nullptr, &hkey, nullptr),
              ERROR_SUCCESS);
    ::RegSetValueExA(hkey, "InstallLocation", 0, REG_SZ, reinterpret_cast<const BYTE*>(location.c_str()),
                     static_cast<DWORD>(location.size() + 1));
    ::RegCloseKey(hkey);
    keys_.push_back(key);
  }
  // Returns the full data path without creating it. Call it before creating anything there, since
  // it also registers the folder for removal.
  std::wstring DataFolder(int csidl) {
    const std::wstring path = SpecialFolderPath(csidl);
    // Registers the topmost folder of the piece: for a piece "A\B" that is "A", so no empty parent
    // stays behind. Without a backslash find gives npos and the whole piece is taken.
    folders_.push_back(path + L"\\" + piece_.substr(0, piece_.find(L'\\')));
    return path + L"\\" + piece_;
  }

  std::string name_;
  std::wstring piece_;
  std::vector<std::string> keys_;
  std::vector<std::wstring> folders_;
};

TEST_F(SetupInstallType, NothingInstalledIsNew) { EXPECT_EQ(GetInstallType(), kInstallNew); }

TEST_F(SetupInstallType, EntryOnlyInThe32BitViewIsOverwrite) {
  WriteEntry(name_, kRegistryView32, "C:\\Program Files (x86)\\Probe");
  EXPECT_EQ(ReadProductInstallLocation(name_), "C:\\Program Files (x86)\\Probe");
  EXPECT_EQ(GetInstallType(), kInstallOverwrite);
}

// Both entries are present, so the answer shows precedence: the " (x64)" key in the 64-bit view is
// taken before the plain key in the 32-bit view.
TEST_F(SetupInstallType, X64EntryWinsAndThe64BitViewIsSearched) {
  WriteEntry(name_ + " (x64)", kRegistryView64, "C:\\Program Files\\Probe");
  WriteEntry(name_, kRegistryView32, "C:\\Program Files (x86)\\Probe");
  EXPECT_EQ(ReadProductInstallLocation(name_), "C:\\Program Files\\Probe");
}

TEST_F(SetupInstallType, EmptyLocationIsNoTraceAndReadingCreatesNoKey) {
  WriteEntry(name_, kRegistryView32, "");
  EXPECT_EQ(GetInstallType(), kInstallNew);
  HKEY probe = nullptr;
  // The lookup has to ask for the " (x64)" key too; opening it afterwards must fail, which shows
  // that reading did not create it.
  std::string x64Key = std::string(kUninstallRoot) + "\\" + name_ + " (x64)";
  EXPECT_NE(::RegOpenKeyExA(HKEY_LOCAL_MACHINE, x64Key.c_str(), 0, KEY_READ | kRegistryView32, &probe), ERROR_SUCCESS);
}

TEST_F(SetupInstallType, DocumentsHoldingOnlyTheSetupLogIsNew) {
  std::wstring documents = DataFolder(CSIDL_PERSONAL);
  CreateDirectoryChain(documents + L"\\Log\\");
  Touch(documents + L"\\Log\\install.log");
  EXPECT_EQ(GetInstallType(), kInstallNew);

  // Same folder, one more file: the exemption covers install.log alone, not the Log folder as a
  // whole.
  Touch(documents + L"\\Log\\installEx.log");
  EXPECT_EQ(GetInstallType(), kInstallReinstall) << "a second log file is a trace";
}

TEST_F(SetupInstallType, DocumentsAndAppDataTraces) {
  std::wstring documents = DataFolder(CSIDL_PERSONAL);
  // A subfolder without files is enough of a trace in the documents folder, unlike the empty
  // application-data folder below.
  CreateDirectoryChain(documents + L"\\settings\\");
  EXPECT_EQ(GetInstallType(), kInstallReinstall);

  std::wstring appData = DataFolder(CSIDL_APPDATA);
  CreateDirectoryChain(appData + L"\\");
  EXPECT_EQ(GetInstallType(), kInstallReinstall) << "an empty application-data folder is no trace";
  // The documents trace is still there, so the change from reinstall to overwrite shows that
  // application data outranks it.
  Touch(appData + L"\\config.ini");
  EXPECT_EQ(GetInstallType(), kInstallOverwrite);
}

TEST(SetupInstallTraces, FolderContentRules) {
  TempDir dir(L"docs");
  EXPECT_FALSE(FolderHoldsMoreThanSetupLog(dir / L"missing"));
  EXPECT_FALSE(FolderHasEntries(dir / L"missing"));
  EXPECT_TRUE(FolderHoldsMoreThanSetupLog(dir.path())) << "an existing empty folder is not the setup log alone";
  EXPECT_FALSE(FolderHasEntries(dir.path()));

  // Differs from the exempt Log\install.log only in the case of the folder name.
  CreateDirectoryChain(dir / L"log\\");
  Touch(dir / L"log\\install.log");
  EXPECT_TRUE(FolderHoldsMoreThanSetupLog(dir.path())) << "names compare case-sensitively";
}

// An install location or application data each give overwrite, whatever the documents say;
// documents alone give reinstall, and no trace gives new.
TEST(SetupInstallTraces, ClassifyTable) {
  struct Case {
    const char* location;
    bool appData, documents;
    InstallType expected;
  } cases[] = {
      {"", false, false, kInstallNew},
      {"", false, true, kInstallReinstall},
      {"C:\\x", false, false, kInstallOverwrite},
      {"", true, false, kInstallOverwrite},
      {"C:\\x", true, true, kInstallOverwrite},
  };
  for (const Case& c : cases) {
    InstallTraces traces{c.location, c.appData, c.documents};
    EXPECT_EQ(ClassifyInstall(traces), c.expected) << c.location << c.appData << c.documents;
  }
  EXPECT_STREQ(InstallTypeName(kInstallNew), "new");
  EXPECT_STREQ(InstallTypeName(kInstallReinstall), "reinstall");
  EXPECT_STREQ(InstallTypeName(kInstallOverwrite), "overwrite");
}

// The build is looked at first: 22000 and up gives 0x40 even with version 6.2. Below that,
// 10.0.21999 and 11.0.100 both give 0x20, while 6.4 matches no known version and gives 0.
TEST(SetupOsSupport, VersionBits) {
  struct Case {
    uint32_t major, minor, build;
    int bit;
  } cases[] = {
      {10, 0, 22631, 0x40}, {10, 0, 22000, 0x40}, {6, 2, 22000, 0x40},  // Windows 11 whatever the major says
      {10, 0, 21999, 0x20}, {11, 0, 100, 0x20},   {6, 3, 9600, 0x10},  {6, 2, 9200, 0x08},
      {6, 1, 7601, 0x04},   {6, 0, 6002, 0x02},   {6, 4, 9800, 0},     {5, 1, 2600, 0x01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.major << "." << c.minor << "." << c.build);
    EXPECT_EQ(OsVersionBit(c.major, c.minor, c.build), c.bit);
  }
  EXPECT_TRUE(IsOsVersionSupported(10, 0, 22631, 0x40));
  // The version's bit is tested against the mask: 0x40 & 0x3F is 0, so the version is refused.
  EXPECT_FALSE(IsOsVersionSupported(10, 0, 22631, 0x3F)) << "a mask without Windows 11";
  EXPECT_TRUE(IsOsVersionSupported(6, 1, 7601, 255));
  // Version 6.4 has bit 0, so no mask can admit it, not even one with all eight low bits set.
  EXPECT_FALSE(IsOsVersionSupported(6, 4, 1, 255));
}

TEST(SetupDefaultInstallDir, ProgramFilesByPackageAndStoreBuild) {
  // Drops any scratch product, so that the expected folders are those of the default product.
  ProductConfigHolder::Set(nullptr);
  EXPECT_EQ(DefaultInstallDir(false, false, true), ProgramFiles32() + L"\\Tavrix\\Tavrix");
  // The native folder needs the second and third arguments both true; with either one false the
  // 32-bit folder is expected.
  EXPECT_EQ(DefaultInstallDir(false, true, true), ProgramFilesNative() + L"\\Tavrix\\Tavrix");
  EXPECT_EQ(DefaultInstallDir(false, true, false), ProgramFiles32() + L"\\Tavrix\\Tavrix");
  // A store build sits directly under the program files folder by its display name, without the
  // company level.
  EXPECT_EQ(DefaultInstallDir(true, false, true), ProgramFiles32() + L"\\" + GetStoreDisplayNameW());
  EXPECT_EQ(ProgramFiles32(), L"C:\\Program Files (x86)");
}

// Text 36 for the architecture comes before text 33, which covers both a refused Windows version
// and a refusing product; 0 means that nothing stands in the way.
TEST(SetupInstallChecks, PlatformChecksInOrder) {
  struct Case {
    bool package64, windows64, osSupported, canInstall;
    int text;
  } cases[] = {
      {true, false, true, true, 36},                                    // 64-bit package on 32-bit Windows
      {true, false, false, false, 36},                                  // the architecture is tested first
      {false, false, true, true, 0},                                    // 32-bit package anywhere
      {true, true, true, true, 0},     {false, true, false, true, 33},  // Windows version not allowed
      {false, true, true, false, 33},                                   // the product refuses
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlatformCheckFailure(c.package64, c.windows64, c.osSupported, c.canInstall), c.text)
        << c.package64 << c.windows64 << c.osSupported << c.canInstall;
  }
}

// The payload is divided by 0.3 and multiplied by 1.1, cut to whole bytes and then to whole
// megabytes. A payload of 1 byte gives 3.67, cut to 3 bytes, and so 0 MB.
TEST(SetupInstallChecks, RequiredSpaceFormula) {
  const uint64_t mb = 1024 * 1024;
  // 30 MB payload: 110 MB elsewhere (30 / 0.3 * 1.1), 140 MB with the payload once more on C:.
  EXPECT_EQ(RequiredMegabytes(30 * mb, L"D:\\Apps\\Tavrix"), 110u);
  EXPECT_EQ(RequiredMegabytes(30 * mb, L"C:\\Program Files\\Tavrix"), 140u);
  // The drive rule is a case-sensitive text test anywhere in the folder.
  EXPECT_EQ(RequiredMegabytes(30 * mb, L"c:\\Program Files\\Tavrix"), 110u);
  EXPECT_EQ(RequiredMegabytes(30 * mb, L"\\\\srv\\C:\\x"), 140u);
  // Megabytes are truncated after the bytes are.
  EXPECT_EQ(RequiredMegabytes(1, L"D:\\x"), 0u);
  // No minimum is added: an empty payload needs nothing, even on C:.
  EXPECT_EQ(RequiredMegabytes(0, L"C:\\x"), 0u);
  // The divisor is 0.30000000000000004, not 0.3: 3 MB needs 11534335.99… bytes, so 10 MB, not 11.
  EXPECT_EQ(RequiredMegabytes(3 * mb, L"D:\\x"), 10u);
}

}  // namespace
}  // namespace tavrix
