// Addresses of the maker's web services and the bounds every transfer keeps.
// Production values; only the test-hook build takes others from environment
// variables (base/test_mode.h, README) so tests and the demo talk to a local
// server.
#pragma once

#include <cstddef>
#include <string>

namespace tavrix {

struct WebEndpoints {
  std::string userInfoUrl;      // TAVRIX_USER_INFO_URL: the user-profile service ("/api/user/info")
  std::string userInfoTestUrl;  // TAVRIX_USER_INFO_TEST_URL: its test host
  std::string apiBaseEnu;       // TAVRIX_API_ENU_URL: default regional API host, path "/api/"
  std::string apiBaseGer;       // TAVRIX_API_GER_URL: German API host
  std::string apiBaseJpn;       // TAVRIX_API_JPN_URL: Japanese API host
  std::string apiBaseTest;      // TAVRIX_API_TEST_URL: the single test API host
  // TAVRIX_CA_BUNDLE: PEM file of the trusted authorities; empty = the system's store.
  std::string caBundle;

  static WebEndpoints Production();
  static WebEndpoints FromEnvironment();  // Production() with the test hooks applied
};

// The process-wide addresses, FromEnvironment() on first use.
// Safe from any thread; Set replaces them (another deployment, or a test).
WebEndpoints CurrentEndpoints();
void SetEndpoints(const WebEndpoints& endpoints);

// Bounds that hold for every request whatever its own options say, so a
// server that stalls, trickles or sends without end cannot hold a thread or
// memory: a transfer ends after maxTotalSeconds at the latest (also when the
// routine sets no time-out or a longer one), when fewer than lowSpeedBytes
// per second arrive for lowSpeedSeconds, or when the answer grows beyond
// maxResponseBytes (the transfer then fails and the body kept so far is cut).
struct TransferLimits {
  long maxTotalSeconds = 120;
  long lowSpeedBytes = 1;
  long lowSpeedSeconds = 20;
  size_t maxResponseBytes = 1024 * 1024;
};

TransferLimits CurrentTransferLimits();
void SetTransferLimits(const TransferLimits& limits);

}  // namespace tavrix
