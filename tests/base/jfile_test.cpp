/*
 * Checks JFile on real files in a temporary folder, from the open mode its flags give to reads,
 * writes and seeks on opened and unopened objects, and checks how CreateDirectoryChain builds
 * nested folders.
 */
#include <gtest/gtest.h>

#include "base/jfile.h"
#include "support/test_env.h"

namespace tavrix {
namespace {

TEST(AppJFile, ModeTextFollowsTheFlags) {
  EXPECT_EQ(JFile::ModeFor(513), L"rb");
  EXPECT_EQ(JFile::ModeFor(514), L"wb");
  EXPECT_EQ(JFile::ModeFor(259), L"at");
  EXPECT_EQ(JFile::ModeFor(JFile::kRead | JFile::kText | JFile::kBinary), L"rt");  // text wins
}

TEST(AppJFile, MissingFileWithoutWriteFailsWithMinusOne) {
  test::TempDir dir;
  JFile file;
  EXPECT_FALSE(file.Open(dir / L"missing.bin", 513));
  EXPECT_EQ(file.LastError(), -1);
  char byte;
  EXPECT_EQ(file.Read(&byte, 1), -1);
  EXPECT_EQ(file.Write(&byte, 1), -1);
  EXPECT_EQ(file.Seek(0, SEEK_SET), -1);
  EXPECT_EQ(file.Length(), -1);
}

TEST(AppJFile, WriteCreatesParentsAndLengthIsSixtyFourBit) {
  test::TempDir dir;
  std::wstring path = dir / L"a\\b\\c\\data.bin";
  {
    JFile file;
    ASSERT_TRUE(file.Open(path, 514));
    ASSERT_EQ(file.Write("hello", 5), 5);
    // A sparse seek past 4 GiB shows the offsets are not 32-bit.
    ASSERT_EQ(file.Seek(int64_t(5) << 30, SEEK_SET), 0);
    ASSERT_EQ(file.Write("!", 1), 1);
  }
  JFile file;
  ASSERT_TRUE(file.Open(path, 513));
  // One byte at offset 5368709120 makes the length 5368709121; cut to 32 bits it would read
  // 1073741825.
  EXPECT_EQ(file.Length(), (int64_t(5) << 30) + 1);
  char buffer[5];
  EXPECT_EQ(file.Read(buffer, 5), 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  // Closed before the delete, because Windows can refuse to delete a file that is still open.
  file.Close();
  ::DeleteFileW(path.c_str());
}

TEST(AppJFile, CreateDirectoryChainRefusesOverlongPaths) {
  test::TempDir dir;
  EXPECT_EQ(CreateDirectoryChain(dir / L"x\\y\\z\\"), 1);
  EXPECT_TRUE(PathExists(dir / L"x\\y\\z"));
  // Without a trailing backslash the last name still becomes a folder.
  EXPECT_EQ(CreateDirectoryChain(dir / L"n\\o"), 1);
  EXPECT_TRUE(PathExists(dir / L"n\\o"));
  // The refusal comes before anything is created, so not even the short first folder q may appear.
  std::wstring tooLong = dir / (L"q\\" + std::wstring(260, L'r'));
  EXPECT_EQ(CreateDirectoryChain(tooLong), 0);
  EXPECT_FALSE(PathExists(dir / L"q"));
}

}  // namespace
}  // namespace tavrix
