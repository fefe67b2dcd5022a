#include <gtest/gtest.h>

#include <windows.h>

#include <shlobj.h>

#include <cwctype>
#include <string>
#include <vector>

#include "base/handles.h"
#include "base/jfile.h"
#include "base/log.h"
#include "base/path_join.h"
#include "base/text_convert.h"
#include "system/before_install.h"
#include "system/process_control.h"
#include "system/registry.h"
#include "system/services.h"
#include "system/shortcuts.h"
#include "system_fixture.h"

namespace tavrix {
namespace {

const std::string kUninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// Copies of the probe program running under a test name from a temporary
// folder; the fixture ends whatever is still running.
class RunningCopies {
 public:
  RunningCopies(const std::wstring& exeName, int count) : exeName_(exeName) {
    std::wstring probe = test::BuildPath("tests/system/system_probe.exe");
    path_ = dir_ / exeName;
    ::CopyFileW(probe.c_str(), path_.c_str(), FALSE);
    for (int i = 0; i < count; ++i) {
      PROCESS_INFORMATION info{};
      if (test::StartProcess(path_.c_str(), L"\"" + path_ + L"\" sleep 60000", info)) {
        ::CloseHandle(info.hThread);
        processes_.emplace_back(info.hProcess);
      }
    }
  }
  ~RunningCopies() {
    for (unique_handle& process : processes_) {
      ::TerminateProcess(process.get(), 1);
      ::WaitForSingleObject(process.get(), 5000);
    }
  }
  int Alive() const {
    int alive = 0;
    for (const unique_handle& process : processes_) {
      if (::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT) ++alive;
    }
    return alive;
  }
  int Listed() const {
    int listed = 0;
    for (const ProcessEntry& entry : RealSystemServices().listProcesses()) {
      if (entry.exeName == exeName_) ++listed;
    }
    return listed;
  }
  const std::wstring& folder() const { return dir_.path(); }
  size_t started() const { return processes_.size(); }

 private:
  std::wstring exeName_;
  test::TempDir dir_{L"procs"};
  std::wstring path_;
  std::vector<unique_handle> processes_;
};

TEST(SystemProcess, OneProductPassEndsOneOfTwoCopies) {
  test::ScopedProductConfig config;
  std::string name = test::UniqueName("TvxProc") + ".exe";
  config->processList = "NotRunning.exe," + name;
  RunningCopies copies(AnsiToWide(name), 2);
  ASSERT_EQ(copies.started(), 2u);
  ASSERT_TRUE(test::WaitFor([&] { return copies.Listed() == 2; }));
  EXPECT_TRUE(IsProcessRunning(AnsiToWide(name)));
  // Names compare without regard to case.
  EXPECT_TRUE(IsProcessRunning(AnsiToWide(name).substr(0, 3) + L"PROC" + AnsiToWide(name).substr(7)));

  CloseProductProcesses();
  EXPECT_TRUE(test::WaitFor([&] { return copies.Alive() == 1; }));
  ::Sleep(300);
  EXPECT_EQ(copies.Alive(), 1);
  CloseProductProcesses();
  EXPECT_TRUE(test::WaitFor([&] { return copies.Alive() == 0; }));
  EXPECT_TRUE(test::WaitFor([&] { return !IsProcessRunning(AnsiToWide(name)); }));
  EXPECT_FALSE(KillProcessByName(AnsiToWide(name)));
}

TEST(SystemProcess, FolderTextLeavesProcessesOfOtherFoldersAlone) {
  std::wstring name = AnsiToWide(test::UniqueName("TvxFold") + ".exe");
  RunningCopies copies(name, 1);
  ASSERT_TRUE(test::WaitFor([&] { return copies.Listed() == 1; }));
  EXPECT_TRUE(IsProcessRunning(name, copies.folder().c_str()));
  EXPECT_FALSE(IsProcessRunning(name, L"C:\\Program Files\\Elsewhere"));
  EXPECT_FALSE(KillProcessByName(name, L"C:\\Program Files\\Elsewhere"));
  ::Sleep(300);
  EXPECT_EQ(copies.Alive(), 1);
  EXPECT_TRUE(KillProcessByName(name, copies.folder().c_str()));
  EXPECT_TRUE(test::WaitFor([&] { return copies.Alive() == 0; }));
}

TEST(SystemProcess, MatchingRulesOverAMadeUpProcessList) {
  std::vector<DWORD> ended;
  SystemServices fake;
  fake.listProcesses = [] {
    return std::vector<ProcessEntry>{
        {10, L"Other.exe", L"C:\\Apps\\Tavrix\\Other.exe", true},
        {11, L"tavrix.EXE", L"C:\\Apps\\Tavrix\\tavrix.EXE", true},
        {12, L"Tavrix.exe", L"", false},  // access denied
        {13, L"Helper.exe", L"c:\\apps\\tavrix\\Helper.exe", true},
    };
  };
  fake.terminateProcess = [&](DWORD pid) {
    ended.push_back(pid);
    return false;  // a failed end still counts as found
  };
  ScopedSystemServices scoped(fake);
  struct Case {
    const wchar_t* name;
    const wchar_t* folder;
    bool running;
    DWORD ends;
  } cases[] = {
      {L"Tavrix.exe", nullptr, true, 11},
      {L"Tavrix.exe", L"C:\\Apps\\Tavrix", true, 11},
      // An unreadable path matches whatever the folder text says.
      {L"Tavrix.exe", L"D:\\Elsewhere", true, 12},
      // The folder text is compared case-sensitively.
      {L"Helper.exe", L"C:\\Apps\\Tavrix", false, 0},
      {L"Helper.exe", L"c:\\apps", true, 13},
      {L"Missing.exe", nullptr, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " in " << (c.folder ? "folder" : "any"));
    ended.clear();
    EXPECT_EQ(IsProcessRunning(c.name, c.folder), c.running);
    EXPECT_EQ(KillProcessByName(c.name, c.folder), c.running);
    EXPECT_EQ(ended, c.running ? std::vector<DWORD>{c.ends} : std::vector<DWORD>{});
  }
}

// A probe copied to `path` and started from there; ended (if still running)
// when this goes.
class ProbeAt {
 public:
  explicit ProbeAt(const std::wstring& path) {
    CreateDirectoryChain(ParentFolderOf(path));
    ::CopyFileW(test::BuildPath("tests/system/system_probe.exe").c_str(), path.c_str(), FALSE);
    PROCESS_INFORMATION info{};
    if (test::StartProcess(path.c_str(), L"\"" + path + L"\" sleep 60000", info)) {
      ::CloseHandle(info.hThread);
      process_.reset(info.hProcess);
    }
  }
  ~ProbeAt() {
    if (!process_) return;
    ::TerminateProcess(process_.get(), 1);
    ::WaitForSingleObject(process_.get(), 5000);
  }
  bool started() const { return process_.valid(); }
  bool alive() const { return process_ && ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }

 private:
  unique_handle process_;
};

TEST(SystemProcess, PathLiesInFolderOnlyOnFolderBoundaries) {
  struct Case {
    const wchar_t* path;
    const wchar_t* folder;
    bool inside;
  } cases[] = {
      {L"C:\\Old\\Tavrix\\Tavrix.exe", L"C:\\Old\\Tavrix", true},
      {L"C:\\Old\\Tavrix\\bin\\deep\\x.exe", L"C:\\Old\\Tavrix", true},
      {L"c:\\old\\TAVRIX\\tavrix.exe", L"C:\\Old\\Tavrix", true},    // case ignored
      {L"C:\\Old\\Tavrix\\Tavrix.exe", L"C:\\Old\\Tavrix\\", true},  // a trailing backslash
      {L"C:\\Old\\Tavrix2\\Tavrix.exe", L"C:\\Old\\Tavrix", false},  // a sibling sharing the prefix
      {L"C:\\Old\\Tavrix.exe", L"C:\\Old\\Tavrix", false},
      {L"C:\\Old\\Tavrix", L"C:\\Old\\Tavrix", false},  // the folder itself
      {L"C:\\Old\\Tavrix\\", L"C:\\Old\\Tavrix", false},
      {L"C:\\New\\Tavrix\\Tavrix.exe", L"C:\\Old\\Tavrix", false},
      {L"C:\\x.exe", L"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(std::wstring(c.path) + L" in " + c.folder));
    EXPECT_EQ(PathLiesInFolder(c.path, c.folder), c.inside);
  }
}

// Real processes of one program name: only those whose program file lies in
// the folder end (at any depth, reached through a link too, the folder given
// in other case); the same program in a folder beside it, whose name starts
// alike, and one elsewhere keep running.
TEST(SystemProcess, EndProcessesInFolderEndsOnlyWhatRunsFromThere) {
  const std::wstring name = AnsiToWide(test::UniqueName("TvxIn") + ".exe");
  test::TempDir dir(L"in-folder");
  const std::wstring folder = dir / L"Old";
  ProbeAt inFolder(folder + L"\\" + name);
  ProbeAt deeper(folder + L"\\bin\\" + name);
  ProbeAt beside(dir / L"Old2\\" + name);
  ProbeAt elsewhere(dir / L"New\\" + name);
  ASSERT_TRUE(test::MakeUnixLink(dir / L"linked", folder + L"\\bin"));
  ProbeAt throughLink(dir / L"linked\\copy-" + name);
  ASSERT_TRUE(inFolder.started() && deeper.started() && beside.started() && elsewhere.started() &&
              throughLink.started());
  std::wstring real = ResolvePath(folder);
  ASSERT_FALSE(real.empty());
  for (wchar_t& c : real) c = static_cast<wchar_t>(::towupper(c));
  test::LogCapture log;
  EXPECT_EQ(EndProcessesInFolder(real), 3);
  // The ended ones have gone when it returns: their files can be deleted.
  EXPECT_FALSE(inFolder.alive());
  EXPECT_FALSE(deeper.alive());
  EXPECT_FALSE(throughLink.alive());
  EXPECT_TRUE(::DeleteFileW((folder + L"\\" + name).c_str()));
  ::Sleep(300);
  EXPECT_TRUE(beside.alive());
  EXPECT_TRUE(elsewhere.alive());
  EXPECT_TRUE(log.Contains("which runs from the folder to delete"));
  // Nothing is left to end.
  EXPECT_EQ(EndProcessesInFolder(real), 0);
  EXPECT_TRUE(elsewhere.alive());
}

TEST(SystemProcess, ListedFilesAreRemovedOrTheirProcessEnded) {
  test::ScopedProductConfig config;
  config->filesToRemove = "old.dll,busy.exe,absent.dat,sub\\tool.exe";
  std::vector<std::wstring> killed;
  std::wstring currentFolder;
  SystemServices fake;
  fake.listProcesses = [] {
    return std::vector<ProcessEntry>{{20, L"busy.exe", L"X:\\busy.exe", true}, {21, L"sub\\tool.exe", L"", false}};
  };
  fake.terminateProcess = [&](DWORD pid) {
    killed.push_back(std::to_wstring(pid));
    return true;
  };
  ScopedSystemServices scoped(fake);
  test::TempDir program(L"listed");
  test::WriteFileBytes(program / L"old.dll", "x");
  test::WriteFileBytes(program / L"busy.exe", "x");
  // An open file without delete sharing cannot be deleted: its process is ended.
  unique_file busy(::CreateFileW((program / L"busy.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 0, nullptr));
  ASSERT_TRUE(busy);
  RemoveListedFiles(program.path());
  EXPECT_FALSE(PathExists(program / L"old.dll"));
  EXPECT_EQ(killed, std::vector<std::wstring>{L"20"});
  busy.reset();
  EXPECT_TRUE(FileExists(program / L"busy.exe"));

  // Only ".exe" names are ended, and only from the current folder.
  killed.clear();
  CloseListedFileProcesses();
  EXPECT_EQ(killed, std::vector<std::wstring>{L"21"});
}

TEST(SystemProcess, DesktopUserStartTakesTheShellOrTheToken) {
  struct Case {
    bool vista;
    bool admin;
    intptr_t shellResult;
    bool tokenResult;
    bool expected;
    bool viaShell;
  } cases[] = {
      {true, false, 42, false, true, true},   // non-administrator on Windows 7: "open"
      {true, false, 2, false, false, true},   // the shell's failure
      {false, true, 33, false, true, true},   // before Vista
      {true, true, 42, true, true, false},    // administrator: the desktop token
      {true, true, 42, false, false, false},  // no taskbar, no token
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "vista " << c.vista << " admin " << c.admin);
    std::vector<std::wstring> calls;
    SystemServices fake;
    fake.isVistaOrLater = [&] { return c.vista; };
    fake.isUserAdmin = [&] { return c.admin; };
    fake.shellExecute = [&](const wchar_t* verb, const std::wstring& file, const std::wstring& parameters,
                            const std::wstring& folder, int show) {
      calls.push_back(std::wstring(verb) + L"|" + file + L"|" + parameters + L"|" + folder + L"|" +
                      std::to_wstring(show));
      return c.shellResult;
    };
    fake.runWithShellToken = [&](const std::wstring& app, const std::wstring& line, const std::wstring& folder) {
      calls.push_back(L"token|" + app + L"|" + line + L"|" + folder);
      return c.tokenResult;
    };
    ScopedSystemServices scoped(fake);
    EXPECT_EQ(RunAsDesktopUser(L"C:\\T\\Tavrix.exe", L"--runapp", L"C:\\T", SW_SHOWNORMAL), c.expected);
    std::wstring expectedCall =
        c.viaShell ? L"open|C:\\T\\Tavrix.exe|--runapp|C:\\T|1" : L"token|C:\\T\\Tavrix.exe|--runapp|C:\\T";
    EXPECT_EQ(calls, std::vector<std::wstring>{expectedCall});
  }
}

// The browser's registered command with the page put in as one quoted argument.
TEST(SystemProcess, UrlHandlerCommandQuotesThePageOnce) {
  const std::wstring url = L"https://x.test/p?a=1&b=%2B";
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"\"C:\\B\\b.exe\" \"%1\"", L"\"C:\\B\\b.exe\" \"" + url + L"\""},
      {L"\"C:\\B\\b.exe\" -url %1", L"\"C:\\B\\b.exe\" -url \"" + url + L"\""},
      {L"\"C:\\B\\b.exe\" --single-argument %L", L"\"C:\\B\\b.exe\" --single-argument \"" + url + L"\""},
      {L"\"C:\\B\\b.exe\" \"%1\" %*", L"\"C:\\B\\b.exe\" \"" + url + L"\" "},
      {L"C:\\B\\b.exe", L"C:\\B\\b.exe \"" + url + L"\""},
  };
  for (const auto& [command, expected] : cases) EXPECT_EQ(FillUrlCommand(command, url), expected);
  // Only a plain https address gets a command at all.
  for (const wchar_t* bad : {L"http://x.test/", L"file:///C:/x.exe", L"https://", L"https://x.test/\" -evil",
                             L"https://x.test/a b", L"calc.exe"}) {
    EXPECT_EQ(UrlHandlerCommand(bad), L"") << std::wstring(bad).size();
  }
  EXPECT_EQ(UrlHandlerCommand(L"https://" + std::wstring(5000, L'a')), L"");
}

// Pages never start the browser elevated: an elevated setup takes the desktop
// token road (none: no page), one that is not elevated the shell's "open".
TEST(SystemProcess, WebPagesTakeTheDesktopTokenRoad) {
  struct Case {
    bool vista, admin, token;
    const wchar_t* url;
    bool opened;
    const wchar_t* road;
  } cases[] = {
      {true, true, true, L"https://x.test/a", true, L"token"},
      {true, true, false, L"https://x.test/a", false, L"token"},  // SYSTEM, session 0: no taskbar
      {true, false, false, L"https://x.test/a", true, L"open"},
      {false, true, false, L"https://x.test/a", true, L"open"},
      {true, true, true, L"http://x.test/a", false, L""},
      {true, false, true, L"ftp://x.test/a", false, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "admin " << c.admin << " token " << c.token << " vista " << c.vista);
    std::vector<std::wstring> roads;
    SystemServices fake;
    fake.isVistaOrLater = [&] { return c.vista; };
    fake.isUserAdmin = [&] { return c.admin; };
    fake.shellExecute = [&](const wchar_t* verb, const std::wstring& file, const std::wstring&, const std::wstring&,
                            int) {
      roads.push_back(verb);
      EXPECT_EQ(file, c.url);
      return static_cast<intptr_t>(42);
    };
    fake.runWithShellToken = [&](const std::wstring& application, const std::wstring& line, const std::wstring&) {
      roads.push_back(L"token");
      EXPECT_TRUE(application.empty());
      EXPECT_EQ(line, UrlHandlerCommand(c.url));
      return c.token;
    };
    ScopedSystemServices scoped(fake);
    EXPECT_EQ(OpenUrlAsDesktopUser(c.url), c.opened);
    EXPECT_EQ(roads, *c.road ? std::vector<std::wstring>{c.road} : std::vector<std::wstring>{});
  }
}

TEST(SystemProcess, RightsAndTokenQueriesAnswerUnderTheRealSystem) {
  // Everything in the test prefix runs with administrator rights.
  EXPECT_TRUE(IsUserAdmin());
  EXPECT_TRUE(EnableShutdownPrivilege());
  // Without a taskbar there is no desktop token, and the token road says so.
  if (!::FindWindowW(L"Shell_TrayWnd", nullptr)) {
    EXPECT_FALSE(GetShellUserToken());
    EXPECT_FALSE(RunWithShellTokenReal(L"C:\\windows\\system32\\hostname.exe", L"", L""));
  }
}

TEST(SystemProcess, RestartGoesThroughTheSeamAndLogs) {
  int requests = 0;
  SystemServices fake;
  fake.requestRestart = [&] {
    ++requests;
    return true;
  };
  ScopedSystemServices scoped(fake);
  test::LogCapture log;
  RestartComputer();
  EXPECT_EQ(requests, 1);
  EXPECT_TRUE(log.Contains("Do Restart ..."));
  EXPECT_FALSE(log.Contains("Get privilege fail !"));
}

// The product's own install or uninstall step may delete its folders in
// Documents, where the setup's log lies (here cmd removes the company
// folder): the log lets go of its file while the step runs, and the line
// after the step brings no folder back.
TEST(SystemProcess, ProductStepMayDeleteTheFolderOfTheLog) {
  test::TempDir dir(L"step-log");
  const std::wstring company = dir / L"Tavrix";
  GetLog().SetPath(company + L"\\Tavrix\\Log\\install.log");
  WriteLog("Uninstall Path");
  DWORD exitCode = 1;
  wchar_t system[MAX_PATH] = {};
  ASSERT_GT(::GetSystemDirectoryW(system, MAX_PATH), 0u);
  const bool ran =
      RunElevatedAndWait(std::wstring(system) + L"\\cmd.exe", L"/c rmdir /s /q \"" + company + L"\"", 30000, &exitCode);
  WriteLog("after the step");
  GetLog().SetPath(L"");
  ASSERT_TRUE(ran);
  EXPECT_EQ(exitCode, 0u);
  EXPECT_FALSE(PathExists(company)) << "the log's file kept its folder";
}

// A 32-bit installation registered in the 32-bit view with its folder and
// links, and a 64-bit package about to be installed.
class SystemBeforeInstall : public testing::Test {
 protected:
  SystemBeforeInstall() : name_(test::UniqueName("TavrixOld")) {
    config_->product = name_;
    config_->processList = name_ + "-never.exe";
    SystemServices fake;
    fake.shellFolder = [this](int csidl) { return folders_.Folder(csidl); };
    scoped_ = std::make_unique<ScopedSystemServices>(fake);
    oldFolder_ = old_ / L"Tavrix";
    CreateDirectoryChain(oldFolder_ + L"\\bin");
    test::WriteFileBytes(oldFolder_ + L"\\Tavrix.exe", "MZ");
    test::WriteFileBytes(oldFolder_ + L"\\bin\\x.dll", "x");
    // What makes it an installation of ours: the uninstaller and its header copy.
    test::WriteFileBytes(oldFolder_ + L"\\uninstall.exe", "MZ");
    test::WriteFileBytes(oldFolder_ + L"\\uninstall.exe.bin", std::string(4096, '\0'));
    WriteUninstallString(name_, "InstallLocation", WideToAnsi(oldFolder_));
    CreateDirectoryChain(folders_.Folder(CSIDL_PROGRAMS) + L"\\" + AnsiToWide(name_));
    test::WriteFileBytes(folders_.Folder(CSIDL_PROGRAMS) + L"\\" + AnsiToWide(name_) + L"\\a.lnk", "x");
    test::WriteFileBytes(folders_.Folder(CSIDL_DESKTOPDIRECTORY) + L"\\" + AnsiToWide(name_) + L".lnk", "x");
  }
  ~SystemBeforeInstall() override {
    test::DeleteMachineKeyTree(kUninstall + name_);
    test::DeleteMachineKeyTree("Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + name_);
  }
  bool EntryExists() {
    std::string location;
    CMyRegKey key;
    return key.Open(HKEY_LOCAL_MACHINE, kUninstall + name_, false) == ERROR_SUCCESS;
  }

  std::string name_;
  test::ScopedProductConfig config_;
  test::RedirectedShellFolders folders_;
  test::TempDir old_{L"old"};
  test::TempDir program_{L"new"};
  std::wstring oldFolder_;
  std::unique_ptr<ScopedSystemServices> scoped_;
};

TEST_F(SystemBeforeInstall, SixtyFourBitPackageRemovesThe32BitInstallation) {
  PackageFields package = test::MakeFields(name_, true);
  bool restart = true;
  test::LogCapture log;
  EXPECT_TRUE(ProcessBeforeInstall(program_.path(), package, &restart));
  EXPECT_FALSE(restart);
  EXPECT_FALSE(PathExists(oldFolder_));
  EXPECT_FALSE(PathExists(folders_.Folder(CSIDL_PROGRAMS) + L"\\" + AnsiToWide(name_)));
  EXPECT_FALSE(PathExists(folders_.Folder(CSIDL_DESKTOPDIRECTORY) + L"\\" + AnsiToWide(name_) + L".lnk"));
  EXPECT_FALSE(EntryExists());
  EXPECT_TRUE(PathExists(program_ / L"InstallerTemp"));
  EXPECT_TRUE(log.Contains("End delete Icon."));
  EXPECT_TRUE(log.Contains("Begin move file of delay remove.\n"));
  EXPECT_TRUE(log.Contains("move file 0\n"));
  EXPECT_TRUE(log.Contains("end move file of delay remove.\n"));
}

TEST_F(SystemBeforeInstall, ThirtyTwoBitPackageRemovesNothing) {
  PackageFields package = test::MakeFields(name_, false);
  bool restart = true;
  EXPECT_TRUE(ProcessBeforeInstall(program_.path(), package, &restart));
  EXPECT_FALSE(restart);
  EXPECT_TRUE(FileExists(oldFolder_ + L"\\bin\\x.dll"));
  EXPECT_TRUE(FileExists(folders_.Folder(CSIDL_DESKTOPDIRECTORY) + L"\\" + AnsiToWide(name_) + L".lnk"));
  EXPECT_TRUE(EntryExists());
}

TEST_F(SystemBeforeInstall, ProtectedOrMissingLocationsAreLeftAlone) {
  PackageFields package = test::MakeFields(name_, true);
  bool restart = false;
  // A registered location that no installation can be: nothing is removed.
  WriteUninstallString(name_, "InstallLocation", WideToAnsi(folders_.Folder(CSIDL_PROGRAMS)));
  {
    test::LogCapture log;
    ProcessBeforeInstall(program_.path(), package, &restart);
    EXPECT_TRUE(log.Contains("Refuse to delete folder"));
  }
  EXPECT_TRUE(PathExists(folders_.Folder(CSIDL_PROGRAMS) + L"\\" + AnsiToWide(name_) + L"\\a.lnk"));
  EXPECT_TRUE(EntryExists());
  // An empty location: the entry stays as well; it names nothing that a
  // later call could remove.
  WriteUninstallString(name_, "InstallLocation", "");
  EXPECT_TRUE(RemoveEarlier32BitInstallation(package));
  EXPECT_TRUE(EntryExists());
  EXPECT_TRUE(FileExists(oldFolder_ + L"\\Tavrix.exe"));
}

// The location names a folder that is not (or no longer) an installation of
// ours: a user's own folder holding only their file, one with the uninstaller
// but no header copy, a folder name for a file. Nothing is removed.
TEST_F(SystemBeforeInstall, FolderWithoutOurUninstallerIsKept) {
  PackageFields package = test::MakeFields(name_, true);
  test::TempDir games(L"games");
  test::WriteFileBytes(games / L"user.txt", "mine");
  test::TempDir half(L"half");
  test::WriteFileBytes(half / L"uninstall.exe", "MZ");
  test::TempDir fileNamed(L"named");
  CreateDirectoryChain(fileNamed / L"uninstall.exe");
  test::WriteFileBytes(fileNamed / L"uninstall.exe.bin", "x");
  struct Case {
    std::wstring folder;
    const char* reason;
  } cases[] = {
      {games.path(), "no uninstall.exe"},
      {half.path(), "no header copy"},
      {fileNamed.path(), "no uninstall.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    WriteUninstallString(name_, "InstallLocation", WideToAnsi(c.folder));
    test::LogCapture log;
    EXPECT_FALSE(RemoveEarlier32BitInstallation(package));
    EXPECT_TRUE(log.Contains(std::string("): ") + c.reason + "."));
    EXPECT_TRUE(log.Contains("Keep the 32-bit installation at (" + WideToAnsi(c.folder) + ").\n"));
    EXPECT_TRUE(EntryExists());
  }
  EXPECT_EQ(test::ReadFileBytes(games / L"user.txt"), "mine");
  EXPECT_TRUE(FileExists(half / L"uninstall.exe"));
  EXPECT_TRUE(PathExists(folders_.Folder(CSIDL_DESKTOPDIRECTORY) + L"\\" + AnsiToWide(name_) + L".lnk"));
}

// The entry is the way back to an installation: it goes only after the
// folder did. A file held open keeps the folder (and so the entry and the
// shortcuts); once it is let go the same call finishes the removal.
TEST_F(SystemBeforeInstall, EntryAndShortcutsStayUntilTheFolderHasGone) {
  PackageFields package = test::MakeFields(name_, true);
  const std::wstring desktopLink = folders_.Folder(CSIDL_DESKTOPDIRECTORY) + L"\\" + AnsiToWide(name_) + L".lnk";
  unique_file held(::CreateFileW((oldFolder_ + L"\\bin\\x.dll").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);
  {
    test::LogCapture log;
    EXPECT_FALSE(RemoveEarlier32BitInstallation(package, program_.path()));
    EXPECT_TRUE(log.Contains("could not be deleted whole: its entry and shortcuts stay."));
  }
  EXPECT_TRUE(EntryExists());
  EXPECT_TRUE(FileExists(desktopLink));
  EXPECT_TRUE(FileExists(oldFolder_ + L"\\bin\\x.dll"));
  // What shows the folder is ours goes last: the next run can still finish it.
  EXPECT_FALSE(FileExists(oldFolder_ + L"\\Tavrix.exe"));
  EXPECT_TRUE(FileExists(oldFolder_ + L"\\uninstall.exe"));
  EXPECT_TRUE(FileExists(oldFolder_ + L"\\uninstall.exe.bin"));
  held.reset();
  EXPECT_TRUE(RemoveEarlier32BitInstallation(package, program_.path()));
  EXPECT_FALSE(PathExists(oldFolder_));
  EXPECT_FALSE(EntryExists());
  EXPECT_FALSE(FileExists(desktopLink));
  // Run again with nothing left: done, nothing to remove.
  EXPECT_TRUE(RemoveEarlier32BitInstallation(package, program_.path()));
}

// An entry that cannot be deleted (here it has a sub-key) is a failure,
// on both roads: installed over, and removed from its own folder.
TEST_F(SystemBeforeInstall, AnEntryThatCannotBeDeletedIsAFailure) {
  PackageFields package = test::MakeFields(name_, true);
  WriteUninstallString(name_ + "\\Extra", "Kept", "x");
  for (const bool installedOver : {true, false}) {
    SCOPED_TRACE(installedOver ? "installed over" : "own folder");
    test::LogCapture log;
    EXPECT_FALSE(RemoveEarlier32BitInstallation(package, installedOver ? oldFolder_ : program_.path()));
    EXPECT_TRUE(log.Contains("could not be deleted.\n"));
    EXPECT_TRUE(EntryExists());
  }
  EXPECT_FALSE(PathExists(oldFolder_));
}

// The earlier installation's processes are those that run from its folder:
// a program of the product's name running elsewhere (the new product, just
// started by its own step) keeps running.
TEST_F(SystemBeforeInstall, OnlyProcessesOfTheEarlierFolderAreEnded) {
  const std::string exeName = test::UniqueName("TvxOld") + ".exe";
  config_->processList = exeName;
  config_->filesToRemove = exeName;
  ProbeAt earlier(oldFolder_ + L"\\" + AnsiToWide(exeName));
  ProbeAt newProduct(program_ / AnsiToWide(exeName));
  ASSERT_TRUE(earlier.started() && newProduct.started());
  EXPECT_TRUE(RemoveEarlier32BitInstallation(test::MakeFields(name_, true), program_.path()));
  EXPECT_FALSE(earlier.alive());
  EXPECT_FALSE(PathExists(oldFolder_));
  EXPECT_FALSE(EntryExists());
  ::Sleep(300);
  EXPECT_TRUE(newProduct.alive());
}

TEST_F(SystemBeforeInstall, ListedFilesMoveIntoAFreshInstallerTemp) {
  config_->filesToRemove = "plugin.dll,gone.dat";
  test::WriteFileBytes(program_ / L"plugin.dll", "p");
  CreateDirectoryChain(program_ / L"InstallerTemp\\stale");
  test::WriteFileBytes(program_ / L"InstallerTemp\\stale\\s.txt", "s");
  bool restart = true;
  test::LogCapture log;
  EXPECT_TRUE(PrepareProgramFolder(program_.path(), &restart));
  EXPECT_FALSE(restart);
  EXPECT_FALSE(PathExists(program_ / L"plugin.dll"));
  EXPECT_EQ(test::ReadFileBytes(program_ / L"InstallerTemp\\plugin.dll"), "p");
  EXPECT_FALSE(PathExists(program_ / L"InstallerTemp\\stale"));
  EXPECT_TRUE(log.Contains("move file 2\n"));
  // A file that cannot be moved is logged and the rest goes on.
  test::WriteFileBytes(program_ / L"plugin.dll", "q");
  unique_file locked(
      ::CreateFileW((program_ / L"plugin.dll").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  PrepareProgramFolder(program_.path(), &restart);
  EXPECT_TRUE(log.Contains("MoveFileEx error : "));
  // Without a program folder nothing is created relative to the current folder.
  PrepareProgramFolder(L"", &restart);
  EXPECT_FALSE(PathExists(L"InstallerTemp"));
}

// The product's own step is started elevated by path: only a plain file
// with one name reached without a link, and when known the very file the run
// wrote there, is started (a linked folder on the way, which an elevated
// start would follow, a second name of a file kept elsewhere, or another file
// put at the name starts nothing).
TEST(ProcessControlElevatedStart, StartsOnlyAPlainFileReachedWithoutALink) {
  test::TempDir dir(L"start");
  const std::wstring program = dir / L"probe.exe";
  ASSERT_TRUE(::CreateDirectoryW((dir / L"real").c_str(), nullptr));
  ASSERT_TRUE(::CopyFileW(test::BuildPath("tests/system/system_probe.exe").c_str(), program.c_str(), FALSE));
  ASSERT_TRUE(::CopyFileW(program.c_str(), (dir / L"real\\probe.exe").c_str(), FALSE));
  ASSERT_TRUE(::CreateHardLinkW((dir / L"linked.exe").c_str(), (dir / L"real\\probe.exe").c_str(), nullptr));
  ASSERT_TRUE(test::MakeUnixLink(dir / L"linked-folder", dir / L"real"));
  const FileIdentity written = IdentityOf(OpenToStartNoFollow(program).get());
  ASSERT_TRUE(::CopyFileW(program.c_str(), (dir / L"other.exe").c_str(), FALSE));
  const FileIdentity another = IdentityOf(OpenToStartNoFollow(dir / L"other.exe").get());
  ASSERT_TRUE(written.known() && another.known());
  struct Case {
    const wchar_t* name;
    FileIdentity expected;
    bool starts;
  } cases[] = {{L"probe.exe", {}, true},
               {L"probe.exe", written, true},
               {L"probe.exe", another, false},  // not the file this run wrote there
               {L"linked.exe", {}, false},
               {L"linked-folder\\probe.exe", {}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.name) + " row " + std::to_string(&c - cases));
    const std::wstring marker = dir / (std::wstring(L"ran-") + std::to_wstring(&c - cases));
    DWORD exitCode = 1;
    EXPECT_EQ(RunElevatedAndWait(dir / c.name, L"version \"" + marker + L"\"", 30000, &exitCode, c.expected),
              c.starts);
    EXPECT_EQ(::GetFileAttributesW(marker.c_str()) != INVALID_FILE_ATTRIBUTES, c.starts);
    EXPECT_EQ(exitCode, 0u);
  }
}

}  // namespace
}  // namespace tavrix
