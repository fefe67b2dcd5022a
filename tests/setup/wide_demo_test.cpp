// End to end: the built setup picks the wide uninstall layout from the debug
// file in Documents only when that file also turns on test mode; a
// production run keeps the shipped 622 x 405 uninstall dialog.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "base/paths.h"
#include "support/test_env.h"

namespace tavrix {
namespace {

struct ProcessWindow {
  DWORD processId;
  HWND window;
};

BOOL CALLBACK FindProcessWindow(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<ProcessWindow*>(data);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  if (owner != search->processId || !::IsWindowVisible(window)) return TRUE;
  wchar_t title[64] = {};
  ::GetWindowTextW(window, title, 64);
  if (std::wstring(title) != L"Tavrix Installer") return TRUE;
  search->window = window;
  return FALSE;
}

TEST(SetupWideLayoutDemo, DebugFileChoosesTheWideLayoutOnlyInTestMode) {
  // The run's web services point at a closed local port: nothing leaves the machine.
  const char* services[] = {"TAVRIX_STATS_API_URL", "TAVRIX_SITE_URL",           "TAVRIX_BRAND_SITE_URL",
                            "TAVRIX_USER_INFO_URL", "TAVRIX_USER_INFO_TEST_URL", "TAVRIX_API_ENU_URL",
                            "TAVRIX_API_GER_URL",   "TAVRIX_API_JPN_URL",        "TAVRIX_API_TEST_URL"};
  for (const char* name : services) ::SetEnvironmentVariableA(name, "https://127.0.0.1:9");

  const std::wstring setup = test::SetupExePath(test::SetupBuild::kTestHooks);
  const std::wstring ini = DebugConfigPath();
  const std::wstring logPath = DocumentsFolder() + L"\\Tavrix\\Tavrix\\Log\\install.log";
  struct Case {
    const char* debugFile;
    bool wide;
  };
  const Case cases[] = {
      {"[root]\r\nsetup_test_mode=1\r\nsetup_test_wide_layout=1\r\n", true},
      {"[root]\r\nsetup_test_wide_layout=1\r\n", false},  // not in test mode: the shipped product
      {"[root]\r\nsetup_test_mode=1\r\nsetup_test_wide_layout=0\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.debugFile);
    test::WriteFileBytes(ini, c.debugFile);
    const size_t before = test::ReadFileBytes(logPath).size();
    test::ChildProcess child(L"\"" + setup + L"\" /uninstall");
    ASSERT_TRUE(child.started());
    ProcessWindow search{child.id(), nullptr};
    const bool shown = test::WaitFor([&] {
      search.window = nullptr;
      ::EnumWindows(FindProcessWindow, reinterpret_cast<LPARAM>(&search));
      return search.window != nullptr;
    });
    RECT window{};
    if (shown) ::GetWindowRect(search.window, &window);
    child.End();

    ASSERT_TRUE(shown);
    EXPECT_EQ(window.right - window.left, c.wide ? 750 : 622);
    EXPECT_EQ(window.bottom - window.top, c.wide ? 568 : 405);
    const std::string log = test::ReadFileBytes(logPath).substr(before);
    EXPECT_EQ(log.find("Product configuration : wide uninstall layout") != std::string::npos, c.wide) << log;
  }
  ::DeleteFileW(ini.c_str());
}

}  // namespace
}  // namespace tavrix
