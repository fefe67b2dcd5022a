/*
 * Keeps one process-wide set of web addresses and one of transfer bounds behind a shared mutex,
 * and hands out copies, so a transfer being set up keeps its values when a setter runs meanwhile.
 */
#include "net/endpoints.h"

#include <cstdlib>
#include <mutex>
#include <optional>

#include "base/test_mode.h"

namespace tavrix {

namespace {

// A function-local static is built on first call, so callers running during static initialisation
// never meet an unbuilt mutex.
std::mutex& SettingsLock() {
  static std::mutex lock;
  return lock;
}

// Empty means not loaded yet, which a set of blank addresses could not express.
std::optional<WebEndpoints>& HeldEndpoints() {
  static std::optional<WebEndpoints> endpoints;
  return endpoints;
}

TransferLimits& HeldLimits() {
  static TransferLimits limits;
  return limits;
}

}  // namespace

WebEndpoints WebEndpoints::Production() {
  WebEndpoints e;
  e.userInfoUrl = "https://user-api.norvane.com/api/user/info";
  e.userInfoTestUrl = "https://user-api-test.norvane.com/api/user/info";
  e.apiBaseEnu = "https://app-api.norvane.com/api/";
  e.apiBaseGer = "https://app-api-de.norvane.com/api/";
  e.apiBaseJpn = "https://app-api-jp.norvane.com/api/";
  // ApiClient uses this one host for JPN, ENU and GER alike when asked for test hosts.
  e.apiBaseTest = "https://app-api-test.norvane.com/api/";
  return e;
}

WebEndpoints WebEndpoints::FromEnvironment() {
  WebEndpoints e = Production();
  e.userInfoUrl = TestHookOr(TestHook::kUserInfoUrl, e.userInfoUrl);
  e.userInfoTestUrl = TestHookOr(TestHook::kUserInfoTestUrl, e.userInfoTestUrl);
  e.apiBaseEnu = TestHookOr(TestHook::kApiEnuUrl, e.apiBaseEnu);
  e.apiBaseGer = TestHookOr(TestHook::kApiGerUrl, e.apiBaseGer);
  e.apiBaseJpn = TestHookOr(TestHook::kApiJpnUrl, e.apiBaseJpn);
  e.apiBaseTest = TestHookOr(TestHook::kApiTestUrl, e.apiBaseTest);
  e.caBundle = TestHookOr(TestHook::kCaBundle, e.caBundle);
  return e;
}

WebEndpoints CurrentEndpoints() {
  std::lock_guard<std::mutex> guard(SettingsLock());
  auto& held = HeldEndpoints();
  // Filled under the lock, so racing first callers share one load; an earlier SetEndpoints leaves
  // the environment unread.
  if (!held) held = WebEndpoints::FromEnvironment();
  return *held;
}

void SetEndpoints(const WebEndpoints& endpoints) {
  std::lock_guard<std::mutex> guard(SettingsLock());
  HeldEndpoints() = endpoints;
}

TransferLimits CurrentTransferLimits() {
  std::lock_guard<std::mutex> guard(SettingsLock());
  return HeldLimits();
}

void SetTransferLimits(const TransferLimits& limits) {
  std::lock_guard<std::mutex> guard(SettingsLock());
  // Takes effect at the next SetCommon.
  HeldLimits() = limits;
}

}  // namespace tavrix
