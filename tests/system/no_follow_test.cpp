// The elevated setup's writes and deletes in folders a user can write: links
// planted there (link_fixture.sh makes them as Unix links; Wine opens a link
// only as its target) are never written or deleted through.
#include <gtest/gtest.h>

#include <windows.h>

#include <shlobj.h>

#include <iterator>
#include <string>

#include "base/handles.h"
#include "base/jfile.h"
#include "base/log.h"
#include "base/no_follow.h"
#include "support/test_env.h"
#include "system/deletion_guard.h"
#include "system/services.h"
#include "system/shortcuts.h"

namespace tavrix {
namespace {

std::wstring Fixture(const std::wstring& relative = L"") {
  std::wstring root = test::BuildPath("tests/system/link-fixture");
  return relative.empty() ? root : root + L"\\" + relative;
}

class SystemNoFollow : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(test::ReadFileBytes(Fixture(L"target\\victim.log")), "victim\n") << "run link_fixture.sh first";
  }
};

// The log's file, or its folder, taken by a link: the line goes nowhere and
// the link's target is neither written nor created. A plain folder gets it.
TEST_F(SystemNoFollow, LogIsNotWrittenThroughALink) {
  test::TempDir plain(L"log");
  struct Case {
    std::wstring path;
    bool written;
  } cases[] = {
      {Fixture(L"log\\install.log"), false},           // a link to a file
      {Fixture(L"log-dangling\\install.log"), false},  // a link to nothing
      {Fixture(L"log-folder\\install.log"), false},    // a linked folder
      {plain / L"Log\\install.log", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
    ILog log;
    log.SetPath(c.path);
    log.WriteLine("secret line");
    EXPECT_EQ(test::ReadFileBytes(c.path).find("secret line") != std::string::npos, c.written);
  }
  EXPECT_EQ(test::ReadFileBytes(Fixture(L"target\\victim.log")), "victim\n");
  EXPECT_FALSE(PathExists(Fixture(L"target\\missing.log")));
  EXPECT_FALSE(PathExists(Fixture(L"target\\install.log")));
}

// A second name of a file elsewhere is a link too: writing it would write that file.
TEST_F(SystemNoFollow, HardLinkIsNotWritten) {
  test::TempDir dir(L"hard");
  test::WriteFileBytes(dir / L"victim.txt", "victim");
  ASSERT_TRUE(::CreateHardLinkW((dir / L"install.log").c_str(), (dir / L"victim.txt").c_str(), nullptr));
  std::wstring why;
  for (WriteMode mode : {WriteMode::kAppend, WriteMode::kReplace}) {
    unique_file file = OpenForWriteNoFollow(dir / L"install.log", mode, &why);
    if (file) WriteAll(file.get(), "x", 1);
  }
  EXPECT_EQ(test::ReadFileBytes(dir / L"victim.txt"), "victim");
}

// The archive beside the log is made anew: a plain file at its name is
// replaced, a link there never leads the write to its target.
TEST_F(SystemNoFollow, ReplaceMakesANewFileAndNeverWritesALinkTarget) {
  test::TempDir dir(L"zip");
  test::WriteFileBytes(dir / L"installEx.zip", "old content");
  const std::wstring names[] = {dir / L"installEx.zip", dir / L"fresh.zip", Fixture(L"log\\install.log"),
                                Fixture(L"log-folder\\installEx.zip")};
  for (const std::wstring& name : names) {
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    std::wstring why;
    unique_file file = OpenForWriteNoFollow(name, WriteMode::kReplace, &why);
    if (file) {
      ASSERT_TRUE(WriteAll(file.get(), "new", 3));
    }
  }
  EXPECT_EQ(test::ReadFileBytes(dir / L"installEx.zip"), "new");
  EXPECT_EQ(test::ReadFileBytes(dir / L"fresh.zip"), "new");
  EXPECT_EQ(test::ReadFileBytes(Fixture(L"target\\victim.log")), "victim\n");
  EXPECT_FALSE(PathExists(Fixture(L"target\\installEx.zip")));
  // Bad names are refused before anything is opened.
  for (const wchar_t* bad : {L"", L"*.zip", L"stream.txt:hidden"}) {
    std::wstring why;
    EXPECT_FALSE(OpenForWriteNoFollow(dir / bad, WriteMode::kReplace, &why)) << bad;
    EXPECT_FALSE(why.empty());
  }
}

// The uninstall's data folder holds a link to a folder and one to a file: the
// folder's own content goes, what the links point to stays as it was (also
// its read-only attribute).
TEST_F(SystemNoFollow, DataFolderDeleteLeavesLinkTargets) {
  const std::wstring data = Fixture(L"data");
  ASSERT_NE(::GetFileAttributesW(Fixture(L"target\\locked.txt").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  RemoveTreeNoFollow(data);
  EXPECT_NE(::GetFileAttributesW(Fixture(L"target\\locked.txt").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_FALSE(PathExists(data + L"\\own.txt"));
  EXPECT_FALSE(PathExists(data + L"\\sub"));
  EXPECT_EQ(test::ReadFileBytes(Fixture(L"target\\keep.txt")), "keep\n");
  EXPECT_EQ(test::ReadFileBytes(Fixture(L"target\\inner\\deep.txt")), "deep\n");
  EXPECT_EQ(test::ReadFileBytes(Fixture(L"target\\locked.txt")), "locked\n");
  // Windows removes the links themselves; Wine cannot open a link as a link
  // and leaves it. Either way nothing but a link may be left.
  for (const wchar_t* name : {L"linked", L"file-link"}) {
    if (PathExists(data + L"\\" + name)) {
      EXPECT_FALSE(SamePath(ResolvePath(data + L"\\" + name), ResolvePath(data) + L"\\" + name));
    }
  }
  // A link given itself: its target is not the thing to delete.
  RemoveTreeNoFollow(Fixture(L"log-folder"));
  EXPECT_EQ(test::ReadFileBytes(Fixture(L"target\\keep.txt")), "keep\n");
}

// Quick Launch lies in the user's AppData: a linked Quick Launch folder does
// not lead the removal of the product's links to another folder.
TEST_F(SystemNoFollow, QuickLaunchThroughALinkedFolderDeletesNothing) {
  SystemServices fake;
  fake.shellFolder = [](int csidl) {
    return csidl == CSIDL_APPDATA ? Fixture(L"appdata") : RealSystemServices().shellFolder(csidl);
  };
  ScopedSystemServices scoped(fake);
  EXPECT_TRUE(DeleteShortcutFile(kQuickLaunch, L"Tavrix.lnk"));
  EXPECT_EQ(test::ReadFileBytes(Fixture(L"target\\Tavrix.lnk")), "lnk\n");
}

TEST(SystemNoFollowPlain, FinalPathsAndPlainTrees) {
  test::TempDir dir(L"plain");
  CreateDirectoryChain(dir / L"a\\b");
  test::WriteFileBytes(dir / L"a\\b\\ro.txt", "r");
  ::SetFileAttributesW((dir / L"a\\b\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  // Real paths: long names, no trailing dots or blanks, no "\\?\".
  wchar_t shortName[MAX_PATH] = {};
  ASSERT_GT(::GetShortPathNameW((dir / L"a").c_str(), shortName, MAX_PATH), 0u);
  for (const std::wstring& path : {std::wstring(shortName), dir / L"a.", dir / L"a ", dir / L"a\\"}) {
    EXPECT_TRUE(SamePath(ResolvePath(path), ResolvePath(dir / L"a"))) << std::string(path.begin(), path.end());
  }
  EXPECT_EQ(ResolvePath(dir / L"missing"), L"");
  EXPECT_EQ(DeleteTreeNoFollow(dir / L"a"), TreeDeletion::kDeleted);
  EXPECT_FALSE(PathExists(dir / L"a"));
  EXPECT_EQ(DeleteTreeNoFollow(dir / L"a"), TreeDeletion::kNothingThere);
  EXPECT_EQ(DeleteTreeNoFollow(dir / L"missing\\deeper\\a"), TreeDeletion::kNothingThere);
}

// Deleting a folder's content keeps the entries named, and tells of each
// entry that went once it has gone (a process ended at that moment leaves
// exactly what was not told of); one that cannot go is not told of.
TEST(SystemNoFollowPlain, ContentDeletionKeepsNamedEntriesAndTellsEachDeletion) {
  test::TempDir dir(L"content");
  CreateDirectoryChain(dir / L"sub");
  CreateDirectoryChain(dir / L"held");
  for (const wchar_t* name :
       {L"uninstall.exe", L"uninstall.exe.bin", L"a.txt", L"sub\\b.txt", L"sub\\c.txt", L"held\\busy.txt"}) {
    test::WriteFileBytes(dir / name, "x");
  }
  unique_file busy(::CreateFileW((dir / L"held\\busy.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(busy.valid());
  const std::wstring deletable[] = {dir / L"a.txt", dir / L"sub\\b.txt", dir / L"sub\\c.txt", dir / L"sub"};
  size_t told = 0;
  size_t toldWhileThere = 0;
  unique_file folder = OpenFolderNoFollow(dir.path());
  ASSERT_TRUE(folder.valid());
  const bool allGone = DeleteTreeContentByHandle(folder.get(), {L"uninstall.exe", L"UNINSTALL.EXE.BIN"}, [&] {
    ++told;
    size_t there = 0;
    for (const std::wstring& path : deletable) there += PathExists(path) ? 1 : 0;
    if (there != std::size(deletable) - told) ++toldWhileThere;
  });
  EXPECT_FALSE(allGone) << "the held file stays";
  EXPECT_EQ(told, std::size(deletable));
  EXPECT_EQ(toldWhileThere, 0u) << "an entry was told of before it had gone";
  for (const std::wstring& path : deletable) EXPECT_FALSE(PathExists(path));
  EXPECT_TRUE(PathExists(dir / L"uninstall.exe"));
  EXPECT_TRUE(PathExists(dir / L"uninstall.exe.bin"));
  EXPECT_TRUE(PathExists(dir / L"held\\busy.txt"));
  busy.reset();
}

}  // namespace
}  // namespace tavrix
