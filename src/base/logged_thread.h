// A thread whose body cannot end the process: whatever the body throws is
// written to the log and the thread returns (nothing escapes a thread entry).
#pragma once

#include <functional>
#include <thread>

namespace tavrix {

std::thread StartLoggedThread(std::function<void()> body);

}  // namespace tavrix
