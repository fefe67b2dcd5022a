#include "net/endpoints.h"

#include <cstdlib>
#include <mutex>
#include <optional>

#include "app/paths.h"

namespace tavrix {

namespace {

std::mutex& SettingsLock() {
  static std::mutex lock;
  return lock;
}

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
  e.apiBaseTest = "https://app-api-test.norvane.com/api/";
  return e;
}

WebEndpoints WebEndpoints::FromEnvironment() {
  WebEndpoints e = Production();
  e.userInfoUrl = EnvironmentOr("TAVRIX_USER_INFO_URL", e.userInfoUrl);
  e.userInfoTestUrl = EnvironmentOr("TAVRIX_USER_INFO_TEST_URL", e.userInfoTestUrl);
  e.apiBaseEnu = EnvironmentOr("TAVRIX_API_ENU_URL", e.apiBaseEnu);
  e.apiBaseGer = EnvironmentOr("TAVRIX_API_GER_URL", e.apiBaseGer);
  e.apiBaseJpn = EnvironmentOr("TAVRIX_API_JPN_URL", e.apiBaseJpn);
  e.apiBaseTest = EnvironmentOr("TAVRIX_API_TEST_URL", e.apiBaseTest);
  e.caBundle = EnvironmentOr("TAVRIX_CA_BUNDLE", "");
  return e;
}

WebEndpoints CurrentEndpoints() {
  std::lock_guard<std::mutex> guard(SettingsLock());
  auto& held = HeldEndpoints();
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
  HeldLimits() = limits;
}

}  // namespace tavrix
