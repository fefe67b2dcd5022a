/*
 * Runs a callable on a new thread, logging what it throws, since an escaping exception would call
 * std::terminate.
 */
#include "base/logged_thread.h"

#include <exception>
#include <utility>

#include "base/log.h"

namespace tavrix {

std::thread StartLoggedThread(std::function<void()> body) {
  return std::thread([body = std::move(body)] {
    try {
      body();
    } catch (const std::exception& error) {
      WriteLog("Thread ended by an exception: %s", error.what());
    } catch (...) {
      // Thrown types outside std::exception have no what() to print.
      WriteLog("Thread ended by an exception.");
    }
  });
}

}  // namespace tavrix
