#include "base/test_mode.h"

#include <atomic>

#include "base/paths.h"

namespace tavrix {

bool IsTestMode() {
  static std::atomic<bool> testMode{false};
  if (!testMode) testMode = ReadDebugConfigInt(L"setup_test_mode", 0) == 1;
  return testMode;
}

bool TokenFromCookiesSetting() { return IsTestMode() && ReadDebugConfigInt(L"test_token_from_cookies", 0) == 1; }

}  // namespace tavrix
