#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "base/jfile.h"
#include "base/log.h"
#include "base/no_follow.h"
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
  GetLog().SetPath(L"");  // lets go of the file, so the folder can go
}

// The file opened at SetPath is the one written until Close, whatever is put
// at its name meanwhile: a link planted there after the open does not lead
// the lines to its target. Once closed and reopened, the next line's open is
// the checked one again, and the link leaves it unwritten.
TEST(AppLog, LinkPutAtTheNameOfTheOpenLogLeadsNoLineAway) {
  test::TempDir dir(L"log-swap");
  const std::wstring path = dir / L"install.log", moved = dir / L"moved.log", victim = dir / L"victim.txt";
  test::WriteFileBytes(victim, "victim");
  ILog log;
  log.SetTickSource([] { return 0u; });
  log.SetPath(path);
  log.WriteLine("before");
  ASSERT_TRUE(::MoveFileExW(path.c_str(), moved.c_str(), 0)) << "the open log can be renamed: " << ::GetLastError();
  ASSERT_TRUE(test::MakeUnixLink(path, victim));
  log.WriteLine("while open");
  log.Close();
  log.Reopen();
  log.WriteLine("after reopen");
  EXPECT_EQ(test::ReadFileBytes(victim), "victim");
  EXPECT_EQ(test::ReadFileBytes(moved), kSeparatorAndInit + "00:00:00 :before\r\n00:00:00 :while open\r\n");
}

// Close opens a window that Reopen ends (the product's own step, the wait for
// the relaunched uninstall): nothing holds or opens the file inside it, so
// that step may delete it. A line another thread writes inside the window
// waits for Reopen and is written after it, or is dropped when the window is
// still open after kClosedLineWaitMs; the observer gets it either way. Lines
// after Reopen are written as before Close.
TEST(AppLog, LineInsideTheClosedWindowWaitsForReopenOrIsDropped) {
  struct Case {
    const char* what;
    DWORD reopenAfterMs;  // INFINITE: no Reopen within the line's wait
    bool deleteInside;    // the file is deleted inside the window, as the product's step may
    std::string expected;
  } cases[] = {
      {"reopened while the line waits", 300, false,
       kSeparatorAndInit + "00:00:00 :before\r\n00:00:00 :inside\r\n00:00:00 :after\r\n"},
      {"the file deleted, then reopened", 300, true, "00:00:00 :inside\r\n00:00:00 :after\r\n"},
      {"not reopened in time", INFINITE, true, "00:00:00 :after\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir(L"log-window");
    const std::wstring path = dir / L"install.log";
    ILog log;
    log.SetTickSource([] { return 0u; });
    log.SetPath(path);
    log.WriteLine("before");
    g_observed.clear();
    log.SetObserver(Observe);
    log.Close();
    if (c.deleteInside) {
      EXPECT_TRUE(::DeleteFileW(path.c_str())) << "the closed log is held: " << ::GetLastError();
    }
    std::atomic<bool> lineDone{false};
    std::thread other([&] {
      log.WriteLine("inside");
      lineDone = true;
    });
    const DWORD started = ::GetTickCount();
    if (c.reopenAfterMs != INFINITE) {
      ::Sleep(c.reopenAfterMs);
      EXPECT_FALSE(lineDone) << "the line did not wait for the window's end";
      EXPECT_EQ(test::ReadFileBytes(path).find("inside"), std::string::npos);
      log.Reopen();
    }
    other.join();
    if (c.reopenAfterMs == INFINITE) {
      EXPECT_GE(::GetTickCount() - started, ILog::kClosedLineWaitMs - 100) << "the line did not wait";
      EXPECT_FALSE(PathExists(path)) << "a line inside the window opened the file";
      log.Reopen();
    }
    log.WriteLine("after");
    EXPECT_EQ(g_observed, "inside|after|");
    EXPECT_EQ(test::ReadFileBytes(path), c.expected);
  }
}

std::vector<std::string> g_lines;
int Collect(const char* text) {
  g_lines.push_back(text);
  return 0;
}

// The process's log lies in a folder the run deletes (the uninstall's data
// folders, a "/log:" path in the program folder): the log lets go of its
// file first, so the delete is whole, and the lines after it are not written
// (no folder is brought back for them) but still reach the observer. A line
// after the file alone was deleted starts a new file in its folder.
TEST(AppLog, DeletingWhatHoldsTheOpenLogLetsGoOfItFirst) {
  struct Case {
    const char* what;
    std::function<bool(const std::wstring& top, const std::wstring& log)> remove;
    std::wstring gone;  // below the company folder; empty: the folder itself
    bool lineAfterWritten;
  } cases[] = {
      {"its company folder",
       [](const std::wstring& top, const std::wstring&) { return DeleteTreeNoFollow(top) == TreeDeletion::kDeleted; },
       L"", false},
      {"the content of its company folder",
       [](const std::wstring& top, const std::wstring&) {
         unique_file folder = OpenFolderNoFollow(top);
         return folder && DeleteTreeContentByHandle(folder.get(), {});
       },
       L"Tavrix", false},
      {"the log file itself",
       [](const std::wstring&, const std::wstring& log) { return DeleteTreeNoFollow(log) == TreeDeletion::kDeleted; },
       L"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir(L"log-delete");
    const std::wstring top = dir / L"Tavrix", log = top + L"\\Tavrix\\Log\\install.log";
    GetLog().SetPath(log);
    WriteLog("before");
    ASSERT_NE(test::ReadFileBytes(log).find("before"), std::string::npos);
    EXPECT_TRUE(c.remove(top, log));
    EXPECT_FALSE(PathExists(log));
    g_lines.clear();
    GetLog().SetObserver(Collect);
    WriteLog("after");
    GetLog().SetObserver(nullptr);
    EXPECT_EQ(g_lines, std::vector<std::string>{"after"});
    if (c.lineAfterWritten) {
      const std::string content = test::ReadFileBytes(log);
      EXPECT_TRUE(content.find("after") != std::string::npos && content.find("before") == std::string::npos) << content;
    } else {
      EXPECT_FALSE(PathExists(c.gone.empty() ? top : top + L"\\" + c.gone)) << "a line brought it back";
    }
    GetLog().SetPath(L"");
  }
}

// Two processes appending to one log at once (the uninstall command and its
// relaunched copy do), each holding the file open from SetPath on: under
// Wine an append is an fstat and a pwrite at that size, so without the
// cross-process turn one line could overwrite another. Each writer is this
// test program again, started with the writer's settings in its
// environment; both open the log, wait for one event, then write 2,000
// lines each.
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
  // Every line whole, each writer's lines all there and in the order written.
  std::istringstream lines(test::ReadFileBytes(path));
  std::map<std::string, int> next;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("Init Log OK.") != std::string::npos || line.find_first_not_of("-\r") == std::string::npos) {
      continue;
    }
    ASSERT_GE(line.size(), 12u) << line;
    ASSERT_EQ(line.back(), '\r') << line;
    const std::string message = line.substr(10, line.size() - 11);
    const std::string name = message.substr(0, 1);
    ASSERT_TRUE(name == "A" || name == "B") << line;
    ASSERT_EQ(message, name + " line " + std::to_string(next[name])) << "lost, torn or out of order";
    ++next[name];
  }
  EXPECT_EQ(next["A"], kLinesPerWriter);
  EXPECT_EQ(next["B"], kLinesPerWriter);
}

}  // namespace
}  // namespace tavrix
