/*
 * Runs modal Win32 dialogs and turns their messages into virtual calls. RunModalDialog puts the
 * object in its kind's slot and starts the system's modal loop. ForwardingProc finds the object
 * for each message, by slot until WM_INITDIALOG binds it to the window, and passes the message to
 * DialogProc, which calls HandleMessage first and then the matching operation. The setup kind also
 * keeps a hidden run's window hidden and runs one stored piece of work after a paint.
 */
#include "ui/common_dlg.h"

#include <windowsx.h>

#include <atomic>

#include "base/handles.h"
#include "ui/resource_ids.h"
#include "ui/wnd_shadow.h"

namespace tavrix {

CommonDlg::~CommonDlg() = default;

POINT CenteredOrigin(int screenWidth, int screenHeight, const RECT& rect) {
  // Adding left and subtracting right takes off the width: a 480 wide rectangle on a 1920 wide
  // screen gives (1920 - 480) / 2 = 720.
  return POINT{(screenWidth + rect.left - rect.right) / 2, (screenHeight + rect.top - rect.bottom) / 2};
}

INT_PTR CommonDlg::OnInitDialog(HWND window) {
  // Set first, because Scale below reads the DPI through hwnd_.
  hwnd_ = window;
  int screenWidth = ::GetSystemMetrics(SM_CXSCREEN);
  int screenHeight = ::GetSystemMetrics(SM_CYSCREEN);
  RECT rect{};
  ::GetWindowRect(window, &rect);
  if (fixedSize_) rect = RECT{0, 0, Scale(width_), Scale(height_)};
  POINT origin = CenteredOrigin(screenWidth, screenHeight, rect);
  ::MoveWindow(window, origin.x, origin.y, rect.right - rect.left, rect.bottom - rect.top, FALSE);
  return 1;
}

INT_PTR CommonDlg::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // For WM_INITDIALOG this runs before OnInitDialog, so a fresh object's hwnd_ is still null
  // there.
  INT_PTR handled = HandleMessage(message, wParam, lParam);
  switch (message) {
    case WM_INITDIALOG:
      OnInitDialog(window);
      return 1;
    case WM_CREATE:
      OnCreate();
      return 1;
    case WM_PAINT:
      OnPaint();
      return handled;
    case WM_COMMAND: {
      WORD id = LOWORD(wParam);
      if ((id == IDOK && (closeFlags_ & kCloseOnOk)) || (id == IDCANCEL && (closeFlags_ & kCloseOnCancel))) {
        ::EndDialog(window, 0);
        return 1;
      }
      return OnCommand(wParam, lParam);
    }
    // WM_NCLBUTTONDOWN carries screen coordinates where this message has client ones, so the point
    // is converted before the system's move loop gets it.
    case WM_LBUTTONDOWN:
      if (handled) {
        // A control claimed the click: keep the mouse until the button is up.
        ::OutputDebugStringW(L"WM_LBUTTONDOWN  SetCapture\n");
        ::SetCapture(window);
      } else {
        // Nothing claimed it: the click moves the window like a caption.
        POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ::ClientToScreen(window, &point);
        ::SendMessageW(window, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
      }
      return handled;
    case WM_LBUTTONUP:
      ::OutputDebugStringW(L"WM_LBUTTONDOWN  ReleaseCapture\n");
      ::ReleaseCapture();
      return handled;
    default:
      return handled;
  }
}

INT_PTR CommonDlg::HandleMessage(UINT, WPARAM, LPARAM) { return 0; }
INT_PTR CommonDlg::OnCommand(WPARAM, LPARAM) { return 0; }
INT_PTR CommonDlg::OnReserved(WPARAM, LPARAM) { return 0; }
void CommonDlg::OnPaint() {}
void CommonDlg::OnCreate() {}

int CommonDlg::GetDpi() {
  window_dc dc(hwnd_);
  // Without a device context, 96 makes Scale return its value unchanged.
  return dc.get() ? ::GetDeviceCaps(dc.get(), LOGPIXELSX) : 96;
}

int CommonDlg::Scale(int value) { return value * GetDpi() / 96; }

void CommonDlg::FillSolid(HDC dc, const RECT& rect, COLORREF color) {
  unique_hbrush brush(::CreateSolidBrush(color));
  ::FillRect(dc, &rect, brush.get());
}

// ---- hosting ----------------------------------------------------------------

namespace {

constexpr int kKindCount = 3;
// Indexed by the DialogKind value, so a new kind needs a larger kKindCount. A slot does not own
// its object: a pointer read from it is good only while the dialog's caller keeps the object
// alive.
std::atomic<CommonDlg*> g_slots[kKindCount];

// The setup dialog's work for after its first paint, and whether the message
// that runs it has been posted.
std::atomic<bool> g_showSetupWindow{true};
std::atomic<void (*)()> g_afterFirstPaint{nullptr};
std::atomic<bool> g_afterFirstPaintPosted{false};

UINT AfterFirstPaintMessage() {
  // Registered once; a failure gives 0, which is kept too and which ForwardingProc tests for.
  static const UINT message = ::RegisterWindowMessageW(L"TavrixAfterFirstPaint");
  return message;
}

// The object bound to a window at WM_INITDIALOG, else the kind's slot (the
// messages before WM_INITDIALOG, such as WM_SETFONT).
CommonDlg* DialogOf(DialogKind kind, HWND window, UINT message, LPARAM lParam) {
  if (message == WM_INITDIALOG && lParam) {
    ::SetWindowLongPtrW(window, DWLP_USER, lParam);
    return reinterpret_cast<CommonDlg*>(lParam);
  }
  // The binding wins over the slot, so an open window keeps its object even if the slot has since
  // changed.
  auto bound = reinterpret_cast<CommonDlg*>(::GetWindowLongPtrW(window, DWLP_USER));
  return bound ? bound : g_slots[static_cast<int>(kind)].load();
}

template <DialogKind kind>
INT_PTR CALLBACK ForwardingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if constexpr (kind == DialogKind::kSetup) {
    const bool show = g_showSetupWindow.load();
    GetProcessShadow().Create(window, show);
    if (!show) {
      // The modal loop shows a dialog once it goes idle; a hidden run must
      // never flash its window, so every attempt to show it is refused.
      if (message == WM_WINDOWPOSCHANGING && lParam) reinterpret_cast<WINDOWPOS*>(lParam)->flags &= ~SWP_SHOWWINDOW;
      if (::IsWindowVisible(window)) ::ShowWindow(window, SW_HIDE);
    }
  }
  CommonDlg* dialog = DialogOf(kind, window, message, lParam);
  if constexpr (kind == DialogKind::kSetup) {
    // Message 0 is WM_NULL, so a failed registration must not match here.
    if (message == AfterFirstPaintMessage() && message != 0) {
      // Cleared before the work runs, so that the work may store a successor for a later paint.
      // The exchange takes the pointer out, so a second message finds null.
      g_afterFirstPaintPosted = false;
      if (void (*work)() = g_afterFirstPaint.exchange(nullptr)) work();
      return 1;
    }
    if (message == WM_PAINT && g_afterFirstPaint.load()) {
      INT_PTR result = dialog ? dialog->DialogProc(window, message, wParam, lParam) : 0;
      // Without a message id the work runs straight after the paint. Otherwise the flag keeps it
      // to one message under way however many paints come, and a failed post clears it so that the
      // next paint tries again.
      if (AfterFirstPaintMessage() == 0) {
        if (void (*work)() = g_afterFirstPaint.exchange(nullptr)) work();
      } else if (!g_afterFirstPaintPosted.exchange(true) &&
                 !::PostMessageW(window, AfterFirstPaintMessage(), 0, 0)) {
        g_afterFirstPaintPosted = false;
      }
      return result;
    }
  }
  return dialog ? dialog->DialogProc(window, message, wParam, lParam) : 0;
}

}  // namespace

INT_PTR RunModalDialog(DialogKind kind, CommonDlg& dialog, HWND parent) {
  DLGPROC proc = nullptr;
  int templateId = res::kMessageBoxTemplate;
  switch (kind) {
    case DialogKind::kSetup:
      proc = ForwardingProc<DialogKind::kSetup>;
      templateId = res::kSetupDialogTemplate;
      break;
    case DialogKind::kSkinMessageBox:
      proc = ForwardingProc<DialogKind::kSkinMessageBox>;
      break;
    case DialogKind::kUninstallMessageBox:
      proc = ForwardingProc<DialogKind::kUninstallMessageBox>;
      break;
  }
  auto& slot = g_slots[static_cast<int>(kind)];
  // Needed before the window exists: messages ahead of WM_INITDIALOG find the object only here.
  slot.store(&dialog);
  INT_PTR result = ::DialogBoxParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(templateId), parent, proc,
                                     reinterpret_cast<LPARAM>(&dialog));
  CommonDlg* expected = &dialog;
  // Clears the slot only if it still holds this dialog; another one's entry stays.
  slot.compare_exchange_strong(expected, nullptr);
  return result;
}

CommonDlg* GetDialogSlot(DialogKind kind) { return g_slots[static_cast<int>(kind)].load(); }

void ShowSetupWindow(bool show) { g_showSetupWindow = show; }

void RunAfterSetupFirstPaint(void (*work)()) { g_afterFirstPaint = work; }

}  // namespace tavrix
