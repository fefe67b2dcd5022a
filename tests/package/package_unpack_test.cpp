// UnpackSetupPackage on real setup files (both roads), a table of broken
// setup files, the header readers and writers, the folder helpers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <tuple>

#include "base/jfile.h"
#include "base/text_convert.h"
#include "package/package_unpack.h"
#include "package/sevenzip_engine.h"
#include "package_test_util.h"
#include "portable/md5.h"
#include "portable/package_builder.h"
#include "support/test_env.h"
#include "system/platform_view.h"

namespace tavrix::test {
namespace {

// Other tests repeat these values: the program folder name appears in expected install paths, and
// the product name in the header copy test.
PackageTexts SampleTexts() {
  PackageTexts t;
  t.programFolder = "TavrixTest";
  t.productName = "Tavrix Test";
  t.version = "1.2.3";
  t.versionSuffix = "beta";
  t.packageDate = "2026-12-15";
  t.webAddress = "https://example.test/";
  return t;
}

// A setup file made of a fake stub and `payload`; returns the file's bytes.
std::string MakeSetup(const std::wstring& path, const std::wstring& payload, const std::vector<uint8_t>& stub) {
  // Given one stub, this overload writes the stub, a second copy of it as the uninstaller, the
  // payload and then the header. With the 3000-byte stub the copy starts at 3000 and the payload
  // at 6000, and the tests below compute offsets from that.
  PackageSummary summary;
  std::string error;
  if (!AssembleSetupFile(path, stub, payload, SampleTexts(), &summary, error))
    throw std::runtime_error("assembling failed: " + error);
  return ReadFileBytes(path);
}

// Reads little-endian, from the highest byte down. The cast to an unsigned byte keeps values from
// 0x80 up from being sign-extended into the result. The caller makes sure eight bytes exist at
// `at`.
uint64_t GetU64(const std::string& bytes, size_t at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes[at + i]);
  return v;
}
// Overwrites eight bytes in place, so the file's length and every other offset stay as they were.
void PutU64(std::string& bytes, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
}

// Gives each test its own temporary folder with a setup path and a program path in it. `work_` is
// declared first because the two paths are built from it. The program folder lies two levels down
// and does not exist at the start, so an unpack has to create both.
class PackageUnpack : public ::testing::Test {
 protected:
  TempDir work_{L"unpack"};
  std::vector<uint8_t> stub_ = FakeStub();
  std::wstring setup_ = work_ / L"setup.exe";
  std::wstring program_ = work_ / L"Program\\Tavrix";
  EventLog events_;
  LogCapture log_;

  UnpackResult last_;  // what the last call returned

  // `events_` and `log_` are not emptied between calls, so a test that runs several unpacks and
  // checks each one's events or lines needs local recorders.
  HRESULT Unpack(const UnpackOptions& options = {}, bool writeUninstaller = true) {
    last_ = UnpackSetupPackage(setup_.c_str(), events_.callback(), program_.c_str(), true, writeUninstaller, options);
    return last_.status;
  }
  std::string HeaderBytes(const std::string& setup) {
    // The eight bytes at offset 32 of a setup file hold the position of its package header.
    return setup.substr(static_cast<size_t>(GetU64(setup, 32)), PackageHeader::kSize);
  }
};

TEST_F(PackageUnpack, BufferRoadInstallsPayloadUninstallerAndHeaderCopy) {
  const std::string setup = MakeSetup(setup_, FixturePath("7zz/lzma2.7z"), stub_);
  // The header sits at exactly length - 4096: the largest accepted offset.
  EXPECT_EQ(GetU64(setup, 32), setup.size() - PackageHeader::kSize);

  // The default limit is far above this payload, so it is read into memory first.
  EXPECT_EQ(Unpack(), S_OK);
  EXPECT_EQ(UnpackCodeName(last_.code), "NoError");
  EXPECT_EQ(last_.programPath, program_);
  const auto files = ListTree(program_);
  EXPECT_EQ(ReadFileBytes(program_ + L"\\uninstall.exe"), std::string(stub_.begin(), stub_.end()));
  EXPECT_EQ(ReadFileBytes(program_ + L"\\uninstall.exe.bin"), HeaderBytes(setup));
  ::DeleteFileW((program_ + L"\\uninstall.exe").c_str());
  ::DeleteFileW((program_ + L"\\uninstall.exe.bin").c_str());
  EXPECT_EQ(CompareTrees(FixtureTree(), program_), "");

  const auto plain = events_.WithoutPercent();
  // A good run sends the start event 0 and the success event 1, with only percent events between
  // them.
  EXPECT_EQ(plain, (std::vector<Event>{{0, 0, 0}, {1, 0, 0}}));
  EXPECT_EQ(events_.events.front(), Event(0, 0, 0));
  // The last percent event reports 100 and comes directly before the success event, hence the
  // second place from the end.
  EXPECT_EQ(events_.events[events_.events.size() - 2], Event(100, 100, 0));

  const std::string folder = WideToAnsi(program_);
  // The line ends with a buffer address that differs from run to run, so only its start can be
  // compared. Start is twice the stub's length, 6000, and the size is what remains without the
  // 4096-byte header.
  char bufferInfoPrefix[64];
  std::snprintf(bufferInfoPrefix, sizeof(bufferInfoPrefix), "Buffer Info: Start(%d), size(%d), pBuffer(",
                static_cast<int>(2 * stub_.size()), static_cast<int>(setup.size() - 2 * stub_.size() - 4096));
  std::vector<std::string> expected = {"StrCpyW lpszProgram. \n",
                                       "lpszProgram path :" + folder + " \n",
                                       "Unpack file use buffer.\n",
                                       bufferInfoPrefix,
                                       "Begin unpack file.\n",
                                       "begin run Unzip!",
                                       "7z: 1 solid blocks, 1 decoder threads.\n",
                                       "end run Unzip!",
                                       "Finish unpack file.\n",
                                       "Write uninstall file.\n",
                                       "Write uninstall bin.\n"};
  // Stops the test on a different count, because the loop below indexes the captured lines by the
  // expected ones.
  ASSERT_EQ(log_.lines().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    if (i == 3)
      EXPECT_EQ(log_.lines()[i].rfind(expected[i], 0), 0u) << log_.lines()[i];
    else
      EXPECT_EQ(log_.lines()[i], expected[i]);
  }
}

// Events and unpacked files must be the same as on the buffer road; the roads differ only in their
// log lines. The "Finish unpack file." line belongs to the buffer road alone.
TEST_F(PackageUnpack, FileRoadDecodesStraightFromTheSetupFile) {
  MakeSetup(setup_, FixturePath("7zz/lzma2.7z"), stub_);
  UnpackOptions small;
  small.largePayloadLimit = 1000;  // far below the payload: take the file road
  EXPECT_EQ(Unpack(small, false), S_OK);
  EXPECT_EQ(CompareTrees(FixtureTree(), program_), "");  // and no uninstaller without the flag
  EXPECT_EQ(events_.WithoutPercent(), (std::vector<Event>{{0, 0, 0}, {1, 0, 0}}));
  EXPECT_TRUE(log_.Contains("Unpack file use File.\n"));
  EXPECT_FALSE(log_.Contains("Unpack file use buffer.\n"));
  EXPECT_FALSE(log_.Contains("Finish unpack file.\n"));
}

TEST_F(PackageUnpack, RoadLimitIsInclusive) {
  // A payload of exactly 10 MiB (an archive padded at its end): at a limit of
  // exactly its size it stays in memory; one byte lower it is read from the file.
  constexpr uint64_t kPadded = 10485760;
  std::string archive = ReadFileBytes(FixturePath("7zz/lzma2.7z"));
  // The zeros lie behind the archive's end, and its start header still locates everything, so the
  // padded file unpacks like the plain one.
  archive.resize(kPadded, '\0');
  WriteFileBytes(work_ / L"padded.7z", archive);
  MakeSetup(setup_, work_ / L"padded.7z", stub_);
  for (uint64_t limit : {kPadded, kPadded - 1}) {
    SCOPED_TRACE(limit);
    // A capture of its own empties the shared lines, so the second pass cannot find the road
    // logged by the first.
    LogCapture log;
    UnpackOptions options;
    options.largePayloadLimit = limit;
    EXPECT_EQ(Unpack(options, false), S_OK);
    EXPECT_TRUE(log.Contains(limit == kPadded ? "Unpack file use buffer.\n" : "Unpack file use File.\n"));
    EXPECT_EQ(CompareTrees(FixtureTree(), program_), "");
  }
}

TEST_F(PackageUnpack, OtherTagDoesNotStopTheUnpack) {
  std::string setup = MakeSetup(setup_, FixturePath("7zz/copy.7z"), stub_);
  // The tag is changed in `setup` as well as on disk, so the last check shows that the header
  // reaches uninstall.exe.bin with its foreign tag, byte for byte.
  std::memcpy(&setup[static_cast<size_t>(GetU64(setup, 32))], "XXpakHDR", 8);
  WriteFileBytes(setup_, setup);
  EXPECT_EQ(Unpack(), S_OK);
  EXPECT_EQ(ReadFileBytes(program_ + L"\\uninstall.exe.bin"), HeaderBytes(setup));
}

// One way to damage a good setup file and what the run must then report.
struct BrokenCase {
  const char* what;
  std::function<void(std::string& setup)> mutate;  // null: remove the file
  // The reason in the returned result. It is more precise than `failValue`, the number the failure
  // event carries, which is the same in each row of the table.
  int code;
  int failValue;
  const char* name;
  const char* logLine;  // exact line expected, "" for none
};

// The header must start no later than the file's length minus 4096, so cutting off 100 bytes
// already puts a correct offset out of range. For a file shorter than 4096 bytes that difference
// would be negative, which the 1000-byte row covers. Each row damages one thing, so that the check
// it names is the one that stops the run.
TEST_F(PackageUnpack, BrokenSetupFilesFailCleanly) {
  const std::vector<BrokenCase> cases = {
      {"truncated inside the header", [](std::string& s) { s.resize(s.size() - 100); }, kUnpackOffsetError,
       kUnpackSetupFileError, "OffsetError", "Offset error 10006"},
      {"header offset one past length-4096", [](std::string& s) { PutU64(s, 32, s.size() - 4095); }, kUnpackOffsetError,
       kUnpackSetupFileError, "OffsetError", "Offset error 10006"},
      {"header offset far past the end", [](std::string& s) { PutU64(s, 32, ~0ull - 10); }, kUnpackOffsetError,
       kUnpackSetupFileError, "OffsetError", "Offset error 10006"},
      {"file shorter than a header", [](std::string& s) { s.resize(1000); }, kUnpackOffsetError, kUnpackSetupFileError,
       "OffsetError", "Offset error 10006"},
      {"header offset 0 (the stub read as header: its uninstaller region is nonsense)",
       [](std::string& s) { PutU64(s, 32, 0); }, kUnpackUninstallRegionError, kUnpackSetupFileError,
       "UninstallRegionError", "Uninstaller region outside the file"},
      {"uninstaller region past the end",
       [](std::string& s) {
         // Offsets from the header's start used in this table: 8 is the uninstaller region's
         // offset, 16 its four-byte size, 24 the payload's offset and 32 its size. Here a
         // 3000-byte region begins 100 bytes before the file's end.
         const size_t h = static_cast<size_t>(GetU64(s, 32));
         PutU64(s, h + 8, s.size() - 100);
       },
       kUnpackUninstallRegionError, kUnpackSetupFileError, "UninstallRegionError",
       "Uninstaller region outside the file"},
      {"uninstaller region of 4 GiB",
       [](std::string& s) {
         const size_t h = static_cast<size_t>(GetU64(s, 32));
         // Sets the four-byte size to its largest value, 4294967295.
         for (int i = 0; i < 4; ++i) s[h + 16 + i] = '\xFF';
       },
       kUnpackUninstallRegionError, kUnpackSetupFileError, "UninstallRegionError",
       "Uninstaller region outside the file"},
      {"uninstaller region offset wrapping past 2^64",
       [](std::string& s) {
         const size_t h = static_cast<size_t>(GetU64(s, 32));
         // The offset becomes 2^64 - 6. Adding the 3000-byte size wraps to 2994, which lies inside
         // the file, so a check that simply compared the sum would let it through.
         PutU64(s, h + 8, ~0ull - 5);
       },
       kUnpackUninstallRegionError, kUnpackSetupFileError, "UninstallRegionError",
       "Uninstaller region outside the file"},
      {"uninstaller region damaged (MD5)", [](std::string& s) { s[3000 + 100] ^= 1; }, kUnpackUninstallRegionError,
       kUnpackSetupFileError, "UninstallRegionError", "Uninstaller region damaged: MD5"},
      {"payload end past the file end",
       [](std::string& s) {
         const size_t h = static_cast<size_t>(GetU64(s, 32));
         // The payload ends where the header starts, 4096 bytes before the file's end, so 4097
         // more puts its end one byte outside.
         PutU64(s, h + 32, GetU64(s, h + 32) + 4097);
       },
       kUnpackReadFileError, kUnpackSetupFileError, "ReadFileError", ""},
      {"payload offset wrapping past 2^64",
       [](std::string& s) {
         const size_t h = static_cast<size_t>(GetU64(s, 32));
         // As with the uninstaller region, offset plus size wraps round to a small number.
         PutU64(s, h + 24, ~0ull - 5);
       },
       kUnpackReadFileError, kUnpackSetupFileError, "ReadFileError", ""},
      {"garbage payload",
       [](std::string& s) {
         const size_t h = static_cast<size_t>(GetU64(s, 32));
         const size_t at = static_cast<size_t>(GetU64(s, h + 24));
         // Only the payload is overwritten. Header, offsets and the uninstaller's MD5 stay right,
         // so the run gets as far as the engine before it fails.
         for (size_t i = at; i < h; ++i) s[i] = static_cast<char>(i * 7);
       },
       kUnpackUnzipFileError, kUnpackSetupFileError, "UnzipFileError", "UnZip error :Read 7z file error.\n"},
      {"missing file", nullptr, -1, kUnpackSetupFileError, "-1", "Open file error -1.\n"},
  };
  const std::string good = MakeSetup(setup_, FixturePath("7zz/lzma2.7z"), stub_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EventLog events;
    LogCapture log;
    // Each row works on a fresh copy, so damage does not add up from row to row.
    std::string setup = good;
    if (c.mutate) {
      c.mutate(setup);
      WriteFileBytes(setup_, setup);
    } else {
      ::DeleteFileW(setup_.c_str());
    }
    // The program folder gets a parent of its own, so that anything written next to it shows up in
    // the listing further down.
    const std::wstring program = work_ / L"case\\program";
    last_ = UnpackSetupPackage(setup_.c_str(), events.callback(), program.c_str(), true, true);
    EXPECT_EQ(last_.status, E_FAIL);
    EXPECT_EQ(last_.code, c.code);
    EXPECT_EQ(UnpackCodeName(last_.code), c.name);
    const auto plain = events.WithoutPercent();
    // Start and failure are the least a failed run sends; with fewer events the two checks that
    // follow would prove nothing or read an empty list.
    ASSERT_GE(plain.size(), 2u);
    EXPECT_EQ(plain.front(), Event(0, 0, 0));
    EXPECT_EQ(plain.back(), Event(2, c.failValue, 0));
    if (*c.logLine) {
      bool found = false;
      // Compared as a prefix, since some lines go on with numbers such as the offset and the file
      // length.
      for (const auto& line : log.lines()) found |= line.rfind(c.logLine, 0) == 0;
      EXPECT_TRUE(found) << c.logLine;
    }
    EXPECT_FALSE(FileExists(program + L"\\uninstall.exe"));
    if (c.code == kUnpackUninstallRegionError) {
      EXPECT_TRUE(ListTree(program).empty());  // checked before unpacking
    }
    // Nothing lands beside the program folder.
    const auto left = ListTree(work_ / L"case");
    for (const auto& name : left) EXPECT_EQ(name.rfind(L"program", 0), 0u) << WideToUtf8(name);
    // Files a row managed to unpack must not be found by the next one.
    test::RemoveTree(work_ / L"case");
  }
}

TEST_F(PackageUnpack, OffsetErrorLogsOffsetAndLength) {
  std::string setup = MakeSetup(setup_, FixturePath("7zz/copy.7z"), stub_);
  // One more than the largest accepted offset, length - 4096, and the line must show the refused
  // value next to the file's length.
  PutU64(setup, 32, setup.size() - 4095);
  WriteFileBytes(setup_, setup);
  EXPECT_EQ(Unpack(), E_FAIL);
  char line[128];
  std::snprintf(line, sizeof(line), "Offset error 10006  Offset - %d  file length- %d.\n",
                static_cast<int>(setup.size() - 4095), static_cast<int>(setup.size()));
  EXPECT_TRUE(log_.Contains(line));
}

TEST_F(PackageUnpack, CrcErrorInTheLastFileFailsTheUnpack) {
  // Stored (level 0) archive: flipping a byte of the last file's data breaks only its CRC.
  WriteCraftedArchive(work_ / L"crc.7z", {{u"first.txt", "first file"}, {u"last.txt", "last file content"}});
  std::string archive = ReadFileBytes(work_ / L"crc.7z");
  // The packed data starts at byte 32 and "first file" takes 10 bytes, so this hits the fourth
  // byte of "last file content". Both files share one solid block, and the first one stays intact.
  archive[32 + 10 + 3] ^= 0x55;
  WriteFileBytes(work_ / L"crc.7z", archive);
  MakeSetup(setup_, work_ / L"crc.7z", stub_);
  EXPECT_EQ(Unpack(), E_FAIL);
  EXPECT_EQ(last_.code, kUnpackUnzipFileError);
  // The order matters: the engine reports the bad data, then the archive as failed, and the
  // adapter adds its own error last.
  EXPECT_EQ(events_.Values(kUnpackEngineError),
            (std::vector<int>{kEngineDataError, kEngineArchiveError, kAdapterFileError}));
  EXPECT_EQ(events_.events.back(), Event(2, kUnpackSetupFileError, 0));
  // A file finished before the error stays on disk; a failed unpack does not clean up by itself.
  EXPECT_EQ(ReadFileBytes(program_ + L"\\first.txt"), "first file");
}

// A download whose block declares more than its packed bytes can hold is
// damaged (the setup ends with 1620, as for any failed unpack): refused
// before the block's buffer is allocated, with nothing written.
TEST_F(PackageUnpack, BlockDeclaringMoreThanItsPackedBytesCanHoldWritesNothing) {
  // 256 packed bytes may declare at most 256 * 16384 = 4194304 bytes; this archive declares one
  // more, the 4194305 in the log line below.
  WriteFileBytes(work_ / L"declaring.7z", ArchiveDeclaring(uint64_t{256} * 16384 + 1, false));
  MakeSetup(setup_, work_ / L"declaring.7z", stub_);
  EXPECT_EQ(Unpack(), E_FAIL);
  EXPECT_EQ(last_.code, kUnpackUnzipFileError);
  // There is no data error in the list, unlike in the CRC test, because no decoding was begun.
  EXPECT_EQ(events_.Values(kUnpackEngineError), (std::vector<int>{kEngineArchiveError, kAdapterFileError}));
  bool logged = false;
  for (const auto& line : log_.lines())
    logged |= line.find("declares 4194305 bytes, more than its 256 packed") != std::string::npos;
  EXPECT_TRUE(logged);
  EXPECT_TRUE(ListTree(program_).empty());
}

TEST_F(PackageUnpack, MissingPathAndUncreatableFolder) {
  last_ = UnpackSetupPackage(nullptr, events_.callback(), program_.c_str(), true, true);
  EXPECT_EQ(last_.status, E_POINTER);
  EXPECT_EQ(last_.code, kUnpackPointNull);
  EXPECT_EQ(UnpackCodeName(last_.code), "PointNull");
  // A null setup path is refused before the start event and before any log line.
  EXPECT_TRUE(events_.events.empty());
  EXPECT_TRUE(log_.lines().empty());

  MakeSetup(setup_, FixturePath("7zz/copy.7z"), stub_);
  WriteFileBytes(work_ / L"afile", "x");
  program_ = work_ / L"afile\\program";  // below a file: cannot exist
  EXPECT_EQ(Unpack(), E_FAIL);
  EXPECT_EQ(UnpackCodeName(last_.code), "DirWriteError");
  // The whole list can be compared because the null call before it sent no events.
  EXPECT_EQ(events_.events, (std::vector<Event>{{0, 0, 0}, {2, kUnpackDirWriteError, 0}}));
  EXPECT_EQ(last_.programPath, program_);  // chosen before the step that failed

  // Each call reports its own reason: the failure before is not carried over.
  program_ = work_ / L"Program\\Tavrix";
  EXPECT_EQ(Unpack(), S_OK);
  EXPECT_EQ(last_.code, kUnpackNoError);
}

TEST_F(PackageUnpack, WithoutProgramFolderInstallsUnderProgramFiles) {
  MakeSetup(setup_, FixturePath("7zz/copy.7z"), stub_);
  const std::wstring expected = ProgramFiles32() + L"\\TavrixTest";
  // The folder lies outside the test's temporary folder, so it is cleared before the run, in case
  // an earlier one left it, and again at the end.
  test::RemoveTree(expected);
  last_ = UnpackSetupPackage(setup_.c_str(), events_.callback(), nullptr, true, true);
  EXPECT_EQ(last_.status, S_OK);
  EXPECT_EQ(last_.programPath, expected);
  // A run that is given no folder logs this line and takes the folder's name from the package's
  // texts.
  EXPECT_TRUE(log_.Contains("GetProgramPath lpszProgram. \n"));
  EXPECT_TRUE(FileExists(expected + L"\\readme.txt"));
  test::RemoveTree(expected);
}

TEST_F(PackageUnpack, UninstallerRegionMayBeTheStubItself) {
  // Without a separate uninstaller the packer points the region at the stub's
  // own bytes (offset 0, the stub's length, the header offset written into them).
  PackageSummary summary;
  std::string error;
  // The null argument says there is no separate uninstaller.
  ASSERT_TRUE(AssembleSetupFile(setup_, stub_, nullptr, FixturePath("7zz/copy.7z"), SampleTexts(), &summary, error))
      << error;
  const std::string setup = ReadFileBytes(setup_);
  EXPECT_EQ(GetU64(HeaderBytes(setup), 8), 0u);
  EXPECT_EQ(Unpack(), S_OK);
  EXPECT_EQ(ReadFileBytes(program_ + L"\\uninstall.exe"), setup.substr(0, stub_.size()));
  // A separate copy's MD5 does not fit the stub's bytes: they carry the header offset.
  std::string stale = MakeSetup(setup_, FixturePath("7zz/copy.7z"), stub_);
  const size_t header = static_cast<size_t>(GetU64(stale, 32));
  // Moves only the region's offset. Its size stays 3000 and its MD5 is still that of the copy,
  // while the stub differs from the copy in the eight bytes at 32.
  PutU64(stale, header + 8, 0);
  WriteFileBytes(setup_, stale);
  EXPECT_EQ(Unpack(), E_FAIL);
  EXPECT_EQ(UnpackCodeName(last_.code), "UninstallRegionError");
}

// A fake stub with the PE headers that locate the two fields signing
// rewrites: the optional header's CheckSum and the security directory entry.
struct FakePe {
  // `checksum` and `securityEntry` are offsets into these bytes. They also hold in a finished
  // setup file, which begins with the stub.
  std::vector<uint8_t> bytes;
  size_t checksum;
  size_t securityEntry;
};

FakePe MakeFakePe(bool pe32Plus) {
  FakePe pe{FakeStub(), 0, 0};
  // The optional header follows the 4-byte signature and the 20-byte file header, so it starts at
  // 152.
  const size_t header = 0x80, optional = header + 24;
  auto put = [&](size_t at, uint32_t value, int width) {
    for (int i = 0; i < width; ++i) pe.bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  put(0x3C, header, 4);
  put(header, 0x00004550, 4);                    // "PE\0\0"
  put(header + 20, pe32Plus ? 240 : 224, 2);     // SizeOfOptionalHeader
  put(optional, pe32Plus ? 0x20B : 0x10B, 2);    // Magic
  put(optional + (pe32Plus ? 108 : 92), 16, 4);  // NumberOfRvaAndSizes
  // CheckSum sits 64 bytes into the optional header in both formats, here at 216.
  pe.checksum = optional + 64;
  // The security directory is entry 4 of a table of 8-byte entries. The table starts later in
  // PE32+, so the entry is at 280 for PE32 and at 296 for PE32+.
  pe.securityEntry = optional + (pe32Plus ? 112 : 96) + 4 * 8;
  return pe;
}

void PutU32(std::string& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
}

// When the uninstaller region is the stub itself, signing changes bytes the MD5 was taken over.
// The check has to accept changes in the two fields a signer rewrites and still refuse a change
// anywhere else in the region.
TEST_F(PackageUnpack, SharedRegionSurvivesSigningAfterPackingButNotDamage) {
  for (const bool pe32Plus : {false, true}) {
    SCOPED_TRACE(pe32Plus ? "PE32+" : "PE32");
    const FakePe pe = MakeFakePe(pe32Plus);
    PackageSummary summary;
    std::string error;
    ASSERT_TRUE(
        AssembleSetupFile(setup_, pe.bytes, nullptr, FixturePath("7zz/copy.7z"), SampleTexts(), &summary, error))
        << error;
    // What a signer does: a new CheckSum, the security entry pointing at a
    // certificate table appended (8-byte aligned) after the package header.
    std::string signedSetup = ReadFileBytes(setup_);
    // Rounds up to a multiple of 8: a length of 12345 gives 12352. The package header no longer
    // ends the file, but its offset still satisfies the length test.
    const size_t table = (signedSetup.size() + 7) & ~size_t{7};
    signedSetup.resize(table, '\0');
    signedSetup += std::string(1024, '\x5A');
    PutU32(signedSetup, pe.checksum, 0x0001F00D);
    // Unlike other directory entries, this one holds a file offset rather than a memory address.
    PutU32(signedSetup, pe.securityEntry, static_cast<uint32_t>(table));
    PutU32(signedSetup, pe.securityEntry + 4, 1024);
    WriteFileBytes(setup_, signedSetup);
    // The second format must not find the first one's uninstall.exe.
    RemoveTree(program_);
    EXPECT_EQ(Unpack(), S_OK) << UnpackCodeName(last_.code);
    // uninstall.exe: the region byte for byte, but no entry pointing past its end.
    std::string expected = signedSetup.substr(0, pe.bytes.size());
    // Clears the entry's address and size, four bytes each. The certificate table is not part of
    // the region, so the installed file must not refer to it.
    expected.replace(pe.securityEntry, 8, 8, '\0');
    EXPECT_EQ(ReadFileBytes(program_ + L"\\uninstall.exe"), expected);

    // The bytes directly before and after each field, one in the DOS header and the region's last
    // one. They show that exactly four and eight bytes are exempt from the MD5, not a wider
    // stretch.
    for (const size_t at : {size_t{0x3A}, pe.checksum - 1, pe.checksum + 4, pe.securityEntry - 1, pe.securityEntry + 8,
                            pe.bytes.size() - 1}) {
      SCOPED_TRACE("flipped byte at " + std::to_string(at));
      // Each flip starts from the signed file again, so one changed bit alone causes the failure.
      std::string damaged = signedSetup;
      damaged[at] ^= 1;
      WriteFileBytes(setup_, damaged);
      EXPECT_EQ(Unpack(), E_FAIL);
      EXPECT_EQ(UnpackCodeName(last_.code), "UninstallRegionError");
    }
  }
}

TEST_F(PackageUnpack, SeparateRegionKeepsThePlainMd5) {
  // A real second copy is not signed after packing: its CheckSum counts.
  const FakePe pe = MakeFakePe(true);
  std::string setup = MakeSetup(setup_, FixturePath("7zz/copy.7z"), pe.bytes);
  // The second copy starts right after the stub, so its CheckSum is at 3000 + 216. The same change
  // is accepted in a shared region, and here it must fail.
  PutU32(setup, pe.bytes.size() + pe.checksum, 0x0001F00D);
  WriteFileBytes(setup_, setup);
  EXPECT_EQ(Unpack(), E_FAIL);
  EXPECT_EQ(UnpackCodeName(last_.code), "UninstallRegionError");
}

// The payload unpacks without trouble here, and the run must fail all the same when either of the
// two files written after it cannot be created.
TEST_F(PackageUnpack, FailedUninstallerWritesFailTheInstall) {
  MakeSetup(setup_, FixturePath("7zz/copy.7z"), stub_);
  for (const wchar_t* blocked : {L"uninstall.exe", L"uninstall.exe.bin"}) {
    SCOPED_TRACE(WideToUtf8(blocked));
    // Removes what the previous pass unpacked, along with the folder that blocked it.
    test::RemoveTree(program_);
    CreateDirectoryChain(program_ + L"\\" + blocked);  // a folder where the file must go
    EventLog events;
    last_ = UnpackSetupPackage(setup_.c_str(), events.callback(), program_.c_str(), true, true);
    EXPECT_EQ(last_.status, E_FAIL);
    EXPECT_EQ(UnpackCodeName(last_.code), "InstallFileError");
    EXPECT_EQ(events.events.back(), Event(2, kUnpackSetupFileError, 0));
  }
}

// A payload file or folder that cannot be written is a failed write, not a
// damaged package: the run says so (DirWriteError, the failure event's 10002,
// the system error in the log) after writing what it could.
TEST_F(PackageUnpack, PayloadThatCannotBeWrittenFailsAsAWriteNotAsDamage) {
  MakeSetup(setup_, FixturePath("7zz/copy.7z"), stub_);
  struct Case {
    const char* what;
    // Puts the obstacle in place; it runs after the program folder has been emptied and made
    // again.
    std::function<void()> block;
    // The number is the Windows error: 5 is access denied, 183 is already exists.
    const char* logLine;
  } cases[] = {
      {"a folder where a file must go", [&] { CreateDirectoryChain(program_ + L"\\readme.txt"); },
       "UnZip error :Write file error 5.\n"},
      {"a file where a folder must go", [&] { WriteFileBytes(program_ + L"\\deep", "x"); },
       "UnZip error :Write file error 183.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::RemoveTree(program_);
    CreateDirectoryChain(program_);
    c.block();
    EventLog events;
    LogCapture log;
    last_ = UnpackSetupPackage(setup_.c_str(), events.callback(), program_.c_str(), true, true);
    EXPECT_EQ(last_.status, E_FAIL);
    EXPECT_EQ(last_.code, kUnpackDirWriteError);
    EXPECT_EQ(UnpackCodeName(last_.code), "DirWriteError");
    // The event carries the write error itself, whereas for a damaged package it carries
    // kUnpackSetupFileError.
    EXPECT_EQ(events.events.back(), Event(2, kUnpackDirWriteError, 0));
    EXPECT_TRUE(log.Contains(c.logLine));
    EXPECT_TRUE(log.Contains("Failed unpack file.\n")) << "the failure's lines stay";
    // This file has nothing to do with the blocked one, so finding it complete shows that the
    // engine went on past the failure.
    EXPECT_EQ(ReadFileBytes(program_ + L"\\data\\zeros.bin"), std::string(300000, '\0')) << "the rest is written";
    EXPECT_FALSE(FileExists(program_ + L"\\uninstall.exe"));
  }
  EXPECT_EQ(UnpackCodeName(kUnpackDiskFull), "DiskFull");
}

// The setup file is held from the first read to the end: nobody can write,
// replace or delete it while the payload is decoded, on either road.
TEST_F(PackageUnpack, SetupFileCannotBeChangedDuringTheUnpack) {
  MakeSetup(setup_, FixturePath("7zz/blocks.7z"), stub_);
  // A limit of 0 sends any payload that is not empty down the file road.
  for (uint64_t limit : {kLargePayloadLimit, uint64_t{0}}) {
    SCOPED_TRACE(limit);
    int tries = 0;
    DWORD writeError = 0, deleteError = 0;
    auto callback = [&](int event, int, int) {
      // `tries` is counted on percent events alone, and only the first of them goes on to the
      // probe.
      if (event != kUnpackPercent || tries++) return 0;
      // The probe shares everything, so a sharing violation can come only from how the unpack
      // holds the file.
      HANDLE h = ::CreateFileW(setup_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
      writeError = h == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
      if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
      deleteError = ::DeleteFileW(setup_.c_str()) ? 0 : ::GetLastError();
      return 0;
    };
    UnpackOptions options;
    options.largePayloadLimit = limit;
    EXPECT_EQ(UnpackSetupPackage(setup_.c_str(), callback, program_.c_str(), true, false, options).status, S_OK);
    // Without a percent event the probe would not have run and the two error values would mean
    // nothing.
    EXPECT_GT(tries, 0);
    EXPECT_EQ(writeError, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_NE(deleteError, 0u);
    EXPECT_EQ(CompareTrees(FixtureTree(), program_), "");
  }
  // Once the unpack is over the file is free again.
  EXPECT_TRUE(::DeleteFileW(setup_.c_str()));
}

TEST(PackageSetupFile, RunningImageIsRecognised) {
  std::vector<wchar_t> self(MAX_PATH);
  ::GetModuleFileNameW(nullptr, self.data(), MAX_PATH);
  SetupFile file;
  // The test's own executable is the running image, so it must be accepted.
  EXPECT_TRUE(OpenRunningSetupFile(self.data(), file));
  EXPECT_GT(file.length(), 0u);
  TempDir work(L"img");
  WriteFileBytes(work / L"copy.exe", ReadFileBytes(self.data()));  // same bytes, another file
  SetupFile other;
  EXPECT_FALSE(OpenRunningSetupFile((work / L"copy.exe").c_str(), other));
  // The refusal goes by the file's identity, not its content, and leaves the object closed. A path
  // that cannot be opened at all reports -1 instead.
  EXPECT_EQ(other.lastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(other.IsOpen());
  EXPECT_FALSE(OpenRunningSetupFile((work / L"none.exe").c_str(), other));
  EXPECT_EQ(other.lastError(), -1);
}

// Cancelling stops at the next file and says so; the journal then takes the
// run back: new files and folders go, replaced files come back as they were.
TEST_F(PackageUnpack, CancelStopsAtTheNextFileAndTheJournalTakesTheRunBack) {
  MakeSetup(setup_, FixturePath("7zz/blocks.7z"), stub_);
  struct Case {
    const char* what;
    int cancelAtPercent;  // 0: never
    uint64_t largePayloadLimit;
    bool earlierInstall;  // the program folder holds files of an earlier install
  } cases[] = {
      {"cancel early, buffer road", 1, kLargePayloadLimit, true},
      {"cancel early, file road", 1, 0, true},
      {"cancel late", 90, kLargePayloadLimit, true},
      {"complete run taken back", 0, kLargePayloadLimit, true},
      {"cancel in a new folder", 1, kLargePayloadLimit, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the parent as well, because the last case checks that the roll back also takes away
    // folders above the program folder.
    test::RemoveTree(work_ / L"Program");
    if (c.earlierInstall) {
      CreateDirectoryChain(program_ + L"\\bin");
      WriteFileBytes(program_ + L"\\readme.txt", "the user's old readme");
      WriteFileBytes(program_ + L"\\bin\\tool.exe", "old tool");
      WriteFileBytes(program_ + L"\\settings.ini", "not in the archive");
    }
    // For a new folder this is the empty list, which is also what a removed folder gives after the
    // roll back.
    const auto before = ListTree(program_);

    std::atomic<bool> cancel{false};
    UnpackJournal journal;
    // The backups lie outside the program folder, so they do not appear in its listings.
    journal.backupFolder = work_ / L"backup";
    UnpackOptions options;
    options.cancel = &cancel;
    options.journal = &journal;
    options.largePayloadLimit = c.largePayloadLimit;
    EventLog events;
    auto callback = [&](int e, int v, int x) {
      events.events.emplace_back(e, v, x);
      // The flag is set from inside a percent event, while a file may be in progress; the unpack
      // acts on it when it reaches the next file.
      if (e == kUnpackPercent && c.cancelAtPercent && v >= c.cancelAtPercent) cancel = true;
      return 0;
    };
    last_ = UnpackSetupPackage(setup_.c_str(), callback, program_.c_str(), true, true, options);
    const HRESULT result = last_.status;
    if (c.cancelAtPercent) {
      EXPECT_EQ(result, E_ABORT);
      EXPECT_EQ(last_.code, kUnpackCancelled);
      EXPECT_EQ(UnpackCodeName(last_.code), "Cancelled");
      // A cancelled run ends with its own event, and no failure event may be sent besides it.
      EXPECT_EQ(events.WithoutPercent().back(), Event(kUnpackStopped, kUnpackCancelled, 0));
      EXPECT_TRUE(events.Values(kUnpackFailed).empty());
      if (c.cancelAtPercent == 1) {  // stopped long before the end
        size_t archiveFiles = 0;
        // Adds 1 for each name without a trailing backslash, so folders are not counted.
        for (const auto& name : ListTree(FixtureTree())) archiveFiles += name.back() != L'\\';
        EXPECT_LT(journal.createdFiles.size() + journal.replacedFiles.size(), archiveFiles);
      }
      EXPECT_FALSE(FileExists(program_ + L"\\uninstall.exe"));
    } else {
      EXPECT_EQ(result, S_OK);
      EXPECT_TRUE(FileExists(program_ + L"\\uninstall.exe"));
    }
    // Even the early cancel must have written something, or the roll back below would have nothing
    // to undo.
    EXPECT_FALSE(journal.createdFiles.empty());
    // The journal may list only what is really on disk, because the roll back works from these
    // lists.
    for (const auto& file : journal.createdFiles) EXPECT_TRUE(FileExists(file)) << WideToUtf8(file);
    for (const auto& folder : journal.createdFolders) EXPECT_TRUE(PathExists(folder)) << WideToUtf8(folder);

    EXPECT_TRUE(RollBackUnpack(journal));
    // This compares names only; the contents of the two replaced files are checked further down.
    EXPECT_EQ(ListTree(program_), before);
    EXPECT_FALSE(PathExists(journal.backupFolder));
    if (c.earlierInstall) {
      EXPECT_EQ(ReadFileBytes(program_ + L"\\readme.txt"), "the user's old readme");
      EXPECT_EQ(ReadFileBytes(program_ + L"\\bin\\tool.exe"), "old tool");
    } else {
      EXPECT_FALSE(PathExists(work_ / L"Program"));  // the folders the run made are gone too
    }
  }
}

TEST_F(PackageUnpack, FinishedRunDiscardsItsBackups) {
  MakeSetup(setup_, FixturePath("7zz/copy.7z"), stub_);
  CreateDirectoryChain(program_);
  WriteFileBytes(program_ + L"\\readme.txt", "old");
  UnpackJournal journal;
  journal.backupFolder = work_ / L"backup";
  UnpackOptions options;
  options.journal = &journal;
  EXPECT_EQ(Unpack(options), S_OK);
  // Only readme.txt was there before. The test stops here on another count, since the next line
  // reads the first entry, whose second part is the backup's path.
  ASSERT_EQ(journal.replacedFiles.size(), 1u);
  EXPECT_EQ(ReadFileBytes(journal.replacedFiles[0].second), "old");
  DiscardUnpackBackups(journal);
  EXPECT_FALSE(PathExists(journal.backupFolder));
  // Discarding removes the backups and leaves the new files, where a roll back would have restored
  // the old one.
  EXPECT_NE(ReadFileBytes(program_ + L"\\readme.txt"), "old");
}

TEST(PackageHeaderFiles, ReadAndWriteHeaderCopies) {
  TempDir work(L"hdr");
  PackageHeader header = MakePackageHeader(SampleTexts());
  // Needs more than 32 bits, so a payload size cut to four bytes would show in the comparison
  // below.
  header.payloadSize = 0x123456789ull;
  const std::wstring copy = work / L"sub\\uninstall.exe.bin";
  EXPECT_EQ(WriteHeaderCopy(copy.c_str(), header), S_OK);  // creates the folder
  PackageHeader read;
  EXPECT_EQ(ReadHeaderCopy(copy.c_str(), &read), S_OK);
  EXPECT_EQ(std::memcmp(&read, &header, sizeof(header)), 0);
  EXPECT_STREQ(read.productName, "Tavrix Test");

  // One byte short of a complete 4096-byte header.
  WriteFileBytes(work / L"short.bin", std::string(4095, 'x'));
  EXPECT_EQ(ReadHeaderCopy((work / L"short.bin").c_str(), &read), E_FAIL);
  EXPECT_EQ(ReadHeaderCopy((work / L"none.bin").c_str(), &read), E_FAIL);
  EXPECT_EQ(ReadHeaderCopy(nullptr, &read), E_POINTER);
  EXPECT_EQ(WriteHeaderCopy(nullptr, header), E_POINTER);
  EXPECT_EQ(ReadPackageHeader(nullptr, &read), E_POINTER);
  SetupFile closed;
  // A closed file is a failed read, not a null argument, so the result differs from the pointer
  // checks above.
  EXPECT_EQ(ReadPackageHeader(closed, &read), E_FAIL);
}

TEST(PackageHeaderFiles, ReadPackageHeaderAppliesTheOffsetTest) {
  TempDir work(L"hdr");
  const std::wstring setup = work / L"setup.exe";
  std::string bytes = MakeSetup(setup, FixturePath("7zz/copy.7z"), FakeStub());
  PackageHeader read;
  EXPECT_EQ(ReadPackageHeader(setup.c_str(), &read), S_OK);
  EXPECT_EQ(std::memcmp(read.tag, "KVpakHDR", 8), 0);
  EXPECT_STREQ(read.programFolder, "TavrixTest");
  // The payload follows the stub and its copy: 2 * 3000 = 6000.
  EXPECT_EQ(read.payloadOffset, 2 * FakeStub().size());
  PutU64(bytes, 32, bytes.size() - 4095);
  WriteFileBytes(setup, bytes);
  // Reading the header alone applies the same limit as the unpack, so an offset of length - 4095
  // is refused here too.
  EXPECT_EQ(ReadPackageHeader(setup.c_str(), &read), E_FAIL);
  EXPECT_EQ(ReadPackageHeader((work / L"none.exe").c_str(), &read), E_FAIL);
}

TEST(PackageProgramPath, PicksProgramFilesByProductAndCreates) {
  std::wstring path;
  // With both flags false the path is only worked out; with both true, below, it lies under the
  // native folder and is created.
  GetProgramPath(path, L"TavrixPathTest", false, false);
  EXPECT_EQ(path, ProgramFiles32() + L"\\TavrixPathTest");
  EXPECT_FALSE(PathExists(path));
  // The test prefix is 64-bit Windows: a 64-bit product goes to the native folder.
  GetProgramPath(path, L"TavrixPathTest", true, true);
  EXPECT_EQ(path, ProgramFilesNative() + L"\\TavrixPathTest");
  // If both folders were the same, the two path checks could not tell a right choice from a wrong
  // one.
  EXPECT_NE(ProgramFilesNative(), ProgramFiles32());
  EXPECT_TRUE(PathExists(path));
  ::RemoveDirectoryW(path.c_str());
}

}  // namespace
}  // namespace tavrix::test
