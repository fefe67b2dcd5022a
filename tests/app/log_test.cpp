/*
 * Checks the application log by comparing the exact bytes it leaves in a file inside a temporary
 * folder. Most tests make their own ILog, call SetPath, which writes the header, and then write
 * lines; the last one goes through the shared log behind WriteLog. Tests that depend on elapsed
 * time replace the tick source before SetPath, because counting starts there.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <sstream>
#include <thread>

#include "app/jfile.h"
#include "app/log.h"
#include "support/test_env.h"

namespace tavrix {
namespace {

// Starts with blank lines even in a new file. Its "Init" line has a space after the colon, unlike
// the lines from WriteLine.
const std::string kSeparatorAndInit = "\r\n\r\n----------------------------------------\r\n00:00:00 : Init Log OK.\r\n";

TEST(AppLog, SetPathCreatesMissingFoldersAndWritesTheHeader) {
  test::TempDir dir;
  std::wstring path = dir / L"Tavrix\\Tavrix\\Log\\install.log";
  ILog log;
  EXPECT_EQ(log.SetPath(path), 1);
  EXPECT_EQ(test::ReadFileBytes(path), kSeparatorAndInit);
}

TEST(AppLog, TwoRunsAppendTwoHeaders) {
  test::TempDir dir;
  // The scope ends the first log before the second opens the same file, as two runs of the program
  // would.
  std::wstring path = dir / L"install.log";
  {
    ILog first;
    first.SetPath(path);
    first.WriteLine("one");
  }
  ILog second;
  second.SetPath(path);
  std::string content = test::ReadFileBytes(path);
  EXPECT_EQ(content, kSeparatorAndInit + "00:00:00 :one\r\n" + kSeparatorAndInit);
}

TEST(AppLog, TimestampCountsElapsedTimeFromSetPath) {
  test::TempDir dir;
  std::wstring path = dir / L"install.log";
  // The start is 4096 ms before the 32-bit wrap. Adding 65999 leaves the tick at 61903, yet the
  // unsigned difference is still 65999 ms: 65 whole seconds, with the 999 ms dropped.
  uint32_t now = 0xFFFFF000u;  // the tick wraps between the two reads
  ILog log;
  log.SetTickSource([&] { return now; });
  log.SetPath(path);
  now += 65 * 1000 + 999;
  log.WriteLine("abc");
  EXPECT_EQ(test::ReadFileBytes(path), kSeparatorAndInit + "00:01:05 :abc\r\n");
}

TEST(AppLog, TimestampTable) {
  EXPECT_EQ(LogTimestamp(0), "00:00:00 :");
  EXPECT_EQ(LogTimestamp(3599999), "00:59:59 :");
  EXPECT_EQ(LogTimestamp(3600000), "01:00:00 :");
  // "100:01:01 :" would be eleven characters, so the limit of ten drops the final colon.
  EXPECT_EQ(LogTimestamp(100u * 3600000u + 61000u), "100:01:01 ");  // ten characters cut the seconds short
}

// Collects what the observer receives; the bar after each call shows where one text ends.
std::string g_observed;
int Observe(const char* text) {
  g_observed += text;
  g_observed += '|';
  return 0;
}

TEST(AppLog, LineBeforeSetPathReachesOnlyTheObserver) {
  test::TempDir dir;
  ILog log;
  g_observed.clear();
  log.SetObserver(Observe);
  log.WriteLine("early");
  EXPECT_EQ(g_observed, "early|");
  std::wstring path = dir / L"install.log";
  log.SetPath(path);
  log.WriteLine("late");
  EXPECT_EQ(g_observed, "early|late|");
  // The early line is not kept for later: the file has only the header and the late line. The
  // observer in turn gets neither header nor timestamp.
  EXPECT_EQ(test::ReadFileBytes(path), kSeparatorAndInit + "00:00:00 :late\r\n");
}

TEST(AppLog, ConcurrentWritersLoseNoLine) {
  test::TempDir dir;
  std::wstring path = dir / L"install.log";
  ILog log;
  // A fixed tick keeps the elapsed time at zero, so each line must carry the same timestamp
  // however long the threads take.
  log.SetTickSource([] { return 5u; });
  log.SetPath(path);
  constexpr int kThreads = 8, kLines = 150;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&log, t] {
      for (int i = 0; i < kLines; ++i)
        log.WriteLine(("thread " + std::to_string(t) + " line " + std::to_string(i)).c_str());
    });
  }
  for (auto& thread : threads) thread.join();

  std::istringstream lines(test::ReadFileBytes(path).substr(kSeparatorAndInit.size()));
  std::set<std::string> seen;
  std::string line;
  while (std::getline(lines, line)) {
    ASSERT_EQ(line.substr(0, 10), "00:00:00 :") << line;
    ASSERT_EQ(line.back(), '\r') << line;
    // Drops the ten-character timestamp and the '\r' that getline leaves. All 8 * 150 texts
    // differ, so a set of 1200 means that none was lost or mixed with another.
    seen.insert(line.substr(10, line.size() - 11));
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
}

TEST(AppLog, WriteLogCutsAtTheBufferSize) {
  test::TempDir dir;
  std::wstring path = dir / L"install.log";
  GetLog().SetPath(path);
  WriteLog("%s", std::string(20000, 'x').c_str());
  WriteLog("Cmd Num : %d", 3);
  std::string content = test::ReadFileBytes(path).substr(kSeparatorAndInit.size());
  // Skips the timestamp, as the real clock runs here. Of 20000 characters 12999 remain, and the
  // line end still follows.
  EXPECT_EQ(content.substr(10, 12999 + 2), std::string(12999, 'x') + "\r\n");
  // The second line starts at 10 + 12999 + 2 = 13011, and its text ten characters later, so the
  // cut did not disturb it.
  EXPECT_EQ(content.substr(10 + 12999 + 2 + 10), "Cmd Num : 3\r\n");
}

}  // namespace
}  // namespace tavrix
