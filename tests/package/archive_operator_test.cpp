// C7ZOperator and ArchiveCommandRunner: event forwarding, extraction from
// memory, compression results, folder helpers.
#include <gtest/gtest.h>

#include <tuple>

#include "base/jfile.h"
#include "base/text_convert.h"
#include "package/archive_operator.h"
#include "package/sevenzip_engine.h"
#include "package_test_util.h"
#include "support/test_env.h"

namespace tavrix::test {
namespace {

// These tests drive the operator and the runner beneath it with fixture archives, then check three
// channels against each other: the return value, the error text and the events sent to a callback.
// EventLog records progress as 100 and errors as 101, while this recorder keeps only the error
// codes, in order of arrival. Extracted folders are compared as whole trees with the fixture tree,
// and an empty result means no difference. The folder helpers are static and are tried on
// temporary folders, except for the link test, which works on the fixture itself.
struct Recorder : I7zFileInfoCallback {
  std::vector<int> errors;
  void OnProgress(uint32_t, uint32_t) override {}
  void OnError(int code) override { errors.push_back(code); }
};

std::string ReadAll(const std::wstring& path) { return ReadFileBytes(path); }

// Expects a path without a trailing separator and adds one: C:\a\b becomes C:/a/b/. The final
// slash matters to CreateFolderChain, which treats whatever follows the last separator as a file
// name.
std::string Slashed(const std::wstring& folder) {
  std::string s = Narrow(folder) + "\\";
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

TEST(PackageC7ZOperator, ForwardsProgressAndErrorsToTheCallback) {
  C7ZOperator op;
  op.OnProgress(5, 0);  // no callback yet: nothing to call, nothing breaks
  op.OnError(261);
  // The code is kept even when there is no callback to receive it.
  EXPECT_EQ(op.lastError(), 261);
  EventLog log;
  op.SetCallback(log.callback());
  op.OnProgress(42, 0);
  op.OnError(260);
  EXPECT_EQ(log.events, (std::vector<Event>{{100, 42, 0}, {101, 260, 0}}));
  // Holds the latest error only: 260 has replaced 261.
  EXPECT_EQ(op.lastError(), 260);
}

TEST(PackageC7ZOperator, ExtractsAFileAndReportsPercentEvents) {
  TempDir out(L"op");
  C7ZOperator op;
  EventLog log;
  op.SetCallback(log.callback());
  std::string error;
  EXPECT_TRUE(
      op.ExtractArchiveFile(Narrow(FixturePath("7zz/lzma2.7z")).c_str(), Narrow(out.path()).c_str(), nullptr, &error));
  EXPECT_EQ(CompareTrees(FixtureTree(), out.path()), "");
  const auto percents = log.Values(100);
  ASSERT_FALSE(percents.empty());
  // Only the last value is fixed; how many percent events come before it is left open.
  EXPECT_EQ(percents.back(), 100);
  EXPECT_TRUE(log.Values(101).empty());
}

TEST(PackageC7ZOperator, EmptyPasswordIsNoPassword) {
  // With an empty password no "-p" reaches the engine, which then asks for
  // one and reports 260 (a given password would not).
  TempDir out(L"op");
  C7ZOperator op;
  EventLog log;
  op.SetCallback(log.callback());
  std::string error;
  EXPECT_FALSE(
      op.ExtractArchiveFile(Narrow(FixturePath("7zz/encrypted.7z")).c_str(), Narrow(out.path()).c_str(), "", &error));
  const auto errors = log.Values(101);
  ASSERT_FALSE(errors.empty());
  // The engine reports its own reason first and the adapter adds its general file error last, so a
  // caller that looks only at the last code misses the password cause.
  EXPECT_EQ(errors.front(), kEnginePassword);
  EXPECT_EQ(errors.back(), kAdapterFileError);
  EXPECT_EQ(error, "Read 7z file error");
}

TEST(PackageArchiveRunner, MissingArchiveOrFolderFails) {
  TempDir out(L"op");
  Recorder sink;
  ArchiveCommandRunner runner(&sink);
  std::string error;
  const std::string missing = Narrow(out / L"none.7z");
  EXPECT_FALSE(runner.ExtractFile(missing.c_str(), Narrow(out.path()).c_str(), nullptr, &error));
  EXPECT_EQ(error, "File path not exists : " + missing);
  // A missing archive is reported through the callback as well as in the error text.
  EXPECT_EQ(sink.errors, std::vector<int>{kAdapterFileError});
  // A null folder or a null buffer is refused without an event. The archive is missing here too,
  // yet the count stays at one, so the null check comes before the look at the file.
  EXPECT_FALSE(runner.ExtractFile(missing.c_str(), nullptr, nullptr, &error));
  EXPECT_FALSE(runner.ExtractBuffer(nullptr, 10, Narrow(out.path()).c_str(), nullptr, &error));
  EXPECT_EQ(sink.errors.size(), 1u);
}

class PackageArchiveRunnerBuffer : public ::testing::Test {
 protected:
  TempDir out_{L"out"};
  Recorder sink_;
  // The whole archive is read into memory for each test, so the buffer extraction never gets the
  // archive's path.
  std::string payload_ = ReadAll(FixturePath("7zz/lzma2.7z"));
};

TEST_F(PackageArchiveRunnerBuffer, ExtractsStraightFromMemory) {
  ArchiveCommandRunner runner(&sink_);
  // Has to exist before the extraction starts, or the first line would be missed.
  LogCapture log;
  std::string error;
  EXPECT_TRUE(runner.ExtractBuffer(payload_.data(), payload_.size(), Narrow(out_.path()).c_str(), nullptr, &error));
  EXPECT_EQ(CompareTrees(FixtureTree(), out_.path()), "");
  // Compared whole and in order. The counts belong to this fixture, so an archive with more solid
  // blocks would need another expected line.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"begin run Unzip!", "7z: 1 solid blocks, 1 decoder threads.\n",
                                                   "end run Unzip!"}));
  EXPECT_TRUE(sink_.errors.empty());
}

TEST_F(PackageArchiveRunnerBuffer, GarbageFailsWithReadError) {
  ArchiveCommandRunner runner(&sink_);
  // Long enough to hold an archive header but without the 7z signature, so it is refused before
  // anything is written to the folder.
  const std::string garbage(5000, 'x');
  std::string error;
  EXPECT_FALSE(runner.ExtractBuffer(garbage.data(), garbage.size(), Narrow(out_.path()).c_str(), nullptr, &error));
  EXPECT_EQ(error, "Read 7z file error");
  // The engine's code comes first, then the adapter's, as with the encrypted archive above.
  EXPECT_EQ(sink_.errors, (std::vector<int>{kEngineArchiveError, kAdapterFileError}));
  EXPECT_TRUE(ListTree(out_.path()).empty());
}

TEST(PackageArchiveRunner, CompressReportsWhetherAnArchiveWasWritten) {
  TempDir work(L"cmp");
  Recorder sink;
  ArchiveCommandRunner runner(&sink);
  // Compressing with a password is refused and leaves no file behind; the same call with a null
  // password writes the archive.
  EXPECT_FALSE(runner.Compress(Narrow(FixtureTree()).c_str(), Narrow(work / L"p.7z").c_str(), "secret"));
  EXPECT_FALSE(FileExists(work / L"p.7z"));
  EXPECT_TRUE(runner.Compress(Narrow(FixtureTree()).c_str(), Narrow(work / L"plain.7z").c_str(), nullptr));
  EXPECT_TRUE(FileExists(work / L"plain.7z"));
}

TEST(PackageArchiveRunner, FolderExistsRules) {
  TempDir dir(L"fe");
  WriteFileBytes(dir / L"file.txt", "x");
  const std::string d = Narrow(dir.path());
  // A bare drive such as "C:" counts as a folder, and a trailing separator of either kind is
  // accepted. One letter without a colon, an existing file and a missing name do not count.
  struct Case {
    std::string path;
    bool exists;
  } cases[] = {{"", false},
               {"C", false},
               {"C:", true},
               {"C:/", true},
               {d, true},
               {d + "\\", true},
               {d + "/", true},
               {d + "\\file.txt", false},
               {d + "\\none", false},
               {"Q1", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ArchiveCommandRunner::FolderExists(c.path.c_str()), c.exists);
  }
  EXPECT_FALSE(ArchiveCommandRunner::FolderExists(nullptr));
}

TEST(PackageArchiveRunner, CreatesFolderChainsUpToTheLastSeparator) {
  TempDir dir(L"fc");
  const std::string base = Slashed(dir.path());
  EXPECT_TRUE(ArchiveCommandRunner::CreateFolderChain(base + "a/b/c/"));
  EXPECT_TRUE(ArchiveCommandRunner::FolderExists((base + "a/b/c").c_str()));
  // Succeeds although "notafolder" is not made: the part after the last separator is taken as a
  // file name, so only x is created.
  EXPECT_TRUE(ArchiveCommandRunner::CreateFolderChain(base + "x/notafolder"));
  EXPECT_TRUE(ArchiveCommandRunner::FolderExists((base + "x").c_str()));
  EXPECT_FALSE(ArchiveCommandRunner::FolderExists((base + "x/notafolder").c_str()));
  // One name of 261 letters is longer than Windows file systems allow, so the folder cannot be
  // made and the failure is passed on.
  EXPECT_FALSE(ArchiveCommandRunner::CreateFolderChain(base + std::string(261, 'l') + "/"));
  // Mixed separators: every part of the chain is made.
  EXPECT_TRUE(ArchiveCommandRunner::CreateFolderChain(Narrow(dir.path()) + "\\m/n\\o/"));
  EXPECT_TRUE(ArchiveCommandRunner::FolderExists((base + "m/n/o").c_str()));
}

TEST(PackageArchiveRunner, DeleteFolderFilesModes) {
  struct Case {
    // 0 removes the folder with everything in it, 1 removes the files and keeps all folders, and 2
    // removes only the empty folder and keeps the files.
    int mode;
    std::vector<std::wstring> left;  // below the work folder
  } cases[] = {
      {0, {}},
      {1, {L"t\\", L"t\\empty\\", L"t\\sub\\"}},
      {2, {L"t\\", L"t\\a.txt", L"t\\sub\\", L"t\\sub\\b.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    TempDir work(L"del");
    ::CreateDirectoryW((work / L"t").c_str(), nullptr);
    ::CreateDirectoryW((work / L"t\\sub").c_str(), nullptr);
    ::CreateDirectoryW((work / L"t\\empty").c_str(), nullptr);
    WriteFileBytes(work / L"t\\a.txt", "a");
    // Made read-only just below. Windows refuses to delete such a file, so modes 0 and 1 pass only
    // if the attribute is dealt with first.
    WriteFileBytes(work / L"t\\sub\\b.txt", "b");
    ::SetFileAttributesW((work / L"t\\sub\\b.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    ArchiveCommandRunner::DeleteFolderFiles(Slashed(work / L"t"), c.mode);
    // Folders are listed with a trailing backslash, which tells them from files. The listing
    // starts above t, so it also shows whether t itself is gone.
    EXPECT_EQ(ListTree(work.path()), c.left);
  }
  // A folder that does not exist is reported as a failure, not as already deleted.
  EXPECT_FALSE(ArchiveCommandRunner::DeleteFolderFiles("Z:/no/such/folder/", 0));
}

// links/runner (make_links.sh): t\link is a link to ..\target. On Windows
// the link itself is removed; Wine cannot remove a link without touching its
// target and refuses, so here only "never entered, target untouched" shows.
TEST(PackageArchiveRunner, DeleteFolderFilesNeverEntersLinks) {
  const std::wstring t = FixturePath("links/runner/t");
  const std::wstring target = FixturePath("links/runner/target");
  // Makes sure that the fixture still holds a real link. Had it been copied as a plain folder, the
  // checks below would no longer be about links.
  ASSERT_NE(::GetFileAttributesW((t + L"\\link").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
  // Mode 1 runs first because it leaves the folders standing. The vanished a.txt proves that the
  // call did its work, so the untouched target is not just the result of a call that did nothing.
  ArchiveCommandRunner::DeleteFolderFiles(Slashed(t), 1);
  EXPECT_FALSE(FileExists(t + L"\\a.txt"));
  EXPECT_EQ(ReadAll(target + L"\\keep.txt"), "keep\n");
  ArchiveCommandRunner::DeleteFolderFiles(Slashed(t), 0);
  EXPECT_EQ(ListTree(target), std::vector<std::wstring>{L"keep.txt"});
  // A link given as the folder itself is not listed through either.
  ArchiveCommandRunner::DeleteFolderFiles(Slashed(t + L"\\link"), 0);
  EXPECT_EQ(ListTree(target), std::vector<std::wstring>{L"keep.txt"});
}

}  // namespace
}  // namespace tavrix::test
