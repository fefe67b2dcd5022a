#pragma once

namespace tavrix {

// True once "setup_test_mode" = 1 was read from section "root" of the debug
// file in Documents; a false answer is read again on the next query.
bool IsTestMode();

}  // namespace tavrix
