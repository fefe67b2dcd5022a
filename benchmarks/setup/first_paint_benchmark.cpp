// From process start to the first painted start page, against a bare window:
// starts the setup with "/install" and the bare program (bare_window.cpp, a
// window of the same size painted once) in turns, several rounds, and
// watches from this parent for each one's 622 x 405 window to appear and for
// the band colour to reach the screen. Given a setup of the same product
// built with test hooks, each round also times the setup starting while an
// interrupted install waits to be recovered: before that run, the test-hook
// setup installs silently and is ended at its first move into the program
// folder (a crash point), leaving its journal and the pointer to it; the
// timed run is left 3 s to recover it before it is ended. Prints every run,
// the medians and each setup's first paint as a multiple of the bare
// window's.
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

// Runs `commandLine` with TAVRIX_CRASH_AT=`crashPoint` to its end; its exit code.
DWORD RunCrashing(std::wstring commandLine, const wchar_t* crashPoint) {
  ::SetEnvironmentVariableW(L"TAVRIX_CRASH_AT", crashPoint);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const BOOL started =
      ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
  ::SetEnvironmentVariableW(L"TAVRIX_CRASH_AT", nullptr);
  if (!started) return static_cast<DWORD>(-1);
  DWORD code = static_cast<DWORD>(-1);
  if (::WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0) ::GetExitCodeProcess(process.hProcess, &code);
  ::TerminateProcess(process.hProcess, 1);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return code;
}

// Starts `commandLine`, watches for its window and its first paint, then,
// `lingerMs` later, ends it.
bool Measure(std::wstring commandLine, LARGE_INTEGER frequency, DWORD lingerMs, Times* times) {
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
  if (lingerMs) ::WaitForSingleObject(process.hProcess, lingerMs);
  ::TerminateProcess(process.hProcess, 0);
  ::WaitForSingleObject(process.hProcess, 5000);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: setup_first_paint_benchmark <setup.exe> <setup_bare_window.exe> [runs [<test-hook setup.exe>]]\n");
    return 2;
  }
  const int runs = argc > 3 ? std::max(1, _wtoi(argv[3])) : 5;
  LARGE_INTEGER frequency;
  ::QueryPerformanceFrequency(&frequency);
  const std::wstring crashingSetup = argc > 4 ? L"\"" + std::wstring(argv[4]) + L"\" /install /silent" : L"";
  struct Contender {
    const char* label;
    std::wstring commandLine;
    bool pendingJournal;  // an interrupted install is left before each run
    std::vector<double> shown, painted;
  };
  std::vector<Contender> contenders = {
      {"bare window", L"\"" + std::wstring(argv[2]) + L"\"", false, {}, {}},
      {"setup", L"\"" + std::wstring(argv[1]) + L"\" /install", false, {}, {}},
  };
  if (!crashingSetup.empty()) {
    contenders.push_back({"setup, journal pending", contenders[1].commandLine, true, {}, {}});
  }
  // Rounds of one run each rather than one contender's runs in a row: a
  // shared machine's slow spells then fall on both alike. Round 0 warms the
  // file cache and is not counted.
  for (int run = 0; run <= runs; ++run) {
    for (Contender& c : contenders) {
      Times times;
      if (c.pendingJournal) {
        const DWORD code = RunCrashing(crashingSetup, L"install-place");
        if (code != 0xDEAD) {
          std::fprintf(stderr, "the install meant to be interrupted ended with 0x%lX, not at its crash point\n", code);
          return 1;
        }
      }
      if (!Measure(c.commandLine, frequency, c.pendingJournal ? 3000 : 0, &times)) return 1;
      std::printf("%s %d %-22s: window shown %7.1f ms, painted %7.1f ms after process start\n",
                  run == 0 ? "warm-up" : "run", run, c.label, times.shown, times.painted);
      std::fflush(stdout);
      if (run == 0) continue;
      if (times.shown >= 0) c.shown.push_back(times.shown);
      if (times.painted >= 0) c.painted.push_back(times.painted);
    }
  }
  for (const Contender& c : contenders) {
    std::printf("median %-22s: window shown %7.1f ms, first paint %7.1f ms (%zu of %d runs painted)\n", c.label,
                Median(c.shown), Median(c.painted), c.painted.size(), runs);
  }
  const double bare = Median(contenders[0].painted);
  bool computed = true;
  for (size_t i = 1; i < contenders.size(); ++i) {
    const double setup = Median(contenders[i].painted);
    if (bare <= 0 || setup <= 0) {
      std::printf("%s: ratio not computed (a contender never painted)\n", contenders[i].label);
      computed = false;
      continue;
    }
    std::printf("%s first paint / bare window first paint: %.2fx (medians; goal 1.30x or less)\n", contenders[i].label,
                setup / bare);
  }
  return computed ? 0 : 1;
}
