// Owner-drawn windowless controls. A control knows its rectangle in the owner
// dialog's client area, paints itself into a device context the owner hands
// it and reacts to mouse coordinates the owner hands it; a click reaches the
// owner as an ordinary WM_COMMAND.
//
// Owner contract: the owner keeps its controls in a paint list and a list of
// clickable controls, routes WM_MOUSEMOVE, WM_LBUTTONDOWN and WM_LBUTTONUP
// through RouteMouseMessage from its HandleMessage and paints with
// DrawControls. Controls do not own the bitmaps and fonts given to them.
// A control belongs to the thread that made it (its owner dialog's thread):
// setters, Draw and the mouse handlers run there only. Each of them checks;
// a call from another thread is counted (CtrlThreadViolations), logged once
// and, in builds with assertions, stops the program.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "base/handles.h"

namespace tavrix {

class CommonRect {
 public:
  CommonRect() = default;
  CommonRect(int left, int top, int right, int bottom) { Set(left, top, right, bottom); }
  virtual ~CommonRect() = default;

  void Set(int left, int top, int right, int bottom);
  // Left and top minus n (not below 0), right and bottom plus n.
  void Grow(int n);
  // Left and top plus n (not below 0), right and bottom minus n.
  void Shrink(int n);

  int left() const { return left_; }
  int top() const { return top_; }
  int right() const { return right_; }
  int bottom() const { return bottom_; }
  int width() const { return width_; }
  int height() const { return height_; }
  RECT ToRect() const { return RECT{left_, top_, right_, bottom_}; }

 private:
  int left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
  int reserved1_ = 0, reserved2_ = 0;
  int width_ = 0, height_ = 0;
};

enum CtrlState : int { kStateNormal = 0, kStateHover = 1, kStatePressed = 2, kStateDisabled = 3 };

class CommonCtrl {
 public:
  CommonCtrl(HWND parent, int left, int top, int right, int bottom);
  CommonCtrl(const CommonCtrl&) = delete;
  CommonCtrl& operator=(const CommonCtrl&) = delete;

  // The slot order of these operations is part of the design.
  virtual ~CommonCtrl();  // 0
  // Paints the control; 0 when hidden or without a device context.
  virtual int Draw(HDC dc) = 0;       // 1
  virtual void SetCommandId(int id);  // 2
  virtual int GetCommandId() const;   // 3
  // When >= 0, the WM_COMMAND wParam of a click (the command id goes to lParam).
  virtual void SetCommandWParam(int value);        // 4
  virtual int GetCommandWParam() const;            // 5
  virtual void SetText(const std::wstring& text);  // 6
  virtual std::wstring GetText() const;            // 7
  virtual void SetFont(HFONT font);                // 8
  // Kinds with states overwrite it from the state's colour at each paint.
  virtual void SetTextColor(COLORREF color);                         // 9
  virtual void SetFormat(int format);                                // 10
  virtual void FillSolid(HDC dc, const RECT& rect, COLORREF color);  // 11
  virtual void SetVisible(bool visible);                             // 12
  virtual bool IsVisible() const;                                    // 13
  virtual void SetEnabled(bool enabled);                             // 14
  virtual bool IsEnabled() const;                                    // 15
  virtual HWND GetParent() const;                                    // 16
  virtual const CommonRect& GetRect() const;                         // 17
  virtual void SetRect(const RECT& rect);                            // 18
  // The caption's rectangle at the last paint.
  virtual RECT GetTextRect() const;  // 19
  // Edges included.
  virtual bool HitTest(int x, int y) const;                                                      // 20
  virtual void SetDrawBitmap(bool draw);                                                         // 21
  virtual bool GetDrawBitmap() const;                                                            // 22
  virtual void SetColors(COLORREF normal, COLORREF hover, COLORREF pressed, COLORREF disabled);  // 23
  virtual void SetBitmaps(HBITMAP normal, HBITMAP hover, HBITMAP pressed, HBITMAP disabled);     // 24
  // Copies the bitmap's top-left width x height pixels to (x, y). Returns 1
  // and draws nothing without a device context or bitmap, else 0.
  virtual int DrawBitmap(HDC dc, HBITMAP bitmap, int x, int y, int width, int height);  // 25
  virtual int DrawBitmapAtRect(HDC dc, HBITMAP bitmap);                                 // 26

  // The thread check of every setter, Draw and mouse handler.
  void CheckOwnerThread() const;

  int state() const { return state_; }
  bool pressed() const { return pressed_; }
  int format() const { return format_; }
  HFONT font() const { return font_; }
  COLORREF textColor() const { return textColor_; }

 protected:
  // Draws `text` in `rect` with the format, on a transparent background, in
  // `color` with `font` when set (selected and restored; the control's
  // rectangle of the owner is then invalidated, without erasing).
  void DrawCaption(HDC dc, const std::wstring& text, RECT rect, HFONT font, COLORREF color);
  // The DT_CALCRECT rectangle of `text` in `rect` with the format and `font`.
  RECT MeasureCaption(HDC dc, const std::wstring& text, RECT rect, HFONT font) const;
  // `dc`, or else the owner window's device context, held by `owner`.
  HDC DcOrOwners(HDC dc, std::optional<window_dc>& owner) const;
  int StateIndex() const { return state_ >= 0 && state_ < 4 ? state_ : 0; }

  int state_ = kStateNormal;
  bool pressed_ = false;
  COLORREF colors_[4] = {0, 0, 0, 0};
  HBITMAP bitmaps_[4] = {nullptr, nullptr, nullptr, nullptr};
  int format_ = DT_SINGLELINE | DT_VCENTER | DT_CENTER;
  int commandWParam_ = -1;
  int commandId_ = -1;
  HWND parent_;
  CommonRect rect_;
  std::wstring text_;
  bool visible_ = true;
  bool enabled_ = true;
  int drawBitmap_ = 0;
  HFONT font_ = nullptr;
  COLORREF textColor_ = 0;
  RECT textRect_{};
  DWORD ownerThread_;
};

// The bitmap button, and the mouse state machine of every clickable kind.
class ButtonCtrlEx : public CommonCtrl {
 public:
  ButtonCtrlEx(HWND parent, int left, int top, int right, int bottom);

  int Draw(HDC dc) override;
  // Disabling also shows the disabled state; enabling keeps the state until
  // the next mouse event recomputes it.
  void SetEnabled(bool enabled) override;
  // Each returns 0 at once when the control is hidden or disabled; 1 when the
  // point is inside (the control takes the event).
  virtual int OnMouseMove(int x, int y);    // 27
  virtual int OnLButtonDown(int x, int y);  // 28
  // Only after a press inside: releasing inside sends the owner WM_COMMAND.
  virtual int OnLButtonUp(int x, int y);  // 29

 protected:
  // The picture of the current state (the check boxes pick by their mark).
  virtual HBITMAP StateBitmap() const;
  // The bitmap button's paint: the state's picture when drawBitmap is set,
  // then the caption in the whole rectangle with `font`.
  int DrawButton(HDC dc, HFONT font, bool recordTextRect);
  void SendCommand();
};

// A button painted with colours: border colour over the whole rectangle,
// fill colour inside the border. A colour of 0 means "no fill".
class ButtonColorCtrlEx : public ButtonCtrlEx {
 public:
  using ButtonCtrlEx::ButtonCtrlEx;
  int Draw(HDC dc) override;
  virtual void SetBorderColors(COLORREF normal, COLORREF hover, COLORREF pressed, COLORREF disabled);  // 30
  virtual void SetBorderWidth(int width);                                                              // 31
  virtual void SetFillColors(COLORREF normal, COLORREF hover, COLORREF pressed, COLORREF disabled);    // 32

 protected:
  void DrawFrame(HDC dc);

  COLORREF fillColors_[4] = {0, 0, 0, 0};
  COLORREF borderColors_[4] = {0, 0, 0, 0};
  int borderWidth_ = 0;
};

// A colour button with an icon, a title and a caption (rectangles relative
// to the control's top-left).
class ButtonColorWithTitleCtrl : public ButtonColorCtrlEx {
 public:
  using ButtonColorCtrlEx::ButtonColorCtrlEx;
  int Draw(HDC dc) override;
  virtual void SetIcon(HBITMAP icon);                                   // 33
  virtual void SetTitle(const std::wstring& title);                     // 34
  virtual void SetTitleFont(HFONT font);                                // 35
  virtual void SetTitleColor(COLORREF color);                           // 36
  virtual void SetTitleRect(int left, int top, int right, int bottom);  // 37
  virtual void SetTextRect(int left, int top, int right, int bottom);   // 38
  virtual void SetIconRect(int x, int y, int width, int height);        // 39

 private:
  std::wstring title_;
  HFONT titleFont_ = nullptr;
  COLORREF titleColor_ = 0;
  HBITMAP icon_ = nullptr;
  RECT titleRect_{};
  RECT textRect2_{};
  RECT iconRect_{};  // x, y, width, height
};

// A link: in the hover and pressed states the caption uses the hover font.
class HyLinkCtrlEx : public ButtonCtrlEx {
 public:
  using ButtonCtrlEx::ButtonCtrlEx;
  int Draw(HDC dc) override;
  virtual void SetHoverFont(HFONT font);  // 30

 private:
  HFONT hoverFont_ = nullptr;
};

// A check box whose picture comes from the checked set when checked. It does
// not toggle itself: the owner handles the click and calls SetCheck.
class CheckButtonCtrl : public ButtonCtrlEx {
 public:
  using ButtonCtrlEx::ButtonCtrlEx;
  virtual void SetCheck(int checked);                                                                // 30
  virtual int GetCheck() const;                                                                      // 31
  virtual void SetCheckedBitmaps(HBITMAP normal, HBITMAP hover, HBITMAP pressed, HBITMAP disabled);  // 32

 protected:
  HBITMAP StateBitmap() const override;

  HBITMAP checkedBitmaps_[4] = {nullptr, nullptr, nullptr, nullptr};
  int checked_ = 0;
};

// A check box with a box picture and a caption placed inside the control.
class CheckButtonCtrlEx : public CheckButtonCtrl {
 public:
  using CheckButtonCtrl::CheckButtonCtrl;
  int Draw(HDC dc) override;
  virtual void SetBoxRect(int x, int y, int width, int height);    // 33
  virtual void SetLabelRect(int x, int y, int width, int height);  // 34

 private:
  RECT boxRect_{};    // x, y, width, height relative to the top-left
  RECT labelRect_{};  // x, y, width, height relative to the top-left
};

// A progress bar: colours, or bitmap 0 for the whole bar and bitmap 1 for
// the done part.
class ProcessCtrl : public CommonCtrl {
 public:
  ProcessCtrl(HWND parent, int left, int top, int right, int bottom);
  // Without a device context it paints on the owner window directly.
  int Draw(HDC dc) override;
  virtual void SetRange(int minimum, int maximum);  // 27
  // Stores the position and paints at once.
  virtual void SetPosition(int position);                   // 28
  virtual void SetBorder(int width, COLORREF color);        // 29
  virtual void SetBarColors(COLORREF done, COLORREF rest);  // 30

  int position() const { return position_; }
  // Pixels of the inner rectangle drawn as done.
  int DoneWidth() const;

 private:
  int minimum_ = 0;
  int maximum_ = 100;
  int position_ = 0;
  int borderWidth_ = 0;
  COLORREF borderColor_ = 0;
  COLORREF doneColor_ = 0;
  COLORREF restColor_ = 0;
};

// Text or picture. With DT_EDITCONTROL in the format, multi-line text is
// centred vertically; a wrapped control also records the widths of the lines
// it breaks its caption into.
class StaticCtrl : public CommonCtrl {
 public:
  StaticCtrl(HWND parent, int left, int top, int right, int bottom);
  // Without a device context it paints on the owner window directly.
  int Draw(HDC dc) override;
  void SetText(const std::wstring& text) override;
  void SetFont(HFONT font) override;
  virtual void SetWrap(bool wrap);  // 27

  std::vector<int> GetLineWidths() const { return lineWidths_; }

 private:
  void MeasureLines(HDC dc, int available);

  bool wrap_ = false;
  bool measureDirty_ = true;
  std::vector<int> lineWidths_;
};

// Where StaticCtrl learns the system default language (Chinese and Japanese
// captions break between any two characters). GetSystemDefaultLangID unless
// replaced; null restores it.
using SystemLanguageQuery = LANGID (*)();
void SetStaticCtrlLanguageQuery(SystemLanguageQuery query);

// The owner contract's mouse routing, from the owner's HandleMessage:
// WM_MOUSEMOVE presses (button held: MK_LBUTTON or `buttonDown`) or releases
// every control, then moves it, and answers 0; WM_LBUTTONDOWN and
// WM_LBUTTONUP answer the sum of the controls' results (non-zero when a
// control took the click). `buttonDown` is the owner's button-down flag.
// Other messages answer 0 and touch nothing.
INT_PTR RouteMouseMessage(const std::vector<ButtonCtrlEx*>& clickable, UINT message, WPARAM wParam, LPARAM lParam,
                          bool& buttonDown);
// Calls to a control's setters, Draw or mouse handlers from a thread other
// than the one that made it, since the process started.
int CtrlThreadViolations();

// Draws every control in list order (later controls over earlier ones).
void DrawControls(const std::vector<CommonCtrl*>& paintList, HDC dc);

}  // namespace tavrix
