#include "base/system_library.h"

#include <delayimp.h>

#include <cwchar>
#include <string>

#include "base/path_limit.h"

namespace tavrix {
namespace {

bool IsBareFileName(const wchar_t* fileName) { return fileName && *fileName && !std::wcspbrk(fileName, L"\\/:"); }

HMODULE Kernel32() { return ::GetModuleHandleW(L"kernel32.dll"); }

// LOAD_LIBRARY_SEARCH_* came with AddDllDirectory (KB2533623 on Windows 7);
// where it is missing, LoadLibraryExW rejects the flag.
bool SearchFlagsSupported() {
  static const bool supported = ::GetProcAddress(Kernel32(), "AddDllDirectory") != nullptr;
  return supported;
}

std::wstring SystemFolder() {
  wchar_t folder[kMaxPathChars] = {};
  UINT n = ::GetSystemDirectoryW(folder, kMaxPathChars);
  return n > 0 && n < kMaxPathChars ? std::wstring(folder, n) : std::wstring();
}

// Delay-loaded imports (see the delay-import libraries in the build) ask here
// before the CRT's helper would call LoadLibraryA with the default search.
FARPROC WINAPI DelayLoadNotify(unsigned notification, PDelayLoadInfo info) {
  if (notification != dliNotePreLoadLibrary || !info || !info->szDll) return nullptr;
  wchar_t name[kMaxPathChars] = {};
  for (size_t i = 0; info->szDll[i] && i + 1 < kMaxPathChars; ++i) name[i] = static_cast<unsigned char>(info->szDll[i]);
  return reinterpret_cast<FARPROC>(LoadSystemLibrary(name));
}

}  // namespace

HMODULE LoadSystemLibraryWithSearchFlag(const wchar_t* fileName) {
  if (!IsBareFileName(fileName)) return nullptr;
  return ::LoadLibraryExW(fileName, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

HMODULE LoadSystemLibraryByFullPath(const wchar_t* fileName) {
  const std::wstring folder = SystemFolder();
  if (!IsBareFileName(fileName) || folder.empty()) return nullptr;
  const std::wstring path = folder + L"\\" + fileName;
  // The altered search path makes the DLL's own imports resolve from its
  // folder (System32) first.
  return ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

HMODULE LoadSystemLibrary(const wchar_t* fileName) {
  return SearchFlagsSupported() ? LoadSystemLibraryWithSearchFlag(fileName) : LoadSystemLibraryByFullPath(fileName);
}

FARPROC SystemProcAddress(const wchar_t* fileName, const char* name) {
  HMODULE module = LoadSystemLibrary(fileName);  // the reference is kept for the process
  return module ? ::GetProcAddress(module, name) : nullptr;
}

void RestrictDllSearchToSystem32() {
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  auto setDirs = reinterpret_cast<SetDefaultDllDirectoriesFn>(
      reinterpret_cast<void*>(::GetProcAddress(Kernel32(), "SetDefaultDllDirectories")));
  if (setDirs) setDirs(LOAD_LIBRARY_SEARCH_SYSTEM32);
  ::SetDllDirectoryW(L"");
}

}  // namespace tavrix

// The CRT's delay-load helper calls this hook first; defining it here replaces
// the CRT's empty default.
PfnDliHook __pfnDliNotifyHook2 = tavrix::DelayLoadNotify;  // extern "C" by its declaration
