// The setup's own message boxes: small modal dialogs on template 173 that
// look like the main dialog (coloured title bar with a close button, a
// picture, the message, one or two bitmap buttons), repainted every 30 ms by
// a timer of their own (painting happens on WM_PAINT). A box runs its modal
// loop on the calling thread, which owns it; one caller per box kind at a
// time. Every text is the caller's.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "base/handles.h"
#include "ui/common_ctrl.h"
#include "ui/common_dlg.h"

namespace tavrix {

// Command ids of the boxes.
constexpr int kCmdBoxClose = 1612;
constexpr int kCmdRemoveSettings = 1624;
constexpr int kCmdBoxCancelAlt = 1626;
constexpr int kCmdBoxDefault = 1628;  // the result of a box ended by Enter, Escape or Alt+F4
constexpr int kCmdBoxOk = 1629;       // OK, or Remove
constexpr int kCmdBoxCancel = 1630;

// What the boxes share: the controls' lists, the mouse routing, the repaint
// timer and its stop.
class SkinBoxBase : public CommonDlg {
 public:
  ~SkinBoxBase() override;
  INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnCreate() override;
  // Stops the repaint timer.
  virtual void OnClose();  // 11

  int result() const { return result_; }
  // Stops the repaint timer (however the dialog ended).
  void StopPainting();

 protected:
  SkinBoxBase();
  void StartPainting();
  // On WM_PAINT: paints into a memory bitmap of the client size: the title
  // bar (36 pixels) in the title colour, the rest in `background`, a band of
  // `bandHeight` at the bottom in `bandColor` when that is not 0, then the
  // paint list; copies width x height pixels to the window.
  void PaintBox(COLORREF background, int bandHeight, COLORREF bandColor);
  // A UI picture (ui/pictures.h) kept for the box's life (null when missing).
  HBITMAP LoadPicture(int resourceId);
  // A font of `pixels` at 96 DPI, kept for the box's life.
  HFONT MakeFont(int pixels, int weight, const wchar_t* face);
  // Keeps a control; clickable ones take the mouse. The paint list holds the
  // other controls in creation order, then the clickable ones.
  template <typename Ctrl>
  Ctrl* Add(std::unique_ptr<Ctrl> control, bool clickable);
  // The 17 x 21 close button of the title bar at `left` (command 1612).
  ButtonCtrlEx* AddCloseButton(HWND window, int left);

  int result_ = kCmdBoxDefault;
  std::vector<std::unique_ptr<CommonCtrl>> controls_;
  std::vector<CommonCtrl*> statics_;
  std::vector<ButtonCtrlEx*> clickable_;
  std::vector<CommonCtrl*> paintList_;
  bool buttonDown_ = false;

 private:
  std::vector<unique_hbitmap> pictures_;
  std::vector<unique_hfont> fonts_;
  bool painting_ = false;
};

class SkinMessageBox : public SkinBoxBase {
 public:
  // buttonMode 1: OK and Cancel; otherwise OK alone.
  SkinMessageBox(int buttonMode, std::wstring title, std::wstring message, std::wstring okText,
                 std::wstring cancelText);
  ~SkinMessageBox() override;
  INT_PTR OnInitDialog(HWND window) override;
  INT_PTR OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnPaint() override;

  ButtonCtrlEx* okButton() const { return okButton_; }
  ButtonCtrlEx* cancelButton() const { return cancelButton_; }
  ButtonCtrlEx* closeButton() const { return closeButton_; }
  StaticCtrl* messageText() const { return messageText_; }

 private:
  int buttonMode_;
  std::wstring title_, message_, okText_, cancelText_;
  ButtonCtrlEx* closeButton_ = nullptr;
  ButtonCtrlEx* okButton_ = nullptr;
  ButtonCtrlEx* cancelButton_ = nullptr;
  StaticCtrl* titleText_ = nullptr;
  StaticCtrl* picture_ = nullptr;
  StaticCtrl* messageText_ = nullptr;
};

// The texts of the uninstall confirmation, in the caller's language.
struct UninstallConfirmTexts {
  std::wstring title;           // the product name
  std::wstring message;         // text 30
  std::wstring removeSettings;  // text 29
  std::wstring cancel;          // text 12
  std::wstring remove;          // text 59
};

// The confirmation before an uninstall, with a box that decides whether the
// user's settings are removed too. result(): 1 go on, 0 cancelled, 1628
// when ended by Enter, Escape or Alt+F4 (which also goes on).
class UninstallMessageBox : public SkinBoxBase {
 public:
  explicit UninstallMessageBox(UninstallConfirmTexts texts);
  ~UninstallMessageBox() override;
  INT_PTR OnInitDialog(HWND window) override;
  INT_PTR OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnPaint() override;

  bool removeSettings() const { return removeSettings_ && removeSettings_->GetCheck() != 0; }
  CheckButtonCtrlEx* removeSettingsBox() const { return removeSettings_; }
  ButtonCtrlEx* removeButton() const { return removeButton_; }
  ButtonCtrlEx* cancelButton() const { return cancelButton_; }
  ButtonCtrlEx* closeButton() const { return closeButton_; }

 private:
  UninstallConfirmTexts texts_;
  ButtonCtrlEx* removeButton_ = nullptr;
  ButtonCtrlEx* cancelButton_ = nullptr;
  StaticCtrl* messageText_ = nullptr;
  CheckButtonCtrlEx* removeSettings_ = nullptr;
  ButtonCtrlEx* closeButton_ = nullptr;
  StaticCtrl* titleText_ = nullptr;
};

// One button: 1629 for OK, 1612 for the close button, 1628 for Enter,
// Escape or Alt+F4.
int ShowMessageBox(HWND parent, const std::wstring& title, const std::wstring& message, const std::wstring& okText);
// OK and Cancel: 1629 for OK, 1630 for every other ending.
int ShowQuestionBox(HWND parent, const std::wstring& title, const std::wstring& message, const std::wstring& okText,
                    const std::wstring& cancelText);

struct UninstallChoice {
  bool goOn = false;
  bool removeSettings = false;
};
// Remove or Enter/Escape/Alt+F4: go on; Cancel or the close button: stop.
UninstallChoice ShowUninstallConfirm(HWND parent, const UninstallConfirmTexts& texts);

}  // namespace tavrix
