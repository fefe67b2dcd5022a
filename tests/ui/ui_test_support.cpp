/*
 * Lets the UI tests record commands, draw into a bitmap and read it back, and drive and photograph
 * the real display with Linux tools. Pointer moves, clicks, keys and screenshots all go through
 * RunLinuxCommand, which starts a shell from Wine and polls for a marker file that the shell
 * writes when it is done. A screenshot is made as PNG, converted to a plain pixel file and read
 * into memory, so that single pixels can be compared with COLORREF values.
 */
#include "ui_test_support.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "support/test_env.h"

namespace tavrix::test {

// ---- CommandSink --------------------------------------------------------------

CommandSink::CommandSink() {
  static const wchar_t kClass[] = L"TavrixUiTestSink";
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = &CommandSink::Proc;
  windowClass.hInstance = ::GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kClass;
  ::RegisterClassW(&windowClass);
  // The this pointer travels as the creation parameter to Proc, which stores it in WM_NCCREATE.
  hwnd_ = ::CreateWindowExW(0, kClass, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, windowClass.hInstance, this);
}

CommandSink::~CommandSink() {
  if (hwnd_) ::DestroyWindow(hwnd_);
}

LRESULT CALLBACK CommandSink::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  } else if (message == WM_COMMAND) {
    auto* sink = reinterpret_cast<CommandSink*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (sink) sink->commands.emplace_back(wParam, lParam);
    return 0;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

// ---- PixelCanvas --------------------------------------------------------------

PixelCanvas::PixelCanvas(int width, int height, COLORREF background) : width_(width) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A negative height makes the first row the top one, so At can index by y * width_ + x; rows of
  // 32-bit pixels have no padding.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  bitmap_.reset(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  bits_ = static_cast<uint32_t*>(bits);
  dc_.reset(::CreateCompatibleDC(nullptr));
  // Built only once dc_ and bitmap_ exist, hence the optional; as a later member it is destroyed
  // before them.
  selected_.emplace(dc_.get(), bitmap_.get());
  RECT all{0, 0, width, height};
  unique_hbrush brush(::CreateSolidBrush(background));
  ::FillRect(dc_.get(), &all, brush.get());
}

COLORREF PixelCanvas::At(int x, int y) const {
  ::GdiFlush();
  uint32_t pixel = bits_[static_cast<size_t>(y) * width_ + x];
  // The bitmap holds 0x00RRGGBB and a COLORREF is 0x00BBGGRR, so red and blue change places:
  // 0x004A47B5 becomes 0x00B5474A.
  return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
}

unique_hbitmap SolidBitmap(int width, int height, COLORREF color) {
  window_dc screen(nullptr);
  // Compatible with the screen: a new memory DC holds a monochrome bitmap, and one made to match
  // it would have no colour.
  unique_hbitmap bitmap(::CreateCompatibleBitmap(screen.get(), width, height));
  unique_memory_dc memory(::CreateCompatibleDC(screen.get()));
  select_object selected(memory.get(), bitmap.get());
  unique_hbrush brush(::CreateSolidBrush(color));
  RECT all{0, 0, width, height};
  ::FillRect(memory.get(), &all, brush.get());
  return bitmap;
}

// ---- Linux commands -------------------------------------------------------------

std::string ScreenshotFolderUnix() { return std::string(TAVRIX_BUILD_DIR_UNIX) + "/ui-screenshots"; }

int RunLinuxCommand(const std::string& command, DWORD timeoutMs) {
  static std::atomic<unsigned> counter{0};
  std::string folder = std::string(TAVRIX_BUILD_DIR_UNIX) + "/ui-markers";
  ::CreateDirectoryW(WinePathOf(folder).c_str(), nullptr);
  // The process id and the counter give each call its own marker, also when test programs run side
  // by side.
  std::string marker = folder + "/done-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(counter++);
  std::wstring markerPath = WinePathOf(marker);
  ::DeleteFileW(markerPath.c_str());
  // The status goes to a temporary name and mv then renames it, so the marker never appears half
  // written.
  std::string script = command + "; echo $? > " + marker + ".tmp; mv " + marker + ".tmp " + marker;
  std::wstring line = L"Z:\\bin\\sh -c \"";
  // Widens byte by byte, so the command must be plain ASCII.
  for (char c : script) line += static_cast<wchar_t>(static_cast<unsigned char>(c));
  line += L"\"";
  PROCESS_INFORMATION info{};
  if (!test::StartProcess(nullptr, line, info)) return -1;
  if (info.hThread) ::CloseHandle(info.hThread);
  if (info.hProcess) ::CloseHandle(info.hProcess);
  if (!WaitFor([&] { return ::GetFileAttributesW(markerPath.c_str()) != INVALID_FILE_ATTRIBUTES; }, timeoutMs, 20)) {
    return -1;
  }
  std::string status = ReadFileBytes(markerPath);
  ::DeleteFileW(markerPath.c_str());
  return std::atoi(status.c_str());
}

bool MoveMouseTo(int x, int y) {
  return RunLinuxCommand("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.1") == 0;
}

bool ClickAt(int x, int y) {
  return RunLinuxCommand("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) +
                         " sleep 0.15 click 1 sleep 0.1") == 0;
}

bool PressKey(const std::string& key) { return RunLinuxCommand("xdotool key " + key + " sleep 0.1") == 0; }

// ---- screenshots ------------------------------------------------------------------

bool Screenshot::Take(const std::string& name) {
  std::string folder = ScreenshotFolderUnix();
  std::string png = folder + "/" + name + ".png", ppm = folder + "/" + name + ".ppm";
  if (RunLinuxCommand("mkdir -p " + folder + " && import -window root " + png + " && convert " + png + " " + ppm) !=
      0) {
    return false;
  }
  std::string bytes = ReadFileBytes(WinePathOf(ppm));
  ::DeleteFileW(WinePathOf(ppm).c_str());
  std::istringstream in(bytes);
  std::string magic;
  int maximum = 0;
  in >> magic >> width_ >> height_ >> maximum;
  // One whitespace byte separates the header from the pixels; without skipping it all colours
  // would shift by a byte.
  in.get();
  if (magic != "P6" || maximum != 255 || width_ <= 0 || height_ <= 0) return false;
  size_t offset = static_cast<size_t>(in.tellg());
  size_t size = static_cast<size_t>(width_) * height_ * 3;
  if (bytes.size() < offset + size) return false;
  rgb_.assign(bytes.begin() + offset, bytes.begin() + offset + size);
  return true;
}

COLORREF Screenshot::At(int x, int y) const {
  // RGB leaves the top byte 0, so this value equals no real colour.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0xFFFFFFFF;
  const uint8_t* p = &rgb_[(static_cast<size_t>(y) * width_ + x) * 3];
  return RGB(p[0], p[1], p[2]);
}

}  // namespace tavrix::test
