// A DLL that tests plant beside a setup under the names of system DLLs: when
// any process loads it, it appends its own file name to "planted-loaded.txt"
// in its folder. A setup that only loads DLLs from System32 never writes it.
#include <windows.h>

namespace {

void RecordLoad(HINSTANCE self) {
  wchar_t path[MAX_PATH] = {};
  const DWORD n = ::GetModuleFileNameW(self, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  wchar_t marker[MAX_PATH + 32] = {};
  ::lstrcpyW(marker, path);
  wchar_t* slash = marker;
  for (wchar_t* p = marker; *p; ++p) {
    if (*p == L'\\') slash = p + 1;
  }
  ::lstrcpyW(slash, L"planted-loaded.txt");
  HANDLE file = ::CreateFileW(marker, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  char line[MAX_PATH * 3] = {};
  int length = ::WideCharToMultiByte(CP_UTF8, 0, path, -1, line, sizeof line - 2, nullptr, nullptr);
  if (length > 0) {
    line[length - 1] = '\n';
    DWORD written = 0;
    ::WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
  }
  ::CloseHandle(file);  // a DLL of its own: the project's handle owners are not linked here
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) RecordLoad(self);
  return TRUE;
}
