// One run of the setup per product at a time, across install, uninstall and
// the relaunch: a named mutex in the global namespace, so runs in other
// sessions (a deployment tool running as SYSTEM) count too.
//
// Any process may create an object of that name first. The lock is made with
// an explicit owner, the Administrators group, and a DACL that lets only
// SYSTEM and Administrators open it; an existing object whose owner is
// neither (or that this elevated process may not open) is a squatter, not a
// run: it is logged and the next of a few fallback names is tried, so a
// standard process can never keep the setup from running. Two real runs
// still meet on the first name nobody squats.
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

// How many names the lock may take: the first, then fallbacks ".1" to ".7"
// for the names a squatter holds.
constexpr int kSingleRunLockNames = 8;

// The name of the lock of `productName` (characters a kernel object name may
// not carry are replaced); `index` > 0 gives the fallback names.
std::wstring SingleRunLockName(const std::wstring& productName, int index = 0);

// True when `objectName`, the kernel's name of a mutex (e.g.
// "\Sessions\1\BaseNamedObjects\TavrixSetupRun.Tavrix.1"), is one of the
// lock names of `productName`.
bool IsSingleRunLockObject(const std::wstring& objectName, const std::wstring& productName);

}  // namespace tavrix
