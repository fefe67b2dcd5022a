// From process start to the first painted start page, against a bare window:
// starts the setup with "/install" and the bare program (bare_window.cpp, a
// window of the same size painted once) in turns, several rounds, and
// watches from this parent for each one's 622 x 405 window to appear and for
// the band colour to reach the screen. Prints every run, the medians and the
// setup's first paint as a multiple of the bare window's.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr COLORREF kBandColour = 0xFDFBF7;
constexpr double kGiveUpMs = 20000;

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

struct Times {
  double shown = -1;    // the window is visible
  double painted = -1;  // its band colour is on the screen
};

// Starts `commandLine`, watches for its window and its first paint, then ends it.
bool Measure(std::wstring commandLine, LARGE_INTEGER frequency, Times* times) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  LARGE_INTEGER start;
  ::QueryPerformanceCounter(&start);
  if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
    std::fprintf(stderr, "cannot start %ls (%lu)\n", commandLine.c_str(), ::GetLastError());
    return false;
  }
  Search search{process.dwProcessId, nullptr};
  while (Since(start, frequency) < kGiveUpMs) {
    if (!search.found) {
      ::EnumWindows(FindWindowOf, reinterpret_cast<LPARAM>(&search));
      if (search.found) times->shown = Since(start, frequency);
    }
    if (search.found) {
      RECT r{};
      ::GetWindowRect(search.found, &r);
      HDC screen = ::GetDC(nullptr);
      COLORREF pixel = ::GetPixel(screen, r.left + 11, r.top + 346);
      ::ReleaseDC(nullptr, screen);
      if (pixel == kBandColour) {
        times->painted = Since(start, frequency);
        break;
      }
    }
    ::Sleep(1);
  }
  ::TerminateProcess(process.hProcess, 0);
  ::WaitForSingleObject(process.hProcess, 5000);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: setup_first_paint_benchmark <setup.exe> <setup_bare_window.exe> [runs]\n");
    return 2;
  }
  const int runs = argc > 3 ? std::max(1, _wtoi(argv[3])) : 5;
  LARGE_INTEGER frequency;
  ::QueryPerformanceFrequency(&frequency);
  struct Contender {
    const char* label;
    std::wstring commandLine;
    std::vector<double> shown, painted;
  } contenders[] = {
      {"bare window", L"\"" + std::wstring(argv[2]) + L"\"", {}, {}},
      {"setup", L"\"" + std::wstring(argv[1]) + L"\" /install", {}, {}},
  };
  // Rounds of one run each rather than one contender's runs in a row: a
  // shared machine's slow spells then fall on both alike. Round 0 warms the
  // file cache and is not counted.
  for (int run = 0; run <= runs; ++run) {
    for (Contender& c : contenders) {
      Times times;
      if (!Measure(c.commandLine, frequency, &times)) return 1;
      std::printf("%s %d %-11s: window shown %7.1f ms, painted %7.1f ms after process start\n",
                  run == 0 ? "warm-up" : "run", run, c.label, times.shown, times.painted);
      std::fflush(stdout);
      if (run == 0) continue;
      if (times.shown >= 0) c.shown.push_back(times.shown);
      if (times.painted >= 0) c.painted.push_back(times.painted);
    }
  }
  for (const Contender& c : contenders) {
    std::printf("median %-11s: window shown %7.1f ms, first paint %7.1f ms (%zu of %d runs painted)\n", c.label,
                Median(c.shown), Median(c.painted), c.painted.size(), runs);
  }
  const double bare = Median(contenders[0].painted), setup = Median(contenders[1].painted);
  if (bare <= 0 || setup <= 0) {
    std::printf("ratio: not computed (a contender never painted)\n");
    return 1;
  }
  std::printf("setup first paint / bare window first paint: %.2fx (medians; goal 1.30x or less)\n", setup / bare);
  return 0;
}
