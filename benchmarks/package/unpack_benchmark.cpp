// package_unpack_benchmark <setup.exe> <program folder> <buffer|file>:
// one UnpackSetupPackage run on the chosen road; prints its wall time and the
// process's peak memory as "key=value" lines for run_benchmark.py.
#include <windows.h>
#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "package/package_unpack.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: package_unpack_benchmark <setup.exe> <program folder> <buffer|file>\n");
    return 2;
  }
  tavrix::UnpackOptions options;
  if (std::wstring(argv[3]) == L"file") options.largePayloadLimit = 0;
  const auto start = std::chrono::steady_clock::now();
  const HRESULT result = tavrix::UnpackSetupPackage(argv[1], nullptr, argv[2], true, true, options);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters));
  std::printf("result=%ld\nseconds=%.3f\npeak_working_set_mb=%.1f\npeak_private_mb=%.1f\n", static_cast<long>(result),
              seconds, counters.PeakWorkingSetSize / 1048576.0, counters.PeakPagefileUsage / 1048576.0);
  return result == S_OK ? 0 : 1;
}
