/*
 * Paints a blurred silhouette of a parent window into a layered window and keeps the two together
 * by subclassing the parent. Initialize must run first, then Create; from there everything is
 * driven by the parent's messages, which ParentProc routes to the right object through a map
 * guarded by a lock. Until the first drawing they take a reduced handler, afterwards the ordinary
 * one. Both end in Show and Update, where ShadowSpansOf measures the shape, DrawShadowImage makes
 * the pixels and UpdateLayeredWindow puts them on screen. The status bits carry the state between
 * messages.
 */
#include "ui/wnd_shadow.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include "base/handles.h"
#include "base/system_library.h"

namespace tavrix {

namespace {

using UpdateLayeredWindowFn = BOOL(WINAPI*)(HWND, HDC, POINT*, SIZE*, HDC, POINT*, COLORREF, BLENDFUNCTION*, DWORD);
using DwmIsCompositionEnabledFn = HRESULT(WINAPI*)(BOOL*);

constexpr wchar_t kShadowClass[] = L"UmbraShadowWnd";

// Process-wide shadow state: the optional calls, the module and which
// shadow serves which parent.
struct ShadowGlobals {
  // Set at the start of the first Initialize, so a failed first call is not tried again.
  bool initialized = false;
  // Null means no shadows at all: Create then returns before it touches the parent.
  UpdateLayeredWindowFn updateLayeredWindow = nullptr;
  // "dwmapi.dll" is loaded on the first question (after the parent's first
  // paint), not before: the first page does not wait for it.
  std::once_flag dwmapiLoaded;
  unique_module dwmapi;
  // Stays null when the library or the call is absent; CompositionEnabled then answers false.
  DwmIsCompositionEnabledFn isCompositionEnabled = nullptr;
  HINSTANCE instance = nullptr;
  // Zero when registration failed; the first drawing then happens on WM_SHOWWINDOW instead.
  UINT firstShowMessage = 0;  // posted to the parent after its first paint
  // Guards `shadows` only. It is not recursive, so it must not be held across calls that can send
  // messages to a parent, because ParentProc takes it too.
  std::mutex lock;
  // Keyed by parent, without ownership: an entry leaves in Forget or in the shadow's destructor.
  std::map<HWND, CWndShadow*> shadows;
};

ShadowGlobals& Globals() {
  static ShadowGlobals* globals = new ShadowGlobals;  // lives until the process ends
  return *globals;
}

template <typename Fn>
Fn LookUp(HMODULE module, const char* name) {
  return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name))) : nullptr;
}

// The library is looked up once, but the system is asked again on each call, as composition can be
// switched while the program runs. A missing function or a failed query counts as off.
bool CompositionEnabled() {
  ShadowGlobals& globals = Globals();
  std::call_once(globals.dwmapiLoaded, [&globals] {
    globals.dwmapi.reset(LoadSystemLibrary(L"dwmapi.dll"));
    globals.isCompositionEnabled = LookUp<DwmIsCompositionEnabledFn>(globals.dwmapi.get(), "DwmIsCompositionEnabled");
  });
  BOOL enabled = FALSE;
  auto query = globals.isCompositionEnabled;
  return query && SUCCEEDED(query(&enabled)) && enabled;
}

// Layered windows with per-pixel alpha need colours already multiplied by alpha. Division rounds
// down: RGB(50, 50, 50) at alpha 30 gives 50 * 30 / 255 = 5 per channel, so the pixel is
// 0x1E050505.
uint32_t Premultiplied(COLORREF color, uint32_t alpha) {
  uint32_t red = GetRValue(color) * alpha / 255, green = GetGValue(color) * alpha / 255;
  uint32_t blue = GetBValue(color) * alpha / 255;
  return alpha << 24 | red << 16 | green << 8 | blue;
}

}  // namespace

// ---- the picture --------------------------------------------------------------

std::vector<ShadowSpan> ShadowSpansOf(HWND parent, int width, int height) {
  // Rows start out empty (left = width, right = 0), which is how a row without a point in the
  // region stays. A negative height gives no rows.
  std::vector<ShadowSpan> rows(std::max(height, 0), ShadowSpan{width, 0});
  unique_hrgn region(::CreateRectRgn(0, 0, width, height));
  ::GetWindowRgn(parent, region.get());  // leaves the full rectangle when there is no region
  // Scans inwards from both ends, so a row is known only by its outermost points: a hole or notch
  // between them counts as part of the shape.
  for (int y = 0; y < height; ++y) {
    int left = 0;
    while (left < width && !::PtInRegion(region.get(), left, y)) ++left;
    if (left == width) continue;
    int right = width - 1;
    while (right > left && !::PtInRegion(region.get(), right, y)) --right;
    rows[y] = ShadowSpan{left, right + 1};
  }
  return rows;
}

std::vector<uint32_t> DrawShadowImage(const ShadowStyle& style, int width, int height,
                                      const std::vector<ShadowSpan>& rows) {
  const int size = style.size, sharpness = style.sharpness;
  const int imageWidth = width + 2 * size, imageHeight = height + 2 * size;
  if (imageWidth <= 0 || imageHeight <= 0) return {};
  std::vector<uint32_t> image(static_cast<size_t>(imageWidth) * imageHeight, 0);

  // The shape's rows in image coordinates, with an empty row above and below
  // so that every row has two neighbours.
  const ShadowSpan empty{imageWidth, 0};
  // The row y of the image is spans[y + 1]. The empty span has its left at the far right and its
  // right at 0, so in the max and min below it acts as a neighbour that covers nothing.
  std::vector<ShadowSpan> spans(imageHeight + 2, empty);
  for (int y = 0; y < height && y < static_cast<int>(rows.size()); ++y) {
    int row = y + size;
    if (row < 0 || row >= imageHeight || rows[y].left >= rows[y].right) continue;
    spans[row + 1] = ShadowSpan{rows[y].left + size, rows[y].right + size};
  }

  // A fall-off wider than the reach: narrow the shape one pixel per step so
  // that the wider kernel stays inside the image.
  for (int step = 0; step < sharpness - size; ++step) {
    std::vector<ShadowSpan> narrowed(spans.size(), empty);
    for (size_t i = 1; i + 1 < spans.size(); ++i) {
      narrowed[i].left = std::max({spans[i - 1].left, spans[i].left, spans[i + 1].left}) + 1;
      narrowed[i].right = std::min({spans[i - 1].right, spans[i].right, spans[i + 1].right}) - 1;
    }
    spans.swap(narrowed);
  }

  // The kernel: full darkness inside the core radius, then a linear fall-off.
  const int k = std::max(sharpness, size);
  const int side = 2 * k + 1;
  // With size 30 and sharpness 10 the core radius is 20 and the remaining 10 pixels fade. With the
  // default 30 and 30 it is 0, so the fade starts at the centre.
  const double core = size > sharpness ? size - sharpness : 0;
  std::vector<uint32_t> kernel(static_cast<size_t>(side) * side, 0);
  for (int i = 0; i < side; ++i) {
    for (int j = 0; j < side; ++j) {
      double d = std::sqrt(static_cast<double>((i - k) * (i - k) + (j - k) * (j - k)));
      uint32_t alpha = 0;
      if (d < core) {
        alpha = style.darkness;
      } else if (d <= k) {
        // Dividing by sharpness + 1 avoids a division by zero and continues the core without a
        // jump. With the default style the alpha is 30 at distance 0, (1 - 15 / 31) * 30 = 15 at
        // 15, and rounds down to 0 at 30.
        alpha = static_cast<uint32_t>((1.0 - (d - core) / (sharpness + 1)) * style.darkness);
      }
      kernel[static_cast<size_t>(i) * side + j] = alpha ? Premultiplied(style.color, alpha) : 0;
    }
  }
  // Lays the kernel centred on one shape pixel, clipped to the image. Overlapping stamps keep the
  // larger value instead of adding up, so no spot gets darker than `darkness`. Comparing whole
  // pixels works because alpha is the top byte and all pixels share one colour.
  auto stamp = [&](int cx, int cy) {
    for (int i = 0; i < side; ++i) {
      int y = cy - k + i;
      if (y < 0 || y >= imageHeight) continue;
      uint32_t* line = &image[static_cast<size_t>(y) * imageWidth];
      const uint32_t* kernelLine = &kernel[static_cast<size_t>(i) * side];
      // Starts at the first kernel column that lands on image column 0 or later.
      for (int j = std::max(0, k - cx); j < side && cx - k + j < imageWidth; ++j) {
        uint32_t& pixel = line[cx - k + j];
        pixel = std::max(pixel, kernelLine[j]);
      }
    }
  };

  // Stamp the boundary: the runs at both ends of a row that the rows above
  // and below do not both cover (so the whole first and last rows).
  for (int row = 0; row < imageHeight; ++row) {
    const ShadowSpan& above = spans[row];
    const ShadowSpan& span = spans[row + 1];
    const ShadowSpan& below = spans[row + 2];
    if (span.left >= span.right) continue;
    int x = span.left;
    // For a plain rectangle spanning 30 to 130 a middle row gets only x = 30 here and x = 129 in
    // the next loop. Where the row above starts at 35 and this one at 32, pixels 32 to 35 are
    // stamped. Next to an empty row the limit is span.right, so the whole row is done.
    for (int end = std::min(std::max(above.left, below.left) + 1, span.right); x < end; ++x) stamp(x, row);
    // Starting no earlier than the x reached above keeps a pixel from being stamped twice.
    for (x = std::max(x, std::min(above.right, below.right) - 1); x < span.right; ++x) stamp(x, row);
  }

  // The core inside the shape, and nothing under the parent window itself.
  const uint32_t corePixel = Premultiplied(style.color, style.darkness);
  // Only the boundary was stamped, so the interior is filled here. It remains visible only where
  // an offset moves the shadow out from under the parent; the next loop clears the rest.
  for (int row = 0; row < imageHeight; ++row) {
    const ShadowSpan& span = spans[row + 1];
    uint32_t* line = &image[static_cast<size_t>(row) * imageWidth];
    for (int x = std::max(span.left, 0); x < std::min(span.right, imageWidth); ++x) line[x] = corePixel;
  }
  for (int y = 0; y < height && y < static_cast<int>(rows.size()); ++y) {
    // The image is placed at the parent's corner plus offset minus size, so the parent's own
    // pixels lie at size minus offset: with size 30 and xOffset 5 its left edge is column 25. They
    // must be clear because the shadow window is owned by the parent and so stays above it.
    int row = y + size - style.yOffset;
    if (row < 0 || row >= imageHeight) continue;
    uint32_t* line = &image[static_cast<size_t>(row) * imageWidth];
    int from = std::max(rows[y].left + size - style.xOffset, 0);
    int to = std::min(rows[y].right + size - style.xOffset, imageWidth);
    for (int x = from; x < to; ++x) line[x] = 0;
  }
  return image;
}

// ---- the window ---------------------------------------------------------------

CWndShadow& GetProcessShadow() {
  // Never deleted, so its destructor does not run; the parent's WM_DESTROY and WM_NCDESTROY do the
  // clean-up.
  static CWndShadow* shadow = new CWndShadow;  // serves the setup dialog until the process ends
  return *shadow;
}

bool CWndShadow::Initialize(HINSTANCE instance) {
  ShadowGlobals& globals = Globals();
  if (globals.initialized) return false;
  globals.initialized = true;
  globals.updateLayeredWindow = LookUp<UpdateLayeredWindowFn>(::GetModuleHandleW(L"user32.dll"), "UpdateLayeredWindow");
  if (!globals.updateLayeredWindow) return false;
  globals.instance = instance;
  globals.firstShowMessage = ::RegisterWindowMessageW(L"UmbraShadowFirstShow");

  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  // The shadow window has no behaviour of its own: position, picture and visibility all come from
  // the parent's messages.
  windowClass.lpfnWndProc = ::DefWindowProcW;
  windowClass.hInstance = instance;
  windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  windowClass.lpszClassName = kShadowClass;
  ::RegisterClassExW(&windowClass);
  return true;
}

// Nothing to undo when no parent was attached, when Forget has already run, or when another shadow
// has taken over the map entry.
CWndShadow::~CWndShadow() {
  if (!parent_) return;
  {
    std::lock_guard<std::mutex> hold(Globals().lock);
    auto found = Globals().shadows.find(parent_);
    if (found == Globals().shadows.end() || found->second != this) return;
    Globals().shadows.erase(found);
  }
  // Runs after the lock is released, since destroying the shadow window can send messages to the
  // parent.
  if (::IsWindow(parent_)) {
    ::SetWindowLongPtrW(parent_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(parentProc_));
    if (shadowWindow_) ::DestroyWindow(shadowWindow_);
  }
}

void CWndShadow::Create(HWND parent, bool show) {
  if (attached_) return;
  // Set before the check below, so a first call without UpdateLayeredWindow also uses up the only
  // attempt.
  attached_ = 1;
  ShadowGlobals& globals = Globals();
  if (!globals.updateLayeredWindow) return;
  {
    std::lock_guard<std::mutex> hold(globals.lock);
    // Entered before the parent is subclassed; a message arriving at ParentProc without an entry
    // would go to DefWindowProc instead of the parent's own procedure.
    globals.shadows[parent] = this;
  }
  parent_ = parent;
  // As a popup it is owned by the parent, not its child, so it can extend beyond it.
  // WS_EX_TRANSPARENT together with WS_EX_LAYERED lets mouse clicks through. The size does not
  // matter here; Update sets it.
  shadowWindow_ = ::CreateWindowExW(WS_EX_LAYERED | WS_EX_TRANSPARENT, kShadowClass, nullptr, WS_POPUPWINDOW,
                                    CW_USEDEFAULT, 0, 0, 0, parent, nullptr, globals.instance, nullptr);
  // kVisible says that the shadow is wanted, not that it is on screen; firstShowPending_ still
  // holds it back.
  status_ = kEnabled | kVisible;
  // Drawn once the visible parent has painted (or, without a message to
  // post, when it is first shown), never here: the parent is still hidden,
  // and one that is never shown (`show` clear) never shows its shadow.
  static_cast<void>(show);
  firstShowPending_ = true;
  parentProc_ = reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtrW(parent, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWndShadow::ParentProc)));
}

// Holds the lock for the lookup only: handling a message can come back here through nested
// messages, and Forget locks again.
LRESULT CALLBACK CWndShadow::ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  CWndShadow* shadow = nullptr;
  {
    std::lock_guard<std::mutex> hold(Globals().lock);
    auto found = Globals().shadows.find(window);
    if (found != Globals().shadows.end()) shadow = found->second;
  }
  return shadow ? shadow->OnParentMessage(window, message, wParam, lParam)
                : ::DefWindowProcW(window, message, wParam, lParam);
}

// Messages that leave the switch go on to the parent's own procedure after the shadow has reacted.
// WM_SHOWWINDOW may call it earlier and then returns its result, so it does not run twice.
LRESULT CWndShadow::OnParentMessage(HWND parent, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC original = parentProc_;
  if (firstShowPending_) return OnParentMessageBeforeFirstShow(parent, message, wParam, lParam);
  switch (message) {
    case WM_DESTROY:
      if (shadowWindow_) ::DestroyWindow(shadowWindow_);
      // Cleared so that the destructor does not destroy the window a second time.
      shadowWindow_ = nullptr;
      break;
    case WM_MOVE:
      // The picture does not depend on the position, so moving needs no redraw. With the default
      // style a parent at (200, 100) puts the shadow at (170, 70).
      if (status_ & kVisible) {
        RECT rect{};
        ::GetWindowRect(parent, &rect);
        ::SetWindowPos(shadowWindow_, nullptr, rect.left + style_.xOffset - style_.size,
                       rect.top + style_.yOffset - style_.size, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOZORDER);
      }
      break;
    case WM_SIZE:
      if (Active()) {
        if (wParam == SIZE_MAXIMIZED || wParam == SIZE_MINIMIZED) {
          ::ShowWindow(shadowWindow_, SW_HIDE);
          status_ &= ~kVisible;
        } else if (::GetWindowLongW(parent, GWL_STYLE) & WS_VISIBLE) {
          status_ |= kParentVisible;
          // Back from minimised or maximised: the picture is rebuilt before the window appears, so
          // the old one does not flash up, and again with the parent's next paint.
          if (!(status_ & kVisible)) {
            status_ |= kVisible;
            Update(parent);
            ::ShowWindow(shadowWindow_, SW_SHOWNA);
            updatePending_ = true;
          } else if (LOWORD(lParam) > LOWORD(lastSize_) || HIWORD(lParam) > HIWORD(lastSize_)) {
            updatePending_ = true;
          } else {
            Update(parent);
          }
        }
        lastSize_ = lParam;
      }
      break;
    case WM_PAINT:
      if (updatePending_) {
        Update(parent);
        updatePending_ = false;
      }
      break;
    case WM_SHOWWINDOW:
      if (Active()) {
        // The parent's procedure goes first here, so the shadow reacts to the state it leaves
        // behind.
        LRESULT result = ::CallWindowProcW(original, parent, message, wParam, lParam);
        if (wParam) {
          updatePending_ = true;
          Show(parent);
        } else {
          ::ShowWindow(shadowWindow_, SW_HIDE);
          status_ &= ~(kVisible | kParentVisible);
        }
        return result;
      }
      break;
    case WM_NCDESTROY:
      // The last message a window gets. Without this a new window given the same handle would find
      // this shadow in the map.
      Forget(parent);
      break;
    case WM_EXITSIZEMOVE:
      if (status_ & kVisible) Update(parent);
      break;
    case WM_DWMCOMPOSITIONCHANGED:
      FollowComposition();
      Show(parent);
      break;
    default:
      break;
  }
  return ::CallWindowProcW(original, parent, message, wParam, lParam);
}

// Until the shadow is first drawn: it waits, hidden, for the visible parent's
// first paint, and is drawn and shown on the message posted after it. Only
// destruction, hiding and a change of composition are followed meanwhile.
LRESULT CWndShadow::OnParentMessageBeforeFirstShow(HWND parent, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC original = parentProc_;
  const UINT firstShowMessage = Globals().firstShowMessage;
  // Zero must be excluded because it is also WM_NULL, which would match when registration failed.
  // The message is private to the shadow and is not passed on.
  if (message == firstShowMessage && firstShowMessage != 0) {
    // Cleared even if nothing is drawn now, for instance when the parent was hidden meanwhile: its
    // next WM_PAINT then posts again.
    firstShowPosted_ = false;
    if (Active() && (::GetWindowLongW(parent, GWL_STYLE) & WS_VISIBLE)) {
      // Cleared before Show, so that messages caused by showing already take the ordinary route.
      firstShowPending_ = false;
      // Set anew because hiding the parent during the wait clears it.
      status_ |= kVisible;
      CompositionEnabled();  // asked once here; the answer only matters when it changes
      Show(parent);
    }
    return 0;
  }
  switch (message) {
    case WM_PAINT:
      // Posted before the page paints, so that it comes before what the
      // parent itself posts while painting; it is handled after the paint.
      if (firstShowMessage != 0 && !firstShowPosted_ && (::GetWindowLongW(parent, GWL_STYLE) & WS_VISIBLE)) {
        // Stays false when posting fails, so the next WM_PAINT tries again; while true, no second
        // message is posted.
        firstShowPosted_ = ::PostMessageW(parent, firstShowMessage, 0, 0) != FALSE;
      }
      break;
    case WM_SHOWWINDOW:
      if (!wParam) {
        ::ShowWindow(shadowWindow_, SW_HIDE);
        status_ &= ~(kVisible | kParentVisible);
      } else if (firstShowMessage == 0 && Active()) {
        // The way without a registered message: drawn as the parent is shown, and once more at its
        // first WM_PAINT through updatePending_.
        LRESULT result = ::CallWindowProcW(original, parent, message, wParam, lParam);
        firstShowPending_ = false;
        status_ |= kVisible;
        updatePending_ = true;
        Show(parent);
        return result;
      }
      break;
    case WM_SIZE:
      // Kept up to date so that the first WM_SIZE after the wait is compared with the parent's
      // real size.
      if (Active() && wParam != SIZE_MAXIMIZED && wParam != SIZE_MINIMIZED) lastSize_ = lParam;
      break;
    case WM_DESTROY:
      if (shadowWindow_) ::DestroyWindow(shadowWindow_);
      shadowWindow_ = nullptr;
      break;
    case WM_NCDESTROY:
      Forget(parent);
      break;
    case WM_DWMCOMPOSITIONCHANGED:
      // Changes only the flag; calling Show here would bring the shadow up before the parent's
      // first paint.
      FollowComposition();
      break;
    default:
      break;
  }
  return ::CallWindowProcW(original, parent, message, wParam, lParam);
}

// Called only when the system reports a change, so composition that was already on at the start
// leaves the bit clear.
void CWndShadow::FollowComposition() {
  if (CompositionEnabled()) {
    status_ |= kDisabledByComposition;
  } else {
    status_ &= ~kDisabledByComposition;
  }
}

// With parent_ null the destructor leaves the dying window alone. The caller must not hold the
// lock.
void CWndShadow::Forget(HWND parent) {
  std::lock_guard<std::mutex> hold(Globals().lock);
  Globals().shadows.erase(parent);
  parent_ = nullptr;
}

// Adds kVisible when the parent is visible and neither minimised nor maximised, but never clears
// it; that is left to the message handlers. SW_SHOWNA shows the shadow without taking the
// activation from the parent.
void CWndShadow::Show(HWND parent) {
  if (Active() && (::GetWindowLongW(parent, GWL_STYLE) & WS_VISIBLE)) {
    status_ |= kParentVisible;
    if (!::IsIconic(parent) && !::IsZoomed(parent)) status_ |= kVisible;
  }
  if (status_ & kVisible) {
    ::ShowWindow(shadowWindow_, SW_SHOWNA);
    Update(parent);
  } else {
    ::ShowWindow(shadowWindow_, SW_HIDE);
  }
}

// Rebuilds the whole picture for the parent's current rectangle; nothing is cached. A parent of
// 622 x 405 with size 30 needs 682 x 465 pixels. On an early return the previous picture stays.
void CWndShadow::Update(HWND parent) {
  RECT rect{};
  ::GetWindowRect(parent, &rect);
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  const int imageWidth = width + 2 * style_.size, imageHeight = height + 2 * style_.size;
  if (imageWidth <= 0 || imageHeight <= 0) return;

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = imageWidth;
  info.bmiHeader.biHeight = imageHeight;  // bottom-up
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  unique_hbitmap dib(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!dib || !bits) return;

  std::vector<uint32_t> image = DrawShadowImage(style_, width, height, ShadowSpansOf(parent, width, height));
  auto* target = static_cast<uint32_t*>(bits);
  for (int row = 0; row < imageHeight; ++row) {
    // The image runs top-down and the bitmap bottom-up, so row 0 goes to the last line.
    std::memcpy(target + static_cast<size_t>(imageHeight - 1 - row) * imageWidth,
                image.data() + static_cast<size_t>(row) * imageWidth, sizeof(uint32_t) * imageWidth);
  }

  unique_memory_dc memory(::CreateCompatibleDC(nullptr));
  // Declared after the bitmap and the DC, so it is destroyed before them; GDI does not delete a
  // bitmap that is still selected into a DC.
  select_object selected(memory.get(), dib.get());
  POINT position{rect.left + style_.xOffset - style_.size, rect.top + style_.yOffset - style_.size};
  SIZE extent{imageWidth, imageHeight};
  POINT source{0, 0};
  // A constant alpha of 255 leaves the alpha of each pixel as drawn.
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  ::MoveWindow(shadowWindow_, position.x, position.y, imageWidth, imageHeight, FALSE);
  Globals().updateLayeredWindow(shadowWindow_, nullptr, &position, &extent, memory.get(), &source, 0, &blend,
                                ULW_ALPHA);
}

}  // namespace tavrix
