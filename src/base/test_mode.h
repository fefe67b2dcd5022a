#pragma once

#include <string>

namespace tavrix {

// True once "setup_test_mode" = 1 was read from section "root" of the debug
// file in Documents; a false answer is read again on the next query.
bool IsTestMode();

// "test_token_from_cookies" = 1 in section "root" of the debug file, read in
// test mode only: the reports attach the logs every time and keep the log
// archive. One of the three debug keys the shipped setup reads (with
// setup_test_mode and setup_test_language), so the release build reads it too.
bool TokenFromCookiesSetting();

// Settings that only the test-hook build of the setup reads: the end-to-end
// tests and the demo point the web services at a local server and shorten
// waits with them. That build is the same sources compiled with
// TAVRIX_TEST_HOOKS (its own file, "setup-testhooks.exe"; the test programs
// link it too). In the release build these settings do not exist, names
// included: the environment and a file the user can write must not change
// what an elevated setup trusts or does.
enum class TestHook {
  // Environment variables (text).
  kWebDomain,        // TAVRIX_WEB_DOMAIN
  kSiteUrl,          // TAVRIX_SITE_URL
  kStatsApiUrl,      // TAVRIX_STATS_API_URL
  kBrandSiteUrl,     // TAVRIX_BRAND_SITE_URL
  kUserInfoUrl,      // TAVRIX_USER_INFO_URL
  kUserInfoTestUrl,  // TAVRIX_USER_INFO_TEST_URL
  kApiEnuUrl,        // TAVRIX_API_ENU_URL
  kApiGerUrl,        // TAVRIX_API_GER_URL
  kApiJpnUrl,        // TAVRIX_API_JPN_URL
  kApiTestUrl,       // TAVRIX_API_TEST_URL
  kCaBundle,         // TAVRIX_CA_BUNDLE
  kWindowsBits,      // TAVRIX_TEST_WINDOWS_BITS: "32" makes the setup see 32-bit Windows
  // Keys of section "root" of the debug file (numbers), read in test mode only.
  kFreeSpaceMb,       // free_space_mb: stands in for the free-space query
  kChildWaitSeconds,  // child_wait_seconds: the wait for the product's own step
  kWideLayout,        // setup_test_wide_layout: 1 selects the wide uninstall layout
};

// True in the test-hook build.
bool TestHooksBuilt();

// A pause point of the test-hook build: when TAVRIX_PAUSE_AT names `point`
// and TAVRIX_PAUSE_FOLDER a folder, the caller writes "<point>.reached" there
// and waits (at most 60 s) until "<point>.go" appears, so a test can act at
// that moment of the run (swap a file, fill a disk, kill the process).
// "<point>:N" pauses at the N-th pass only. Nothing in the release build.
void TestPausePoint(const char* point);
// A crash point of the test-hook build: when TAVRIX_CRASH_AT names `point`
// ("<point>:N": its N-th pass), the process ends at once with
// kTestCrashExitCode, nothing flushed, closed or taken back, as a kill would
// end it. Nothing in the release build.
void TestCrashPoint(const char* point);
constexpr unsigned kTestCrashExitCode = 0xDEAD;
// The hook's value when the test-hook build has one set (a non-empty variable;
// a debug key in test mode), else `fallback`. Always `fallback` in the release
// build.
std::string TestHookOr(TestHook hook, const std::string& fallback);
int TestHookOr(TestHook hook, int fallback);

}  // namespace tavrix
