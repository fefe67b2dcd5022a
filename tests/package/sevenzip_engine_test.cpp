// The 7z engine against archives of the real 7-Zip, crafted hostile
// archives and bad command lines.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/jfile.h"
#include "base/text_convert.h"
#include "package/setup_file.h"
#include "package/sevenzip_engine.h"
#include "package_test_util.h"
#include "portable/archive_paths.h"
#include "portable/sevenzip_limits.h"
#include "support/test_env.h"

namespace tavrix::test {
namespace {

// An archive's bytes as the engine reads them: from memory, or from the held file.
ArchiveSource SourceOf(const std::string& bytes, const SetupFile& file, bool memory) {
  ArchiveSource source;
  source.size = bytes.size();
  if (memory)
    source.data = reinterpret_cast<const uint8_t*>(bytes.data());
  else
    source.file = &file;
  return source;
}

// Extracts into `out` with `threads` decoder threads (0: as the machine allows).
int ExtractWith(const ArchiveSource& source, const std::wstring& out, HookRecorder& hooks, int threads = 0) {
  ExtractControl control;
  control.threads = threads;
  return ExtractArchive(source, out, &hooks, HookRecorder::Error, HookRecorder::Percent, control);
}

TEST(PackageSevenZipEngine, ExtractsArchivesOfTheReal7ZipByteIdentical) {
  // LZMA2 with BCJ, LZMA, PPMd, BCJ2, stored, many solid blocks, non-solid.
  for (const char* name : {"lzma2.7z", "lzma.7z", "ppmd.7z", "bcj2.7z", "copy.7z", "blocks.7z", "nonsolid.7z"}) {
    SCOPED_TRACE(name);
    TempDir out(L"x");
    HookRecorder hooks;
    const int exit = hooks.Run({"7z", "x", Narrow(FixturePath(std::string("7zz/") + name)), "-o" + Narrow(out.path())});
    EXPECT_EQ(exit, kExitOk);
    EXPECT_TRUE(hooks.errors.empty());
    EXPECT_EQ(CompareTrees(FixtureTree(), out.path()), "");
    ASSERT_FALSE(hooks.percents.empty());
    EXPECT_EQ(hooks.percents.back(), 100u);
    EXPECT_TRUE(std::is_sorted(hooks.percents.begin(), hooks.percents.end()));
    EXPECT_EQ(std::count(hooks.percents.begin(), hooks.percents.end(), 0u), 0);
  }
}

TEST(PackageSevenZipEngine, ReplacesExistingFilesWithoutAsking) {
  TempDir out(L"x");
  WriteFileBytes(out / L"readme.txt", "old content");
  ::SetFileAttributesW((out / L"readme.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  ::CreateDirectoryW((out / L"bin").c_str(), nullptr);
  WriteFileBytes(out / L"bin\\tool.exe", "old tool");
  HookRecorder hooks;
  EXPECT_EQ(hooks.Run({"7z", "x", Narrow(FixturePath("7zz/lzma2.7z")), "-o" + Narrow(out.path())}), kExitOk);
  EXPECT_EQ(CompareTrees(FixtureTree(), out.path()), "");
}

TEST(PackageSevenZipEngine, EncryptedArchiveWithoutPasswordReports260AndDoesNotBlock) {
  struct Case {
    const char* archive;
    int finalCode;
  } cases[] = {{"encrypted.7z", kEngineArchiveError}, {"encrypted-headers.7z", kEngineArchiveError}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    TempDir out(L"x");
    HookRecorder hooks;
    EXPECT_EQ(hooks.Run({"7z", "x", Narrow(FixturePath(std::string("7zz/") + c.archive)), "-o" + Narrow(out.path())}),
              kExitFatal);
    ASSERT_FALSE(hooks.errors.empty());
    EXPECT_EQ(hooks.errors.front(), kEnginePassword);
    EXPECT_EQ(std::count(hooks.errors.begin(), hooks.errors.end(), kEnginePassword), 1);
    EXPECT_EQ(hooks.errors.back(), c.finalCode);
  }
}

TEST(PackageSevenZipEngine, BrokenArchivesRaiseTheirCodes) {
  struct Case {
    const char* archive;
    int code;
  } cases[] = {
      {"7zz/truncated.7z", kEngineArchiveError},
      {"7zz/garbage.7z", kEngineArchiveError},
      {"7zz/no-such-archive.7z", kEngineOtherError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    TempDir out(L"x");
    HookRecorder hooks;
    EXPECT_EQ(hooks.Run({"7z", "x", Narrow(FixturePath(c.archive)), "-o" + Narrow(out.path())}), kExitFatal);
    EXPECT_EQ(hooks.errors, std::vector<int>{c.code});
    EXPECT_TRUE(ListTree(out.path()).empty());
  }
}

TEST(PackageSevenZipEngine, DataErrorInLastFileIsReportedAndOtherFilesKept) {
  TempDir work(L"crc");
  const std::wstring archive = work / L"crc.7z";
  WriteCraftedArchive(archive, {{u"first.txt", "first file"}, {u"last.txt", "last file content"}});
  // Stored data starts after the 32-byte signature header: flip a byte of the last file.
  std::string bytes = ReadFileBytes(archive);
  bytes[32 + 10 + 3] ^= 0x55;
  WriteFileBytes(archive, bytes);
  const std::wstring out = work / L"out";
  HookRecorder hooks;
  EXPECT_EQ(hooks.Run({"7z", "x", Narrow(archive), "-o" + Narrow(out)}), kExitFatal);
  // Item errors end the command with the archive error, as the console's.
  EXPECT_EQ(hooks.errors, (std::vector<int>{kEngineDataError, kEngineArchiveError}));
  EXPECT_EQ(ReadFileBytes(out + L"\\first.txt"), "first file");
}

// The same archives through ExtractArchive: from a held file and from
// memory, decoded by one to three threads, always the same bytes, hooks and
// rising percents.
TEST(PackageSevenZipEngine, BlocksDecodedInParallelGiveTheSameResult) {
  for (const char* name : {"blocks.7z", "nonsolid.7z", "lzma2.7z", "bcj2.7z"}) {
    const std::wstring archive = FixturePath(std::string("7zz/") + name);
    const std::string bytes = ReadFileBytes(archive);
    SetupFile file;
    ASSERT_TRUE(file.Open(archive.c_str()));
    for (int threads : {1, 2, 3}) {
      for (bool memory : {false, true}) {
        SCOPED_TRACE(std::string(name) + (memory ? " memory " : " file ") + std::to_string(threads));
        TempDir out(L"par");
        HookRecorder hooks;
        EXPECT_EQ(ExtractWith(SourceOf(bytes, file, memory), out.path(), hooks, threads), kExitOk);
        EXPECT_TRUE(hooks.errors.empty());
        EXPECT_EQ(CompareTrees(FixtureTree(), out.path()), "");
        ASSERT_FALSE(hooks.percents.empty());
        EXPECT_EQ(hooks.percents.back(), 100u);
        EXPECT_TRUE(std::is_sorted(hooks.percents.begin(), hooks.percents.end()));
      }
    }
  }
}

// An x86-filtered block whose decoder reads its own output back a whole
// dictionary: its file is written while the block decodes, and must come
// out as 7-Zip packed it, from a held file and from memory.
TEST(PackageSevenZipEngine, FilteredBlockWrittenWhileItDecodesKeepsItsBytes) {
  const std::wstring archive = FixturePath("7zz/far-calls.7z");
  const std::string bytes = ReadFileBytes(archive);
  SetupFile file;
  ASSERT_TRUE(file.Open(archive.c_str()));
  for (bool memory : {false, true}) {
    SCOPED_TRACE(memory ? "memory" : "file");
    TempDir out(L"far");
    HookRecorder hooks;
    EXPECT_EQ(ExtractWith(SourceOf(bytes, file, memory), out.path(), hooks), kExitOk);
    EXPECT_TRUE(hooks.errors.empty());
    EXPECT_TRUE(ReadFileBytes(out / L"code.bin") == ReadFileBytes(FixturePath("far/code.bin")));
  }
}

// Damage in the middle of a solid block: the files decoded before it are
// written whole, the damaged ones are reported, and the run fails.
TEST(PackageSevenZipEngine, DamageInTheMiddleOfABlockKeepsTheFilesBeforeIt) {
  TempDir work(L"mid");
  std::string bytes = ReadFileBytes(FixturePath("7zz/text.7z"));
  // The packed data follows the 32-byte signature header; the archive's own header is at the end.
  bytes[32 + (bytes.size() - 32) * 6 / 10] ^= 0x55;
  WriteFileBytes(work / L"text.7z", bytes);
  HookRecorder hooks;
  EXPECT_EQ(hooks.Run({"7z", "x", Narrow(work / L"text.7z"), "-o" + Narrow(work / L"out")}), kExitFatal);
  ASSERT_FALSE(hooks.errors.empty());
  EXPECT_EQ(hooks.errors.back(), kEngineArchiveError);
  EXPECT_GE(std::count(hooks.errors.begin(), hooks.errors.end(), kEngineDataError), 1);
  // 24 parts of about the same size: the first ten lie well before the damage.
  for (int part = 0; part < 10; ++part) {
    wchar_t name[16];
    swprintf(name, 16, L"part%02d.txt", part);
    SCOPED_TRACE(part);
    EXPECT_TRUE(ReadFileBytes(work / (std::wstring(L"out\\") + name)) ==
                ReadFileBytes(FixturePath("text/") + name));
  }
}

// Two entries on one path (their names differ in case only), in two blocks:
// the first block takes longer to decode, yet the second entry is written
// last, as in archive order, whatever the number of decoder threads.
TEST(PackageSevenZipEngine, EntriesOnOnePathKeepTheArchiveOrder) {
  TempDir work(L"dup");
  const std::wstring archive = work / L"dup.7z";
  WriteCraftedArchive(archive, {{u"Same.txt", std::string(8 << 20, 'a')}, {u"same.txt", "second"}}, 1, 1);
  const std::string bytes = ReadFileBytes(archive);
  SetupFile file;
  for (int threads : {1, 2}) {
    SCOPED_TRACE(threads);
    TempDir out(L"dup");
    HookRecorder hooks;
    EXPECT_EQ(ExtractWith(SourceOf(bytes, file, true), out.path(), hooks, threads), kExitOk);
    EXPECT_TRUE(ReadFileBytes(out / L"same.txt") == "second");
  }
}

// Declared sizes are refused before anything is allocated: a block or a
// header over the limit on the engine's no-memory road; a block declaring
// more than its packed bytes can decode to as a damaged archive.
TEST(PackageSevenZipEngine, DeclaredSizesAreRefusedBeforeAllocating) {
  struct Case {
    const char* what;
    uint64_t declared;
    bool encodedHeader;
    size_t packed;
    int exit;
    std::vector<int> errors;
    const char* logged;
  };
  const Case cases[] = {
      {"block over the limit", 16ull << 30, false, 1u << 20, kExitNoMemory, {kEngineNoMemory}, "more than the limit"},
      {"header over the limit", 16ull << 30, true, 256, kExitNoMemory, {kEngineNoMemory}, "more than the limit"},
      {"16 GiB in 256 bytes", 16ull << 30, false, 256, kExitFatal, {kEngineArchiveError},
       "declares 17179869184 bytes, more than its 256 packed bytes can hold"},
      {"one byte past the bound", 256 * 16384 + 1, false, 256, kExitFatal, {kEngineArchiveError},
       "declares 4194305 bytes, more than its 256 packed bytes can hold"},
      // At the bound the same kind of archive is only short of data.
      {"at the bound", 256 * 16384, false, 256, kExitFatal, {kEngineDataError, kEngineArchiveError}, "data error"},
  };
  const uint64_t before = PeakPrivateBytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir work(L"big");
    WriteFileBytes(work / L"big.7z", ArchiveDeclaring(c.declared, c.encodedHeader, c.packed));
    LogCapture log;
    HookRecorder hooks;
    EXPECT_EQ(hooks.Run({"7z", "x", Narrow(work / L"big.7z"), "-o" + Narrow(work / L"out")}), c.exit);
    EXPECT_EQ(hooks.errors, c.errors);
    bool logged = false;
    for (const auto& line : log.lines()) logged |= line.find(c.logged) != std::string::npos;
    EXPECT_TRUE(logged);
    if (c.exit == kExitNoMemory || c.errors == std::vector<int>{kEngineArchiveError}) {
      EXPECT_FALSE(FileExists(work / L"out\\big.bin"));
    }
  }
  EXPECT_LT(PeakPrivateBytes(), before + (64ull << 20));
}

// Every decoder holds a buffer of the largest block: as many decode at once as
// the memory budget holds (on the 32-bit setup, half its free address space),
// and one always does, however large the block.
TEST(PackageSevenZipEngine, DecoderThreadsFitTheMemoryBudget) {
  constexpr uint64_t kMiB = uint64_t{1} << 20;
  struct Case {
    uint64_t largest;
    uint32_t blocks, cores;
    uint64_t budget;
    int threads;
  };
  const Case cases[] = {
      {1024 * kMiB, 4, 8, 900 * kMiB, 1},  // the 32-bit setup and 1 GiB blocks
      {256 * kMiB, 8, 8, 900 * kMiB, 3},
      {64 * kMiB, 2, 8, 16384 * kMiB, 2},  // no more threads than blocks
      {64 * kMiB, 9, 4, 16384 * kMiB, 4},  // nor than cores
      {0, 3, 4, 0, 3},
      {64 * kMiB, 3, 0, 16384 * kMiB, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.largest << " x " << c.blocks << " on " << c.cores << " cores in " << c.budget);
    EXPECT_EQ(sevenzip::DecoderThreadsWithin(c.largest, c.blocks, c.cores, c.budget), c.threads);
  }
}

// The caller's own limit applies to real archives too.
TEST(PackageSevenZipEngine, BlockLimitOfTheCaller) {
  const std::string bytes = ReadFileBytes(FixturePath("7zz/lzma2.7z"));
  ArchiveSource source;
  source.data = reinterpret_cast<const uint8_t*>(bytes.data());
  source.size = bytes.size();
  for (uint64_t limit : {uint64_t{4096}, uint64_t{64} << 20}) {
    SCOPED_TRACE(limit);
    ExtractControl control;
    control.blockLimit = limit;
    TempDir out(L"lim");
    HookRecorder hooks;
    const int exit = ExtractArchive(source, out.path(), &hooks, HookRecorder::Error, HookRecorder::Percent, control);
    EXPECT_EQ(exit, limit == 4096 ? kExitNoMemory : kExitOk);
  }
}

TEST(PackageSevenZipEngine, RejectedCommandLinesRaise255) {
  const std::vector<std::vector<std::string>> cases = {
      {"7z"},
      {"7z", "t", "a.7z"},
      {"7z", "x"},
      {"7z", "x", "a.7z", "b.7z"},
      {"7z", "x", "a.7z", "-bogus"},
      {"7z", "a", "a.7z"},
      {"7z", "-mmt0", "a", "a.7z", "src/*"},
      {"7z", "-mx12", "a", "a.7z", "src/*"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.size() > 1 ? args[1] : "(none)");
    HookRecorder hooks;
    EXPECT_EQ(hooks.Run(args), kExitCommandLine);
    EXPECT_EQ(hooks.errors, std::vector<int>{kEngineCommandLine});
  }
}

TEST(PackageSevenZipEngine, CompressedFolderExtractsIdentical) {
  TempDir work(L"a");
  const std::wstring archive = work / L"ours.7z";
  HookRecorder packHooks;
  EXPECT_EQ(packHooks.Run({"7z", "-mmt4", "a", Narrow(archive), Narrow(FixtureTree()) + "/*"}), kExitOk);
  EXPECT_TRUE(packHooks.errors.empty());
  ASSERT_FALSE(packHooks.percents.empty());
  EXPECT_EQ(packHooks.percents.back(), 100u);
  HookRecorder hooks;
  EXPECT_EQ(hooks.Run({"7z", "x", Narrow(archive), "-o" + Narrow(work / L"out")}), kExitOk);
  EXPECT_EQ(CompareTrees(FixtureTree(), work / L"out"), "");
}

TEST(PackageSevenZipEngine, CompressWithPasswordIsRefused) {
  TempDir work(L"a");
  HookRecorder hooks;
  EXPECT_EQ(hooks.Run({"7z", "a", Narrow(work / L"p.7z"), Narrow(FixtureTree()) + "/*", "-psecret"}), kExitFatal);
  EXPECT_EQ(hooks.errors, std::vector<int>{kEngineOtherError});
  EXPECT_FALSE(FileExists(work / L"p.7z"));
}

// Every hostile entry is refused; the good entry beside it is extracted and
// nothing appears outside the output folder.
TEST(PackageSevenZipEngine, EntriesOutsideTheOutputFolderAreRefused) {
  const std::u16string hostile[] = {
      u"../evil.txt",
      u"sub/../../evil.txt",
      u"..\\evil.txt",
      u"/evil.txt",
      u"\\evil.txt",
      u"C:/evil.txt",
      u"C:evil.txt",
      u"\\\\server\\share\\evil.txt",
      u"\\\\?\\C:\\evil.txt",
      u"//./C:/evil.txt",
      u"good.txt:evil",
      u"CON",
      u"sub/aux.txt",
      u"NUL.evil",
      u"com1",
      u"evil.txt.",
      u"evil.txt ",
      u"sub/../evil/../../x.txt",
  };
  for (const auto& name : hostile) {
    SCOPED_TRACE(WideToUtf8(std::wstring(name.begin(), name.end())));
    TempDir work(L"trav");
    const std::wstring archive = work / L"hostile.7z";
    // A block per file: the good file's block is decoded ahead while the hostile one is refused.
    WriteCraftedArchive(archive, {{name, "evil"}, {u"good.txt", "good"}}, 0, 1);
    const std::wstring out = work / L"out\\inner";
    HookRecorder hooks;
    EXPECT_EQ(hooks.Run({"7z", "x", Narrow(archive), "-o" + Narrow(out)}), kExitFatal);
    EXPECT_EQ(hooks.errors, std::vector<int>{kEngineArchiveError});
    EXPECT_EQ(ListTree(out), std::vector<std::wstring>{L"good.txt"});
    EXPECT_EQ(ListTree(work / L"out"), (std::vector<std::wstring>{L"inner\\", L"inner\\good.txt"}));
    EXPECT_FALSE(FileExists(L"C:\\evil.txt"));
  }
}

// links/engine (make_links.sh): out\sub is a link to ..\outside. (Wine
// shows directory links as reparse points but file links as plain files, so
// only the directory case can be shown here.)
TEST(PackageSevenZipEngine, LinksInsideTheOutputFolderAreNeverFollowed) {
  const std::wstring out = FixturePath("links/engine/out");
  const std::wstring outside = FixturePath("links/engine/outside");
  ASSERT_NE(::GetFileAttributesW((out + L"\\sub").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
  TempDir work(L"link");
  const std::wstring archive = work / L"a.7z";
  WriteCraftedArchive(archive, {{u"sub/evil.txt", "evil"}, {u"sub/deeper/evil.txt", "evil"}, {u"good.txt", "good"}}, 0,
                      1);
  HookRecorder hooks;
  EXPECT_EQ(hooks.Run({"7z", "x", Narrow(archive), "-o" + Narrow(out)}), kExitFatal);
  EXPECT_EQ(hooks.errors, std::vector<int>{kEngineArchiveError});
  EXPECT_EQ(ListTree(outside), std::vector<std::wstring>{L"victim.txt"});
  EXPECT_EQ(ReadFileBytes(outside + L"\\victim.txt"), "victim\n");
  EXPECT_EQ(ReadFileBytes(out + L"\\good.txt"), "good");
}

TEST(PackageArchivePaths, ResolvesInsideOrRefuses) {
  struct Case {
    std::u16string name;
    bool ok;
    std::u16string relative;
  } cases[] = {
      {u"a.txt", true, u"a.txt"},
      {u"dir/sub/a.txt", true, u"dir\\sub\\a.txt"},
      {u"dir\\sub\\a.txt", true, u"dir\\sub\\a.txt"},
      {u"./dir//a.txt", true, u"dir\\a.txt"},
      {u"dir/", true, u"dir"},
      {u"\u540d\u524d/\u6570.txt", true, u"\u540d\u524d\\\u6570.txt"},
      {u"CONFIG.SYS", true, u"CONFIG.SYS"},
      {u"com10", true, u"com10"},
      {u"..a/b..c", true, u"..a\\b..c"},
      {u"", false, u""},
      {u".", false, u""},
      {u"..", false, u""},
      {u"a/../../b", false, u""},
      {u"/etc/passwd", false, u""},
      {u"\\\\.\\PhysicalDrive0", false, u""},
      {u"D:\\x", false, u""},
      {u"a:b", false, u""},
      {u"lpt1.txt", false, u""},
      {u"Con .txt", false, u""},
      {u"conin$", false, u""},
      {u"a/COM\u00b9", false, u""},
      {u"a\x01"
       u"b",
       false, u""},
      {u"a*b", false, u""},
      {u"dir/ends.", false, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(std::wstring(c.name.begin(), c.name.end())));
    std::u16string relative;
    std::string why;
    EXPECT_EQ(sevenzip::ResolveEntryPath(c.name, u'\\', relative, why), c.ok);
    if (c.ok) {
      EXPECT_EQ(relative, c.relative);
    } else {
      EXPECT_FALSE(why.empty());
    }
  }
}

}  // namespace
}  // namespace tavrix::test
