// Tests that change what the whole test prefix reports (the Windows version,
// the shell icon size); they restore what they change and run under a lock.
#include <gtest/gtest.h>

#include <string>

#include "base/jfile.h"
#include "support/test_env.h"
#include "system/shortcuts.h"

namespace tavrix {
namespace {

// Checks the version and icon-size code against real registry values instead of fakes. The version
// tests write a registry setting, start a fresh copy of the probe program and compare the line it
// leaves in a file; the icon test calls RefreshShellIcons in this process and reads the value
// back. ReadText and SetText share the marker "<missing>", so a value that was absent before a
// test is removed again when the saved text is written back.
const char kCurrentVersion[] = "Software\\Microsoft\\Windows NT\\CurrentVersion";

std::string ReadText(HKEY root, const char* path, const char* name, REGSAM view = 0) {
  HKEY key = nullptr;
  if (::RegOpenKeyExA(root, path, 0, KEY_READ | view, &key) != ERROR_SUCCESS) return "<no key>";
  // Registry text may be stored without its final null, so the buffer starts zeroed and its last
  // byte is never offered to the query.
  char data[256] = {};
  DWORD size = sizeof data - 1;
  LONG rc = ::RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size);
  ::RegCloseKey(key);
  return rc == ERROR_SUCCESS ? std::string(data) : "<missing>";
}

void SetText(HKEY root, const std::string& path, const char* name, const std::string& text,
             REGSAM view = KEY_WOW64_64KEY) {
  HKEY key = nullptr;
  ASSERT_EQ(::RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The marker deletes the value instead of storing the marker's text.
  if (text == "<missing>") {
    ::RegDeleteValueA(key, name);
  } else {
    ::RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>(text.size() + 1));
  }
  ::RegCloseKey(key);
}

// Runs a copy of the probe named `exeName` and returns what it reported.
std::string ProbeVersion(const std::wstring& exeName) {
  test::TempDir dir(L"ver");
  std::wstring exe = dir / exeName;
  ::CopyFileW(test::BuildPath("tests/system/system_probe.exe").c_str(), exe.c_str(), FALSE);
  std::wstring out = dir / L"version.txt";
  test::ProcessResult result = test::RunProcess(L"\"" + exe + L"\" version \"" + out + L"\"");
  // The probe exits with 1 for arguments it does not know and 2 when it cannot open the output
  // file.
  if (!result.finished || result.exitCode != 0) return "<probe failed>";
  return test::ReadFileBytes(out);
}

TEST(SystemWindowsVersion, ShortNamesOfVersionsSetThroughThePrefix) {
  struct Case {
    const char* wineVersion;
    const char* expected;  // major minor build name win7-or-later
  } cases[] = {
      {"win7", "6 1 7601 win7 1"},     {"win8", "6 2 9200 win8 1"},   {"win81", "6 3 9600 win8.1 1"},
      {"win10", "10 0 18362 win10 1"}, {"vista", "6 0 6002 vista 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wineVersion);
    // The process id keeps the name, and so the AppDefaults key made from it, apart from other
    // runs: win7 in process 1234 gives sysver_win7_1234.exe.
    std::wstring exeName = L"sysver_" + std::wstring(c.wineVersion, c.wineVersion + std::string(c.wineVersion).size()) +
                           L"_" + std::to_wstring(::GetCurrentProcessId()) + L".exe";
    std::string appKey = "Software\\Wine\\AppDefaults\\" + std::string(exeName.begin(), exeName.end());
    // Wine applies this version only to programs of that file name, so the rest of the prefix
    // keeps its own.
    SetText(HKEY_CURRENT_USER, appKey, "Version", c.wineVersion, 0);
    EXPECT_EQ(ProbeVersion(exeName), c.expected);
    ::RegDeleteTreeA(HKEY_CURRENT_USER, appKey.c_str());
  }
}

TEST(SystemWindowsVersion, Windows11ComesFromTheBuildNumberAlone) {
  // Reads name the 64-bit view because SetText writes there by default; a 32-bit process would
  // otherwise save the redirected copy and restore the wrong text.
  const std::string oldVersion = ReadText(HKEY_LOCAL_MACHINE, kCurrentVersion, "CurrentVersion", KEY_WOW64_64KEY);
  const std::string oldBuild = ReadText(HKEY_LOCAL_MACHINE, kCurrentVersion, "CurrentBuildNumber", KEY_WOW64_64KEY);
  SetText(HKEY_LOCAL_MACHINE, kCurrentVersion, "CurrentVersion", "10.0");
  SetText(HKEY_LOCAL_MACHINE, kCurrentVersion, "CurrentBuildNumber", "22631");
  std::string reported = ProbeVersion(L"sysver_win11.exe");
  // Both values go back before the second probe below, which expects the prefix's own Windows 7
  // again.
  SetText(HKEY_LOCAL_MACHINE, kCurrentVersion, "CurrentVersion", oldVersion);
  SetText(HKEY_LOCAL_MACHINE, kCurrentVersion, "CurrentBuildNumber", oldBuild);
  EXPECT_EQ(reported, "10 0 22631 win11 1");
  EXPECT_EQ(ProbeVersion(L"sysver_after.exe"), "6 1 7601 win7 1");
}

TEST(SystemShellIcons, MissingIconSizeEndsAsThirtyTwo) {
  const char* metrics = "Control Panel\\Desktop\\WindowMetrics";
  const std::string old = ReadText(HKEY_CURRENT_USER, metrics, "Shell Icon Size");
  SetText(HKEY_CURRENT_USER, metrics, "Shell Icon Size", "<missing>", 0);
  RefreshShellIcons();
  EXPECT_EQ(ReadText(HKEY_CURRENT_USER, metrics, "Shell Icon Size"), "32");
  SetText(HKEY_CURRENT_USER, metrics, "Shell Icon Size", "48", 0);
  RefreshShellIcons();
  EXPECT_EQ(ReadText(HKEY_CURRENT_USER, metrics, "Shell Icon Size"), "48");
  // A negative size is replaced by 32 just as an absent one is, while the valid 48 above was kept.
  SetText(HKEY_CURRENT_USER, metrics, "Shell Icon Size", "-5", 0);
  RefreshShellIcons();
  EXPECT_EQ(ReadText(HKEY_CURRENT_USER, metrics, "Shell Icon Size"), "32");
  SetText(HKEY_CURRENT_USER, metrics, "Shell Icon Size", old, 0);
}

}  // namespace
}  // namespace tavrix
