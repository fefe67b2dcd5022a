// One run of the setup per product at a time, across install, uninstall and
// the relaunch: a named mutex in the global namespace, so runs in other
// sessions (a deployment tool running as SYSTEM) count too.
#pragma once

#include <string>

#include "base/handles.h"

namespace tavrix {

class SingleRunLock {
 public:
  // False when another run of `productName` holds the lock (or the lock
  // could not be made); the caller ends with kExitAnotherRun.
  bool Acquire(const std::wstring& productName);
  // Takes over a handle of the lock another process handed to this one
  // (the relaunched uninstaller's copy inherits its parent's): this process
  // holds the lock without ever asking for it by name.
  void Adopt(unique_handle mutex) { mutex_ = std::move(mutex); }
  void Release() { mutex_.reset(); }
  HANDLE handle() const { return mutex_.get(); }

 private:
  unique_handle mutex_;
};

// The name of the lock of `productName` (characters a kernel object name may
// not carry are replaced).
std::wstring SingleRunLockName(const std::wstring& productName);

}  // namespace tavrix
