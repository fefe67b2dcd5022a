// Helpers of the UI tests: a message sink window that records WM_COMMAND,
// Linux-side commands (xdotool, import) run from the Wine test program, and
// screenshots read back as pixels.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/handles.h"

namespace tavrix::test {

// A hidden top-level window that records the WM_COMMAND it receives.
class CommandSink {
 public:
  CommandSink();
  ~CommandSink();
  CommandSink(const CommandSink&) = delete;
  CommandSink& operator=(const CommandSink&) = delete;
  HWND hwnd() const { return hwnd_; }
  // (wParam, lParam) of every WM_COMMAND, oldest first.
  std::vector<std::pair<WPARAM, LPARAM>> commands;

 private:
  static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM);
  HWND hwnd_ = nullptr;
};

// A 32-bit top-down memory bitmap to draw controls into.
class PixelCanvas {
 public:
  PixelCanvas(int width, int height, COLORREF background);
  PixelCanvas(const PixelCanvas&) = delete;
  PixelCanvas& operator=(const PixelCanvas&) = delete;
  HDC dc() const { return dc_.get(); }
  COLORREF At(int x, int y) const;  // as a COLORREF (0x00BBGGRR)

 private:
  unique_hbitmap bitmap_;
  unique_memory_dc dc_;
  std::optional<select_object> selected_;
  uint32_t* bits_ = nullptr;
  int width_;
};

// A width x height bitmap of one colour.
unique_hbitmap SolidBitmap(int width, int height, COLORREF color);

// The folder of the build tree where the tests leave screenshots, as a Linux path.
std::string ScreenshotFolderUnix();

// Runs `command` with /bin/sh on the Linux side and waits for it through a
// marker file (Wine gives no waitable handle for a Linux process). Returns
// its exit status, or -1 when it did not finish in time. The command must
// not contain double quotes.
int RunLinuxCommand(const std::string& command, DWORD timeoutMs = 30000);

// Moves the pointer to screen (x, y) and clicks the left button there.
bool ClickAt(int x, int y);
bool MoveMouseTo(int x, int y);
// Presses a key on the focused window ("Escape", "Return", "alt+F4").
bool PressKey(const std::string& key);

// A screenshot of the whole display, kept as <name>.png in ScreenshotFolderUnix.
class Screenshot {
 public:
  bool Take(const std::string& name);
  COLORREF At(int x, int y) const;  // as a COLORREF; 0xFFFFFFFF outside
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<uint8_t> rgb_;
};

}  // namespace tavrix::test
