#include <gtest/gtest.h>
#include <windows.h>

#include <sddl.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../system/system_fixture.h"
#include "base/handles.h"
#include "base/jfile.h"
#include "base/log.h"
#include "base/no_follow.h"
#include "base/paths.h"
#include "entry/relaunch.h"
#include "support/test_env.h"
#include "system/process_control.h"
#include "system/services.h"

namespace tavrix {
namespace {

TEST(AppRelaunch, ParametersAppendArgumentsUnquotedWithoutUninstall) {
  EXPECT_EQ(BuildRelaunchParameters(L"C:\\P\\uninstall.exe", {}), L"/uninstall /file\"C:\\P\\uninstall.exe\"");
  EXPECT_EQ(BuildRelaunchParameters(L"C:\\P\\u.exe", {L"/silent", L"/uninstall", L"a b"}),
            L"/uninstall /file\"C:\\P\\u.exe\" /silent a b");
}

// The relaunch into a temporary folder of the test's own, with a fake starter
// that records what it was given and tries to change the copy while it starts.
class AppRelaunchCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    own_ = ownDir_ / L"own.exe";
    // Over a megabyte, so the copy is written and checked in more than one piece.
    image_ = "MZ" + std::string(3 << 20, '\x5a') + "own image";
    test::WriteFileBytes(own_, image_);
  }

  RelaunchResult Relaunch(const std::wstring& tempFolder, bool starterSucceeds = true) {
    return RelaunchAsUninstaller(
        own_, tempFolder, {L"/silent"}, lock_.get(),
        [&](const std::wstring& file, const std::wstring& parameters, const std::vector<HANDLE>& inherited) {
          inherited_ = inherited;
          started_ = file;
          parameters_ = parameters;
          startedBytes_ = test::ReadFileBytes(file);
          headerBeside_ = ::GetFileAttributesW((file + L".bin").c_str()) == INVALID_FILE_ATTRIBUTES
                              ? std::string("none")
                              : test::ReadFileBytes(file + L".bin");
          unique_file writer(::CreateFileW(file.c_str(), GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, 0, nullptr));
          writableWhileStarting_ = writer.valid();
          deletableWhileStarting_ = ::DeleteFileW(file.c_str());
          return StartedOrNot(starterSucceeds);
        });
  }

  // What a starter returns: a process handle (this process stands in for
  // the child), or none.
  static unique_handle StartedOrNot(bool started) {
    return started ? unique_handle(::OpenProcess(SYNCHRONIZE, FALSE, ::GetCurrentProcessId())) : unique_handle();
  }

  static std::wstring FolderIn(const std::wstring& tempFolder) { return tempFolder + L"\\" + kRelaunchFolderName; }

  test::TempDir ownDir_{L"own"};
  std::wstring own_;
  std::string image_;
  std::wstring started_, parameters_;
  std::string startedBytes_, headerBeside_;
  bool writableWhileStarting_ = true, deletableWhileStarting_ = true;
  std::vector<HANDLE> inherited_;
  unique_handle lock_{::CreateMutexW(nullptr, FALSE, nullptr)};
};

// Whatever sits at the folder's name, the child started is a byte-exact copy
// of the running image in a fresh folder only SYSTEM and Administrators can
// write, held against writers and deleters until it has started; what links
// pointed to is left alone.
TEST_F(AppRelaunchCopy, ChildIsAlwaysAByteExactCopyInAnAdministratorsFolder) {
  const std::wstring links = test::BuildPath("tests/entry/relaunch-links");
  struct Case {
    const char* name;
    std::function<std::wstring()> prepare;  // returns the temporary folder to use
    // Wine opens every link as its target and cannot remove a Unix symlink:
    // there the only sound outcome is that nothing starts.
    bool mayRefuse = false;
  };
  test::TempDir temp(L"relaunch");
  const Case cases[] = {
      {"nothing there", [&] { return temp.path(); }},
      {"read-only MZfake copy",
       [&] {
         const std::wstring folder = FolderIn(temp.path());
         ::CreateDirectoryW(folder.c_str(), nullptr);
         test::WriteFileBytes(folder + L"\\uninstall.exe", "MZfake");
         ::SetFileAttributesW((folder + L"\\uninstall.exe").c_str(), FILE_ATTRIBUTE_READONLY);
         return temp.path();
       }},
      {"folder of junk",
       [&] {
         const std::wstring folder = FolderIn(temp.path());
         ::CreateDirectoryW(folder.c_str(), nullptr);
         ::CreateDirectoryW((folder + L"\\sub").c_str(), nullptr);
         ::CreateDirectoryW((folder + L"\\sub\\empty").c_str(), nullptr);
         test::WriteFileBytes(folder + L"\\sub\\version.dll", "MZplanted");
         test::WriteFileBytes(folder + L"\\junk.bin", "junk");
         ::SetFileAttributesW((folder + L"\\junk.bin").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
         return temp.path();
       }},
      {"a file at the folder's name",
       [&] {
         test::WriteFileBytes(FolderIn(temp.path()), "not a folder");
         return temp.path();
       }},
      {"the folder's name is a directory link", [&] { return links + L"\\dir-link"; }, true},
      {"uninstall.exe is a file link", [&] { return links + L"\\file-link"; }, true},
  };
  // Wine 8 keeps no file DACL (it rebuilds one from the Unix mode bits): the
  // rights are read back only where a control folder keeps the ones it got.
  const std::vector<std::string> adminWriters{"S-1-5-18", "S-1-5-32-544"};
  const bool keepsDacls = [&] {
    const std::wstring control = temp.path() + L"\\dacl-control";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", SDDL_REVISION_1,
                                                                &descriptor, nullptr)) {
      return false;
    }
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
    ::CreateDirectoryW(control.c_str(), &attributes);
    ::LocalFree(descriptor);
    bool isProtected = false;
    const bool kept = test::WritersOf(control, &isProtected) == adminWriters && isProtected;
    ::RemoveDirectoryW(control.c_str());
    return kept;
  }();
  if (!keepsDacls)
    std::printf("note: this platform keeps no folder DACL; the relaunch folder's rights are not read back\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    started_.clear();
    const std::wstring tempFolder = c.prepare();
    const RelaunchResult result = Relaunch(tempFolder);
    if (c.mayRefuse && !result.started()) {
      EXPECT_TRUE(started_.empty()) << "a refused relaunch started something";
      continue;
    }
    ASSERT_TRUE(result.started()) << static_cast<int>(result.error);
    const std::wstring folder = FolderIn(tempFolder);
    EXPECT_EQ(started_, folder + L"\\uninstall.exe");
    EXPECT_EQ(result.copyPath, started_);
    // Then the handles the copy inherits, by value: the lock, the result pipe, this process.
    const std::wstring expected = L"/uninstall /file\"" + own_ + L"\" /silent /relaunch_handles:";
    EXPECT_EQ(parameters_.substr(0, expected.size()), expected);
    ASSERT_EQ(inherited_.size(), 3u);
    wchar_t handles[96];
    ::swprintf(handles, 96, L"%llx-%llx-%llx", reinterpret_cast<unsigned long long>(inherited_[0]),
               reinterpret_cast<unsigned long long>(inherited_[1]), reinterpret_cast<unsigned long long>(inherited_[2]));
    EXPECT_EQ(parameters_.substr(expected.size()), handles);
    EXPECT_EQ(::GetFileType(result.resultPipe.get()), static_cast<DWORD>(FILE_TYPE_PIPE));
    EXPECT_TRUE(startedBytes_ == image_) << "the child is not the running image";
    EXPECT_FALSE(writableWhileStarting_);
    EXPECT_FALSE(deletableWhileStarting_);
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    EXPECT_EQ(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT), DWORD{FILE_ATTRIBUTE_DIRECTORY});
    if (keepsDacls) {
      bool isProtected = false;
      EXPECT_EQ(test::WritersOf(folder, &isProtected), adminWriters);
      EXPECT_TRUE(isProtected);
    }
    test::RemoveTree(folder);
  }
  // What the links pointed to is untouched.
  EXPECT_EQ(test::ReadFileBytes(links + L"\\victim-dir\\uninstall.exe"), "MZfake");
  EXPECT_EQ(test::ReadFileBytes(links + L"\\victim-dir\\keep.txt"), "keep");
  EXPECT_EQ(test::ReadFileBytes(links + L"\\victim.exe"), "MZfake");
}

// The installed uninstaller's header copy goes along into the relaunch
// folder, beside the copy, before the copy starts: the uninstall reads the
// product's identity there, not in the program folder it deletes. One that is
// missing or no plain file is not taken along, and the copy still starts.
TEST_F(AppRelaunchCopy, HeaderCopyGoesAlongBesideTheCopy) {
  const std::string header = "KVpakHDR" + std::string(4088, '\x07');
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string expected;  // beside the copy when it started ("none": nothing)
  };
  const std::wstring bin = own_ + L".bin";
  const Case cases[] = {
      {"a header copy", [&] { test::WriteFileBytes(bin, header); }, header},
      {"none", [&] { ::DeleteFileW(bin.c_str()); }, "none"},
      {"a folder at its name", [&] { ::CreateDirectoryW(bin.c_str(), nullptr); }, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir temp(L"relaunch-bin");
    c.prepare();
    const RelaunchResult result = Relaunch(temp.path());
    ASSERT_TRUE(result.started()) << static_cast<int>(result.error);
    EXPECT_TRUE(headerBeside_ == c.expected) << headerBeside_.size() << " bytes beside the copy";
    test::RemoveTree(FolderIn(temp.path()));
  }
  ::RemoveDirectoryW(bin.c_str());
}

// Every failure starts nothing and says which step failed.
TEST_F(AppRelaunchCopy, AFailedStepStartsNothing) {
  test::TempDir temp(L"relaunch");
  {
    SCOPED_TRACE("own file unreadable");
    const RelaunchResult result =
        RelaunchAsUninstaller(ownDir_ / L"gone.exe", temp.path(), {}, lock_.get(),
                              [&](const std::wstring& file, const std::wstring&, const std::vector<HANDLE>&) {
                                started_ = file;
                                return StartedOrNot(true);
                              });
    EXPECT_EQ(result.error, RelaunchError::kOwnFileUnreadable);
    EXPECT_TRUE(started_.empty());
    EXPECT_FALSE(PathExists(FolderIn(temp.path())));
  }
  {
    SCOPED_TRACE("a file in the folder is held open");
    const std::wstring folder = FolderIn(temp.path());
    ::CreateDirectoryW(folder.c_str(), nullptr);
    test::WriteFileBytes(folder + L"\\uninstall.exe", "MZfake");
    unique_file busy(::CreateFileW((folder + L"\\uninstall.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(busy.valid());
    const RelaunchResult result = Relaunch(temp.path());
    EXPECT_EQ(result.error, RelaunchError::kFolderNotCleared);
    EXPECT_TRUE(started_.empty());
    busy.reset();
    EXPECT_EQ(test::ReadFileBytes(folder + L"\\uninstall.exe"), "MZfake");
  }
  {
    SCOPED_TRACE("the start fails");
    const RelaunchResult result = Relaunch(temp.path(), false);
    EXPECT_EQ(result.error, RelaunchError::kStartFailed);
    EXPECT_TRUE(result.copyPath.empty());
  }
}

// The relaunched copy cannot delete its own file and leaves nothing for the
// system to delete at a restart: the next run removes what is at the
// folder's name, never following a link, and never from the copy itself.
TEST(AppRelaunchLeftover, NextRunRemovesTheFolderButNotThroughALink) {
  const std::wstring links = test::BuildPath("tests/entry/relaunch-links");
  test::TempDir temp(L"leftover");
  const std::wstring folder = temp / kRelaunchFolderName;
  const std::wstring setup = temp / L"TavrixSetup.exe";
  const auto leaveCopy = [&] {
    ::CreateDirectoryW(folder.c_str(), nullptr);
    test::WriteFileBytes(folder + L"\\uninstall.exe", "MZcopy");
    ::SetFileAttributesW((folder + L"\\uninstall.exe").c_str(), FILE_ATTRIBUTE_READONLY);
    ::CreateDirectoryW((folder + L"\\sub").c_str(), nullptr);
    test::WriteFileBytes(folder + L"\\sub\\x.txt", "x");
  };
  {
    SCOPED_TRACE("nothing there");
    EXPECT_TRUE(RemoveLeftoverRelaunchFolder(setup, temp.path()));
  }
  {
    SCOPED_TRACE("a copy left by the last uninstall");
    leaveCopy();
    test::LogCapture log;
    EXPECT_TRUE(RemoveLeftoverRelaunchFolder(setup, temp.path() + L"\\"));
    EXPECT_FALSE(PathExists(folder));
    EXPECT_TRUE(log.Contains("Leftover relaunch folder removed"));
  }
  {
    SCOPED_TRACE("the relaunched copy itself runs from there");
    leaveCopy();
    EXPECT_FALSE(RemoveLeftoverRelaunchFolder(folder + L"\\uninstall.exe", temp.path()));
    EXPECT_EQ(test::ReadFileBytes(folder + L"\\uninstall.exe"), "MZcopy");
  }
  {
    SCOPED_TRACE("a copy still going away: held for a moment");
    unique_file held(::CreateFileW((folder + L"\\uninstall.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held.valid());
    std::thread letGo([&] {
      ::Sleep(300);
      held.reset();
    });
    EXPECT_TRUE(RemoveLeftoverRelaunchFolder(setup, temp.path()));
    letGo.join();
    EXPECT_FALSE(PathExists(folder));
  }
  {
    SCOPED_TRACE("a file held for good");
    leaveCopy();
    unique_file held(::CreateFileW((folder + L"\\uninstall.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held.valid());
    test::LogCapture log;
    EXPECT_FALSE(RemoveLeftoverRelaunchFolder(setup, temp.path()));
    EXPECT_TRUE(log.Contains("Leftover relaunch folder not removed"));
    held.reset();
    EXPECT_EQ(test::ReadFileBytes(folder + L"\\uninstall.exe"), "MZcopy");
    EXPECT_TRUE(RemoveLeftoverRelaunchFolder(setup, temp.path()));
  }
  {
    SCOPED_TRACE("the folder's name is a directory link");
    // Removed as the link where the system opens links; Wine opens only the
    // target and cannot remove the link: there it stays.
    const bool removed = RemoveLeftoverRelaunchFolder(setup, links + L"\\dir-link");
    const DWORD attributes = ::GetFileAttributesW((links + L"\\dir-link\\" + kRelaunchFolderName).c_str());
    EXPECT_EQ(removed, attributes == INVALID_FILE_ATTRIBUTES);
    if (!removed) {
      EXPECT_NE(attributes & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
    }
    EXPECT_EQ(test::ReadFileBytes(links + L"\\victim-dir\\uninstall.exe"), "MZfake");
    EXPECT_EQ(test::ReadFileBytes(links + L"\\victim-dir\\keep.txt"), "keep");
  }
  {
    SCOPED_TRACE("a file link inside the folder");
    RemoveLeftoverRelaunchFolder(setup, links + L"\\file-link");
    EXPECT_EQ(test::ReadFileBytes(links + L"\\victim.exe"), "MZfake");
  }
}

// While the uninstall command waits for its copy, its log lets go of the
// file: the copy deletes folders that may hold it (here the folder is
// deleted the plain way, which an open file would stop), and the line the
// command writes after the wait brings no folder back.
TEST(AppRelaunchWait, LogIsLetGoWhileTheCopyWorks) {
  test::TempDir dir(L"wait-log");
  const std::wstring folder = dir / L"Log";
  GetLog().SetPath(folder + L"\\install.log");
  WriteLog("Relaunch started");
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  unique_handle writer(writeEnd);
  RelaunchResult relaunch;
  relaunch.resultPipe.reset(readEnd);
  int exitCode = -1;
  std::thread waiting([&] { exitCode = WaitForRelaunchedUninstall(relaunch); });
  const bool deleted = test::WaitFor([&] {
    test::RemoveTree(folder);
    return !PathExists(folder);
  }, 10000);
  EXPECT_TRUE(WriteAll(writer.get(), "7\n", 2));
  writer.reset();
  waiting.join();
  GetLog().SetPath(L"");
  EXPECT_TRUE(deleted) << "the log's file kept its folder";
  EXPECT_EQ(exitCode, 7);
  EXPECT_FALSE(PathExists(folder));
}

// The command returns what the copy published; a copy that ended without a
// whole line (killed before its end, or mid-write) did not finish: 2001.
TEST(AppRelaunchWait, OnlyAWholePublishedLineIsTheResult) {
  const std::pair<std::string, int> cases[] = {
      {"3010\n", 3010}, {"0\n", 0}, {"", 2001}, {"0", 2001}, {"x\n", 2001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    unique_handle writer(writeEnd);
    RelaunchResult relaunch;
    relaunch.resultPipe.reset(readEnd);
    if (!c.first.empty()) {
      EXPECT_TRUE(WriteAll(writer.get(), c.first.data(), c.first.size()));
    }
    writer.reset();
    EXPECT_EQ(WaitForRelaunchedUninstall(relaunch), c.second);
  }
}

// The copy adopts the handles "/relaunch_handles:" names only when the value
// is whole: three hex numbers joined by '-', in either case, nothing more.
TEST(AppRelaunchHandoff, OnlyAWholeValueIsAdopted) {
  auto hex = [](HANDLE handle, bool upper) {
    wchar_t text[24];
    ::swprintf(text, 24, upper ? L"%llX" : L"%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(handle)));
    return std::wstring(text);
  };
  const std::pair<const wchar_t*, bool> cases[] = {
      {L"0-%p-%q", true}, {L"0-%P-%Q", true}, {L"", false}, {L"%p-%q", false}, {L"0-%p-%q-", false},
      {L"0-%p-%qx", false}, {L"0--%p-%q", false}, {L" 0-%p-%q", false}, {L"0-0x%p-%q", false},
      {L"10000000000000000-%p-%q", false},
  };
  for (const auto& c : cases) {
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    unique_handle writer(writeEnd), reader(readEnd);
    HANDLE self = nullptr;
    ASSERT_TRUE(::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentProcess(), ::GetCurrentProcess(), &self, 0,
                                  FALSE, DUPLICATE_SAME_ACCESS));
    unique_handle selfCopy(self);
    std::wstring value = c.first;
    for (const auto& [mark, handle] : {std::pair{L"%p", readEnd}, {L"%P", readEnd}, {L"%q", self}, {L"%Q", self}}) {
      const size_t at = value.find(mark);
      if (at != std::wstring::npos) value.replace(at, 2, hex(handle, mark[1] == L'P' || mark[1] == L'Q'));
    }
    SCOPED_TRACE(value);
    InheritedHandoff handoff = AdoptRelaunchHandoff(value, L"Tavrix");
    EXPECT_FALSE(handoff.lock);
    EXPECT_EQ(handoff.resultPipe.get() == readEnd, c.second);
    EXPECT_EQ(handoff.parent.get() == self, c.second);
    // Adopted handles are owned by the hand-over now.
    if (handoff.resultPipe) reader.release();
    if (handoff.parent) selfCopy.release();
  }
}

// End to end: the built setup, started without "/install" or "/uninstall",
// copies itself to the relaunch folder and starts the copy, whose own log
// lines show what it was given.
class AppRelaunchEndToEnd : public ::testing::Test {
 protected:
  static constexpr UINT kEndedChildCode = 77;

  void SetUp() override {
    setup_ = test::SetupExePath(test::SetupBuild::kRelease);
    relaunchCopy_ = TempFolder() + kRelaunchFolderName + L"\\uninstall.exe";
    logPath_ = DocumentsFolder() + L"\\Tavrix\\Tavrix\\Log\\install.log";
    EndRelaunchedChildren();
    ::DeleteFileW(relaunchCopy_.c_str());
  }

  void TearDown() override { EndRelaunchedChildren(); }

  // The relaunched copy hosts the uninstall dialog and waits for the user:
  // end every copy that runs from the relaunch folder.
  void EndRelaunchedChildren() {
    while (KillProcessByName(L"uninstall.exe", kRelaunchFolderName)) ::Sleep(50);
  }

  // Runs the setup with `arguments`, waits for the child's "Cmd Num" line,
  // then ends the child: the setup waits for it and, as the child published
  // no result, ends with 2001 (the uninstall did not finish), not the
  // child's own code.
  std::string RunAndReadChildLog(const std::wstring& arguments) {
    size_t before = test::ReadFileBytes(logPath_).size();
    test::ChildProcess parent(L"\"" + setup_ + L"\" " + arguments);
    EXPECT_TRUE(parent.started());
    std::string childPart;
    test::WaitFor([&] {
      std::string log = test::ReadFileBytes(logPath_);
      childPart = log.size() > before ? log.substr(before) : std::string();
      // The parent writes one "Cmd Num" line, the child the second.
      size_t first = childPart.find("Cmd Num : ");
      return first != std::string::npos && childPart.find("Cmd Num : ", first + 1) != std::string::npos &&
             childPart.find("Source: ") != std::string::npos;
    });
    EXPECT_EQ(::WaitForSingleObject(parent.handle(), 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the uninstall command returned before its uninstall ended";
    {
      // The child ends with a code of its own, which says nothing about the uninstall.
      SystemServices services = Services();
      services.terminateProcess = [](DWORD pid) {
        unique_handle process(::OpenProcess(PROCESS_TERMINATE, FALSE, pid));
        return process && ::TerminateProcess(process.get(), kEndedChildCode);
      };
      ScopedSystemServices ending(services);
      EndRelaunchedChildren();
    }
    EXPECT_EQ(::WaitForSingleObject(parent.handle(), 20000), WAIT_OBJECT_0);
    DWORD exitCode = 0;
    ::GetExitCodeProcess(parent.handle(), &exitCode);
    EXPECT_EQ(exitCode, 2001u) << "an uninstall ended mid-way did not finish";
    return childPart;
  }

  std::wstring setup_, relaunchCopy_, logPath_;
};

TEST_F(AppRelaunchEndToEnd, CopiesItselfAndStartsTheCopyAsUninstaller) {
  struct Case {
    std::wstring arguments;
    std::string childCmdLine;
    int childCount;
    bool plantedFake;
  };
  std::string own = "Z:" + std::string(TAVRIX_BUILD_DIR_UNIX) + "/src/setup.exe";
  for (char& c : own) c = c == '/' ? '\\' : c;
  const Case cases[] = {
      // The copy's command line ends with the handles it inherited ("/relaunch_handles:").
      {L"", " /uninstall /file" + own + " /relaunch_handles:", 4, false},
      {L"/no_desktop", " /uninstall /file" + own + " /no_desktop /relaunch_handles:", 5, true},
      {L"\"/option:a b\"", " /uninstall /file" + own + " /option:a b /relaunch_handles:", 6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.arguments.begin(), c.arguments.end()));
    if (c.plantedFake) {
      // A read-only stand-in planted where the copy goes is replaced, not run.
      ::CreateDirectoryW((TempFolder() + kRelaunchFolderName).c_str(), nullptr);
      test::WriteFileBytes(relaunchCopy_, "MZfake");
      ::SetFileAttributesW(relaunchCopy_.c_str(), FILE_ATTRIBUTE_READONLY);
    }
    std::string log = RunAndReadChildLog(c.arguments);
    EXPECT_EQ(test::ReadFileBytes(relaunchCopy_), test::ReadFileBytes(setup_));
    std::string copyPath = "Cmd Line :";
    EXPECT_NE(log.find(copyPath), std::string::npos) << log;
    // The child's command line: its own program path, then the parameter string.
    size_t second = log.find("Cmd Line :", log.find("Cmd Line :") + 1);
    ASSERT_NE(second, std::string::npos) << log;
    std::string childLine = log.substr(second, log.find('\r', second) - second);
    EXPECT_NE(childLine.find("uninstall.exe" + c.childCmdLine), std::string::npos) << childLine;
    EXPECT_NE(log.find("Cmd Num : " + std::to_string(c.childCount)), std::string::npos) << log;
    EXPECT_NE(log.find("Run lock inherited from the uninstaller that started this copy."), std::string::npos) << log;
    EXPECT_EQ(log.find("Another setup of this product is running."), std::string::npos) << log;
    EndRelaunchedChildren();
    ::SetFileAttributesW(relaunchCopy_.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileW(relaunchCopy_.c_str());
  }
}

// The copy holds the run's lock from its first instruction: it inherits the
// parent's handle and never asks for the lock by name, so however fast it
// starts it never finds its own parent's lock taken (1618). Here its "/file"
// (the build's setup.exe) is no installed uninstaller, so the silent copy
// ends at once with 2002, having done nothing, and the command hands that on.
TEST_F(AppRelaunchEndToEnd, FastCopyHoldsTheInheritedLockAndHandsItsCodeOn) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const size_t before = test::ReadFileBytes(logPath_).size();
    const test::ProcessResult result = test::RunProcess(L"\"" + setup_ + L"\" /very_silent", 120000);
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 2002u);
    const std::string log = test::ReadFileBytes(logPath_).substr(before);
    EXPECT_NE(log.find("Run lock inherited from the uninstaller that started this copy."), std::string::npos) << log;
    EXPECT_EQ(log.find("Another setup of this product is running."), std::string::npos) << log;
    EXPECT_NE(log.find("Uninstall not started: "), std::string::npos) << log;
    EXPECT_NE(log.find("Relaunched uninstall ended : 2002"), std::string::npos) << log;
  }
}

// A relaunch folder that cannot be cleared: the setup starts nothing, logs
// why and ends with exit code 1.
TEST_F(AppRelaunchEndToEnd, FolderThatCannotBeClearedStartsNothing) {
  const std::wstring folder = TempFolder() + kRelaunchFolderName;
  ::CreateDirectoryW(folder.c_str(), nullptr);
  test::WriteFileBytes(relaunchCopy_, "MZfake");
  unique_file busy(
      ::CreateFileW(relaunchCopy_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(busy.valid());
  const size_t before = test::ReadFileBytes(logPath_).size();
  const test::ProcessResult result = test::RunProcess(L"\"" + setup_ + L"\" /silent");
  busy.reset();
  EXPECT_TRUE(result.finished);
  EXPECT_EQ(result.exitCode, 1u);
  const std::string log = test::ReadFileBytes(logPath_).substr(before);
  EXPECT_NE(log.find("Relaunch failed: folder not cleared"), std::string::npos) << log;
  EXPECT_EQ(log.find("Cmd Num : ", log.find("Cmd Num : ") + 1), std::string::npos) << "a child started: " << log;
  EXPECT_EQ(test::ReadFileBytes(relaunchCopy_), "MZfake");
  ::DeleteFileW(relaunchCopy_.c_str());
}

}  // namespace
}  // namespace tavrix

namespace tavrix {
namespace {

// The debug file in Documents turns on test mode, which only logs a line.
TEST_F(AppRelaunchEndToEnd, DebugFileTurnsOnTestModeLine) {
  std::wstring ini = DebugConfigPath();
  struct Case {
    const char* content;
    bool expectLine;
  };
  const Case cases[] = {{"[root]\r\nsetup_test_mode=1\r\n", true}, {"[root]\r\nsetup_test_mode=2\r\n", false}};
  for (const Case& c : cases) {
    test::WriteFileBytes(ini, c.content);
    size_t before = test::ReadFileBytes(logPath_).size();
    // The setup goes on into its (silent) install; its start-up lines are
    // all this test needs, so it is ended once they are written.
    std::wstring commandLine = L"\"" + setup_ + L"\" /install /very_silent";
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(test::StartProcess(nullptr, commandLine, info));
    unique_handle process(info.hProcess), thread(info.hThread);
    test::WaitFor([&] { return test::ReadFileBytes(logPath_).find("Cmd Num : ", before) != std::string::npos; });
    ::TerminateProcess(process.get(), 0);
    ::WaitForSingleObject(process.get(), 5000);
    std::string log = test::ReadFileBytes(logPath_).substr(before);
    EXPECT_EQ(log.find("Test Mode : true\r\n\r\n") != std::string::npos, c.expectLine) << log;
    EXPECT_NE(log.find("Setup Init. Version 1.0.6.0"), std::string::npos);
    EXPECT_NE(log.find("System Mode : x64"), std::string::npos);
  }
  ::DeleteFileW(ini.c_str());
}

}  // namespace
}  // namespace tavrix
