// From process start to the first painted start page: starts the setup with
// "/install" several times and watches, from this parent, for its 622 x 405
// window to appear and for the page's band colour to reach the screen.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr COLORREF kBandColour = 0xFDFBF7;

struct Search {
  DWORD pid;
  HWND found;
};

BOOL CALLBACK FindWindowOf(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(window, &pid);
  RECT r{};
  if (pid == search->pid && ::IsWindowVisible(window) && ::GetWindowRect(window, &r) && r.right - r.left == 622 &&
      r.bottom - r.top == 405) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

double Since(LARGE_INTEGER start, LARGE_INTEGER frequency) {
  LARGE_INTEGER now;
  ::QueryPerformanceCounter(&now);
  return 1000.0 * static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? -1 : values[values.size() / 2];
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: setup_first_paint_benchmark <setup.exe> [runs]\n");
    return 2;
  }
  int runs = argc > 2 ? _wtoi(argv[2]) : 5;
  LARGE_INTEGER frequency;
  ::QueryPerformanceFrequency(&frequency);
  std::vector<double> shown, painted;
  for (int run = 0; run < runs; ++run) {
    std::wstring commandLine = L"\"" + std::wstring(argv[1]) + L"\" /install";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    LARGE_INTEGER start;
    ::QueryPerformanceCounter(&start);
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process)) {
      std::fprintf(stderr, "cannot start the setup (%lu)\n", ::GetLastError());
      return 1;
    }
    Search search{process.dwProcessId, nullptr};
    double shownAt = -1, paintedAt = -1;
    while (Since(start, frequency) < 20000) {
      if (!search.found) {
        ::EnumWindows(FindWindowOf, reinterpret_cast<LPARAM>(&search));
        if (search.found) shownAt = Since(start, frequency);
      }
      if (search.found) {
        RECT r{};
        ::GetWindowRect(search.found, &r);
        HDC screen = ::GetDC(nullptr);
        COLORREF pixel = ::GetPixel(screen, r.left + 11, r.top + 346);
        ::ReleaseDC(nullptr, screen);
        if (pixel == kBandColour) {
          paintedAt = Since(start, frequency);
          break;
        }
      }
      ::Sleep(1);
    }
    ::TerminateProcess(process.hProcess, 0);
    ::WaitForSingleObject(process.hProcess, 5000);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    std::printf("run %d: window shown %.1f ms, page 0 painted %.1f ms after process start\n", run + 1, shownAt,
                paintedAt);
    if (shownAt >= 0) shown.push_back(shownAt);
    if (paintedAt >= 0) painted.push_back(paintedAt);
  }
  std::printf("median: window shown %.1f ms, first paint %.1f ms (%zu of %d runs painted)\n", Median(shown),
              Median(painted), painted.size(), runs);
  return painted.empty() ? 1 : 0;
}
