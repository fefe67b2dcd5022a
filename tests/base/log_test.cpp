#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "base/jfile.h"
#include "base/log.h"
#include "support/test_env.h"

namespace tavrix {
namespace {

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
  EXPECT_EQ(LogTimestamp(100u * 3600000u + 61000u), "100:01:01 ");  // ten characters cut the seconds short
}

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
  EXPECT_EQ(test::ReadFileBytes(path), kSeparatorAndInit + "00:00:00 :late\r\n");
}

TEST(AppLog, ConcurrentWritersLoseNoLine) {
  test::TempDir dir;
  std::wstring path = dir / L"install.log";
  ILog log;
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
  EXPECT_EQ(content.substr(10, 12999 + 2), std::string(12999, 'x') + "\r\n");
  EXPECT_EQ(content.substr(10 + 12999 + 2 + 10), "Cmd Num : 3\r\n");
}

// Two processes appending to one log at once (the uninstall command and its
// relaunched copy do): under Wine an append is an fstat and a pwrite at that
// size, so without the cross-process turn one line could overwrite another.
// Each writer is this test program again, started with the writer's settings
// in its environment; both wait for one event, then write 2,000 lines each.
constexpr int kLinesPerWriter = 2000;

// The writer's side: this test program started with TAVRIX_LOG_WRITER set
// ("<name>|<event name>|<log path>") writes its lines before main and ends,
// so it is no test of its own.
int RunLogWriter(const std::string& request) {
  const size_t a = request.find('|'), b = request.find('|', a + 1);
  if (a == std::string::npos || b == std::string::npos) return 2;
  const std::string name = request.substr(0, a);
  unique_handle go(::OpenEventA(SYNCHRONIZE, FALSE, request.substr(a + 1, b - a - 1).c_str()));
  if (!go) return 3;
  const std::string pathText = request.substr(b + 1);
  ILog log;
  log.SetPath(std::wstring(pathText.begin(), pathText.end()));
  if (::WaitForSingleObject(go.get(), 60000) != WAIT_OBJECT_0) return 4;
  for (int i = 0; i < kLinesPerWriter; ++i) log.WriteLine((name + " line " + std::to_string(i)).c_str());
  return 0;
}

[[maybe_unused]] const bool kWriterRan = [] {
  char request[1024] = {};
  if (::GetEnvironmentVariableA("TAVRIX_LOG_WRITER", request, sizeof request) == 0) return false;
  ::ExitProcess(static_cast<UINT>(RunLogWriter(request)));
}();

TEST(AppLogTwoProcesses, EveryLineOfBothWritersArrives) {
  test::TempDir dir;
  const std::wstring path = dir / L"install.log";
  const std::string pathText(path.begin(), path.end());
  const std::string eventName = "TavrixLogTest." + std::to_string(::GetCurrentProcessId());
  unique_handle go(::CreateEventA(nullptr, TRUE, FALSE, eventName.c_str()));
  ASSERT_TRUE(go.valid());
  wchar_t self[1024] = {};
  ASSERT_GT(::GetModuleFileNameW(nullptr, self, 1024), 0u);
  const std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_list_tests";
  std::vector<std::unique_ptr<test::ChildProcess>> writers;
  for (const char* name : {"A", "B"}) {
    ::SetEnvironmentVariableA("TAVRIX_LOG_WRITER", (std::string(name) + "|" + eventName + "|" + pathText).c_str());
    writers.push_back(std::make_unique<test::ChildProcess>(command));
    ASSERT_TRUE(writers.back()->started());
  }
  ::SetEnvironmentVariableA("TAVRIX_LOG_WRITER", nullptr);
  // Both have written their first lines (the header) before they start together.
  ASSERT_TRUE(test::WaitFor([&] {
    const std::string log = test::ReadFileBytes(path);
    size_t count = 0;
    for (size_t at = log.find("Init Log OK."); at != std::string::npos; at = log.find("Init Log OK.", at + 1)) ++count;
    return count == 2;
  }, 60000));
  ::SetEvent(go.get());
  for (auto& writer : writers) {
    ASSERT_EQ(::WaitForSingleObject(writer->handle(), 120000), WAIT_OBJECT_0);
    DWORD code = 1;
    ::GetExitCodeProcess(writer->handle(), &code);
    EXPECT_EQ(code, 0u);
  }
  std::istringstream lines(test::ReadFileBytes(path));
  std::set<std::string> seen;
  size_t total = 0;
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find(':');
    if (at == std::string::npos || line.find(" line ") == std::string::npos) continue;
    ++total;
    std::string message = line.substr(10);
    if (!message.empty() && message.back() == '\r') message.pop_back();
    seen.insert(message);
  }
  EXPECT_EQ(total, 2u * kLinesPerWriter) << "lines written whole";
  for (const char* name : {"A", "B"}) {
    for (int i = 0; i < kLinesPerWriter; ++i) {
      const std::string expected = std::string(name) + " line " + std::to_string(i);
      if (seen.count(expected) == 0) {
        ADD_FAILURE() << "lost: " << expected;
        return;
      }
    }
  }
}

}  // namespace
}  // namespace tavrix
