// The sample product's main program: records how it was started by
// appending one line (local time, then its full command line) to
// "launch.log" beside itself, and exits 0. The setup's install, start and
// uninstall steps can be followed through that file.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::wstring FolderOfSelf() {
  wchar_t path[MAX_PATH] = {};
  const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring self(path, n);
  const size_t slash = self.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : self.substr(0, slash + 1);
}

std::string ToUtf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                      nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  char stamp[32];
  std::snprintf(stamp, sizeof(stamp), "%04u-%02u-%02u %02u:%02u:%02u ", now.wYear, now.wMonth, now.wDay, now.wHour,
                now.wMinute, now.wSecond);
  const std::string line = stamp + ToUtf8(::GetCommandLineW()) + "\r\n";
  const std::wstring log = FolderOfSelf() + L"launch.log";
  // Appending through FILE_APPEND_DATA keeps lines whole when two copies start at once.
  HANDLE file = ::CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  const BOOL ok = ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  ::CloseHandle(file);
  return ok && written == line.size() ? 0 : 1;
}
