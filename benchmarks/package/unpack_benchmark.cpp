// package_unpack_benchmark <setup.exe> <program folder> <buffer|file> [threads]:
// one UnpackSetupPackage run on the chosen road (decoder threads: as the
// machine allows, or the number given); prints its wall time, the process's
// peak memory and the engine's block plan as "key=value" lines for
// run_benchmark.py.
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "base/log.h"
#include "package/package_unpack.h"

namespace {
// The engine's plan line: "7z: B solid blocks, N decoder threads."
int PrintPlan(const char* text) {
  unsigned blocks = 0;
  int threads = 0;
  if (std::sscanf(text, "7z: %u solid blocks, %d decoder threads.", &blocks, &threads) == 2)
    std::printf("blocks=%u\nthreads=%d\n", blocks, threads);
  return 0;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: package_unpack_benchmark <setup.exe> <program folder> <buffer|file> [threads]\n");
    return 2;
  }
  tavrix::UnpackOptions options;
  if (std::wstring(argv[3]) == L"file") options.largePayloadLimit = 0;
  if (argc == 5) options.threads = _wtoi(argv[4]);
  tavrix::GetLog().SetObserver(&PrintPlan);
  const auto start = std::chrono::steady_clock::now();
  const HRESULT result = tavrix::UnpackSetupPackage(argv[1], nullptr, argv[2], true, true, options).status;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters));
  std::printf("result=%ld\nseconds=%.3f\npeak_working_set_mb=%.1f\npeak_private_mb=%.1f\n", static_cast<long>(result),
              seconds, counters.PeakWorkingSetSize / 1048576.0, counters.PeakPagefileUsage / 1048576.0);
  return result == S_OK ? 0 : 1;
}
