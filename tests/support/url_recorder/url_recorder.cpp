// Stands in for the web browser in tests: the prefix's http and https
// handlers point here (see support/url_recorder.h), so a page the setup
// "opens" is recorded instead of shown. Usage: url_recorder.exe <record file> <url>
// Appends its whole command line, as UTF-8, as one line of the record file.
#include <windows.h>

#include <string>

#include "base/handles.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const wchar_t* line = ::GetCommandLineW();
  int size = ::WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
  std::string text(size > 0 ? size - 1 : 0, '\0');
  if (size > 1) ::WideCharToMultiByte(CP_UTF8, 0, line, -1, &text[0], size, nullptr, nullptr);
  text += '\n';
  // Several starts may append at once: one write per line, in append mode.
  tavrix::unique_file file;
  for (int attempt = 0; attempt < 100 && !file; ++attempt) {
    file.reset(::CreateFileW(argv[1], FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) ::Sleep(20);
  }
  if (!file) return 1;
  DWORD written = 0;
  BOOL ok = ::WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  return ok && written == text.size() ? 0 : 1;
}
