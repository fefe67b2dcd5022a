/*
 * Paints windowless dialog controls and turns mouse coordinates into button states and WM_COMMAND
 * messages. DrawControls hands a device context to each control's Draw, which picks colours and
 * pictures by state_ and passes the caption to DrawCaption. RouteMouseMessage feeds clickable
 * controls the press, release and move handlers, which change state_ and pressed_ without
 * painting, so a new state shows at the next Draw. A release inside a pressed control sends the
 * command synchronously to the parent window. The setters check the calling thread first, because
 * the fields have no lock.
 */
#include "ui/common_ctrl.h"

#include <windowsx.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <optional>

#include "base/handles.h"
#include "base/log.h"

namespace tavrix {

// ---- CommonRect -------------------------------------------------------------

void CommonRect::Set(int left, int top, int right, int bottom) {
  left_ = left;
  top_ = top;
  right_ = right;
  bottom_ = bottom;
  // Width and height are stored, not computed on reading, so every change of an edge has to go
  // through Set to keep them in step.
  width_ = right_ - left_;
  height_ = bottom_ - top_;
}

// The clamp applies to left and top alone, so a rectangle near the origin grows unevenly: (3, 10,
// 50, 40) grown by 5 becomes (0, 5, 55, 45), 55 wide rather than 57.
void CommonRect::Grow(int n) { Set(std::max(left_ - n, 0), std::max(top_ - n, 0), right_ + n, bottom_ + n); }

void CommonRect::Shrink(int n) { Set(std::max(left_ + n, 0), std::max(top_ + n, 0), right_ - n, bottom_ - n); }

// ---- CommonCtrl -------------------------------------------------------------

namespace {

// Atomic because the calls it counts come, by definition, from threads other than the control's
// own.
std::atomic<int> g_threadViolations{0};

}  // namespace

int CtrlThreadViolations() { return g_threadViolations.load(); }

CommonCtrl::CommonCtrl(HWND parent, int left, int top, int right, int bottom)
    : parent_(parent), rect_(left, top, right, bottom), ownerThread_(::GetCurrentThreadId()) {}

// Reports the violation but does not block it: with assertions compiled out it returns normally
// and the calling setter still writes its field.
void CommonCtrl::CheckOwnerThread() const {
  if (::GetCurrentThreadId() == ownerThread_) return;
  // fetch_add returns the count before the increment, so only the first violation in the process
  // sees 0 and writes the log line; later ones are just counted.
  if (g_threadViolations.fetch_add(1) == 0) {
    WriteLog("A control was touched off its dialog's thread (thread %lu, owner %lu).",
             static_cast<unsigned long>(::GetCurrentThreadId()), static_cast<unsigned long>(ownerThread_));
  }
  assert(!"a control is touched off its dialog's thread");
}

CommonCtrl::~CommonCtrl() = default;

void CommonCtrl::SetCommandId(int id) {
  CheckOwnerThread();
  commandId_ = id;
}
int CommonCtrl::GetCommandId() const { return commandId_; }
void CommonCtrl::SetCommandWParam(int value) {
  CheckOwnerThread();
  commandWParam_ = value;
}
int CommonCtrl::GetCommandWParam() const { return commandWParam_; }
void CommonCtrl::SetText(const std::wstring& text) {
  CheckOwnerThread();
  text_ = text;
}
std::wstring CommonCtrl::GetText() const { return text_; }
void CommonCtrl::SetFont(HFONT font) {
  CheckOwnerThread();
  font_ = font;
}
void CommonCtrl::SetTextColor(COLORREF color) {
  CheckOwnerThread();
  textColor_ = color;
}
void CommonCtrl::SetFormat(int format) {
  CheckOwnerThread();
  format_ = format;
}

// FillRect leaves out the right and bottom edges, so a rectangle from 10 to 20 paints pixels 10 to
// 19. Adjoining fills can therefore share an edge value without overlapping.
void CommonCtrl::FillSolid(HDC dc, const RECT& rect, COLORREF color) {
  unique_hbrush brush(::CreateSolidBrush(color));
  ::FillRect(dc, &rect, brush.get());
}

void CommonCtrl::SetVisible(bool visible) {
  CheckOwnerThread();
  visible_ = visible;
}
bool CommonCtrl::IsVisible() const { return visible_; }
void CommonCtrl::SetEnabled(bool enabled) {
  CheckOwnerThread();
  enabled_ = enabled;
}
bool CommonCtrl::IsEnabled() const { return enabled_; }
HWND CommonCtrl::GetParent() const { return parent_; }
const CommonRect& CommonCtrl::GetRect() const { return rect_; }
void CommonCtrl::SetRect(const RECT& rect) {
  CheckOwnerThread();
  rect_.Set(rect.left, rect.top, rect.right, rect.bottom);
}
RECT CommonCtrl::GetTextRect() const { return textRect_; }

// Both far edges count as inside, so two controls that share an edge value both report a hit on
// it, and RouteMouseMessage then passes the event to both.
bool CommonCtrl::HitTest(int x, int y) const {
  return rect_.left() <= x && x <= rect_.right() && rect_.top() <= y && y <= rect_.bottom();
}

void CommonCtrl::SetDrawBitmap(bool draw) {
  CheckOwnerThread();
  drawBitmap_ = draw ? 1 : 0;
}
bool CommonCtrl::GetDrawBitmap() const { return drawBitmap_ != 0; }

void CommonCtrl::SetColors(COLORREF normal, COLORREF hover, COLORREF pressed, COLORREF disabled) {
  CheckOwnerThread();
  colors_[0] = normal;
  colors_[1] = hover;
  colors_[2] = pressed;
  colors_[3] = disabled;
}

void CommonCtrl::SetBitmaps(HBITMAP normal, HBITMAP hover, HBITMAP pressed, HBITMAP disabled) {
  CheckOwnerThread();
  bitmaps_[0] = normal;
  bitmaps_[1] = hover;
  bitmaps_[2] = pressed;
  bitmaps_[3] = disabled;
}

// BitBlt copies one to one without scaling: a smaller width or height crops the picture.
// ProcessCtrl relies on this to reveal its done part.
int CommonCtrl::DrawBitmap(HDC dc, HBITMAP bitmap, int x, int y, int width, int height) {
  if (!dc || !bitmap) return 1;
  unique_memory_dc memory(::CreateCompatibleDC(dc));
  // Declared after the memory device context so that it is destroyed first: the bitmap is
  // deselected before the context goes away. A bitmap can be selected into only one context at a
  // time.
  select_object selected(memory.get(), bitmap);
  ::BitBlt(dc, x, y, width, height, memory.get(), 0, 0, SRCCOPY);
  return 0;
}

int CommonCtrl::DrawBitmapAtRect(HDC dc, HBITMAP bitmap) {
  return DrawBitmap(dc, bitmap, rect_.left(), rect_.top(), rect_.width(), rect_.height());
}

// The transparent mode and the text colour stay set on the device context afterwards; only the
// font selection is undone, at the end of the inner block.
void CommonCtrl::DrawCaption(HDC dc, const std::wstring& text, RECT rect, HFONT font, COLORREF color) {
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, color);
  {
    std::optional<select_object> selected;
    if (font) selected.emplace(dc, font);
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, static_cast<UINT>(format_));
  }
  if (font) {
    RECT own = rect_.ToRect();
    ::InvalidateRect(parent_, &own, FALSE);
  }
}

// The optional belongs to the caller, so a context fetched here stays valid until the caller's own
// variable goes out of scope. The returned handle must not be kept beyond that.
HDC CommonCtrl::DcOrOwners(HDC dc, std::optional<window_dc>& owner) const {
  if (dc) return dc;
  owner.emplace(parent_);
  return owner->get();
}

// The by-value rectangle is both input and result: DT_CALCRECT makes DrawTextW adjust it to the
// text's size and draw nothing. The font has to be selected first, since the measurement uses
// whatever font the context holds.
RECT CommonCtrl::MeasureCaption(HDC dc, const std::wstring& text, RECT rect, HFONT font) const {
  std::optional<select_object> selected;
  if (font) selected.emplace(dc, font);
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, static_cast<UINT>(format_) | DT_CALCRECT);
  return rect;
}

// ---- ButtonCtrlEx -----------------------------------------------------------

ButtonCtrlEx::ButtonCtrlEx(HWND parent, int left, int top, int right, int bottom)
    : CommonCtrl(parent, left, top, right, bottom) {
  SetColors(0x333333, 0x666666, 0x111111, 0x999999);
}

HBITMAP ButtonCtrlEx::StateBitmap() const { return bitmaps_[StateIndex()]; }

int ButtonCtrlEx::Draw(HDC dc) { return DrawButton(dc, font_, true); }

// Shared by the picture button, the link and the plain check box. StateBitmap is virtual, so a
// check box gets its checked or unchecked picture here without a Draw of its own.
int ButtonCtrlEx::DrawButton(HDC dc, HFONT font, bool recordTextRect) {
  if (!visible_) return 0;
  HBITMAP bitmap = StateBitmap();
  // Runs before the device context test, so even a call without one refreshes textColor_ from the
  // state.
  textColor_ = colors_[StateIndex()];
  if (!dc) return 0;
  if (drawBitmap_) DrawBitmapAtRect(dc, bitmap);
  if (text_.empty()) return 1;
  DrawCaption(dc, text_, rect_.ToRect(), font, textColor_);
  if (recordTextRect) textRect_ = rect_.ToRect();
  return 1;
}

void ButtonCtrlEx::SetEnabled(bool enabled) {
  CheckOwnerThread();
  enabled_ = enabled;
  // The mouse handlers return early while the control is disabled, so nothing overwrites this
  // state until it is enabled again.
  if (!enabled) state_ = kStateDisabled;
}

// pressed_ decides between the pressed and hover looks, which is why RouteMouseMessage runs the
// press or release handlers before this one. Leaving the rectangle drops the press, so a later
// release outside sends no command.
int ButtonCtrlEx::OnMouseMove(int x, int y) {
  CheckOwnerThread();
  if (!visible_ || !enabled_) return 0;
  if (HitTest(x, y)) {
    state_ = pressed_ ? kStatePressed : kStateHover;
    return 1;
  }
  state_ = kStateNormal;
  pressed_ = false;
  return 0;
}

int ButtonCtrlEx::OnLButtonDown(int x, int y) {
  CheckOwnerThread();
  if (!visible_ || !enabled_) return 0;
  if (HitTest(x, y)) {
    pressed_ = true;
    state_ = kStatePressed;
    return 1;
  }
  state_ = kStateNormal;
  pressed_ = false;
  return 0;
}

int ButtonCtrlEx::OnLButtonUp(int x, int y) {
  CheckOwnerThread();
  if (!visible_ || !enabled_ || !pressed_) return 0;
  // Cleared, like state_ below, before the command goes out: SendMessageW returns only after the
  // owner has handled it, and the owner's handler may look at this control or run further
  // messages.
  pressed_ = false;
  if (HitTest(x, y)) {
    state_ = kStateHover;
    SendCommand();
    return 1;
  }
  state_ = kStateNormal;
  return 0;
}

// With the default commandWParam_ of -1, id 1001 arrives as wParam 1001 and lParam 0. With
// commandWParam_ set to 5 it arrives as wParam 5 and lParam 1001, so the owner has to read the id
// from the other parameter.
void ButtonCtrlEx::SendCommand() {
  if (commandWParam_ < 0) {
    ::SendMessageW(parent_, WM_COMMAND, static_cast<WPARAM>(commandId_), 0);
  } else {
    ::SendMessageW(parent_, WM_COMMAND, static_cast<WPARAM>(commandWParam_), static_cast<LPARAM>(commandId_));
  }
}

// ---- ButtonColorCtrlEx ------------------------------------------------------

void ButtonColorCtrlEx::SetBorderColors(COLORREF normal, COLORREF hover, COLORREF pressed, COLORREF disabled) {
  CheckOwnerThread();
  borderColors_[0] = normal;
  borderColors_[1] = hover;
  borderColors_[2] = pressed;
  borderColors_[3] = disabled;
}

void ButtonColorCtrlEx::SetBorderWidth(int width) {
  CheckOwnerThread();
  borderWidth_ = width;
}

void ButtonColorCtrlEx::SetFillColors(COLORREF normal, COLORREF hover, COLORREF pressed, COLORREF disabled) {
  CheckOwnerThread();
  fillColors_[0] = normal;
  fillColors_[1] = hover;
  fillColors_[2] = pressed;
  fillColors_[3] = disabled;
}

// The border is a full fill that the inner fill then covers except for a rim of borderWidth_
// pixels. With a fill colour of 0 the border colour covers the whole control, and with a width of
// 0 the fill hides the border. Since 0 means no fill, pure black cannot be painted this way.
void ButtonColorCtrlEx::DrawFrame(HDC dc) {
  int index = StateIndex();
  if (borderColors_[index]) FillSolid(dc, rect_.ToRect(), borderColors_[index]);
  if (fillColors_[index]) {
    // A copy, because Shrink changes the rectangle it is called on and rect_ also serves hit
    // testing.
    CommonRect inner = rect_;
    inner.Shrink(borderWidth_);
    FillSolid(dc, inner.ToRect(), fillColors_[index]);
  }
}

int ButtonColorCtrlEx::Draw(HDC dc) {
  if (!visible_) return 0;
  textColor_ = colors_[StateIndex()];
  if (!dc) return 0;
  DrawFrame(dc);
  if (!text_.empty()) DrawCaption(dc, text_, rect_.ToRect(), font_, textColor_);
  return 1;
}

// ---- ButtonColorWithTitleCtrl -------------------------------------------------

void ButtonColorWithTitleCtrl::SetIcon(HBITMAP icon) {
  CheckOwnerThread();
  icon_ = icon;
}
void ButtonColorWithTitleCtrl::SetTitle(const std::wstring& title) {
  CheckOwnerThread();
  title_ = title;
}
void ButtonColorWithTitleCtrl::SetTitleFont(HFONT font) {
  CheckOwnerThread();
  titleFont_ = font;
}
void ButtonColorWithTitleCtrl::SetTitleColor(COLORREF color) {
  CheckOwnerThread();
  titleColor_ = color;
}
void ButtonColorWithTitleCtrl::SetTitleRect(int left, int top, int right, int bottom) {
  CheckOwnerThread();
  titleRect_ = RECT{left, top, right, bottom};
}
void ButtonColorWithTitleCtrl::SetTextRect(int left, int top, int right, int bottom) {
  CheckOwnerThread();
  textRect2_ = RECT{left, top, right, bottom};
}
// Stores a width and a height in the right and bottom fields, unlike SetTitleRect and SetTextRect,
// which store edges. Draw depends on that difference.
void ButtonColorWithTitleCtrl::SetIconRect(int x, int y, int width, int height) {
  CheckOwnerThread();
  iconRect_ = RECT{x, y, width, height};
}

int ButtonColorWithTitleCtrl::Draw(HDC dc) {
  if (!visible_) return 0;
  textColor_ = colors_[StateIndex()];
  if (!dc) return 0;
  DrawFrame(dc);
  const int left = rect_.left(), top = rect_.top();
  BITMAP icon{};
  if (icon_ && ::GetObjectW(icon_, sizeof icon, &icon)) {
    // The size is limited to the bitmap's own, so an icon area larger than the picture does not
    // copy from beyond its edge.
    DrawBitmap(dc, icon_, left + iconRect_.left, top + iconRect_.top, std::min<int>(iconRect_.right, icon.bmWidth),
               std::min<int>(iconRect_.bottom, icon.bmHeight));
  }
  // Shifts a control-relative rectangle to client coordinates: with the control at (100, 50), a
  // title rectangle (40, 8, 200, 28) becomes (140, 58, 300, 78).
  auto placed = [&](const RECT& relative) {
    return RECT{left + relative.left, top + relative.top, left + relative.right, top + relative.bottom};
  };
  if (!title_.empty()) DrawCaption(dc, title_, placed(titleRect_), titleFont_, titleColor_);
  if (!text_.empty()) DrawCaption(dc, text_, placed(textRect2_), font_, textColor_);
  return 1;
}

// ---- HyLinkCtrlEx -----------------------------------------------------------

void HyLinkCtrlEx::SetHoverFont(HFONT font) {
  CheckOwnerThread();
  hoverFont_ = font;
}

int HyLinkCtrlEx::Draw(HDC dc) {
  bool hot = state_ == kStateHover || state_ == kStatePressed;
  // Without a hover font the link keeps its normal font in every state. Passing false leaves
  // textRect_ as it was.
  return DrawButton(dc, hot && hoverFont_ ? hoverFont_ : font_, false);
}

// ---- CheckButtonCtrl, CheckButtonCtrlEx ---------------------------------------

void CheckButtonCtrl::SetCheck(int checked) {
  CheckOwnerThread();
  checked_ = checked;
}
int CheckButtonCtrl::GetCheck() const { return checked_; }

void CheckButtonCtrl::SetCheckedBitmaps(HBITMAP normal, HBITMAP hover, HBITMAP pressed, HBITMAP disabled) {
  CheckOwnerThread();
  checkedBitmaps_[0] = normal;
  checkedBitmaps_[1] = hover;
  checkedBitmaps_[2] = pressed;
  checkedBitmaps_[3] = disabled;
}

// Any non-zero check value selects the checked set, while GetCheck returns the exact value that
// was stored.
HBITMAP CheckButtonCtrl::StateBitmap() const {
  return checked_ ? checkedBitmaps_[StateIndex()] : bitmaps_[StateIndex()];
}

void CheckButtonCtrlEx::SetBoxRect(int x, int y, int width, int height) {
  CheckOwnerThread();
  boxRect_ = RECT{x, y, width, height};
}
void CheckButtonCtrlEx::SetLabelRect(int x, int y, int width, int height) {
  CheckOwnerThread();
  labelRect_ = RECT{x, y, width, height};
}

int CheckButtonCtrlEx::Draw(HDC dc) {
  if (!visible_) return 0;
  HBITMAP bitmap = StateBitmap();
  textColor_ = colors_[StateIndex()];
  if (!dc) return 0;
  const int left = rect_.left(), top = rect_.top();
  // The box is drawn whatever drawBitmap_ says; a state without a picture is skipped inside
  // DrawBitmap.
  DrawBitmap(dc, bitmap, left + boxRect_.left, top + boxRect_.top, boxRect_.right, boxRect_.bottom);
  if (text_.empty()) return 1;
  // Turns position and size into edges: with the control at (20, 100), a label of x 24, y 0, width
  // 200 and height 18 becomes (44, 100, 244, 118).
  RECT label{left + labelRect_.left, top + labelRect_.top, left + labelRect_.left + labelRect_.right,
             top + labelRect_.top + labelRect_.bottom};
  textRect_ = MeasureCaption(dc, text_, label, font_);
  DrawCaption(dc, text_, label, font_, textColor_);
  return 1;
}

// ---- ProcessCtrl ------------------------------------------------------------

ProcessCtrl::ProcessCtrl(HWND parent, int left, int top, int right, int bottom)
    : CommonCtrl(parent, left, top, right, bottom) {}

void ProcessCtrl::SetRange(int minimum, int maximum) {
  CheckOwnerThread();
  minimum_ = minimum;
  maximum_ = maximum;
}

void ProcessCtrl::SetPosition(int position) {
  CheckOwnerThread();
  position_ = position;
  // Passing no context makes Draw fetch the owner window's, so progress shows without waiting for
  // a WM_PAINT. A hidden bar only stores the position.
  Draw(nullptr);
}

void ProcessCtrl::SetBorder(int width, COLORREF color) {
  CheckOwnerThread();
  borderWidth_ = width;
  borderColor_ = color;
}

void ProcessCtrl::SetBarColors(COLORREF done, COLORREF rest) {
  CheckOwnerThread();
  doneColor_ = done;
  restColor_ = rest;
}

// Scales the position to the width inside the border, rounding down. A bar 204 wide with a border
// of 2 has 200 inner pixels, so position 33 in the range 0 to 100 gives 66. The position is not
// clamped, so callers must keep it within the range for the done part to stay inside the bar.
int ProcessCtrl::DoneWidth() const {
  // An empty or reversed range would otherwise divide by zero or by a negative number.
  if (maximum_ <= minimum_) return 0;
  CommonRect inner = rect_;
  inner.Shrink(borderWidth_);
  return static_cast<int>(static_cast<double>(position_ - minimum_) * inner.width() / (maximum_ - minimum_));
}

int ProcessCtrl::Draw(HDC dc) {
  if (!visible_) return 0;
  std::optional<window_dc> owner;
  dc = DcOrOwners(dc, owner);
  if (!dc) return 0;
  if (borderWidth_ > 0) FillSolid(dc, rect_.ToRect(), borderColor_);
  CommonRect inner = rect_;
  inner.Shrink(borderWidth_);
  const int done = DoneWidth();
  if (drawBitmap_) {
    DrawBitmap(dc, bitmaps_[0], inner.left(), inner.top(), inner.width(), inner.height());
    // Drawn over the full-width picture and cropped to the done width, so the order of these two
    // calls matters.
    DrawBitmap(dc, bitmaps_[1], inner.left(), inner.top(), done, inner.height());
  } else {
    FillSolid(dc, RECT{inner.left(), inner.top(), inner.left() + done, inner.bottom()}, doneColor_);
    FillSolid(dc, RECT{inner.left() + done, inner.top(), inner.right(), inner.bottom()}, restColor_);
  }
  return 1;
}

// ---- StaticCtrl -------------------------------------------------------------

namespace {

std::atomic<SystemLanguageQuery> g_languageQuery{nullptr};

LANGID SystemLanguage() {
  // Read once into a local, so the null test and the call use the same pointer even if another
  // thread replaces it in between.
  SystemLanguageQuery query = g_languageQuery.load();
  return query ? query() : ::GetSystemDefaultLangID();
}

}  // namespace

void SetStaticCtrlLanguageQuery(SystemLanguageQuery query) { g_languageQuery.store(query); }

StaticCtrl::StaticCtrl(HWND parent, int left, int top, int right, int bottom)
    : CommonCtrl(parent, left, top, right, bottom) {}

void StaticCtrl::SetText(const std::wstring& text) {
  CheckOwnerThread();
  CommonCtrl::SetText(text);
  // The recorded line widths depend on text and font; this flag makes the next wrapped paint
  // measure them again.
  measureDirty_ = true;
}

void StaticCtrl::SetFont(HFONT font) {
  CheckOwnerThread();
  CommonCtrl::SetFont(font);
  measureDirty_ = true;
}

void StaticCtrl::SetWrap(bool wrap) {
  CheckOwnerThread();
  wrap_ = wrap;
}

int StaticCtrl::Draw(HDC dc) {
  if (!visible_) return 0;
  std::optional<window_dc> owner;
  dc = DcOrOwners(dc, owner);
  if (!dc) return 0;
  if (drawBitmap_) DrawBitmapAtRect(dc, bitmaps_[0]);
  if (text_.empty()) return 1;

  RECT measured = MeasureCaption(dc, text_, rect_.ToRect(), font_);
  if (wrap_) {
    std::optional<select_object> selected;
    // MeasureLines measures with the font selected in the context, so the caption's font must be
    // in place during the call. It is deselected at the end of this block, and DrawCaption selects
    // it again itself.
    if (font_) selected.emplace(dc, font_);
    MeasureLines(dc, measured.right - measured.left);
  }
  RECT drawing = rect_.ToRect();
  const int measuredHeight = measured.bottom - measured.top;
  // DT_VCENTER works only for single-line text, so the offset is computed here: text 32 high in a
  // control 60 high starts 14 pixels lower. Text as tall as the control or taller stays at the
  // top.
  if ((format_ & DT_EDITCONTROL) && measuredHeight < rect_.height()) {
    drawing.top += (rect_.height() - measuredHeight) / 2;
  }
  DrawCaption(dc, text_, drawing, font_, textColor_);
  textRect_ = measured;
  return 1;
}

// Only records widths for GetLineWidths; the visible line breaks come from DrawTextW and the
// format. Once measured, later paints return at once until SetText or SetFont marks the text as
// changed.
void StaticCtrl::MeasureLines(HDC dc, int available) {
  if (!measureDirty_) return;
  measureDirty_ = false;
  lineWidths_.clear();
  auto widthOf = [dc](const std::wstring& text) {
    SIZE extent{};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    return static_cast<int>(extent.cx);
  };
  if (widthOf(text_) <= available) {
    lineWidths_.push_back(widthOf(text_));
    return;
  }
  // Reducing the id to its primary language lets one comparison cover every regional variant, such
  // as Simplified and Traditional Chinese.
  const WORD language = PRIMARYLANGID(SystemLanguage());
  std::wstring line;
  if (text_.find(L' ') == std::wstring::npos || language == LANG_CHINESE || language == LANG_JAPANESE) {
    // Break between any two characters.
    for (wchar_t c : text_) {
      std::wstring longer = line + c;
      // The test for an empty line lets a character wider than the available width still take a
      // line of its own instead of recording an empty one. At 10 pixels a character and 35
      // available, "ABCDE" gives 30 and 20.
      if (!line.empty() && widthOf(longer) > available) {
        lineWidths_.push_back(widthOf(line));
        line.assign(1, c);
      } else {
        line = longer;
      }
    }
  } else {
    // Break at blanks; a word is measured with the blank before it.
    size_t start = 0;
    // A flag rather than a test for an empty line, because text that starts with a blank has an
    // empty first word and that blank must still be counted.
    bool first = true;
    // Equality is allowed so that text ending in a blank yields one last empty word, which keeps
    // the trailing blank in the width. The loop normally ends at the break below, once no blank is
    // left.
    while (start <= text_.size()) {
      size_t blank = text_.find(L' ', start);
      std::wstring word = text_.substr(start, blank == std::wstring::npos ? std::wstring::npos : blank - start);
      std::wstring longer = first ? word : line + L' ' + word;
      // At 10 pixels a character and 70 available, "one two three" keeps "one two" at exactly 70,
      // then breaks and leaves "three", giving 70 and 50. A word that is too wide by itself is not
      // split.
      if (!first && widthOf(longer) > available) {
        lineWidths_.push_back(widthOf(line));
        line = word;
      } else {
        line = longer;
      }
      first = false;
      if (blank == std::wstring::npos) break;
      start = blank + 1;
    }
  }
  // Both loops record a line only when the next piece overflows it, so the last line is still
  // pending here.
  lineWidths_.push_back(widthOf(line));
}

// ---- owner contract -------------------------------------------------------------

INT_PTR RouteMouseMessage(const std::vector<ButtonCtrlEx*>& clickable, UINT message, WPARAM wParam, LPARAM lParam,
                          bool& buttonDown) {
  // These macros keep the sign: coordinates left of or above the client area, as during mouse
  // capture, stay negative instead of turning into values near 65535.
  const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
  INT_PTR sum = 0;
  switch (message) {
    case WM_MOUSEMOVE: {
      const bool held = (wParam & MK_LBUTTON) || buttonDown;
      // While the button is held, each move counts as a press at the new point, so dragging off a
      // control releases its look and dragging back presses it again. A drag that began elsewhere
      // also presses the control it enters.
      for (ButtonCtrlEx* control : clickable) held ? control->OnLButtonDown(x, y) : control->OnLButtonUp(x, y);
      for (ButtonCtrlEx* control : clickable) control->OnMouseMove(x, y);
      return 0;
    }
    case WM_LBUTTONDOWN:
      for (ButtonCtrlEx* control : clickable) sum += control->OnLButtonDown(x, y);
      // Set only when a control took the press; a click on empty dialog space leaves the owner's
      // flag alone.
      if (sum) buttonDown = true;
      return sum;
    case WM_LBUTTONUP:
      // Cleared before the handlers run, because a release can send WM_COMMAND synchronously, and
      // any mouse move processed during it must not see the button as still held.
      buttonDown = false;
      for (ButtonCtrlEx* control : clickable) sum += control->OnLButtonUp(x, y);
      return sum;
    default:
      return 0;
  }
}

void DrawControls(const std::vector<CommonCtrl*>& paintList, HDC dc) {
  for (CommonCtrl* control : paintList) {
    // Painting is checked here, ahead of each Draw, rather than inside the Draw methods.
    control->CheckOwnerThread();
    control->Draw(dc);
  }
}

}  // namespace tavrix
