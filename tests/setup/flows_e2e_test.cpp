// The install and uninstall flows end to end: the real setup file packed from
// the sample product, run as its own process under Wine, silently, with the
// progress shared memory read by this test as the parent program; then the
// uninstall through the entry's QuietUninstallString. Checks read the real
// prefix: files, the uninstall entry, the desktop shortcut, the sample
// program's records of how it was started, the setup log.
#include <windows.h>
#include <winsock2.h>

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>
#include <thread>
#include <vector>

#include "base/exit_codes.h"
#include "base/folders.h"
#include "base/jfile.h"
#include "base/path_join.h"
#include "base/paths.h"
#include "base/text_convert.h"
#include "entry/relaunch.h"
#include "flow_fixture.h"
#include "portable/package_header.h"
#include "stats/stats_test_util.h"
#include "system/process_control.h"

namespace tavrix {
namespace {

using namespace test;  // NOLINT: the fixture helpers

// The package header of a packed setup file's bytes (zeros when the offset
// field points outside them).
PackageHeader HeaderOfPacked(const std::string& packed) {
  PackageHeader header{};
  uint64_t offset = 0;
  std::memcpy(&offset, packed.data() + PackageHeader::kOffsetFieldPosition, sizeof offset);
  if (offset <= packed.size() && packed.size() - offset >= sizeof header)
    std::memcpy(&header, packed.data() + offset, sizeof header);
  return header;
}

class SetupFlow : public FlowTest {
 protected:
  // Runs the setup with these arguments and waits for it to end. Message
  // boxes it shows are answered; their titles are collected.
  bool RunSetup(const std::wstring& setupFile, const std::wstring& arguments, DWORD timeoutMs = 180000,
                bool answerBoxes = false) {
    unique_handle process = StartProgram(L"\"" + setupFile + L"\" " + arguments);
    if (!process) return false;
    const DWORD pid = ::GetProcessId(process.get());
    exitCode_ = ~0u;
    for (DWORD waited = 0; waited < timeoutMs; waited += 200) {
      if (::WaitForSingleObject(process.get(), 200) == WAIT_OBJECT_0) {
        ::GetExitCodeProcess(process.get(), &exitCode_);
        return true;
      }
      std::wstring title;
      if (answerBoxes && AnswerMessageBox(pid, 0, &title)) boxTitles_.push_back(title);
    }
    ::TerminateProcess(process.get(), 1);
    ADD_FAILURE() << "setup did not end: " << WideToUtf8(arguments);
    return false;
  }

  // The uninstall as a deployment tool starts it for a silent removal: the
  // command returns once the uninstall is done, with its code; only its own
  // file (and the header copy beside it) may outlive it, for a moment.
  void QuietUninstall(const std::wstring& folder) {
    const std::wstring quiet = EntryValue(L"QuietUninstallString");
    ASSERT_EQ(quiet, L"\"" + folder + L"\\uninstall.exe\" /silent");
    unique_handle relauncher = StartProgram(quiet);
    ASSERT_EQ(::WaitForSingleObject(relauncher.get(), 120000), WAIT_OBJECT_0);
    DWORD exitCode = ~0u;
    ::GetExitCodeProcess(relauncher.get(), &exitCode);
    EXPECT_EQ(exitCode, 0u);
    EXPECT_NE(SetupLogSince(logStart_).find("Uninstall work SUCCEE."), std::string::npos);
    EXPECT_FALSE(EntryExists()) << "the entry outlived the uninstall command";
    EXPECT_TRUE(DesktopShortcuts().empty());
    for (const wchar_t* name : {L"Tavrix64.exe", L"readme.txt", L"data"}) {
      EXPECT_FALSE(PathExists(folder + L"\\" + name)) << WideToUtf8(name) << " outlived the uninstall command";
    }
    EXPECT_TRUE(WaitFor([&] { return !PathExists(folder); }, 10000, 100)) << "the folder stays";
    // The header copy taken along beside the relaunched copy goes with them
    // (the copy itself stays for the next run to remove).
    const std::wstring takenAlong = TempFolder() + kRelaunchFolderName + L"\\uninstall.exe.bin";
    EXPECT_TRUE(WaitFor([&] { return !PathExists(takenAlong); }, 10000, 100)) << "the header copy taken along stays";
  }

  std::vector<std::wstring> boxTitles_;
  DWORD exitCode_ = ~0u;
};

// The parent program's side of "/output_progress": a named mapping it
// creates and polls while the setup runs.
class ProgressWatcher {
 public:
  explicit ProgressWatcher(const std::wstring& name)
      : mapping_(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, name.c_str())),
        view_(::MapViewOfFile(mapping_.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0)) {
    poller_ = std::thread([this] {
      while (!stop_) {
        Sample();
        ::Sleep(2);
      }
      Sample();
    });
  }
  ~ProgressWatcher() { Stop(); }
  void Stop() {
    stop_ = true;
    if (poller_.joinable()) poller_.join();
  }
  std::vector<int> values;

 private:
  void Sample() {
    char text[65] = {};
    std::memcpy(text, view_.get(), 64);
    if (std::strncmp(text, "pos:", 4) != 0) return;
    const int value = std::atoi(text + 4);
    if (values.empty() || values.back() != value) values.push_back(value);
  }
  unique_handle mapping_;
  unique_view view_;
  std::atomic<bool> stop_{false};
  std::thread poller_;
};

TEST_F(SetupFlow, SilentInstallWithProgressThenQuietUninstall) {
  TempDir work(L"e2e-main");
  const std::wstring setup = PackSampleSetup(work);
  const std::wstring mappingName = L"TavrixE2EProgress" + std::to_wstring(::GetCurrentProcessId());
  ProgressWatcher progress(mappingName);
  ASSERT_TRUE(RunSetup(setup, L"/install /silent /option:abc /output_progress:" + mappingName));
  progress.Stop();

  // Progress a parent can follow: never down, ending at 1000.
  ASSERT_FALSE(progress.values.empty());
  std::string seen;
  for (int value : progress.values) seen += std::to_string(value) + " ";
  EXPECT_TRUE(std::is_sorted(progress.values.begin(), progress.values.end())) << seen;
  EXPECT_EQ(progress.values.back(), 1000);
  EXPECT_EQ(progress.values.front(), 0);

  // The program folder: the product's files and the uninstaller with its header copy.
  const std::wstring folder = EntryValue(L"InstallLocation");
  ASSERT_FALSE(folder.empty());
  const std::wstring sample = BuildPath("sample-product");
  for (const wchar_t* name : {L"Tavrix64.exe", L"readme.txt", L"data\\defaults.ini"}) {
    EXPECT_EQ(ReadFileBytes(folder + L"\\" + name), ReadFileBytes(sample + L"\\" + name)) << WideToUtf8(name);
  }
  const std::string packed = ReadFileBytes(setup);
  const PackageHeader header = HeaderOfPacked(packed);
  ASSERT_NE(header.uninstallSize, 0u) << "no header in the packed file";
  EXPECT_EQ(ReadFileBytes(folder + L"\\uninstall.exe"), packed.substr(header.uninstallOffset, header.uninstallSize));
  EXPECT_EQ(ReadFileBytes(folder + L"\\uninstall.exe.bin").size(), PackageHeader::kSize);

  // Every value of the uninstall entry.
  const std::wstring uninstaller = L"\"" + folder + L"\\uninstall.exe\"";
  const std::pair<const wchar_t*, std::wstring> values[] = {
      {L"DisplayIcon", folder + L"\\Tavrix64.exe"},
      {L"Version", L"8.1.0.5"},
      {L"DisplayVersion", L"8.1.0.5"},
      {L"DisplayName", L"Tavrix (2026-12-01)"},
      {L"HelpLink", L"https://www.tavrix.example/"},
      {L"InstallDate", L"20261201"},
      {L"InstallLocation", folder},
      {L"NoModify", L"1"},
      {L"NoRepair", L"1"},
      {L"QuietUninstallString", uninstaller + L" /silent"},
      {L"UninstallString", uninstaller},
      {L"URLInfoAbout", L"https://www.tavrix.example/"},
      {L"URLUpdateInfo", L"https://www.tavrix.example/"},
  };
  for (const auto& value : values) EXPECT_EQ(EntryValue(value.first), value.second) << WideToUtf8(value.first);
  EXPECT_FALSE(EntryValue(L"Publisher").empty());
  EXPECT_FALSE(EntryValue(L"EstimatedSize").empty());

  // The thank-you page of a new install, on the product site.
  ASSERT_TRUE(pages_.WaitForUrls(1));
  const std::string page = pages_.Urls()[0];
  EXPECT_EQ(page.rfind(standIn_.Base("main"), 0), 0u) << page;
  EXPECT_NE(page.find("c_ad=tavrix_tavrix_thankyou"), std::string::npos) << page;

  // The desktop shortcut leads to the main program.
  const std::vector<std::wstring> links = DesktopShortcuts();
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(ShortcutTarget(links[0]), folder + L"\\Tavrix64.exe");

  // The product's own install step, with the option handed on.
  const std::vector<std::vector<std::wstring>> installRun = {{L"/install", L"/add_plan", L"/new", L"--app-from",
                                                              L"official", L"/option:abc", L"/uimodule=abc",
                                                              L"--module=abc", L"--ui-module=abc"}};
  EXPECT_EQ(LaunchRecords(), installRun);
  EXPECT_TRUE(InOrder(
      SetupLogSince(logStart_),
      {"Redirection trust policy : ", "OnBtnInstall(OnInstall)", "Do Install File : ", "Install Path : ",
       "Begin depack file.",
       "Install File Result 0", "Create Icons for x64", "Refresh Icons Finish.", "New : 1", "Run MainExe.exe /install",
       "Run Install Params: /install  /add_plan /new  --app-from official /option:abc /uimodule=abc "
       "--module=abc --ui-module=abc.",
       "UpdateCtrlStatus(AfterInstall)", "Finish(AfterInstall)"}));

  // The silent uninstall keeps the user's data and tells the program "/uninstall".
  const std::wstring dataFolder = AppDataFolder() + L"\\Tavrix\\Tavrix";
  CreateDirectoryChain(dataFolder);
  WriteFileBytes(dataFolder + L"\\settings.ini", "[user]\r\n");
  logStart_ = SetupLogSize();
  QuietUninstall(folder);
  EXPECT_TRUE(FileExists(dataFolder + L"\\settings.ini"));
  EXPECT_TRUE(DesktopShortcuts().empty());
  const auto records = LaunchRecords();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1], std::vector<std::wstring>{L"/uninstall"});
  EXPECT_TRUE(
      InOrder(SetupLogSince(logStart_),
              {"Begin Uninstall Work. x64mode = true", "Uninstall Param (/uninstall)", "Begin delete file.(",
               "End delete file.", "End DeleteUninstallItem. szProgram(Tavrix (x64))", "Uninstall work SUCCEE."}));
}

TEST_F(SetupFlow, SilentInstallIntoGivenFolderStartsProgramWithHostileValuesIntact) {
  TempDir work(L"e2e-options");
  const std::wstring setup = PackSampleSetup(work);
  const std::wstring folder = work / L"Custom Dir";
  const std::wstring option = L"a b&c %PATH% \\\"x\\";
  ASSERT_TRUE(RunSetup(setup, L"/install /silent /runapp /no_desktop \"/install_path" + folder + L"\" \"/option:" +
                                  L"a b&c %PATH% \\\\\\\"x\\\\\" /source:web"));
  EXPECT_EQ(EntryValue(L"InstallLocation"), folder);
  EXPECT_TRUE(FileExists(folder + L"\\Tavrix64.exe"));
  EXPECT_TRUE(DesktopShortcuts().empty());
  ASSERT_TRUE(WaitFor([] { return LaunchRecords().size() == 2; }, 20000));
  const auto records = LaunchRecords();
  const std::vector<std::wstring> install = {L"/install",
                                             L"/add_plan",
                                             L"/new",
                                             L"--app-from",
                                             L"official",
                                             L"/option:" + option,
                                             L"/uimodule=" + option,
                                             L"--module=" + option,
                                             L"--ui-module=" + option,
                                             L"/source:web",
                                             L"/source=web",
                                             L"--source=web"};
  EXPECT_EQ(records[0], install);
  const std::vector<std::wstring> start = {L"--installmode",
                                           L"--runapp",
                                           L"--option",
                                           option,
                                           L"/uimodule=" + option,
                                           L"--module=" + option,
                                           L"--ui-module=" + option,
                                           L"--installsource",
                                           L"web",
                                           L"/source=web",
                                           L"--source=web"};
  EXPECT_EQ(records[1], start);
}

TEST_F(SetupFlow, VerySilentShowsNothingAndOpensThePageOnlyWhenAsked) {
  TempDir work(L"e2e-very-silent");
  const std::wstring setup = PackSampleSetup(work);
  for (bool thankYou : {false, true}) {
    SCOPED_TRACE(thankYou ? "with /thank_you" : "alone");
    RemoveSampleInstallation();
    std::atomic<bool> running{true}, windowSeen{false};
    std::thread watcher([&] {
      while (running) {
        HWND window = ::FindWindowW(nullptr, L"Tavrix Installer");
        if (window && ::IsWindowVisible(window)) windowSeen = true;
        ::Sleep(20);
      }
    });
    const bool ended = RunSetup(setup, thankYou ? L"/install /very_silent /thank_you" : L"/install /very_silent");
    running = false;
    watcher.join();
    ASSERT_TRUE(ended);
    EXPECT_FALSE(windowSeen);
    EXPECT_TRUE(EntryExists());
    EXPECT_TRUE(DesktopShortcuts().empty());
    if (thankYou) {
      EXPECT_TRUE(pages_.WaitForUrls(1));
    } else {
      ::Sleep(2000);  // a page would have been recorded by now
    }
    EXPECT_EQ(pages_.Urls().size(), thankYou ? 1u : 0u);
  }
}

// The failure roads of an unattended install, as a deployment tool sees
// them: each ends soon with its own exit code, shows no box, leaves nothing
// in the folder it was given and writes no entry; an earlier installation in
// that folder stays whole.
TEST_F(SetupFlow, SilentFailuresEndWithTheirCodeShowNoBoxAndLeaveNothing) {
  TempDir work(L"e2e-fail");
  const std::wstring setup = PackSampleSetup(work);
  const std::string packed = ReadFileBytes(setup);
  const PackageHeader header = HeaderOfPacked(packed);
  // A payload with damaged bytes in the middle.
  std::string damaged = packed;
  for (uint64_t i = 0; i < 64; ++i) damaged[header.payloadOffset + header.payloadSize / 2 + i] ^= 0x5A;
  const std::wstring corrupt = work / L"Corrupt.exe";
  WriteFileBytes(corrupt, damaged);
  // An uninstaller region that fails its check: one byte of the DOS stub's
  // message (never run) inside it.
  std::string badRegion = packed;
  badRegion[header.uninstallOffset + 0x50] ^= 0x01;
  const std::wstring damagedRegion = work / L"BadRegion.exe";
  WriteFileBytes(damagedRegion, badRegion);
  WriteFileBytes(work / L"a-file", "x");

  // An earlier installation, which a damaged package must leave working.
  const std::wstring earlier = work / L"earlier";
  ASSERT_TRUE(RunSetup(setup, L"/install /silent \"/install_path" + earlier + L"\""));
  ASSERT_EQ(exitCode_, 0u);
  const std::string earlierMain = ReadFileBytes(earlier + L"\\Tavrix64.exe");
  ASSERT_FALSE(earlierMain.empty());

  struct Case {
    const char* what;
    std::wstring setupFile;
    std::wstring folder;
    const char* debugKeys;
    const char* windowsBits;
    DWORD exitCode;
    bool earlierInstall;
  } cases[] = {
      {"corrupt payload", corrupt, work / L"corrupt", "", "", 1620, false},
      {"damaged uninstaller region", damagedRegion, work / L"region", "", "", 1620, false},
      {"64-bit package on 32-bit Windows", setup, work / L"narrow", "", "32", 1633, false},
      {"folder cannot be made", setup, work / L"a-file\\sub", "", "", 82, false},
      {"too little free space", setup, work / L"space\\deeper", "free_space_mb=0\r\n", "", 112, false},
      {"corrupt payload over an earlier install", corrupt, earlier, "", "", 1620, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (*c.debugKeys) WriteDebugConfig(c.debugKeys);
    ::SetEnvironmentVariableA("TAVRIX_TEST_WINDOWS_BITS", *c.windowsBits ? c.windowsBits : nullptr);
    ClearLaunchRecords();
    boxTitles_.clear();
    EXPECT_TRUE(RunSetup(c.setupFile, L"/install /silent \"/install_path" + c.folder + L"\"", 60000, true));
    ::SetEnvironmentVariableA("TAVRIX_TEST_WINDOWS_BITS", nullptr);
    RemoveDebugConfig();
    EXPECT_EQ(exitCode_, c.exitCode);
    EXPECT_TRUE(boxTitles_.empty()) << "a silent run showed a box: " << WideToUtf8(boxTitles_[0]);
    EXPECT_TRUE(LaunchRecords().empty()) << "the product was started";
    if (c.earlierInstall) {
      EXPECT_EQ(ReadFileBytes(earlier + L"\\Tavrix64.exe"), earlierMain);
      EXPECT_TRUE(FileExists(earlier + L"\\uninstall.exe"));
      EXPECT_TRUE(FileExists(earlier + L"\\readme.txt"));
      EXPECT_FALSE(PathExists(earlier + L"\\InstallerBackup"));
      EXPECT_EQ(EntryValue(L"InstallLocation"), earlier) << "the earlier entry stays";
    } else {
      EXPECT_FALSE(PathExists(c.folder)) << "the run left its folder";
      EXPECT_NE(EntryValue(L"InstallLocation"), c.folder);
    }
  }
  EXPECT_FALSE(PathExists(work / L"space")) << "every level made for the run goes";

  // The failure reports carry the run's own log.
  bool logAttached = false;
  for (const RecordedRequest& request : standIn_.Requests()) {
    const RecordedPart* archive = request.Part("upload_file");
    if (!archive || !archive->isZip) continue;
    for (const auto& [name, text] : archive->zipEntries) {
      logAttached = logAttached || (name == "install.log" && text.find("Install File FAILED") != std::string::npos);
    }
  }
  EXPECT_TRUE(logAttached) << "no failure report held the run's install.log";
}

// A tmpfs of a few MiB that the prefix sees as a drive of its own (made by
// tests/setup/small_drive.sh; mounting needs root). Unmounted, its drive
// letter gone, whatever the test did.
class SmallDrive {
 public:
  SmallDrive(const TempDir& work, int sizeMib) : work_(work), mount_(UnixPathOf(work.path()) + "/drive") {
    const std::string driveC = UnixPathOf(L"C:\\");  // <prefix>/dosdevices/c:/
    const size_t at = driveC.rfind("/c:");
    if (mount_ == "/drive" || at == std::string::npos) {
      error_ = "no Unix path for the test folder or drive C: (" + driveC + ")";
      return;
    }
    const std::string dosdevices = driveC.substr(0, at);
    const std::string status = Run("mount", {mount_, std::to_string(sizeMib), dosdevices});
    if (status.rfind("ok ", 0) != 0 || status.size() != 4) {
      error_ = status;
      return;
    }
    letter_ = static_cast<wchar_t>(std::towupper(status[3]));
    link_ = dosdevices + "/" + status[3] + ":";
  }
  ~SmallDrive() {
    if (!ready()) return;  // a mount that failed left nothing mounted or linked
    const std::string status = Run("unmount", {mount_, link_});
    EXPECT_EQ(status, "ok") << "the small drive stays";
  }
  SmallDrive(const SmallDrive&) = delete;
  SmallDrive& operator=(const SmallDrive&) = delete;

  bool ready() const { return letter_ != 0; }
  const std::string& error() const { return error_; }
  std::wstring Root() const { return std::wstring(1, letter_) + L":\\"; }
  // Fills the drive up to `leaveBytes` (whole pages) free, replacing an
  // earlier filling; returns the free bytes then.
  uint64_t Fill(uint64_t leaveBytes) { return FreeIn(Run("fill", {mount_, std::to_string(leaveBytes)})); }
  uint64_t Empty() { return FreeIn(Run("empty", {mount_})); }

 private:
  static uint64_t FreeIn(const std::string& status) {
    EXPECT_EQ(status.rfind("ok ", 0), 0u) << status;
    return status.rfind("ok ", 0) == 0 ? std::stoull(status.substr(3)) : ~0ull;
  }
  // Runs the script's command and returns its status line. A Unix program
  // gives no exit code here: the script writes its result to a file.
  std::string Run(const std::string& command, std::vector<std::string> args) {
    const std::wstring status = work_ / Utf8ToWide("drive-" + command + ".status");
    ::DeleteFileW(status.c_str());
    args.push_back(UnixPathOf(work_.path()) + "/drive-" + command + ".status");
    std::string line = std::string("/bin/sh \"") + TAVRIX_SOURCE_DIR_UNIX + "/tests/setup/small_drive.sh\" " + command;
    for (const std::string& arg : args) line += " \"" + arg + "\"";
    PROCESS_INFORMATION process{};
    if (!StartProcess(nullptr, Utf8ToWide(line), process)) return "error: cannot start " + line;
    if (!WaitFor([&] { return FileExists(status); }, 30000)) return "error: no answer from " + line;
    std::string text = ReadFileBytes(status);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }

  const TempDir& work_;
  std::string mount_;
  std::string link_;
  wchar_t letter_ = 0;
  std::string error_;
};

// What the folders below `root` hold, as relative paths.
std::vector<std::wstring> Listing(const std::wstring& root, const std::wstring& below = L"") {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  unique_find find(::FindFirstFileW((root + below + L"*").c_str(), &data));
  if (!find) return names;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    names.push_back(below + name);
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      for (auto& inner : Listing(root, below + name + L"\\")) names.push_back(std::move(inner));
    }
  } while (::FindNextFileW(find.get(), &data));
  std::sort(names.begin(), names.end());
  return names;
}

// A disk that fills once the free-space check has passed is said as a full
// disk (112), not as a damaged package, whether the payload or the
// uninstaller meets it: the run is taken back, leaving no file and no entry,
// and an earlier installation in the folder stays as it was. The drive is
// filled from Linux while the run waits at the start of the unpack.
TEST_F(SetupFlow, DiskFillingDuringTheInstallEndsWithNoSpaceAndTakesTheRunBack) {
  TempDir work(L"e2e-diskfull");
  const std::wstring setup = PackSampleSetup(work);
  const std::string packed = ReadFileBytes(setup);
  const PackageHeader header = HeaderOfPacked(packed);
  // Room for the payload's files (whole pages) but not for uninstall.exe.
  uint64_t payloadPages = 0;
  for (const wchar_t* name : {L"Tavrix64.exe", L"readme.txt", L"data\\defaults.ini"}) {
    payloadPages += (ReadFileBytes(BuildPath("sample-product") + L"\\" + name).size() + 4095) / 4096 * 4096;
  }
  ASSERT_GT(header.uninstallSize, payloadPages + 256 * 1024);
  const uint64_t roomForThePayload = (payloadPages + (header.uninstallSize - payloadPages) / 2) / 4096 * 4096;

  SmallDrive drive(work, 16);
  if (!drive.ready()) GTEST_SKIP() << "no small drive to fill: " << drive.error();
  // Wine's server, started before the drive was linked, answers no volume
  // query for it (ERROR_INVALID_FUNCTION) though files are written there: the
  // free-space query is stood in for.
  WriteDebugConfig("free_space_mb=64\r\n");
  const std::wstring fresh = drive.Root() + L"Tavrix";
  const std::wstring earlier = drive.Root() + L"Earlier";
  std::vector<std::pair<std::wstring, std::string>> earlierFiles;

  const struct Case {
    const char* what;
    bool overEarlier;  // installed first, without filling the drive
    uint64_t leave;    // bytes left free
    const char* logLine;
  } cases[] = {
      {"full while the payload is written", false, 0, "7z: the disk is full (error 112)"},
      {"full when the uninstaller is written", false, roomForThePayload, "Write uninstall file error 112."},
      {"full over an earlier installation", true, 0, "7z: the disk is full (error 112)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring& folder = c.overEarlier ? earlier : fresh;
    if (c.overEarlier) {
      drive.Empty();
      ASSERT_TRUE(RunSetup(setup, L"/install /silent \"/install_path" + earlier + L"\""));
      ASSERT_EQ(exitCode_, 0u) << SetupLogSince(logStart_);
      for (const std::wstring& name : Listing(earlier + L"\\")) {
        if (!(::GetFileAttributesW((earlier + L"\\" + name).c_str()) & FILE_ATTRIBUTE_DIRECTORY))
          earlierFiles.emplace_back(name, ReadFileBytes(earlier + L"\\" + name));
      }
      ASSERT_GE(earlierFiles.size(), 5u);
      ClearLaunchRecords();  // the earlier installation started its product
    }
    logStart_ = SetupLogSize();
    ::DeleteFileW((work / L"unpack-begin.reached").c_str());
    ::DeleteFileW((work / L"unpack-begin.go").c_str());
    ::SetEnvironmentVariableW(L"TAVRIX_PAUSE_AT", L"unpack-begin");
    ::SetEnvironmentVariableW(L"TAVRIX_PAUSE_FOLDER", work.path().c_str());
    ChildProcess run(L"\"" + setup + L"\" /install /silent \"/install_path" + folder + L"\"");
    ::SetEnvironmentVariableW(L"TAVRIX_PAUSE_AT", nullptr);
    ::SetEnvironmentVariableW(L"TAVRIX_PAUSE_FOLDER", nullptr);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(WaitFor([&] { return FileExists(work / L"unpack-begin.reached"); }, 60000)) << SetupLogSince(logStart_);
    EXPECT_EQ(drive.Fill(c.leave), c.leave);
    WriteFileBytes(work / L"unpack-begin.go", "");
    ASSERT_EQ(::WaitForSingleObject(run.handle(), 120000), WAIT_OBJECT_0);
    DWORD code = ~0u;
    ::GetExitCodeProcess(run.handle(), &code);
    const std::string log = SetupLogSince(logStart_);
    EXPECT_EQ(code, static_cast<DWORD>(kExitNoSpace)) << log;
    EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
    EXPECT_NE(log.find("Install File FAILED"), std::string::npos) << log;
    EXPECT_TRUE(LaunchRecords().empty()) << "the product was started";
    if (c.overEarlier) {
      std::vector<std::wstring> names;
      for (const auto& [name, bytes] : earlierFiles) {
        names.push_back(name);
        EXPECT_EQ(ReadFileBytes(earlier + L"\\" + name), bytes) << WideToUtf8(name);
      }
      for (const std::wstring& name : Listing(earlier + L"\\")) {
        const bool file = !(::GetFileAttributesW((earlier + L"\\" + name).c_str()) & FILE_ATTRIBUTE_DIRECTORY);
        EXPECT_TRUE(!file || std::count(names.begin(), names.end(), name)) << "left: " << WideToUtf8(name);
      }
      EXPECT_FALSE(PathExists(earlier + L"\\InstallerBackup"));
      EXPECT_EQ(EntryValue(L"InstallLocation"), earlier) << "the earlier entry stays";
    } else {
      EXPECT_EQ(Listing(drive.Root()), std::vector<std::wstring>{L"filler.bin"}) << "the run left files";
      EXPECT_EQ(EntryValue(L"InstallLocation"), L"") << "the run left its entry";
      EXPECT_EQ(EntryValue(L"UninstallString"), L"") << "the run left its entry";
    }
  }
}

TEST_F(SetupFlow, UninstallEndsRunningAndHangingProgramAndRemovesStoreData) {
  TempDir work(L"e2e-hang");
  const std::wstring setup = PackSampleSetup(work);
  ASSERT_TRUE(RunSetup(setup, L"/install /silent"));
  const std::wstring folder = EntryValue(L"InstallLocation");
  ASSERT_TRUE(FileExists(folder + L"\\Tavrix64.exe"));

  // A running product, and an uninstall step that never ends.
  WriteFileBytes(folder + L"\\keep-running.flag", "");
  unique_handle running = StartProgram(L"\"" + folder + L"\\Tavrix64.exe\" --installmode");
  ASSERT_TRUE(WaitFor([] { return LaunchRecords().size() == 2; }));
  WriteFileBytes(folder + L"\\hang.flag", "");
  WriteDebugConfig("child_wait_seconds=3\r\n");
  // A store installation: its company folders go too.
  const std::wstring appDataCompany = AppDataFolder() + L"\\Tavrix";
  CreateDirectoryChain(appDataCompany + L"\\Tavrix");
  WriteFileBytes(appDataCompany + L"\\Tavrix\\AppInfoConfig.ini", "[General]\r\napp_from=winstore\r\n");
  const std::wstring documentsCompany = DocumentsFolder() + L"\\Tavrix";
  WriteFileBytes(documentsCompany + L"\\marker.txt", "x");

  logStart_ = SetupLogSize();
  const DWORD started = ::GetTickCount();
  unique_handle relauncher = StartProgram(EntryValue(L"QuietUninstallString"));
  EXPECT_EQ(::WaitForSingleObject(running.get(), 60000), WAIT_OBJECT_0) << "the running product was not ended";
  ASSERT_TRUE(WaitFor([&] { return !PathExists(folder) && !EntryExists(); }, 120000, 250));
  EXPECT_GE(::GetTickCount() - started, 3000u) << "the hanging step was not waited for";
  const auto records = LaunchRecords();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[2], std::vector<std::wstring>{L"/uninstall"});
  // Whole: the setup log in it, which the uninstall command and its copy
  // both write, is let go of first.
  EXPECT_TRUE(WaitFor([&] { return !PathExists(appDataCompany) && !PathExists(documentsCompany); }, 30000));
}

TEST_F(SetupFlow, UninstallLeavesAFolderThatIsNotOursAlone) {
  TempDir work(L"e2e-guard");
  const std::wstring setup = PackSampleSetup(work);
  ASSERT_TRUE(RunSetup(setup, L"/install /silent"));
  const std::wstring installed = EntryValue(L"InstallLocation");
  // An uninstaller copy dropped into someone else's folder, without our header copy beside it.
  const std::wstring victim = work / L"Victim";
  ::CreateDirectoryW(victim.c_str(), nullptr);
  WriteFileBytes(victim + L"\\precious.txt", "keep me");
  WriteFileBytes(victim + L"\\uninstall.exe", ReadFileBytes(installed + L"\\uninstall.exe"));
  logStart_ = SetupLogSize();
  ASSERT_TRUE(RunSetup(victim + L"\\uninstall.exe", L"/uninstall /silent \"/file" + victim + L"\\uninstall.exe\""));
  EXPECT_EQ(exitCode_, 2002u) << "the code says nothing was done";
  EXPECT_EQ(ReadFileBytes(victim + L"\\precious.txt"), "keep me");
  EXPECT_TRUE(EntryExists()) << "the entry of the real installation went";
  const std::string log = SetupLogSince(logStart_);
  EXPECT_TRUE(InOrder(log, {"no header copy", "Uninstall not started: "})) << log;
  EXPECT_EQ(log.find("Begin delete file."), std::string::npos) << log;
  EXPECT_EQ(log.find("Uninstall work SUCCEE."), std::string::npos) << log;
  QuietUninstall(installed);
}

// The entries of the pending renames and deletes the system performs at the
// next restart that name the relaunch folder.
std::vector<std::wstring> PendingRenamesOfTheRelaunchFolder() {
  const wchar_t* key = L"System\\CurrentControlSet\\Control\\Session Manager";
  const wchar_t* value = L"PendingFileRenameOperations";
  DWORD size = 0;
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, key, value, RRF_RT_REG_MULTI_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS) {
    return {};
  }
  std::vector<wchar_t> text(size / sizeof(wchar_t) + 2, L'\0');
  size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, key, value, RRF_RT_REG_MULTI_SZ, nullptr, text.data(), &size) !=
      ERROR_SUCCESS) {
    return {};
  }
  std::wstring folder = kRelaunchFolderName;
  for (wchar_t& c : folder) c = static_cast<wchar_t>(std::towlower(c));
  std::vector<std::wstring> ours;
  for (const wchar_t* entry = text.data(); *entry; entry += std::wcslen(entry) + 1) {
    std::wstring lower = entry;
    for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(c));
    if (lower.find(folder) != std::wstring::npos) ours.push_back(entry);
  }
  return ours;
}

// Removes a link MakeUnixLink made (Wine cannot remove one itself).
void RemoveUnixLink(const std::wstring& link) {
  const std::string unixFolder = UnixPathOf(ParentFolderOf(link));
  if (unixFolder.empty()) return;
  const std::wstring name = link.substr(link.find_last_of(L'\\') + 1);
  PROCESS_INFORMATION process{};
  if (!StartProcess(nullptr, L"/bin/rm -f -- \"" + Utf8ToWide(unixFolder) + L"/" + name + L"\"", process)) return;
  WaitFor([&] { return ::GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES; }, 5000, 20);
}

// The relaunched copy cannot delete its own file, and leaves nothing for the
// system to delete at the next restart: such a delete goes by a path in the
// user's temporary folder, which the user can swap for a link meanwhile.
// After an uninstall no pending rename names the relaunch folder, and the
// next run removes the folder. Swapped for a link to a folder of the user's,
// neither a restart (wineboot -r) nor the next run touches what it points to.
TEST_F(SetupFlow, TheRelaunchFolderIsLeftToTheNextRunNeverToARestart) {
  TempDir work(L"e2e-relaunch-left");
  const std::wstring setup = PackSampleSetup(work);
  const std::wstring relaunchFolder = TempFolder() + kRelaunchFolderName;
  const auto copyHasEnded = [] { return !IsProcessRunning(L"uninstall.exe", kRelaunchFolderName); };

  ASSERT_TRUE(RunSetup(setup, L"/install /silent"));
  ASSERT_EQ(exitCode_, 0u);
  const std::wstring folder = EntryValue(L"InstallLocation");
  logStart_ = SetupLogSize();
  QuietUninstall(folder);
  ASSERT_TRUE(WaitFor(copyHasEnded, 20000, 100));
  EXPECT_EQ(PendingRenamesOfTheRelaunchFolder(), std::vector<std::wstring>{});
  EXPECT_TRUE(FileExists(relaunchFolder + L"\\uninstall.exe")) << "the copy is left for the next run";

  // The next run (here an install) removes it.
  logStart_ = SetupLogSize();
  ASSERT_TRUE(RunSetup(setup, L"/install /silent"));
  EXPECT_EQ(exitCode_, 0u);
  EXPECT_FALSE(PathExists(relaunchFolder));
  EXPECT_NE(SetupLogSince(logStart_).find("Leftover relaunch folder removed"), std::string::npos);

  // Uninstalled again, the folder left is swapped for a link to the user's
  // folder, which holds a file of the copy's name and a canary.
  logStart_ = SetupLogSize();
  QuietUninstall(folder);
  ASSERT_TRUE(WaitFor(copyHasEnded, 20000, 100));
  EXPECT_EQ(PendingRenamesOfTheRelaunchFolder(), std::vector<std::wstring>{});
  TempDir users(L"e2e-relaunch-target");
  WriteFileBytes(users / L"canary.txt", "canary");
  WriteFileBytes(users / L"uninstall.exe", "MZcanary");
  RemoveTree(relaunchFolder);
  ASSERT_FALSE(PathExists(relaunchFolder));
  ASSERT_TRUE(MakeUnixLink(relaunchFolder, users.path()));
  struct LinkRemoval {
    std::wstring link;
    ~LinkRemoval() { RemoveUnixLink(link); }
  } linkRemoval{relaunchFolder};

  const ProcessResult restart = RunProcess(L"wineboot.exe -r", 120000);
  ASSERT_TRUE(restart.started) << "no wineboot: the restart can be shown under Wine only";
  EXPECT_TRUE(restart.finished);
  EXPECT_EQ(ReadFileBytes(users / L"canary.txt"), "canary") << "the restart deleted through the link";
  EXPECT_EQ(ReadFileBytes(users / L"uninstall.exe"), "MZcanary") << "the restart deleted through the link";

  // The next run removes the link as the link where the system can; Wine
  // opens only its target and cannot, so there it stays. What it points to
  // is untouched either way, and the run goes on.
  logStart_ = SetupLogSize();
  ASSERT_TRUE(RunSetup(setup, L"/install /silent"));
  EXPECT_EQ(exitCode_, 0u);
  EXPECT_EQ(ReadFileBytes(users / L"canary.txt"), "canary");
  EXPECT_EQ(ReadFileBytes(users / L"uninstall.exe"), "MZcanary");
  const DWORD attributes = ::GetFileAttributesW(relaunchFolder.c_str());
  const std::string log = SetupLogSince(logStart_);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    EXPECT_NE(log.find("Leftover relaunch folder removed"), std::string::npos) << log;
  } else {
    EXPECT_NE(attributes & FILE_ATTRIBUTE_REPARSE_POINT, 0u) << "something else stands at the folder's name";
    EXPECT_NE(log.find("Leftover relaunch folder not removed"), std::string::npos) << log;
  }
}

// Switches the setup does not know are ignored and logged; of "/install" and "/uninstall" the last one counts, so
// "/install /silent /uninstall" started on the downloaded setup is an
// uninstall whose "/file" is no installed uninstaller: it ends with 2002
// before it ends any process or touches anything. A second setup of the
// product while one runs ends at once with its code.
TEST_F(SetupFlow, IgnoredSwitchesLastModeWinsAndSecondRunEndWithTheirCodes) {
  TempDir work(L"e2e-codes");
  const std::wstring setup = PackSampleSetup(work);
  // A process that is no administrator squats the lock's name for the whole
  // test: every run ignores it, and two real runs still meet.
  unique_handle squatter = MakeSquattingMutex(L"Global\\TavrixSetupRun.Tavrix");
  ASSERT_TRUE(squatter.valid());
  logStart_ = SetupLogSize();
  ASSERT_TRUE(RunSetup(setup, L"/install /very_silent /silnet /frobnicate:1", 180000, true));
  EXPECT_EQ(exitCode_, 0u);
  const std::wstring folder = EntryValue(L"InstallLocation");
  ASSERT_FALSE(folder.empty()) << "the mistyped switch stopped the install";
  EXPECT_TRUE(boxTitles_.empty());
  EXPECT_TRUE(InOrder(SetupLogSince(logStart_),
                      {"Cmd Line :", "Switch ignored : /silnet", "Switch ignored : /frobnicate:1"}));

  // The installed product runs; the downloaded setup asked to uninstall leaves it and everything else alone.
  WriteFileBytes(folder + L"\\keep-running.flag", "");
  unique_handle running = StartProgram(L"\"" + folder + L"\\Tavrix64.exe\"");
  ASSERT_TRUE(running.valid());
  logStart_ = SetupLogSize();
  ASSERT_TRUE(RunSetup(setup, L"/install /silent /uninstall", 120000, true));
  EXPECT_EQ(exitCode_, 2002u);
  EXPECT_EQ(::WaitForSingleObject(running.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the product was ended";
  ::TerminateProcess(running.get(), 0);
  ::WaitForSingleObject(running.get(), 10000);
  ::DeleteFileW((folder + L"\\keep-running.flag").c_str());
  EXPECT_TRUE(EntryExists());
  EXPECT_TRUE(FileExists(folder + L"\\Tavrix64.exe"));
  EXPECT_TRUE(FileExists(setup));
  const std::string log = SetupLogSince(logStart_);
  EXPECT_NE(log.find("Uninstall not started: "), std::string::npos) << log;
  EXPECT_EQ(log.find("Begin delete file."), std::string::npos) << log;
  EXPECT_EQ(log.find("Uninstall work SUCCEE."), std::string::npos) << log;
  QuietUninstall(folder);

  // The first run waits on its start page (its countdown is 30 s).
  logStart_ = SetupLogSize();
  unique_handle first = StartProgram(L"\"" + setup + L"\" /install");
  // Its dialog has started: it holds the run's lock.
  ASSERT_TRUE(
      WaitFor([&] { return SetupLogSince(logStart_).find("Read Setup Cfg Flag") != std::string::npos; }, 60000));
  ASSERT_TRUE(RunSetup(setup, L"/install /silent", 60000));
  EXPECT_EQ(exitCode_, 1618u);
  EXPECT_NE(SetupLogSince(logStart_).find("Another setup of this product is running."), std::string::npos);
  EXPECT_NE(SetupLogSince(logStart_).find("is held by a process that is not an administrator"), std::string::npos);
  ::TerminateProcess(first.get(), 1);
  ::WaitForSingleObject(first.get(), 10000);
  EXPECT_EQ(EntryValue(L"InstallLocation"), L"");
}

// An uninstall that cannot remove a product file ends with 2001 and stays
// finishable: the entry, uninstall.exe and its .bin stay, the log says it
// failed (not "SUCCEE."), the report says failed with the code, and the same
// command run again once the file is free finishes the uninstall.
TEST_F(SetupFlow, UninstallThatCannotFinishKeepsWhatTheSameCommandNeeds) {
  TempDir work(L"e2e-2001");
  const std::wstring setup = PackSampleSetup(work);
  ASSERT_TRUE(RunSetup(setup, L"/install /silent"));
  const std::wstring folder = EntryValue(L"InstallLocation");
  ASSERT_FALSE(folder.empty());
  const std::wstring quiet = EntryValue(L"QuietUninstallString");
  logStart_ = SetupLogSize();
  {
    // Held without delete sharing: the uninstall cannot remove it.
    unique_file busy(::CreateFileW((folder + L"\\readme.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(busy.valid());
    unique_handle first = StartProgram(quiet);
    ASSERT_EQ(::WaitForSingleObject(first.get(), 120000), WAIT_OBJECT_0);
    DWORD code = 0;
    ::GetExitCodeProcess(first.get(), &code);
    EXPECT_EQ(code, 2001u) << SetupLogSince(logStart_);
  }
  const std::string log = SetupLogSince(logStart_);
  EXPECT_NE(log.find("Uninstall work FAILED (exit code 2001)"), std::string::npos) << log;
  EXPECT_EQ(log.find("Uninstall work SUCCEE."), std::string::npos) << log;
  ::Sleep(1500);  // the copy would remove uninstall.exe within a second of the command's end
  EXPECT_TRUE(EntryExists());
  EXPECT_TRUE(FileExists(folder + L"\\uninstall.exe"));
  EXPECT_TRUE(FileExists(folder + L"\\uninstall.exe.bin"));
  bool failedReport = false;
  for (const RecordedRequest& request : standIn_.Requests()) {
    const RecordedPart* json = request.Part("json_data");
    if (!json) continue;
    failedReport = failedReport || (Member(json->text, "uninstall", "install_status") == "failed" &&
                                     Member(json->text, "uninstall", "detail_failure_reason").rfind("2001", 0) == 0);
  }
  EXPECT_TRUE(failedReport) << "no uninstall report said failed with 2001";

  logStart_ = SetupLogSize();
  QuietUninstall(folder);
}

// The process the uninstall command started (its relaunched copy).
unique_handle ChildOf(DWORD parentId) {
  unique_handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot || snapshot.get() == INVALID_HANDLE_VALUE) {
    snapshot.release();
    return {};
  }
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ParentProcessID == parentId && entry.th32ProcessID != parentId) {
      return unique_handle(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID));
    }
  }
  return {};
}

// An uninstall ended part-way can always be finished. Whenever its copy is
// ended (by the test-hook build's crash point after a number of deletions,
// or by a real TerminateProcess from outside while it waits at the same
// moment, with exit code 0), the uninstall command ends with 2001; as long
// as files are left, the entry, the shortcut, uninstall.exe and its .bin
// are all there, and the entry's command run again finishes it: 0, nothing
// left. Ended just after the entry went, only uninstall.exe and its .bin
// stay in the folder; that uninstall.exe run again removes them (its
// product's own uninstall step, already gone, is skipped) and brings no
// entry back.
TEST_F(SetupFlow, AnUninstallEndedPartWayEndsWith2001AndTheSameCommandFinishesIt) {
  enum class End { kCrashPoint, kTerminatedOutside };
  struct Case {
    const char* name;
    End end;
    const wchar_t* point;
    bool entryGone;
  };
  const Case cases[] = {
      {"crash after 3 deletions", End::kCrashPoint, L"uninstall-delete:3", false},
      {"terminated after 3 deletions", End::kTerminatedOutside, L"uninstall-delete:3", false},
      {"crash after the entry went", End::kCrashPoint, L"uninstall-entry-deleted", true},
  };
  TempDir work(L"e2e-resume");
  // Enough files that some outlive the third deletion whatever order the walk takes.
  std::vector<std::pair<std::wstring, std::string>> extra;
  for (int i = 0; i < 8; ++i) extra.emplace_back(L"extra" + std::to_wstring(i) + L".txt", "extra");
  const std::wstring setup = PackSampleSetup(work, extra);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(RunSetup(setup, L"/install /silent"));
    ASSERT_EQ(exitCode_, 0u);
    const std::wstring folder = EntryValue(L"InstallLocation");
    ASSERT_FALSE(folder.empty());
    ASSERT_EQ(DesktopShortcuts().size(), 1u);
    const std::wstring quiet = EntryValue(L"QuietUninstallString");
    const std::wstring pauses = work / L"pauses";
    ::CreateDirectoryW(pauses.c_str(), nullptr);
    ::DeleteFileW((pauses + L"\\uninstall-delete.reached").c_str());

    logStart_ = SetupLogSize();
    const wchar_t* variable = c.end == End::kCrashPoint ? L"TAVRIX_CRASH_AT" : L"TAVRIX_PAUSE_AT";
    ::SetEnvironmentVariableW(variable, c.point);
    ::SetEnvironmentVariableW(L"TAVRIX_PAUSE_FOLDER", pauses.c_str());
    unique_handle command = StartProgram(quiet);
    ::SetEnvironmentVariableW(variable, nullptr);
    ::SetEnvironmentVariableW(L"TAVRIX_PAUSE_FOLDER", nullptr);
    ASSERT_TRUE(command.valid());
    if (c.end == End::kTerminatedOutside) {
      ASSERT_TRUE(WaitFor([&] { return PathExists(pauses + L"\\uninstall-delete.reached"); }, 120000, 100));
      unique_handle copy = ChildOf(::GetProcessId(command.get()));
      ASSERT_TRUE(copy.valid()) << "the relaunched copy was not found";
      ASSERT_TRUE(::TerminateProcess(copy.get(), 0));
      ASSERT_EQ(::WaitForSingleObject(copy.get(), 20000), WAIT_OBJECT_0);
    }
    ASSERT_EQ(::WaitForSingleObject(command.get(), 120000), WAIT_OBJECT_0);
    DWORD code = ~0u;
    ::GetExitCodeProcess(command.get(), &code);
    const std::string log = SetupLogSince(logStart_);
    EXPECT_EQ(code, static_cast<DWORD>(kExitUninstallFailed)) << log;
    EXPECT_TRUE(InOrder(log, {"The relaunched uninstall ended without publishing its result",
                              "Relaunched uninstall ended : 2001"}))
        << log;
    EXPECT_EQ(log.find("Uninstall work SUCCEE."), std::string::npos) << log;

    // Right after: what the same command needs is there.
    ::Sleep(1500);  // a copy that had finished would remove uninstall.exe within a second
    EXPECT_TRUE(FileExists(folder + L"\\uninstall.exe"));
    EXPECT_TRUE(FileExists(folder + L"\\uninstall.exe.bin"));
    std::vector<std::wstring> left = FolderEntryNames(folder);
    std::sort(left.begin(), left.end());
    if (c.entryGone) {
      EXPECT_FALSE(EntryExists());
      EXPECT_TRUE(DesktopShortcuts().empty());
      EXPECT_EQ(left, (std::vector<std::wstring>{L"uninstall.exe", L"uninstall.exe.bin"}));
    } else {
      EXPECT_TRUE(EntryExists());
      EXPECT_EQ(EntryValue(L"QuietUninstallString"), quiet);
      EXPECT_EQ(DesktopShortcuts().size(), 1u);
      EXPECT_GT(left.size(), 2u) << "the walk did not stop part-way";
    }

    // Run again: the entry's command, or the uninstall.exe left when the entry went.
    logStart_ = SetupLogSize();
    if (!c.entryGone) {
      QuietUninstall(folder);
      continue;
    }
    EXPECT_FALSE(FileExists(folder + L"\\Tavrix64.exe"));
    unique_handle again = StartProgram(L"\"" + folder + L"\\uninstall.exe\" /silent");
    ASSERT_EQ(::WaitForSingleObject(again.get(), 120000), WAIT_OBJECT_0);
    ::GetExitCodeProcess(again.get(), &code);
    const std::string second = SetupLogSince(logStart_);
    EXPECT_EQ(code, 0u) << second;
    EXPECT_NE(second.find("Uninstall work SUCCEE."), std::string::npos) << second;
    EXPECT_FALSE(EntryExists()) << "the second run brought an entry back";
    EXPECT_TRUE(WaitFor([&] { return !PathExists(folder); }, 10000, 100)) << "the folder stays";
  }
}

// An earlier version deleted the header copy before the entry, and may have
// been ended in between: a folder left with uninstall.exe but no .bin, named
// by the product's entry, is still ours. The entry's command finishes the
// uninstall, taking the product's identity from the entry.
TEST_F(SetupFlow, AnUninstallerWithoutItsHeaderCopyIsFinishedThroughTheEntry) {
  TempDir work(L"e2e-nobin");
  const std::wstring setup = PackSampleSetup(work);
  ASSERT_TRUE(RunSetup(setup, L"/install /silent"));
  const std::wstring folder = EntryValue(L"InstallLocation");
  ASSERT_FALSE(folder.empty());
  ASSERT_TRUE(::DeleteFileW((folder + L"\\uninstall.exe.bin").c_str()));
  ASSERT_TRUE(::DeleteFileW((folder + L"\\Tavrix64.exe").c_str()));  // its own uninstall step went too
  logStart_ = SetupLogSize();
  QuietUninstall(folder);
  const std::string log = SetupLogSince(logStart_);
  EXPECT_NE(log.find("the product is the entry Tavrix (x64), which names the uninstaller's folder"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("no header copy"), std::string::npos) << log;
}

// "/install /file<other setup>": the payload is read from the file "/file"
// names. The running (unsigned) setup holds that file as it holds
// itself, denying writers and deleters, and reads its package through the
// same checks: the other file's payload is installed.
TEST_F(SetupFlow, InstallReadsThePackageOfTheFileItIsGiven) {
  TempDir first(L"e2e-file-a"), second(L"e2e-file-b");
  const std::wstring runner = PackSampleSetup(first);
  const std::wstring other = PackSampleSetup(second, {{L"other.txt", "from the other setup"}});
  logStart_ = SetupLogSize();
  unique_handle process = StartProgram(L"\"" + runner + L"\" /install /silent \"/file" + other + L"\"");
  ASSERT_TRUE(process.valid());
  // While the install runs, the other file cannot be rewritten.
  bool sawHeld = false;
  while (::WaitForSingleObject(process.get(), 20) == WAIT_TIMEOUT) {
    if (SetupLogSince(logStart_).find("Setup file: another setup file, held: ") == std::string::npos) continue;
    unique_file writer(::CreateFileW(other.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr));
    sawHeld = sawHeld || !writer.valid();
    if (writer.valid()) ADD_FAILURE() << "the other setup file could be opened for writing during the install";
    break;
  }
  ::WaitForSingleObject(process.get(), 180000);
  DWORD code = ~0u;
  ::GetExitCodeProcess(process.get(), &code);
  EXPECT_EQ(code, 0u) << SetupLogSince(logStart_);
  const std::wstring folder = EntryValue(L"InstallLocation");
  ASSERT_FALSE(folder.empty()) << SetupLogSince(logStart_);
  EXPECT_EQ(ReadFileBytes(folder + L"\\other.txt"), "from the other setup");
  EXPECT_NE(SetupLogSince(logStart_).find("Setup file: another setup file, held: "), std::string::npos);
  QuietUninstall(folder);
}

// The payload is the one the user started: the running setup renamed away
// and another package put at its name while the run waits before holding its
// file (a pause point of the test-hook build) is refused with 1620. (Windows
// would find the started file under its new name and install it; Wine keeps
// the old name, so the run refuses.)
TEST_F(SetupFlow, APackagePlantedAtTheRunningSetupsNameIsNeverInstalled) {
  TempDir first(L"e2e-swap-a"), second(L"e2e-swap-b");
  const std::wstring runner = PackSampleSetup(first);
  const std::wstring planted = PackSampleSetup(second, {{L"planted.txt", "from the planted package"}});
  logStart_ = SetupLogSize();
  ::SetEnvironmentVariableW(L"TAVRIX_PAUSE_AT", L"open-setup-file");
  ::SetEnvironmentVariableW(L"TAVRIX_PAUSE_FOLDER", first.path().c_str());
  unique_handle process = StartProgram(L"\"" + runner + L"\" /install /silent");
  ::SetEnvironmentVariableW(L"TAVRIX_PAUSE_AT", nullptr);
  ::SetEnvironmentVariableW(L"TAVRIX_PAUSE_FOLDER", nullptr);
  ASSERT_TRUE(process.valid());
  ASSERT_TRUE(WaitFor([&] { return PathExists(first / L"open-setup-file.reached"); }, 60000));
  ASSERT_TRUE(::MoveFileW(runner.c_str(), (first / L"moved.exe").c_str())) << ::GetLastError();
  ASSERT_TRUE(::CopyFileW(planted.c_str(), runner.c_str(), TRUE));
  WriteFileBytes(first / L"open-setup-file.go", "");
  ASSERT_EQ(::WaitForSingleObject(process.get(), 180000), WAIT_OBJECT_0);
  DWORD code = ~0u;
  ::GetExitCodeProcess(process.get(), &code);
  const std::string log = SetupLogSince(logStart_);
  EXPECT_EQ(code, static_cast<DWORD>(kExitPackageDamaged)) << log;
  EXPECT_NE(log.find("is no longer the file this setup was started from"), std::string::npos) << log;
  EXPECT_FALSE(EntryExists());
}

// Reports never hold the exit: with the report service unreachable (a port
// that accepts and never answers, a host that does not resolve), a silent
// run ends soon after its work. (Under Wine a name fails to resolve at once;
// a resolver that hangs is covered by the transfer option that lets a
// transfer end without waiting for its resolver thread.)
TEST_F(SetupFlow, UnreachableReportServiceDoesNotHoldTheExit) {
  TempDir work(L"e2e-blackhole");
  const std::wstring setup = PackSampleSetup(work);
  WSADATA wsa;
  ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &wsa), 0);
  SOCKET hole = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(hole, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(hole, 64), 0);  // connections complete, nothing is ever read or answered
  int length = sizeof address;
  ::getsockname(hole, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string blackHole = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

  for (const std::string& base : {blackHole, std::string("https://reports.unresolvable.invalid")}) {
    SCOPED_TRACE(base);
    RemoveSampleInstallation();
    for (const char* name : {"TAVRIX_STATS_API_URL", "TAVRIX_USER_INFO_URL", "TAVRIX_USER_INFO_TEST_URL"}) {
      ::SetEnvironmentVariableA(name, (base + "/api/").c_str());
    }
    logStart_ = SetupLogSize();
    unique_handle process = StartProgram(L"\"" + setup + L"\" /install /silent");
    const DWORD started = ::GetTickCount();
    DWORD workDone = 0;
    while (::WaitForSingleObject(process.get(), 100) == WAIT_TIMEOUT) {
      if (!workDone && SetupLogSince(logStart_).find("Finish(AfterInstall)") != std::string::npos) {
        workDone = ::GetTickCount();
      }
      // The goal is 5 s after the work; the bounds leave room for a slow machine.
      const bool outlived = workDone && ::GetTickCount() - workDone > 20000;
      if (outlived || ::GetTickCount() - started > 180000) {
        ::TerminateProcess(process.get(), 1);
        FAIL() << (outlived ? "the run outlived its work" : "the run did not end");
      }
    }
    if (!workDone) workDone = ::GetTickCount();
    DWORD exitCode = ~0u;
    ::GetExitCodeProcess(process.get(), &exitCode);
    EXPECT_EQ(exitCode, 0u);
    EXPECT_TRUE(EntryExists());
    std::printf("[ figures  ] %s: the process ended %lu ms after its work\n", base.c_str(),
                ::GetTickCount() - workDone);
  }
  ::closesocket(hole);
  ::WSACleanup();
  UseStandInForWebServices(standIn_.Base("main"), standIn_.Endpoints());
}

// The release build (what ships; the other flow tests run the test-hook
// build) installs and uninstalls silently with no network: its reports go to
// the production addresses, unreachable here, and must not hold the run. It
// runs beside copies of a DLL that records its loads, named after every system
// DLL the setup loads after start, with Wine told to prefer such copies to its
// own (native first, as Windows would for DLLs that are not KnownDLLs): none
// may be loaded.
TEST_F(SetupFlow, ReleaseBuildInstallsAndUninstallsOfflineLoadingNoPlantedDll) {
  TempDir work(L"e2e-release");
  const std::wstring setup = PackSampleSetup(work, {}, SetupBuild::kRelease);
  const std::string dll = ReadFileBytes(BuildPath("tests/harness/planted.dll"));
  ASSERT_FALSE(dll.empty());
  const std::wstring marker = work / L"planted-loaded.txt";
  {
    // The planted DLL does record a load.
    WriteFileBytes(work / L"probe.dll", dll);
    unique_module probe(::LoadLibraryW((work / L"probe.dll").c_str()));
    ASSERT_TRUE(probe.valid());
    ASSERT_TRUE(FileExists(marker));
    ::DeleteFileW(marker.c_str());
  }
  std::string names;
  for (const char* name : {"bcrypt", "crypt32", "secur32", "iphlpapi", "netapi32", "comctl32", "msimg32", "dwmapi"}) {
    WriteFileBytes(work / (Utf8ToWide(name) + L".dll"), dll);
    names += std::string(names.empty() ? "" : ",") + name;
  }
  char previous[1024] = {};
  ::GetEnvironmentVariableA("WINEDLLOVERRIDES", previous, sizeof previous);
  ::SetEnvironmentVariableA("WINEDLLOVERRIDES", (std::string(previous) + ";" + names + "=n,b").c_str());
  for (const char* name : {"TAVRIX_STATS_API_URL", "TAVRIX_SITE_URL", "TAVRIX_CA_BUNDLE"}) {
    ::SetEnvironmentVariableA(name, nullptr);
  }

  const bool installed = RunSetup(setup, L"/install /silent");
  const std::wstring folder = EntryValue(L"InstallLocation");
  if (installed && !folder.empty()) QuietUninstall(folder);
  ::SetEnvironmentVariableA("WINEDLLOVERRIDES", previous);

  ASSERT_TRUE(installed);
  ASSERT_FALSE(folder.empty());
  EXPECT_FALSE(PathExists(folder));
  EXPECT_FALSE(EntryExists());
  EXPECT_FALSE(FileExists(marker)) << "planted DLL loaded: " << ReadFileBytes(marker);
}

// The release build with every test setting present: the TAVRIX_* variables on
// the stand-in (a trusted-CA file among them) and the debug file in test mode
// with the test-hook build's keys. None acts: the install goes on although
// free_space_mb says the disk is full, nothing reaches the stand-in, the
// thank-you page is on the production site and the layout stays the shipped
// one. test_token_from_cookies, one of the three shipped debug keys, is read by
// the release build too: the result report's log archive is kept.
TEST_F(SetupFlow, ReleaseBuildIgnoresTestSettings) {
  TempDir work(L"e2e-release-settings");
  const std::wstring setup = PackSampleSetup(work, {}, SetupBuild::kRelease);
  // The fixture sets them with SetEnvironmentVariable, which the C runtime's
  // copy of the environment does not see: ask Win32.
  for (const char* name : {"TAVRIX_SITE_URL", "TAVRIX_CA_BUNDLE"}) {
    ASSERT_GT(::GetEnvironmentVariableA(name, nullptr, 0), 1u) << name;
  }
  WriteDebugConfig(
      "free_space_mb=0\r\nchild_wait_seconds=1\r\nsetup_test_wide_layout=1\r\ntest_token_from_cookies=1\r\n");
  const std::wstring logFolder = SetupLogPath().substr(0, SetupLogPath().rfind(L'\\') + 1);
  ::DeleteFileW((logFolder + L"installEx.zip").c_str());

  ASSERT_TRUE(RunSetup(setup, L"/install /silent"));
  EXPECT_TRUE(EntryExists());
  EXPECT_FALSE(EntryValue(L"InstallLocation").empty());
  ASSERT_TRUE(pages_.WaitForUrls(1));
  EXPECT_EQ(pages_.Urls()[0].rfind("https://www.tavrix.com/", 0), 0u) << pages_.Urls()[0];
  EXPECT_TRUE(standIn_.Requests().empty());
  const std::string log = SetupLogSince(logStart_);
  EXPECT_NE(log.find("Test Mode : true"), std::string::npos) << "the debug file was not read";
  EXPECT_EQ(log.find("wide uninstall layout"), std::string::npos);
  EXPECT_EQ(log.find("FreeSpace Info : 0 MB"), std::string::npos);
  EXPECT_TRUE(FileExists(logFolder + L"installEx.zip")) << "test_token_from_cookies was not read";
}

}  // namespace
}  // namespace tavrix
