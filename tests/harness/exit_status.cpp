// The Windows parent of every test program the harness runs (wine-run.sh):
// starts the rest of its command line as a child with the same standard
// handles, waits for it and ends with the child's exit code. A code other
// than 0 is also printed whole, in hex, on standard error: Wine hands a Linux
// parent only its low 8 bits, so 1 may be 1, 0x101 or 0xC0000001, and a
// crash (0xC0000005) or a fast-fail (0xC0000409) would read as 5 or 9.
//
//   exit-status.exe <program> [arguments...]
// <program> may be a Linux path (as CTest gives it); it is turned into the
// Windows path Wine maps it to.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// The command line after its first token (quoted or not), blanks skipped.
const wchar_t* AfterFirstToken(const wchar_t* line) {
  if (*line == L'"') {
    ++line;
    while (*line && *line != L'"') ++line;
    if (*line) ++line;
  } else {
    while (*line && *line != L' ' && *line != L'\t') ++line;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return line;
}

std::wstring FirstToken(const wchar_t* line) {
  const wchar_t* end = AfterFirstToken(line);
  std::wstring token(line, end);
  while (!token.empty() && (token.back() == L' ' || token.back() == L'\t')) token.pop_back();
  if (token.size() >= 2 && token.front() == L'"' && token.back() == L'"') token = token.substr(1, token.size() - 2);
  return token;
}

// Wine's own export: the Windows name of a Linux path.
std::wstring WindowsPathOf(const std::wstring& program) {
  if (program.empty() || program[0] != L'/') return program;
  using Convert = LPWSTR(CDECL*)(LPCSTR);
  auto convert = reinterpret_cast<Convert>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
  if (!convert) return program;
  const std::string narrow(program.begin(), program.end());
  LPWSTR dos = convert(narrow.c_str());
  if (!dos) return program;
  std::wstring result(dos);
  ::HeapFree(::GetProcessHeap(), 0, dos);
  return result;
}

}  // namespace

int wmain() {
  const wchar_t* rest = AfterFirstToken(::GetCommandLineW());
  if (!*rest) {
    std::fwprintf(stderr, L"usage: exit-status.exe <program> [arguments...]\n");
    return 2;
  }
  const std::wstring program = WindowsPathOf(FirstToken(rest));
  std::wstring commandLine = L"\"" + program + L"\"";
  const wchar_t* arguments = AfterFirstToken(rest);
  if (*arguments) commandLine += L" " + std::wstring(arguments);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
    if (handle && handle != INVALID_HANDLE_VALUE) ::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  // Wine now and then fails to start a process at all (seen: "err:virtual:
  // virtual_alloc_first_teb wine: failed to map the shared user data:
  // c0000018", CreateProcess error 1359): nothing of the program ran, so
  // the start is tried again, twice at most, and each failure said.
  PROCESS_INFORMATION info{};
  for (int attempt = 1;; ++attempt) {
    if (::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                         &info)) {
      break;
    }
    const DWORD error = ::GetLastError();
    std::fwprintf(stderr, L"wine-run: %ls could not be started (error %lu, attempt %d)\n", program.c_str(), error,
                  attempt);
    std::fflush(stderr);
    if (attempt == 3 || error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_BAD_EXE_FORMAT) {
      return 1;
    }
    ::Sleep(200);
  }
  ::CloseHandle(info.hThread);
  ::WaitForSingleObject(info.hProcess, INFINITE);
  DWORD code = 1;
  ::GetExitCodeProcess(info.hProcess, &code);
  ::CloseHandle(info.hProcess);
  if (code != 0) {
    std::fwprintf(stderr, L"wine-run: exit code 0x%08lX (%lu) of %ls\n", code, code, program.c_str());
    std::fflush(stderr);
  }
  return static_cast<int>(code);
}
