// A parent program that runs a setup silently and follows its progress the
// way a maker's own launcher would: it creates a named shared-memory block,
// starts the setup with "/output_progress:<name>" added to the given
// arguments, prints every new "pos:" value (thousandths) on its own line and
// ends with the setup's exit code.
//
// usage: progress-watch.exe <setup file> [setup arguments...]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/handles.h"
#include "system/command_line.h"

using tavrix::QuoteArgument;
using tavrix::unique_handle;
using tavrix::unique_view;

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: progress-watch <setup file> [setup arguments...]\n");
    return 2;
  }
  const std::wstring name = L"TavrixProgressWatch" + std::to_wstring(::GetCurrentProcessId());
  unique_handle mapping(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, name.c_str()));
  unique_view view(mapping ? ::MapViewOfFile(mapping.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0) : nullptr);
  if (!view) {
    std::fprintf(stderr, "progress-watch: cannot create the shared memory (%lu)\n", ::GetLastError());
    return 1;
  }
  std::wstring commandLine = QuoteArgument(argv[1]);
  for (int i = 2; i < argc; ++i) commandLine += L" " + QuoteArgument(argv[i]);
  commandLine += L" /output_progress:" + name;

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    std::fprintf(stderr, "progress-watch: cannot start the setup (%lu)\n", ::GetLastError());
    return 1;
  }
  unique_handle process(info.hProcess);
  unique_handle thread(info.hThread);

  int last = -1;
  auto sample = [&] {
    char text[65] = {};
    std::memcpy(text, view.get(), 64);
    if (std::strncmp(text, "pos:", 4) != 0) return;
    const int value = std::atoi(text + 4);
    if (value == last) return;
    last = value;
    std::printf("pos:%d\n", value);
    std::fflush(stdout);
  };
  while (::WaitForSingleObject(process.get(), 5) == WAIT_TIMEOUT) sample();
  sample();
  DWORD exitCode = 1;
  ::GetExitCodeProcess(process.get(), &exitCode);
  return static_cast<int>(exitCode);
}
