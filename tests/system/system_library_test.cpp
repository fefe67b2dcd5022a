// The System32-only loader: both of its roads (the search flag, and the full
// path that stands in for it on Windows 7 without the update) load the
// System32 copy of a DLL, and neither loads a DLL that exists only in the
// current folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "base/handles.h"
#include "base/jfile.h"
#include "base/system_library.h"
#include "support/test_env.h"

namespace tavrix {
namespace {

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(towlower(c));
  return text;
}

std::wstring ModuleFolder(HMODULE module) {
  wchar_t path[MAX_PATH] = {};
  const DWORD n = ::GetModuleFileNameW(module, path, MAX_PATH);
  std::wstring text(path, n);
  return Lower(text.substr(0, text.rfind(L'\\')));
}

TEST(SystemLibrary, LoadsFromSystem32OnlyOnBothRoads) {
  wchar_t system[MAX_PATH] = {};
  ASSERT_GT(::GetSystemDirectoryW(system, MAX_PATH), 0u);
  // A DLL that exists only in the current folder: the default search would take it.
  test::TempDir current(L"planted");
  const std::string planted = test::ReadFileBytes(test::BuildPath("tests/harness/planted.dll"));
  ASSERT_FALSE(planted.empty());
  test::WriteFileBytes(current / L"tavrix-planted-only.dll", planted);
  wchar_t previous[MAX_PATH] = {};
  ::GetCurrentDirectoryW(MAX_PATH, previous);
  ::SetCurrentDirectoryW(current.path().c_str());

  using Road = HMODULE (*)(const wchar_t*);
  const std::pair<const char*, Road> roads[] = {{"search flag", &LoadSystemLibraryWithSearchFlag},
                                                {"full path", &LoadSystemLibraryByFullPath},
                                                {"chosen", &LoadSystemLibrary}};
  for (const auto& [name, load] : roads) {
    SCOPED_TRACE(name);
    unique_module dwmapi(load(L"dwmapi.dll"));
    ASSERT_TRUE(dwmapi.valid());
    EXPECT_EQ(ModuleFolder(dwmapi.get()), Lower(system));
    EXPECT_FALSE(unique_module(load(L"tavrix-planted-only.dll")).valid());
    EXPECT_FALSE(unique_module(load(L".\\tavrix-planted-only.dll")).valid());
    EXPECT_FALSE(unique_module(load((current / L"tavrix-planted-only.dll").c_str())).valid());
    EXPECT_FALSE(unique_module(load(L"")).valid());
  }
  EXPECT_FALSE(FileExists(current / L"planted-loaded.txt"));
  // The check can fail: the default search does take the DLL from the current folder.
  unique_module control(::LoadLibraryW(L"tavrix-planted-only.dll"));
  ::SetCurrentDirectoryW(previous);
  EXPECT_TRUE(control.valid());
  EXPECT_TRUE(FileExists(current / L"planted-loaded.txt"));
}

TEST(SystemLibrary, FunctionLookUpStaysLoaded) {
  using Fn = BOOL(WINAPI*)(BOOL*);
  EXPECT_NE(SystemFunction<Fn>(L"dwmapi.dll", "DwmIsCompositionEnabled"), nullptr);
  EXPECT_EQ(SystemFunction<Fn>(L"dwmapi.dll", "NoSuchExport"), nullptr);
  EXPECT_EQ(SystemFunction<Fn>(L"tavrix-no-such.dll", "Anything"), nullptr);
}

}  // namespace
}  // namespace tavrix
