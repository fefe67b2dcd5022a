// A soft drop shadow drawn in a separate layered window that follows its
// parent: the parent is subclassed so that moving, sizing, showing and hiding
// it moves, rebuilds, shows and hides the shadow. The shadow is first drawn
// and shown only once the visible parent has painted: never while it is
// hidden, and never before its first page reaches the screen.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace tavrix {

// What the shadow looks like. The setup's shadow always uses the defaults.
struct ShadowStyle {
  uint8_t darkness = 30;   // alpha of the core (0..255)
  uint8_t sharpness = 30;  // width of the soft fall-off, pixels
  int8_t size = 30;        // reach beyond the parent on each side, pixels
  int8_t xOffset = 0;
  int8_t yOffset = 0;
  COLORREF color = RGB(50, 50, 50);
};

// One row of the parent's shape: the points left <= x < right; empty when
// left >= right.
struct ShadowSpan {
  int left;
  int right;
};

// The rows of a window's shape: its window region when it has one, else its
// rectangle (parent coordinates, one span per row).
std::vector<ShadowSpan> ShadowSpansOf(HWND parent, int width, int height);

// The shadow image for a parent of the given size and shape: (width + 2 size)
// x (height + 2 size) premultiplied 32-bit pixels (alpha in the top byte),
// rows top-down; transparent under the parent itself. Empty when that size is
// not positive.
std::vector<uint32_t> DrawShadowImage(const ShadowStyle& style, int width, int height,
                                      const std::vector<ShadowSpan>& rows);

class CWndShadow {
 public:
  enum Status : uint8_t { kEnabled = 1, kVisible = 2, kParentVisible = 4, kDisabledByComposition = 8 };

  CWndShadow() = default;
  CWndShadow(const CWndShadow&) = delete;
  CWndShadow& operator=(const CWndShadow&) = delete;
  // Gives the parent its own procedure back when it still lives.
  virtual ~CWndShadow();

  // Once per process, before any shadow is created: finds UpdateLayeredWindow
  // (false without it, or when called before) and registers the
  // "UmbraShadowWnd" class. DwmIsCompositionEnabled, when "dwmapi.dll" is
  // present, is found on the first question, after the first paint.
  static bool Initialize(HINSTANCE instance);

  // The first call attaches the shadow to `parent` (later calls do nothing):
  // creates the layered window, hidden and not yet drawn, and subclasses the
  // parent. The shadow is drawn and shown right after the visible parent's
  // first WM_PAINT (through a posted message), so a parent that is never
  // shown (`show` clear) never shows it either. Does nothing when Initialize
  // found no UpdateLayeredWindow.
  void Create(HWND parent, bool show);

  HWND shadowWindow() const { return shadowWindow_; }
  uint8_t status() const { return status_; }
  const ShadowStyle& style() const { return style_; }

 private:
  static LRESULT CALLBACK ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnParentMessage(HWND parent, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnParentMessageBeforeFirstShow(HWND parent, UINT message, WPARAM wParam, LPARAM lParam);
  // The parent is going: it no longer has a shadow.
  void Forget(HWND parent);
  // The system's desktop composition draws shadows itself: ours stands down while it is on.
  void FollowComposition();
  void Show(HWND parent);
  void Update(HWND parent);
  bool Active() const { return (status_ & kEnabled) && !(status_ & kDisabledByComposition); }

  HWND shadowWindow_ = nullptr;
  HWND parent_ = nullptr;
  WNDPROC parentProc_ = nullptr;
  uint8_t status_ = 0;
  ShadowStyle style_;
  LPARAM lastSize_ = 50;  // lParam of the parent's last WM_SIZE
  bool updatePending_ = false;
  bool firstShowPending_ = false;  // not drawn yet: waits for the parent's first paint
  bool firstShowPosted_ = false;   // the message that draws it is on its way
  int attached_ = 0;
};

// The process-wide shadow of the setup dialog.
CWndShadow& GetProcessShadow();

}  // namespace tavrix
