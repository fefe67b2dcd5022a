// The sample product's main program. Every start appends one line to
// "launch.log" beside itself and to "launch.log" in the common
// application-data folder "Tavrix Sample" (which survives the program
// folder's removal): local time, process id, own path, then each argument as
// the program received it, separated by tabs (backslash, tab, CR and LF
// escaped as \\, \t, \r, \n).
//
// It exits 0 at once, except when told otherwise by a file beside it:
// "hang.flag" makes its install and uninstall steps ("/install",
// "/uninstall", "/full_uninstall") never end; "keep-running.flag" keeps a
// normal start running until it is ended.
#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <string>

namespace {

struct FileCloser {
  HANDLE handle;
  ~FileCloser() {
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
};

struct ArgvFree {
  wchar_t** argv;
  ~ArgvFree() { ::LocalFree(argv); }
};

std::wstring SelfPath() {
  wchar_t path[MAX_PATH] = {};
  const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::wstring(path, n);
}

std::wstring FolderOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::string ToUtf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int n =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string Escaped(const std::wstring& text) {
  std::string out;
  for (char c : ToUtf8(text)) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Appending through FILE_APPEND_DATA keeps lines whole when two copies start at once.
bool AppendLine(const std::wstring& file, const std::string& line) {
  FileCloser out{::CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (out.handle == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  return ::WriteFile(out.handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
         written == line.size();
}

bool FileExists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const std::wstring self = SelfPath();
  const std::wstring folder = FolderOf(self);
  int argc = 0;
  ArgvFree args{::CommandLineToArgvW(::GetCommandLineW(), &argc)};

  SYSTEMTIME now;
  ::GetLocalTime(&now);
  char stamp[64];
  std::snprintf(stamp, sizeof(stamp), "%04u-%02u-%02u %02u:%02u:%02u\t%lu\t", now.wYear, now.wMonth, now.wDay,
                now.wHour, now.wMinute, now.wSecond, ::GetCurrentProcessId());
  std::string line = stamp + Escaped(self);
  bool setupStep = false;
  for (int i = 1; args.argv && i < argc; ++i) {
    const std::wstring arg = args.argv[i];
    line += "\t" + Escaped(arg);
    setupStep = setupStep || arg == L"/install" || arg == L"/uninstall" || arg == L"/full_uninstall";
  }
  line += "\r\n";

  bool ok = AppendLine(folder + L"launch.log", line);
  wchar_t common[MAX_PATH] = {};
  if (SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, common))) {
    const std::wstring records = std::wstring(common) + L"\\Tavrix Sample";
    ::CreateDirectoryW(records.c_str(), nullptr);
    ok = AppendLine(records + L"\\launch.log", line) && ok;
  }

  const wchar_t* flag = setupStep ? L"hang.flag" : L"keep-running.flag";
  if (FileExists(folder + flag)) ::Sleep(INFINITE);
  return ok ? 0 : 1;
}
