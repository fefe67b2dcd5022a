#include "entry/single_run.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include "base/log.h"
#include "base/text_convert.h"
#include "portable/number_text.h"

namespace tavrix {
namespace {

// Owner Administrators; only SYSTEM and Administrators may open it.
constexpr wchar_t kLockSecurity[] = L"O:BAD:P(A;;GA;;;SY)(A;;GA;;;BA)";

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) { return sid && ::IsWellKnownSid(sid, type); }

// True when the existing lock object was made by an administrator or the
// system, i.e. by a real run of the setup.
bool OwnedByAdministrators(HANDLE mutex) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(mutex, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  unique_local held(descriptor);
  return IsWellKnown(owner, WinBuiltinAdministratorsSid) || IsWellKnown(owner, WinLocalSystemSid);
}

}  // namespace

std::wstring SingleRunLockName(const std::wstring& productName, int index) {
  std::wstring name = L"Global\\TavrixSetupRun.";
  for (wchar_t c : productName) name += (c == L'\\') ? L'_' : c;
  if (index > 0) name += L"." + WideNumber(index);
  return name;
}

bool IsSingleRunLockObject(const std::wstring& objectName, const std::wstring& productName) {
  const size_t slash = objectName.find_last_of(L'\\');
  const std::wstring last = objectName.substr(slash == std::wstring::npos ? 0 : slash + 1);
  for (int index = 0; index < kSingleRunLockNames; ++index) {
    const std::wstring name = SingleRunLockName(productName, index);
    if (::lstrcmpiW(last.c_str(), name.substr(name.find(L'\\') + 1).c_str()) == 0) return true;
  }
  return false;
}

bool SingleRunLock::Acquire(const std::wstring& productName) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kLockSecurity, SDDL_REVISION_1, &descriptor, nullptr)) {
    return false;
  }
  unique_local held(descriptor);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  for (int index = 0; index < kSingleRunLockNames; ++index) {
    const std::wstring name = SingleRunLockName(productName, index);
    mutex_.reset(::CreateMutexW(&attributes, FALSE, name.c_str()));
    const DWORD error = ::GetLastError();
    // The mutex is never waited on: that a real run made it already is the answer.
    if (mutex_ && error != ERROR_ALREADY_EXISTS) return true;
    if (!mutex_ && error != ERROR_ACCESS_DENIED) return false;  // could not be made
    if (mutex_ && OwnedByAdministrators(mutex_.get())) {
      mutex_.reset();
      return false;
    }
    mutex_.reset();
    WriteLog("Run lock %s is held by a process that is not an administrator (error %lu): ignored",
             WideToOem(name).c_str(), error);
  }
  WriteLog("Every run lock name is squatted: the run goes on without the lock");
  return true;
}

}  // namespace tavrix
