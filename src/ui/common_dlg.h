// The base of every dialog of the setup: modal Win32 dialogs on captionless
// templates whose content is all painted by the program. CommonDlg turns the
// dialog procedure into a few virtual operations, centres the window, lets
// the user drag it by any point no control claims, ends it on OK or Cancel
// when asked to, and offers DPI scaling and a solid fill.
#pragma once

#include <windows.h>

namespace tavrix {

class CommonDlg {
 public:
  CommonDlg() = default;
  CommonDlg(const CommonDlg&) = delete;
  CommonDlg& operator=(const CommonDlg&) = delete;

  // The slot order of these operations is part of the design.
  virtual ~CommonDlg();  // 0
  // Stores the window and centres it (sized width x height, scaled, when
  // fixedSize is set); returns 1.
  virtual INT_PTR OnInitDialog(HWND window);  // 1
  // Dispatches one message; derived dialogs do not replace it.
  virtual INT_PTR DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);  // 2
  // Called first for every message; its result decides dragging and answers
  // every message DialogProc does not answer itself.
  virtual INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);  // 3
  // WM_COMMAND that does not end the dialog.
  virtual INT_PTR OnCommand(WPARAM wParam, LPARAM lParam);  // 4
  virtual INT_PTR OnReserved(WPARAM first, LPARAM second);  // 5
  // WM_PAINT, and derived dialogs' repaint threads.
  virtual void OnPaint();   // 6
  virtual void OnCreate();  // 7
  // LOGPIXELSX of the dialog window's device context.
  virtual int GetDpi();  // 8
  // value * GetDpi() / 96, truncated toward zero.
  virtual int Scale(int value);                                      // 9
  virtual void FillSolid(HDC dc, const RECT& rect, COLORREF color);  // 10

  HWND hwnd() const { return hwnd_; }
  int closeFlags() const { return closeFlags_; }

  // Which of the standard commands end the dialog by themselves.
  static constexpr int kCloseOnCancel = 1;  // IDCANCEL (Escape, Alt+F4, WM_CLOSE)
  static constexpr int kCloseOnOk = 2;      // IDOK (Enter)

 protected:
  HWND hwnd_ = nullptr;  // valid from OnInitDialog until the dialog ends
  int fixedSize_ = 0;    // size the window to width_ x height_ (scaled)
  int width_ = 0;        // client size at 96 DPI
  int height_ = 0;
  int closeFlags_ = kCloseOnCancel | kCloseOnOk;
};

// Top-left corner that centres `rect`'s size on a screen of the given size.
POINT CenteredOrigin(int screenWidth, int screenHeight, const RECT& rect);

// Each dialog kind is shown on its template through a free dialog procedure
// that forwards every message to the one live object of that kind, held in
// a process-wide slot. The setup dialog's procedure also attaches the
// process-wide drop shadow and hides the window when the run shows none
// (ShowSetupWindow).
enum class DialogKind : int { kSetup = 0, kSkinMessageBox = 1, kUninstallMessageBox = 2 };

// Places `dialog` in its kind's slot, runs it modally with `parent` as owner
// (template 130 for the setup dialog, 173 for the message boxes) and clears
// the slot again. Returns DialogBoxParamW's result (0 when ended by OK or
// Cancel, -1 when the window could not be made). One caller per kind at a
// time; the messages of a box always reach the object that created it.
INT_PTR RunModalDialog(DialogKind kind, CommonDlg& dialog, HWND parent);
// The object in a kind's slot, or null.
CommonDlg* GetDialogSlot(DialogKind kind);
// Whether the setup dialog's window may show (the options' "no window"
// switch says not); set by the entry before the dialog runs. Shown by default.
void ShowSetupWindow(bool show);

// Work for the setup dialog's thread that its first page does not need:
// `work` runs once, on that thread, from a message posted when the setup
// dialog has handled its first WM_PAINT (so after the page has been drawn).
// A dialog that is never shown never paints: such a run does the work
// itself. Replaces work not yet run; null drops it.
void RunAfterSetupFirstPaint(void (*work)());

}  // namespace tavrix
