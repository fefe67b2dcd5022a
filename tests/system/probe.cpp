// A tiny program the system tests start: "sleep <ms>" waits, "version <file>"
// writes what the identity functions report in this process.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "system/os_info.h"

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "sleep") == 0) {
    ::Sleep(static_cast<DWORD>(std::atoi(argv[2])));
    return 0;
  }
  if (argc >= 3 && std::strcmp(argv[1], "version") == 0) {
    uint32_t major = 0, minor = 0, build = 0;
    tavrix::GetWindowsVersion(&major, &minor, &build);
    FILE* out = std::fopen(argv[2], "w");
    if (!out) return 2;
    std::fprintf(out, "%u %u %u %s %d", major, minor, build & 0xFFFF, tavrix::GetWindowsName().c_str(),
                 tavrix::IsWindows7OrLater() ? 1 : 0);
    std::fclose(out);
    return 0;
  }
  return 1;
}
