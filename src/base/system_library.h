// Run-time loading of system DLLs. The setup runs elevated from folders a
// standard user can write (Downloads, %TEMP%): every DLL it loads after start
// comes from System32, never from beside the executable or the current folder.
// The static imports are KnownDLLs only; the other system DLLs are linked as
// delay imports, which this file routes through LoadSystemLibrary too.
#pragma once

#include <windows.h>

namespace tavrix {

// Narrows the process's DLL search to System32 (where the system knows the
// setting) and drops the current folder from it. The entry calls it first.
void RestrictDllSearchToSystem32();

// Loads `fileName` (a bare name such as L"bcrypt.dll") from System32 and adds
// a reference: with LOAD_LIBRARY_SEARCH_SYSTEM32 where the system supports it,
// else (Windows 7 without the update that added the flag) by its full
// System32 path. Null for a name with a path separator or when it is missing.
HMODULE LoadSystemLibrary(const wchar_t* fileName);

// The export `name` of the System32 DLL `fileName`, or null. The DLL stays
// loaded for the life of the process (callers keep the address).
FARPROC SystemProcAddress(const wchar_t* fileName, const char* name);

template <typename Fn>
Fn SystemFunction(const wchar_t* fileName, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(SystemProcAddress(fileName, name)));
}

// The two roads of LoadSystemLibrary, for tests: the search flag, and the
// full path that stands in for it where the flag is unknown.
HMODULE LoadSystemLibraryWithSearchFlag(const wchar_t* fileName);
HMODULE LoadSystemLibraryByFullPath(const wchar_t* fileName);

}  // namespace tavrix
