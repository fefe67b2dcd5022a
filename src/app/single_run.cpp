#include "app/single_run.h"

#include <windows.h>

namespace tavrix {

std::wstring SingleRunLockName(const std::wstring& productName) {
  std::wstring name = L"Global\\TavrixSetupRun.";
  for (wchar_t c : productName) name += (c == L'\\') ? L'_' : c;
  return name;
}

bool SingleRunLock::Acquire(const std::wstring& productName) {
  mutex_.reset(::CreateMutexW(nullptr, FALSE, SingleRunLockName(productName).c_str()));
  // The mutex is never waited on: that it already exists is the answer.
  if (mutex_ && ::GetLastError() != ERROR_ALREADY_EXISTS) return true;
  mutex_.reset();
  return false;
}

}  // namespace tavrix
