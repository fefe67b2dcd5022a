// Compiled twice: into the release libraries without TAVRIX_TEST_HOOKS, where
// every hook answers its fallback and no name of a hook is in the binary, and
// with it into the test-hook setup and the test programs, whose copy of this
// object is linked ahead of the library's.
#include "base/test_mode.h"

#ifdef TAVRIX_TEST_HOOKS
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "base/handles.h"
#include "base/paths.h"
#endif

namespace tavrix {

#ifdef TAVRIX_TEST_HOOKS

namespace {

const char* VariableName(TestHook hook) {
  switch (hook) {
    case TestHook::kWebDomain:
      return "TAVRIX_WEB_DOMAIN";
    case TestHook::kSiteUrl:
      return "TAVRIX_SITE_URL";
    case TestHook::kStatsApiUrl:
      return "TAVRIX_STATS_API_URL";
    case TestHook::kBrandSiteUrl:
      return "TAVRIX_BRAND_SITE_URL";
    case TestHook::kUserInfoUrl:
      return "TAVRIX_USER_INFO_URL";
    case TestHook::kUserInfoTestUrl:
      return "TAVRIX_USER_INFO_TEST_URL";
    case TestHook::kApiEnuUrl:
      return "TAVRIX_API_ENU_URL";
    case TestHook::kApiGerUrl:
      return "TAVRIX_API_GER_URL";
    case TestHook::kApiJpnUrl:
      return "TAVRIX_API_JPN_URL";
    case TestHook::kApiTestUrl:
      return "TAVRIX_API_TEST_URL";
    case TestHook::kCaBundle:
      return "TAVRIX_CA_BUNDLE";
    case TestHook::kWindowsBits:
      return "TAVRIX_TEST_WINDOWS_BITS";
    default:
      return nullptr;
  }
}

const wchar_t* DebugKey(TestHook hook) {
  switch (hook) {
    case TestHook::kFreeSpaceMb:
      return L"free_space_mb";
    case TestHook::kChildWaitSeconds:
      return L"child_wait_seconds";
    case TestHook::kWideLayout:
      return L"setup_test_wide_layout";
    default:
      return nullptr;
  }
}

// Whether the point the variable names ("point" or "point:N") is passed now;
// each variable counts the passes of its point on its own.
bool PointNamed(const char* variable, const char* point) {
  const std::string wanted = EnvironmentOr(variable, "");
  const size_t colon = wanted.find(':');
  if (wanted.compare(0, colon, point) != 0 || (colon == std::string::npos && wanted.size() != std::strlen(point)))
    return false;
  if (colon == std::string::npos) return true;
  static std::mutex mutex;
  static std::map<std::string, long> passes;
  std::lock_guard<std::mutex> hold(mutex);
  return ++passes[wanted] == std::strtol(wanted.c_str() + colon + 1, nullptr, 10);
}

}  // namespace

bool TestHooksBuilt() { return true; }

void TestCrashPoint(const char* point) {
  if (!PointNamed("TAVRIX_CRASH_AT", point)) return;
  ::TerminateProcess(::GetCurrentProcess(), kTestCrashExitCode);
}

void TestPausePoint(const char* point) {
  const std::string folder = EnvironmentOr("TAVRIX_PAUSE_FOLDER", "");
  if (folder.empty() || !PointNamed("TAVRIX_PAUSE_AT", point)) return;
  const std::string base = folder + "\\" + point;
  unique_file(::CreateFileA((base + ".reached").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  const std::string go = base + ".go";
  for (int waited = 0; waited < 60000 && ::GetFileAttributesA(go.c_str()) == INVALID_FILE_ATTRIBUTES; waited += 50) {
    ::Sleep(50);
  }
}

std::string TestHookOr(TestHook hook, const std::string& fallback) {
  const char* name = VariableName(hook);
  return name ? EnvironmentOr(name, fallback) : fallback;
}

int TestHookOr(TestHook hook, int fallback) {
  const wchar_t* key = DebugKey(hook);
  return key && IsTestMode() ? ReadDebugConfigInt(key, fallback) : fallback;
}

#else

bool TestHooksBuilt() { return false; }
void TestPausePoint(const char*) {}
void TestCrashPoint(const char*) {}
std::string TestHookOr(TestHook, const std::string& fallback) { return fallback; }
int TestHookOr(TestHook, int fallback) { return fallback; }

#endif

}  // namespace tavrix
