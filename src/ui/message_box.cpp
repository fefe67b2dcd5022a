/*
 * Shows the setup's message boxes and turns the way a box ends into the caller's answer. An entry
 * point builds the box on its stack and runs it modally; OnInitDialog sizes the window, creates
 * fonts, pictures and controls, and starts a timer that keeps invalidating the window, so that
 * OnPaint redraws it through PaintBox. A command that ends the box stores result_ and sends
 * WM_CLOSE, which stops the timer and leads to IDCANCEL, where CommonDlg ends the dialog. The
 * entry point then reads the result from the object, which outlives the window.
 */
#include "ui/message_box.h"

#include <type_traits>
#include <utility>

#include "ui/fonts.h"
#include "ui/pictures.h"
#include "ui/resource_ids.h"

namespace tavrix {

namespace {

// COLORREF is laid out as 0xBBGGRR, so this is red 0x4A, green 0x47 and blue 0xB5.
constexpr COLORREF kTitleBarColor = 0xB5474A;
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kMessageColor = 0x373737;
constexpr int kTitleBarHeight = 36;
constexpr UINT_PTR kRepaintTimer = 1;
constexpr UINT kRepaintMs = 30;
constexpr int kSingleLineCentred = DT_SINGLELINE | DT_VCENTER;  // 0x24
constexpr int kWrappedCentred = DT_EDITCONTROL | DT_WORDBREAK;  // 0x2010
const wchar_t kBoxFace[] = L"\u5FAE\u8F6F\u96C5\u9ED1";         // the CJK UI face
const wchar_t kLatinFace[] = L"ArialMT";

}  // namespace

// ---- shared part ------------------------------------------------------------

SkinBoxBase::SkinBoxBase() { fixedSize_ = 1; }

SkinBoxBase::~SkinBoxBase() { StopPainting(); }

// controls_ owns the control; the other lists hold plain pointers, which stay good when controls_
// grows because the objects themselves do not move.
template <typename Ctrl>
Ctrl* SkinBoxBase::Add(std::unique_ptr<Ctrl> control, bool clickable) {
  Ctrl* raw = control.get();
  controls_.push_back(std::move(control));
  // Decided at compile time, since clickable_ takes only ButtonCtrlEx pointers: a StaticCtrl goes
  // to statics_ whatever `clickable` says.
  if constexpr (std::is_base_of_v<ButtonCtrlEx, Ctrl>) {
    if (clickable) {
      clickable_.push_back(raw);
    } else {
      statics_.push_back(raw);
    }
  } else {
    (void)clickable;
    statics_.push_back(raw);
  }
  // Rebuilt on each call. SkinMessageBox adds title, close, picture, message, OK, Cancel; the list
  // ends as title, picture, message, close, OK, Cancel.
  paintList_ = statics_;
  paintList_.insert(paintList_.end(), clickable_.begin(), clickable_.end());
  return raw;
}

HBITMAP SkinBoxBase::LoadPicture(int resourceId) {
  // The namespace is spelled out because the plain name would find this member, which would then
  // call itself without end.
  pictures_.emplace_back(tavrix::LoadPicture(resourceId));
  return pictures_.back().get();
}

// Reads the DPI through hwnd_, so call it after CommonDlg::OnInitDialog. 14 pixels give a height
// of -14 at 96 DPI and -21 at 144; a negative height asks GDI for the character height, without
// internal leading.
HFONT SkinBoxBase::MakeFont(int pixels, int weight, const wchar_t* face) {
  window_dc dc(hwnd_);
  fonts_.push_back(
      MakeFaceFont(face, FontHeightAt(pixels, dc.get() ? ::GetDeviceCaps(dc.get(), LOGPIXELSY) : 96), weight));
  return fonts_.back().get();
}

ButtonCtrlEx* SkinBoxBase::AddCloseButton(HWND window, int left) {
  ButtonCtrlEx* button = Add(std::make_unique<ButtonCtrlEx>(window, left, 0, left + 17, 21), true);
  button->SetBitmaps(LoadPicture(res::kBmpBoxCloseNormal), LoadPicture(res::kBmpBoxCloseHover),
                     LoadPicture(res::kBmpBoxClosePressed), nullptr);
  button->SetDrawBitmap(true);
  button->SetColors(kWhite, kWhite, kWhite, kWhite);
  button->SetCommandId(kCmdBoxClose);
  return button;
}

INT_PTR SkinBoxBase::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      OnClose();
      return 0;  // the dialog manager then ends the box through IDCANCEL
    // Claims the message so that nothing clears the background: PaintBox fills the whole client
    // area, and an erase before it would flicker.
    case WM_ERASEBKGND:
      return 1;
    case WM_TIMER:
      if (wParam == kRepaintTimer) ::InvalidateRect(hwnd_, nullptr, FALSE);
      return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
      // Non-zero makes DialogProc capture the mouse on a button press; zero lets the press drag
      // the box.
      return RouteMouseMessage(clickable_, message, wParam, lParam, buttonDown_);
    default:
      return 0;
  }
}

void SkinBoxBase::OnCreate() {}

void SkinBoxBase::OnClose() { StopPainting(); }

void SkinBoxBase::StartPainting() {
  // painting_ records whether there is a timer to kill. If none could be made, the invalidation
  // below still brings a first paint.
  painting_ = ::SetTimer(hwnd_, kRepaintTimer, kRepaintMs, nullptr) != 0;
  ::InvalidateRect(hwnd_, nullptr, FALSE);
}

void SkinBoxBase::StopPainting() {
  // Can be called repeatedly: OnClose, the entry points and the destructors all do. Once the
  // window is gone its timer is gone too, so then only the flag is cleared.
  if (painting_ && hwnd_ && ::IsWindow(hwnd_)) ::KillTimer(hwnd_, kRepaintTimer);
  painting_ = false;
}

void SkinBoxBase::PaintBox(COLORREF background, int bandHeight, COLORREF bandColor) {
  if (!hwnd_ || !::IsWindow(hwnd_)) return;
  paint_dc window(hwnd_);
  if (!window.get()) return;
  RECT client{};
  ::GetClientRect(hwnd_, &client);
  unique_memory_dc memory(::CreateCompatibleDC(window.get()));
  // Made from the window's context, because a new memory context holds a one-bit bitmap and would
  // give a monochrome one.
  unique_hbitmap bitmap(::CreateCompatibleBitmap(window.get(), client.right, client.bottom));
  if (!memory || !bitmap) return;
  // Declared last, so it is destroyed first: GDI does not delete a bitmap still selected into a
  // context.
  select_object selected(memory.get(), bitmap.get());
  FillSolid(memory.get(), client, background);
  FillSolid(memory.get(), RECT{0, 0, client.right, kTitleBarHeight}, kTitleBarColor);
  if (bandHeight > 0)
    FillSolid(memory.get(), RECT{0, client.bottom - bandHeight, client.right, client.bottom}, bandColor);
  DrawControls(paintList_, memory.get());
  ::BitBlt(window.get(), 0, 0, width_, height_, memory.get(), 0, 0, SRCCOPY);
  // Captions drawn with a font invalidate their rectangles again; this paint
  // has covered them. Child windows (the edit boxes) keep their own.
  ::RedrawWindow(hwnd_, nullptr, nullptr, RDW_VALIDATE | RDW_NOCHILDREN);
}

// ---- SkinMessageBox ---------------------------------------------------------

SkinMessageBox::SkinMessageBox(int buttonMode, std::wstring title, std::wstring message, std::wstring okText,
                               std::wstring cancelText)
    : buttonMode_(buttonMode),
      title_(std::move(title)),
      message_(std::move(message)),
      okText_(std::move(okText)),
      cancelText_(std::move(cancelText)) {
  // Set before the dialog runs: with fixedSize_ on, CommonDlg::OnInitDialog sizes the window from
  // these.
  width_ = 480;
  height_ = 225;
}

SkinMessageBox::~SkinMessageBox() { StopPainting(); }

INT_PTR SkinMessageBox::OnInitDialog(HWND window) {
  CommonDlg::OnInitDialog(window);
  const int w = width_, h = height_;
  HFONT font = MakeFont(14, 0, kBoxFace);

  titleText_ = Add(std::make_unique<StaticCtrl>(window, 10, 5, w - 100, 30), false);
  titleText_->SetText(title_);
  titleText_->SetTextColor(kWhite);
  titleText_->SetFormat(kSingleLineCentred);

  closeButton_ = AddCloseButton(window, w - 19);

  picture_ = Add(std::make_unique<StaticCtrl>(window, 20, h / 2 - 15, 50, h / 2 + 15), false);
  picture_->SetBitmaps(LoadPicture(res::kBmpBoxPicture), nullptr, nullptr, nullptr);

  // Runs from the title bar's lower edge at 36 to h - 54, the top of the band OnPaint draws;
  // change both together.
  messageText_ = Add(std::make_unique<StaticCtrl>(window, 60, 36, w - 10, h - 54), false);
  messageText_->SetText(message_);
  messageText_->SetTextColor(kMessageColor);
  messageText_->SetFormat(kWrappedCentred);

  HBITMAP normal = LoadPicture(res::kBmpBoxButtonNormal), hover = LoadPicture(res::kBmpBoxButtonHover);
  HBITMAP pressed = LoadPicture(res::kBmpBoxButtonPressed);
  okButton_ = Add(std::make_unique<ButtonCtrlEx>(window, 0, 0, 0, 0), true);
  okButton_->SetText(okText_);
  okButton_->SetCommandId(kCmdBoxOk);
  cancelButton_ = Add(std::make_unique<ButtonCtrlEx>(window, 0, 0, 0, 0), true);
  cancelButton_->SetText(cancelText_);
  cancelButton_->SetCommandId(kCmdBoxCancel);
  for (ButtonCtrlEx* button : {okButton_, cancelButton_}) {
    button->SetColors(kWhite, kWhite, kWhite, kWhite);
    button->SetBitmaps(normal, hover, pressed, nullptr);
  }
  // Reaches only the controls added so far, so it has to follow the last Add.
  for (auto& control : controls_) control->SetFont(font);
  for (CommonCtrl* control : {static_cast<CommonCtrl*>(picture_), static_cast<CommonCtrl*>(okButton_),
                              static_cast<CommonCtrl*>(cancelButton_)}) {
    control->SetDrawBitmap(true);
  }

  // For w = 480 and h = 225, OK spans 260 to 360 and Cancel 370 to 470, both from 182 to 214,
  // which leaves 11 rows of the band above and below.
  if (buttonMode_ == 1) {
    okButton_->SetRect(RECT{w - 220, h - 43, w - 120, h - 11});
    cancelButton_->SetRect(RECT{w - 110, h - 43, w - 10, h - 11});
  } else {
    okButton_->SetRect(RECT{w / 2 - 50, h - 43, w / 2 + 50, h - 11});
    cancelButton_->SetVisible(false);
  }
  StartPainting();
  return 1;
}

INT_PTR SkinMessageBox::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (LOWORD(wParam)) {
    case kCmdBoxClose:
    case kCmdBoxCancelAlt:
    case kCmdBoxDefault:
    case kCmdBoxOk:
    case kCmdBoxCancel:
      // Stored before the close, which ends the dialog with 0 whatever was clicked. Enter and
      // Escape arrive as IDOK and IDCANCEL, which DialogProc takes itself, so for them result_
      // keeps kCmdBoxDefault.
      result_ = LOWORD(wParam);
      ::SendMessageW(hwnd_, WM_CLOSE, 0, 0);
      return 1;
    default:
      return CommonDlg::OnCommand(wParam, lParam);
  }
}

void SkinMessageBox::OnPaint() { PaintBox(kWhite, 54, 0xFDFBF7); }

// ---- UninstallMessageBox ----------------------------------------------------

UninstallMessageBox::UninstallMessageBox(UninstallConfirmTexts texts) : texts_(std::move(texts)) {
  width_ = 500;
  height_ = 206;
}

UninstallMessageBox::~UninstallMessageBox() { StopPainting(); }

INT_PTR UninstallMessageBox::OnInitDialog(HWND window) {
  CommonDlg::OnInitDialog(window);
  HFONT titleFont = MakeFont(16, FW_BOLD, kLatinFace);
  HFONT bodyFont = MakeFont(14, 0, kLatinFace);

  titleText_ = Add(std::make_unique<StaticCtrl>(window, 10, 5, 400, 30), false);
  titleText_->SetText(texts_.title);
  titleText_->SetFont(titleFont);
  titleText_->SetTextColor(kWhite);
  titleText_->SetFormat(kSingleLineCentred);

  closeButton_ = AddCloseButton(window, 481);
  closeButton_->SetFont(titleFont);

  messageText_ = Add(std::make_unique<StaticCtrl>(window, 20, 61, 480, 91), false);
  messageText_->SetText(texts_.message);
  messageText_->SetFont(titleFont);
  messageText_->SetTextColor(kMessageColor);
  messageText_->SetFormat(kWrappedCentred);

  HBITMAP unchecked = LoadPicture(res::kBmpBoxUnchecked), uncheckedHover = LoadPicture(res::kBmpBoxUncheckedHover);
  HBITMAP checked = LoadPicture(res::kBmpBoxChecked), checkedHover = LoadPicture(res::kBmpBoxCheckedHover);
  removeSettings_ = Add(std::make_unique<CheckButtonCtrlEx>(window, 20, 98, 480, 128), true);
  removeSettings_->SetText(texts_.removeSettings);
  removeSettings_->SetFont(bodyFont);
  removeSettings_->SetColors(0x4A4A4A, 0x4A4A4A, 0x4A4A4A, 0x4A4A4A);
  removeSettings_->SetFormat(DT_WORDBREAK);
  removeSettings_->SetBoxRect(0, 3, 14, 14);
  // In both sets the third picture, the pressed one, is the other state's: a preview of what the
  // click will bring.
  removeSettings_->SetBitmaps(unchecked, uncheckedHover, checked, nullptr);
  removeSettings_->SetCheckedBitmaps(checked, checkedHover, unchecked, nullptr);
  removeSettings_->SetLabelRect(24, 2, 435, 30);
  removeSettings_->SetCheck(0);
  removeSettings_->SetCommandId(kCmdRemoveSettings);

  HBITMAP normal = LoadPicture(res::kBmpWideButtonNormal), hover = LoadPicture(res::kBmpWideButtonHover);
  HBITMAP pressed = LoadPicture(res::kBmpWideButtonPressed), disabled = LoadPicture(res::kBmpWideButtonDisabled);
  cancelButton_ = Add(std::make_unique<ButtonCtrlEx>(window, 380, 149, 480, 181), true);
  cancelButton_->SetText(texts_.cancel);
  cancelButton_->SetCommandId(kCmdBoxCancel);
  removeButton_ = Add(std::make_unique<ButtonCtrlEx>(window, 270, 149, 370, 181), true);
  removeButton_->SetText(texts_.remove);
  removeButton_->SetCommandId(kCmdBoxOk);
  for (ButtonCtrlEx* button : {cancelButton_, removeButton_}) {
    button->SetFont(bodyFont);
    button->SetColors(kWhite, kWhite, kWhite, kWhite);
    button->SetBitmaps(normal, hover, pressed, disabled);
    button->SetDrawBitmap(true);
  }
  StartPainting();
  return 1;
}

INT_PTR UninstallMessageBox::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (LOWORD(wParam)) {
    case kCmdBoxClose:
    case kCmdBoxCancelAlt:
    case kCmdBoxCancel:
      // OnCommand stores 0 or 1 here, not the command id as SkinMessageBox does.
      result_ = 0;
      ::SendMessageW(hwnd_, WM_CLOSE, 0, 0);
      return 1;
    case kCmdBoxDefault:
    case kCmdBoxOk:
      result_ = 1;
      ::SendMessageW(hwnd_, WM_CLOSE, 0, 0);
      return 1;
    case kCmdRemoveSettings:
      // The tick changes here and the box stays open; the value is read after the dialog has
      // ended.
      removeSettings_->SetCheck(removeSettings_->GetCheck() ? 0 : 1);
      return 1;
    default:
      return CommonDlg::OnCommand(wParam, lParam);
  }
}

void UninstallMessageBox::OnPaint() { PaintBox(0xF5F3F2, 0, 0); }

// ---- entry points -------------------------------------------------------------

int ShowMessageBox(HWND parent, const std::wstring& title, const std::wstring& message, const std::wstring& okText) {
  SkinMessageBox box(0, title, message, okText, std::wstring());
  RunModalDialog(DialogKind::kSkinMessageBox, box, parent);
  // Enter and Escape end the dialog without WM_CLOSE, so OnClose has not run and the stop is made
  // here.
  box.StopPainting();
  return box.result();
}

int ShowQuestionBox(HWND parent, const std::wstring& title, const std::wstring& message, const std::wstring& okText,
                    const std::wstring& cancelText) {
  SkinMessageBox box(1, title, message, okText, cancelText);
  RunModalDialog(DialogKind::kSkinMessageBox, box, parent);
  box.StopPainting();
  // Folds the other results into one: the close button's 1612 and the default 1628 both come back
  // as 1630.
  return box.result() == kCmdBoxOk ? kCmdBoxOk : kCmdBoxCancel;
}

UninstallChoice ShowUninstallConfirm(HWND parent, const UninstallConfirmTexts& texts) {
  UninstallMessageBox box(texts);
  RunModalDialog(DialogKind::kUninstallMessageBox, box, parent);
  box.StopPainting();
  // The check control belongs to the box object, so its state can still be read. removeSettings is
  // filled in even when goOn is false; look at goOn first.
  return UninstallChoice{box.result() != 0, box.removeSettings()};
}

}  // namespace tavrix
