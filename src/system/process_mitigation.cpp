/*
 * Turns on the redirection trust policy for the running process and tells how far that got. The
 * two system functions are looked up by name, so the program still loads on a Windows without
 * them; the policy is set, read back and judged by its flag, and the state has a matching log
 * text.
 */
#include "system/process_mitigation.h"

#include <windows.h>

namespace tavrix {
namespace {

// ProcessRedirectionTrustPolicy and its flags, as the system defines them.
constexpr int kRedirectionTrustPolicy = 16;
constexpr DWORD kEnforceRedirectionTrust = 0x1;

using SetPolicyFn = BOOL(WINAPI*)(int policy, void* buffer, SIZE_T length);
using GetPolicyFn = BOOL(WINAPI*)(HANDLE process, int policy, void* buffer, SIZE_T length);

template <typename Fn>
Fn Kernel32Function(const char* name) {
  // kernel32 is mapped into every process: nothing is loaded from anywhere.
  HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
  // GetModuleHandleW takes no reference, so nothing has to be freed; the caller must test the
  // result for null.
  return kernel32 ? reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(kernel32, name))) : nullptr;
}

}  // namespace

RedirectionTrust EnableRedirectionTrust() {
  const auto set = Kernel32Function<SetPolicyFn>("SetProcessMitigationPolicy");
  const auto get = Kernel32Function<GetPolicyFn>("GetProcessMitigationPolicy");
  if (!set) return RedirectionTrust::kNoFunction;
  DWORD flags = kEnforceRedirectionTrust;
  if (!set(kRedirectionTrustPolicy, &flags, sizeof flags)) return RedirectionTrust::kRefused;
  DWORD now = 0;
  // Without a way to read the policy back, success cannot be proved, so kOn is not claimed.
  if (!get || !get(::GetCurrentProcess(), kRedirectionTrustPolicy, &now, sizeof now)) return RedirectionTrust::kNotKept;
  return (now & kEnforceRedirectionTrust) ? RedirectionTrust::kOn : RedirectionTrust::kNotKept;
}

const char* RedirectionTrustText(RedirectionTrust state) {
  switch (state) {
    case RedirectionTrust::kOn:
      return "on";
    case RedirectionTrust::kNoFunction:
      return "not available: the system has no mitigation policies";
    case RedirectionTrust::kRefused:
      return "not available: the system does not know the policy";
    case RedirectionTrust::kNotKept:
      return "not in force: the system accepted the policy but does not report it";
  }
  return "unknown";
}

}  // namespace tavrix
