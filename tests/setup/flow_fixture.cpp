/*
 * Drives and inspects real setup runs from outside: it packs a setup file, starts programs, and
 * reads back the registry entry, shortcuts, start records and log they leave. These are shared by
 * the whole user and machine, not held per test, so FlowTest clears leftovers before and after
 * each test. The log is the exception: it is kept, and a test reads it from a remembered offset.
 * Web addresses travel through this process's environment, which a child inherits at its start, so
 * they must be set before the setup is launched.
 */
#include "flow_fixture.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstring>

#include "base/folders.h"
#include "base/handles.h"
#include "base/jfile.h"
#include "base/paths.h"
#include "base/text_convert.h"
#include "system/deletion_guard.h"
#include "system/platform_view.h"
#include "system/registry.h"

namespace tavrix::test {
namespace {

const wchar_t kEntryKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavrix (x64)";

// Undoes the escapes of one start-record field. A backslash is taken together with the byte after
// it, so backslash, backslash, t yields a backslash and a plain t, not a tab. A lone backslash at
// the end is kept. Working on bytes is sound because no byte of a multi-byte UTF-8 character
// equals a backslash.
std::wstring Unescape(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] != '\\' || i + 1 == utf8.size()) {
      out += utf8[i];
      continue;
    }
    const char c = utf8[++i];
    out += c == 't' ? '\t' : c == 'r' ? '\r' : c == 'n' ? '\n' : c;
  }
  return Utf8ToWide(out);
}

}  // namespace

std::wstring PackSampleSetup(const TempDir& folder, const std::vector<std::pair<std::wstring, std::string>>& extra,
                             SetupBuild stub, const std::wstring& version) {
  const std::wstring product = folder / L"product";
  ::CreateDirectoryW(product.c_str(), nullptr);
  ::CreateDirectoryW((product + L"\\data").c_str(), nullptr);
  const std::wstring sample = BuildPath("sample-product");
  for (const wchar_t* name : {L"Tavrix64.exe", L"readme.txt", L"data\\defaults.ini"}) {
    WriteFileBytes(product + L"\\" + name, ReadFileBytes(sample + L"\\" + name));
  }
  // Written after the sample files, so an extra with the same relative name takes the sample's
  // place in the package.
  for (const auto& file : extra) WriteFileBytes(product + L"\\" + file.first, file.second);
  const std::wstring output = folder / L"TavrixSetup.exe";
  const std::wstring command = L"\"" + BuildPath("tools/tavrix-pack.exe") + L"\" --stub \"" + SetupExePath(stub) +
                               L"\" --product \"" + product + L"\" --output \"" + output +
                               L"\" --folder Tavrix --name Tavrix --version " + version + L" --suffix beta" +
                               L" --date 2026-12-01 --url https://www.tavrix.example/ --64bit --level 1";
  const ProcessResult packed = RunProcess(command, 120000);
  // EXPECT, because ASSERT cannot be used in a function that returns a value; the output path is
  // returned even when packing failed.
  EXPECT_TRUE(packed.finished && packed.exitCode == 0) << "packing failed";
  return output;
}

void UseStandInForWebServices(const std::string& mainBase, const WebEndpoints& endpoints) {
  const std::pair<const char*, std::string> settings[] = {
      {"TAVRIX_STATS_API_URL", mainBase + "/api/common_json_post/"},
      {"TAVRIX_SITE_URL", mainBase},
      {"TAVRIX_BRAND_SITE_URL", mainBase},
      {"TAVRIX_USER_INFO_URL", endpoints.userInfoUrl},
      {"TAVRIX_USER_INFO_TEST_URL", endpoints.userInfoTestUrl},
      {"TAVRIX_API_ENU_URL", endpoints.apiBaseEnu},
      {"TAVRIX_API_GER_URL", endpoints.apiBaseGer},
      {"TAVRIX_API_JPN_URL", endpoints.apiBaseJpn},
      {"TAVRIX_API_TEST_URL", endpoints.apiBaseTest},
      {"TAVRIX_CA_BUNDLE", endpoints.caBundle},
  };
  // Changes this process's own environment: programs started later inherit the values, while one
  // already running keeps its old ones.
  for (const auto& setting : settings) ::SetEnvironmentVariableA(setting.first, setting.second.c_str());
}

// The caller owns the returned process handle. A failed start is recorded as a test failure and
// gives an empty handle, which callers can test before waiting on it.
unique_handle StartProgram(const std::wstring& commandLine) {
  PROCESS_INFORMATION info = {};
  if (!test::StartProcess(nullptr, commandLine, info)) {
    ADD_FAILURE() << "cannot start " << WideToUtf8(commandLine);
    return unique_handle();
  }
  // Owned only to be closed on return; the process runs on without it.
  unique_handle thread(info.hThread);
  return unique_handle(info.hProcess);
}

std::wstring EntryValue(const std::wstring& name) {
  HKEY opened = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEntryKey, 0, KEY_READ | kRegistryView32, &opened) != ERROR_SUCCESS) {
    return {};
  }
  unique_hkey key(opened);
  wchar_t value[1024] = {};
  // Leaves room for one terminator in the zeroed buffer, so text of up to 1023 characters always
  // ends. Anything longer fails the query and looks like a missing value.
  DWORD type = 0, size = sizeof value - sizeof(wchar_t);
  if (::RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(value), &size) !=
      ERROR_SUCCESS) {
    return {};
  }
  // Numbers come back as decimal text, so a DWORD of 1 compares equal to L"1" and callers can
  // check both kinds of value alike.
  if (type == REG_DWORD) {
    DWORD number = 0;
    std::memcpy(&number, value, sizeof number);
    return std::to_wstring(number);
  }
  return value;
}

bool EntryExists() {
  HKEY key = nullptr;
  const bool found =
      ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEntryKey, 0, KEY_READ | kRegistryView32, &key) == ERROR_SUCCESS;
  unique_hkey owner(key);
  return found;
}

std::wstring LaunchRecordPath() { return SpecialFolderPath(CSIDL_COMMON_APPDATA) + L"\\Tavrix Sample\\launch.log"; }

// Splits the log into CRLF-ended records and tab-separated fields, dropping the first three fields
// of each. A record of time, id, path, "/install", "/new" gives two arguments; one with three
// fields or fewer gives an empty list but still counts as a start.
std::vector<std::vector<std::wstring>> LaunchRecords() {
  std::vector<std::vector<std::wstring>> records;
  const std::string text = ReadFileBytes(LaunchRecordPath());
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    // A last line without its CRLF may still be being written, so it is left out until a later
    // read; callers that poll the record count rely on whole records.
    if (end == std::string::npos) break;
    std::vector<std::wstring> fields;
    size_t field = start;
    for (;;) {
      size_t tab = text.find('\t', field);
      // A tab found beyond this line's end belongs to the next record, so the field stops at the
      // line end instead.
      if (tab == std::string::npos || tab > end) tab = end;
      // Unescaped only after the split, so a tab or line break inside an argument cannot be
      // mistaken for a separator.
      fields.push_back(Unescape(text.substr(field, tab - field)));
      if (tab == end) break;
      field = tab + 1;
    }
    // time, process id, program path, then the arguments
    records.emplace_back(fields.size() > 3 ? fields.begin() + 3 : fields.end(), fields.end());
    start = end + 2;
  }
  return records;
}

void ClearLaunchRecords() { ::DeleteFileW(LaunchRecordPath().c_str()); }

std::wstring SetupLogPath() { return DocumentsFolder() + L"\\Tavrix\\Tavrix\\Log\\install.log"; }

// An offset at or past the end gives "", which also covers a log that has become shorter than when
// it was measured.
std::string SetupLogSince(size_t offset) {
  const std::string log = ReadFileBytes(SetupLogPath());
  return offset < log.size() ? log.substr(offset) : std::string();
}

size_t SetupLogSize() { return ReadFileBytes(SetupLogPath()).size(); }

// Each search starts behind the previous match, and other text may lie between. In "A B A" the
// lines A, B, A are found at 0, 2 and 4, but B, A, B fails at the second B. Only the first line
// not found is reported.
bool InOrder(const std::string& log, const std::vector<std::string>& lines) {
  size_t at = 0;
  for (const std::string& line : lines) {
    at = log.find(line, at);
    if (at == std::string::npos) {
      ADD_FAILURE() << "missing or out of order in the log: " << line;
      return false;
    }
    at += line.size();
  }
  return true;
}

// The extra keys follow directly in the [root] section, so each one passed needs its own line
// ending.
void WriteDebugConfig(const std::string& extraKeys) {
  WriteFileBytes(DebugConfigPath(), "[root]\r\nsetup_test_mode=1\r\n" + extraKeys);
}

void RemoveDebugConfig() { ::DeleteFileW(DebugConfigPath().c_str()); }

std::vector<std::wstring> DesktopShortcuts() {
  std::vector<std::wstring> links;
  const std::wstring desktop = SpecialFolderPath(CSIDL_DESKTOPDIRECTORY);
  WIN32_FIND_DATAW data;
  unique_find find(::FindFirstFileW((desktop + L"\\Tavrix*.lnk").c_str(), &data));
  if (!find) return links;
  // FindFirstFileW has already filled in the first match, so it is stored before the next is asked
  // for.
  do {
    links.push_back(desktop + L"\\" + data.cFileName);
  } while (::FindNextFileW(find.get(), &data));
  return links;
}

// Loads the link file through the shell and returns the path stored in it; a failure at any step
// gives an empty string. Both interfaces are released before CoUninitialize, as COM requires.
std::wstring ShortcutTarget(const std::wstring& linkPath) {
  ::CoInitialize(nullptr);
  std::wstring target;
  IShellLinkW* link = nullptr;
  if (SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link)))) {
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      wchar_t path[MAX_PATH] = {};
      if (SUCCEEDED(file->Load(linkPath.c_str(), STGM_READ)) &&
          SUCCEEDED(link->GetPath(path, MAX_PATH, nullptr, SLGP_RAWPATH))) {
        target = path;
      }
      file->Release();
    }
    link->Release();
  }
  ::CoUninitialize();
  return target;
}

void RemoveSampleInstallation() {
  // Read before the key is deleted, because the entry is what tells where the product was
  // installed.
  const std::wstring location = EntryValue(L"InstallLocation");
  // With no entry the location is empty, and an empty path must not reach the tree removal.
  if (!location.empty()) RemoveTreeNoFollow(location);
  DeleteUninstallKey("Tavrix (x64)");
  EXPECT_FALSE(EntryExists());
  RemoveTreeNoFollow(AppDataFolder() + L"\\Tavrix");
  for (const std::wstring& link : DesktopShortcuts()) ::DeleteFileW(link.c_str());
}

bool AnswerMessageBox(DWORD processId, DWORD timeoutMs, std::wstring* title) {
  struct Search {
    DWORD pid;
    HWND found;
  } search{processId, nullptr};
  // Captures nothing, so that it converts to the plain callback EnumWindows takes; the search
  // state travels through the LPARAM instead.
  auto find = [](HWND window, LPARAM param) -> BOOL {
    auto* s = reinterpret_cast<Search*>(param);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    wchar_t cls[64] = {}, text[256] = {};
    ::GetClassNameW(window, cls, 64);
    ::GetWindowTextW(window, text, 256);
    if (pid == s->pid && ::IsWindowVisible(window) && std::wstring(cls) == L"#32770" &&
        std::wstring(text) != L"Tavrix Installer") {
      s->found = window;
      // Ends the enumeration at the first match.
      return FALSE;
    }
    return TRUE;
  };
  if (!WaitFor(
          [&] {
            // Cleared on each round so that the result reflects this enumeration alone.
            search.found = nullptr;
            ::EnumWindows(find, reinterpret_cast<LPARAM>(&search));
            return search.found != nullptr;
          },
          timeoutMs, 100)) {
    return false;
  }
  // The title also picks the answer posted below: "ERROR" gets IDOK, any other text gets 1629.
  wchar_t text[256] = {};
  ::GetWindowTextW(search.found, text, 256);
  if (title) *title = text;
  ::Sleep(300);
  ::PostMessageW(search.found, WM_COMMAND, std::wstring(text) == L"ERROR" ? IDOK : 1629, 0);
  // The answer is posted, not sent, so true means it was queued; the box may still be open for a
  // moment.
  return true;
}

std::wstring AppDataFolder() { return SpecialFolderPath(CSIDL_APPDATA); }

void FlowTest::SetUp() {
  ASSERT_TRUE(standIn_.ready());
  ASSERT_TRUE(pages_.installed());
  UseStandInForWebServices(standIn_.Base("main"), standIn_.Endpoints());
  RemoveSampleInstallation();
  RemoveDebugConfig();
  ClearLaunchRecords();
  logStart_ = SetupLogSize();
}

// GoogleTest calls this even after a fatal failure in SetUp or the test body, so a broken run does
// not leave its installation to the next one. Start records stay until the next SetUp clears them.
void FlowTest::TearDown() {
  RemoveSampleInstallation();
  RemoveDebugConfig();
}

}  // namespace tavrix::test
