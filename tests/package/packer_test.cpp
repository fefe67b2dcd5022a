// The packaging tool end to end: its Windows build run under Wine, and the
// setup file its native Linux build made from the README's command.
#include <gtest/gtest.h>

#include <cstring>

#include "base/jfile.h"
#include "package/package_unpack.h"
#include "package_test_util.h"
#include "portable/md5.h"
#include "portable/package_header.h"
#include "portable/pe_signature_fields.h"
#include "support/test_env.h"

namespace tavrix::test {
namespace {

// Adds the quotes only and escapes nothing, so the text must hold no quote and must not end in a
// backslash, which would escape the closing quote.
std::wstring Quote(const std::wstring& s) { return L"\"" + s + L"\""; }

const std::wstring kPacker = BuildPath("tools/tavrix-pack.exe");
const std::wstring kSampleProduct = BuildPath("sample-product");
// This program lies inside the product folder, so the first test uses the same file both as the
// stub and as one of the packed files.
const std::wstring kSampleExe = BuildPath("sample-product/Tavrix64.exe");

struct Output {
  DWORD exitCode;
  std::string text;  // stdout and stderr
};
// Runs the Windows build through cmd to collect what it prints.
Output RunPacker(const std::wstring& arguments, const TempDir& work) {
  const std::wstring file = work / L"printed.txt";
  // With more than two quotes on the line, cmd /c strips the first and the last, so an extra outer
  // pair keeps the inner ones whole. The file redirection must come before 2>&1, or stderr would
  // not follow stdout into the file.
  const ProcessResult result =
      RunProcess(L"cmd /c \"" + Quote(kPacker) + L" " + arguments + L" > " + Quote(file) + L" 2>&1\"", 120000);
  EXPECT_TRUE(result.started && result.finished);
  return {result.exitCode, ReadFileBytes(file)};
}

// Runs the packer without cmd and without a capture file, so a test can list its output folder and
// find only what the packer itself left there.
DWORD Pack(const std::wstring& arguments) {
  const ProcessResult result = RunProcess(Quote(kPacker) + L" " + arguments, 120000);
  EXPECT_TRUE(result.started && result.finished);
  return result.exitCode;
}

// Checks the layout of a setup file against its stub and unpacks it. The
// uninstaller region is the setup executable's own bytes (no second copy).
void CheckSetupFile(const std::wstring& setup, const std::wstring& stubPath, const std::wstring& product) {
  const std::string bytes = ReadFileBytes(setup);
  const std::string stub = ReadFileBytes(stubPath);
  // Guards the subtraction and the reads below. It stops only this function: the calling test
  // carries on after a failed ASSERT here.
  ASSERT_GT(bytes.size(), stub.size() + PackageHeader::kSize);
  uint64_t headerOffset = 0;
  std::memcpy(&headerOffset, bytes.data() + 32, 8);
  EXPECT_EQ(headerOffset, bytes.size() - PackageHeader::kSize);
  PackageHeader header;
  std::memcpy(&header, bytes.data() + headerOffset, sizeof(header));
  EXPECT_EQ(std::memcmp(header.tag, "KVpakHDR", 8), 0);
  // The setup part differs from the stub only in the eight offset bytes.
  const std::string setupPart = bytes.substr(0, stub.size());
  // Putting the stub's own bytes 32 to 39 back lets one whole comparison prove that no other byte
  // changed.
  std::string patched = setupPart;
  std::memcpy(&patched[32], stub.data() + 32, 8);
  EXPECT_EQ(patched, stub);
  // Offset 0 with the stub's length makes the uninstaller region exactly setupPart, which the MD5
  // call below relies on.
  ASSERT_EQ(header.uninstallOffset, 0u);
  ASSERT_EQ(header.uninstallSize, stub.size());
  // The shared region's MD5 leaves out the CheckSum and the security entry.
  const Md5Digest md5 =
      UninstallerRegionMd5(header, reinterpret_cast<const uint8_t*>(setupPart.data()), setupPart.size());
  EXPECT_EQ(std::memcmp(header.uninstallMd5, md5.data(), 16), 0);
  // Stub, payload and header must follow each other without gaps. With a stub of 1000 bytes and a
  // payload of 500, the payload starts at 1000 and the header at 1500.
  EXPECT_EQ(header.payloadOffset, stub.size());
  EXPECT_EQ(header.payloadOffset + header.payloadSize, headerOffset);
  // The payload must begin with the six-byte 7z signature.
  EXPECT_EQ(bytes.substr(header.payloadOffset, 6), std::string("7z\xBC\xAF\x27\x1C", 6));

  TempDir install(L"inst");
  const std::wstring program = install / L"Tavrix";
  EXPECT_EQ(UnpackSetupPackage(setup.c_str(), nullptr, program.c_str(), true, true).status, S_OK);
  // The installed uninstaller carries a header offset past its own end:
  // nothing reads it, and the header reader refuses it.
  EXPECT_EQ(ReadFileBytes(program + L"\\uninstall.exe"), setupPart);
  PackageHeader own;
  // With the sizes above, the copied offset says 1500 while the uninstaller is only 1000 bytes
  // long.
  EXPECT_EQ(ReadPackageHeader((program + L"\\uninstall.exe").c_str(), &own), E_FAIL);
  ::DeleteFileW((program + L"\\uninstall.exe").c_str());
  ::DeleteFileW((program + L"\\uninstall.exe.bin").c_str());
  // The two files deleted above come from the setup and not from the product, so they must be gone
  // before the trees can match. Comparing with an empty string puts the reported difference into
  // the failure message.
  EXPECT_EQ(CompareTrees(product, program), "");
}

TEST(PackagePacker, WindowsBuildPacksTheSampleProduct) {
  TempDir out(L"pack");
  const std::wstring setup = out / L"TavrixSetup.exe";
  EXPECT_EQ(
      Pack(L"--stub " + Quote(kSampleExe) + L" --product " + Quote(kSampleProduct) + L" --output " + Quote(setup) +
           L" --folder Tavrix --name \"Tavrix Sample\" --version 8.1.0 --suffix beta --date 2026-12-15"
           L" --url https://tavrix.example/ --64bit --level 9 --block-mib 1"),
      0u);
  CheckSetupFile(setup, kSampleExe, kSampleProduct);
  PackageHeader header;
  ASSERT_EQ(ReadPackageHeader(setup.c_str(), &header), S_OK);
  EXPECT_STREQ(header.programFolder, "Tavrix");
  EXPECT_STREQ(header.productName, "Tavrix Sample");
  EXPECT_STREQ(header.version, "8.1.0");
  EXPECT_STREQ(header.versionSuffix, "beta");
  EXPECT_STREQ(header.packageDate, "2026-12-15");
  EXPECT_STREQ(header.webAddress, "https://tavrix.example/");
  EXPECT_EQ(header.is64Bit, 1);
  // The payload archive must not stay beside the finished setup file.
  EXPECT_FALSE(FileExists(setup + L".payload.7z"));
}

TEST(PackagePacker, RefusesBadInputWithoutWritingAnything) {
  TempDir out(L"pack");
  // Also the one file that may be in the folder after each case.
  WriteFileBytes(out / L"not-a-program.exe", "plain text, no MZ header, long enough to be read as a stub.........");
  // Cases that test the version, the date or a missing output spell out their options instead of
  // adding this, so that no option appears twice and the output can be left out.
  const std::wstring common = L" --output " + Quote(out / L"s.exe") + L" --name N --version 1.0 --date 2026-01-02";
  const std::wstring stub = L" --stub " + Quote(kSampleExe);
  const std::wstring product = L" --product " + Quote(kSampleProduct);
  // Each case spoils one thing in an otherwise usable command line. The uninstaller case names a
  // program other than the stub, which cannot work with a header that points at the setup's own
  // bytes.
  struct Case {
    const char* what;
    std::wstring args;
    DWORD exitCode;
  } cases[] = {
      {"missing product folder", stub + L" --product " + Quote(out / L"none") + L" --folder F" + common, 2},
      {"unreadable stub", L" --stub " + Quote(out / L"none.exe") + product + L" --folder F" + common, 2},
      {"stub without MZ header", L" --stub " + Quote(out / L"not-a-program.exe") + product + L" --folder F" + common,
       2},
      {"folder name of 64 characters", stub + product + L" --folder " + std::wstring(64, L'f') + common, 2},
      {"version with letters", stub + product + L" --folder F --name N --version 1.x --output " + Quote(out / L"s.exe"),
       2},
      {"suffix of 32 characters", stub + product + L" --folder F --suffix " + std::wstring(32, L's') + common, 2},
      {"web address of 195 characters", stub + product + L" --folder F --url " + std::wstring(195, L'u') + common, 2},
      {"bad date",
       stub + product + L" --folder F --name N --version 1.0 --date 2026/1/2 --output " + Quote(out / L"s.exe"), 2},
      {"unknown option", stub + product + L" --folder F --colour red" + common, 2},
      {"uninstaller that is another program",
       stub + product + L" --folder F --uninstaller " + Quote(BuildPath("src/setup.exe")) + common, 2},
      {"missing output", stub + product + L" --folder F --name N --version 1.0", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Pack(c.args), c.exitCode);
    // Checked after each case because they share the folder: a file left by one case fails the
    // later ones too, so the first trace reported names the culprit.
    EXPECT_EQ(ListTree(out.path()), std::vector<std::wstring>{L"not-a-program.exe"});
  }
}

TEST(PackagePacker, WindowsBuildVerifiesAndLists) {
  TempDir out(L"pack");
  const std::wstring setup = out / L"TavrixSetup.exe";
  // Leaves out the date, suffix, address and --64bit, so this also shows that packing succeeds
  // without them.
  ASSERT_EQ(Pack(L"--stub " + Quote(BuildPath("src/setup.exe")) + L" --product " + Quote(kSampleProduct) +
                 L" --output " + Quote(setup) + L" --folder Tavrix --name Tavrix --version 8.1.0 --quiet"),
            0u);
  const Output sound = RunPacker(L"verify " + Quote(setup) + L" --json", out);
  EXPECT_EQ(sound.exitCode, 0u) << sound.text;
  EXPECT_NE(sound.text.find("\"ok\": true"), std::string::npos) << sound.text;
  EXPECT_NE(sound.text.find("\"isSetupExecutable\": true"), std::string::npos) << sound.text;
  const Output listed = RunPacker(L"list " + Quote(setup), out);
  EXPECT_EQ(listed.exitCode, 0u);
  EXPECT_NE(listed.text.find("  data/defaults.ini"), std::string::npos) << listed.text;

  std::string bytes = ReadFileBytes(setup);
  PackageHeader header;
  ASSERT_EQ(ReadPackageHeader(setup.c_str(), &header), S_OK);
  // XOR with a nonzero value is sure to change the byte, and the file keeps its size and header.
  // With a payload of 500 bytes at 1000, byte 1250 is hit.
  bytes[header.payloadOffset + header.payloadSize / 2] ^= 0x5A;
  WriteFileBytes(setup, bytes);
  const Output damaged = RunPacker(L"verify " + Quote(setup), out);
  // Damage found by verify gives 1, while the refused command lines above give 2.
  EXPECT_EQ(damaged.exitCode, 1u);
  EXPECT_NE(damaged.text.find("payload: "), std::string::npos) << damaged.text;
}

// The checks compare byte for byte, so the fixture must be packed from the same src/setup.exe and
// sample product that this build holds; rebuilding either one means making the fixture again.
TEST(PackagePacker, NativeBuildFromTheReadmeCommandUnpacksUnderWine) {
  // Made by pack_with_native_packer.sh before this test runs.
  CheckSetupFile(FixturePath("native/TavrixSetup.exe"), BuildPath("src/setup.exe"), kSampleProduct);
}

}  // namespace
}  // namespace tavrix::test
