// A parent program that runs another program and prints its whole exit code.
// A Linux shell sees only the low 8 bits of a Windows program's exit code
// (1618 arrives as 82, which is another code of the setup's table); scripts
// that check the setup's codes read this line instead.
//
// usage: exit-code.exe <program> [arguments...]
// prints "exit code: <decimal> (0x<hex>)" when the program has ended; exits 0
// when it could be run and waited for, 2 on bad usage, 1 when it could not.
#include <windows.h>

#include <cstdio>
#include <string>

#include "base/handles.h"
#include "system/command_line.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: exit-code <program> [arguments...]\n");
    return 2;
  }
  std::wstring commandLine = tavrix::QuoteArgument(argv[1]);
  for (int i = 2; i < argc; ++i) commandLine += L" " + tavrix::QuoteArgument(argv[i]);

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    std::fprintf(stderr, "exit-code: cannot start the program (%lu)\n", ::GetLastError());
    return 1;
  }
  tavrix::unique_handle process(info.hProcess);
  tavrix::unique_handle thread(info.hThread);
  DWORD exitCode = 0;
  if (::WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0 || !::GetExitCodeProcess(process.get(), &exitCode)) {
    std::fprintf(stderr, "exit-code: cannot read the program's exit code (%lu)\n", ::GetLastError());
    return 1;
  }
  std::printf("exit code: %lu (0x%lx)\n", exitCode, exitCode);
  std::fflush(stdout);
  return 0;
}
