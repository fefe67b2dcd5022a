// The visual side of the setup dialog: fonts, pictures, the controls of the
// pages, which of them show on which page, the three painters, the progress
// animation and the folder browser of the custom-install area.
#include <windows.h>

#include <shlobj.h>

#include <cstring>
#include <type_traits>

#include "base/jfile.h"
#include "base/log.h"
#include "base/options.h"
#include "base/path_limit.h"
#include "base/text_convert.h"
#include "portable/number_text.h"
#include "product/languages.h"
#include "product/product_config.h"
#include "setup/setup_dlg.h"
#include "system/uninstall_entry.h"
#include "ui/fonts.h"
#include "ui/pictures.h"

namespace tavrix {
namespace {

// A COLORREF is written blue, green, red from the high byte down, the reverse of web notation.
// kLinkColour 0xE58C19 therefore has blue E5, green 8C and red 19, which is a blue.
constexpr COLORREF kBandColour = 0xFDFBF7;
constexpr COLORREF kFolderAreaColour = 0xFFFEFC;
constexpr COLORREF kFolderTextColour = 0x777777;
constexpr COLORREF kLinkColour = 0xE58C19;
constexpr COLORREF kWhite = 0xFFFFFF;
// The band runs from this row to the bottom of the page and covers the lower part of the
// background picture.
constexpr int kBandTop = 338;
// Shared by the creation of the edit window and by the hole that painting leaves for it. Both must
// use the same rectangle, or the page would be copied over part of the edit window. The browse
// button starts at its right edge, 549.
constexpr RECT kEditRect{44, 448, 549, 474};
constexpr int kFormatSingleLineVCenter = DT_SINGLELINE | DT_VCENTER;  // 0x24

// Describes the page buffers to GDI. With 32 bits a pixel a row needs no padding, so kPageWidth
// values in memory are exactly one row. The negative height matches buffers whose first row is the
// top one; a positive height would turn the page upside down.
BITMAPINFO PageBitmapInfo() {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = kPageWidth;
  info.bmiHeader.biHeight = -kPageHeight;  // rows top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// The view borrows the picture's pixels without copying them, so the picture must stay loaded and
// unchanged while the view is in use. A picture that did not load gives an empty view.
PixelView ViewOf(const BMData& picture) {
  if (picture.pixels().empty()) return {};
  return PixelView{picture.pixels().data(), picture.width(), picture.height()};
}

// Copies what overlaps of a picture into a page-sized buffer at (0, 0).
void CopyIntoPage(const BMData& picture, std::vector<uint32_t>& page) {
  // With no picture the page keeps whatever it held before.
  if (picture.pixels().empty()) return;
  int rows = std::min(picture.height(), kPageHeight), cols = std::min(picture.width(), kPageWidth);
  // Rows are copied one by one because source and page may differ in width: row 2 starts at 2 *
  // picture.width() in one and at 2 * kPageWidth in the other. The page vector must already have
  // its full size.
  for (int y = 0; y < rows; ++y) {
    std::memcpy(&page[static_cast<size_t>(y) * kPageWidth], &picture.pixels()[static_cast<size_t>(y) * picture.width()],
                cols * sizeof(uint32_t));
  }
}

// Preselects the current folder once the browser window exists. data is the lParam of BROWSEINFOW,
// and TRUE tells the browser that it is a path string and not an item list.
int CALLBACK BrowseCallback(HWND window, UINT message, LPARAM, LPARAM data) {
  if (message == BFFM_INITIALIZED) ::SendMessageW(window, BFFM_SETSELECTIONW, TRUE, data);
  return 0;
}

}  // namespace

// ---- fonts and pictures ----------------------------------------------------------

void SetupDlg::MakeFonts() {
  // Without a device context the usual 96 dots per inch are assumed, so the fonts are still made.
  window_dc dc(hwnd_);
  int dpiY = dc.get() ? ::GetDeviceCaps(dc.get(), LOGPIXELSY) : 96;
  const wchar_t* face = isInstallMode_ ? L"微软雅黑" : L"ArialMT";
  bool japanese = PRIMARYLANGID(::GetSystemDefaultLangID()) == LANG_JAPANESE;

  // Sizes over 72 are points and sizes over 96 are pixels at normal scaling. At 96 dpi, 22 over 72
  // gives 29 pixels, and 14 over 96 stays 14; at 144 dpi they become 44 and 21. The minus sign
  // asks for character height without the internal leading.
  titleFont_ = MakeFaceFont(face, -::MulDiv(22, dpiY, 72));
  // This font follows the page face just on a Japanese system; elsewhere it is ArialMT in both
  // modes.
  textFont_ = MakeFaceFont(japanese ? face : L"ArialMT", -::MulDiv(14, dpiY, 96));
  bigFont_ = MakeFaceFont(face, -::MulDiv(22, dpiY, 72));
  buttonFont_ = MakeFaceFont(face, -::MulDiv(20, dpiY, 72));
  bodyFont_ = MakeFaceFont(face, -::MulDiv(14, dpiY, 96));
  bodyUnderlineFont_ = MakeFaceFont(face, -::MulDiv(14, dpiY, 96), 0, true);
  smallFont_ = MakeFaceFont(face, -::MulDiv(12, dpiY, 96));
  questionFont_ = MakeFaceFont(face, -::MulDiv(16, dpiY, 72));
  labelFont_ = MakeFaceFont(face, -::MulDiv(11, dpiY, 72));
  // On a Japanese system this is 12 pixels at 96 dpi instead of the 15 that 11 points come to.
  uninstallButtonFont_ = MakeFaceFont(face, IsJapaneseSystem() ? -::MulDiv(12, dpiY, 96) : -::MulDiv(11, dpiY, 72));
}

void SetupDlg::LoadPictures() {
  // What the first paint of the start page needs is loaded here; the other
  // pictures and the animation's tables follow on first use (EnsurePictures),
  // so the window shows without waiting for them.
  picture190_.Load(190);
  picture191_.Load(191);
  pageColors_ = Product().GetPageColors();
  // If the picture did not load, 311 stands in for its size, so the geometry can still be
  // computed. AnimationThread uses the same fallback, and the two must agree for the renderer and
  // the placed controls to match.
  int pictureWidth = picture190_.width() > 0 ? picture190_.width() : 311;
  int pictureHeight = picture190_.height() > 0 ? picture190_.height() : 311;
  geometry_ = ComputeRippleGeometry(kPageWidth, kPageHeight, pictureWidth, pictureHeight);
  // OnPaint draws no page while frames_ is null, so this has to be made before the window can show
  // anything.
  frames_ = std::make_unique<FrameSlots>(static_cast<size_t>(kPageWidth) * kPageHeight);
  // Starts out white, which is what the start page shows as background if its picture is missing.
  displayBuffer_.assign(static_cast<size_t>(kPageWidth) * kPageHeight, 0xFFFFFFFFu);
}

// Called by the animation thread and by the dialog thread when it paints the finish page.
// call_once lets one of them load while the other waits, so neither sees a half-loaded picture.
void SetupDlg::EnsurePictures() {
  std::call_once(picturesLoaded_, [this] {
    picture132_.Load(132);
    picture133_.Load(133);
    picture183_.Load(183);
    picture182_.Load(182);
    picture184_.Load(184);
    picture185_.Load(185);
  });
}

// Controls receive the bare handle, while controlBitmaps_ keeps each one that loaded. A failed
// load returns null and is not kept.
HBITMAP SetupDlg::Bitmap(int resourceId) {
  HBITMAP bitmap = LoadPicture(resourceId);
  if (bitmap) controlBitmaps_.emplace_back(bitmap);
  return bitmap;
}

// ---- controls ------------------------------------------------------------------------

template <typename Ctrl>
Ctrl* SetupDlg::Add(std::unique_ptr<Ctrl> control, bool clickable) {
  // The raw pointer is taken before the move; the object itself does not move, so the pointer
  // stays good for as long as controls_ holds it. The lists and the named members use such
  // pointers and own nothing.
  Ctrl* raw = control.get();
  controls_.push_back(std::move(control));
  // Tested at compile time, so that the push into clickable_ is compiled for button types alone.
  // Each control lands in exactly one of the two lists; one that is not a button goes to statics_
  // even if clickable is true.
  if constexpr (std::is_base_of_v<ButtonCtrlEx, Ctrl>) {
    if (clickable) {
      clickable_.push_back(raw);
      return raw;
    }
  }
  (void)clickable;
  statics_.push_back(raw);
  return raw;
}
// The wide uninstall layout (setup_dlg_wide.cpp) adds its controls through Add too.
template StaticCtrl* SetupDlg::Add(std::unique_ptr<StaticCtrl>, bool);
// The body of Add is in this file, so another source file can link just against the types
// instantiated here. A new control type added from elsewhere needs its own line.
template ButtonCtrlEx* SetupDlg::Add(std::unique_ptr<ButtonCtrlEx>, bool);
template ButtonColorWithTitleCtrl* SetupDlg::Add(std::unique_ptr<ButtonColorWithTitleCtrl>, bool);
template ProcessCtrl* SetupDlg::Add(std::unique_ptr<ProcessCtrl>, bool);

// Accepts null, so callers can name controls that a layout or a silent run never built.
void SetupDlg::SetVisible(CommonCtrl* control, bool visible) {
  if (control) control->SetVisible(visible);
}

bool SetupDlg::IsChecked(const CheckButtonCtrl* box) const { return box && box->GetCheck() != 0; }

// Makes one ticked line of the folder area. Box and label rectangles are relative to the control:
// the label starts at 20 and is 25 narrower than the control, which leaves 5 pixels at the right.
// For 44 to 411 the control is 367 wide and the label 342.
CheckButtonCtrlEx* SetupDlg::MakeFolderBox(int left, int top, int right, int bottom, int textId, int command) {
  auto box = std::make_unique<CheckButtonCtrlEx>(hwnd_, left, top, right, bottom);
  box->SetText(GetText(textId));
  box->SetFormat(kFormatSingleLineVCenter);
  box->SetColors(kFolderTextColour, kFolderTextColour, kFolderTextColour, kFolderTextColour);
  box->SetFont(bodyFont_.get());
  box->SetBoxRect(0, 3, 14, 14);
  box->SetLabelRect(20, 0, (right - left) - 25, bottom - top);
  box->SetBitmaps(Bitmap(157), Bitmap(158), Bitmap(159), nullptr);
  // The third picture of each set is the first of the other.
  box->SetCheckedBitmaps(Bitmap(159), Bitmap(160), Bitmap(157), nullptr);
  box->SetCommandId(command);
  return Add(std::move(box), true);
}

// The hover font differs from the normal one by its underline alone, so the text keeps its size
// under the mouse.
HyLinkCtrlEx* SetupDlg::MakeFolderLink(int left, int top, int right, int bottom, int textId, int command) {
  auto link = std::make_unique<HyLinkCtrlEx>(hwnd_, left, top, right, bottom);
  link->SetText(GetText(textId));
  link->SetFormat(kFormatSingleLineVCenter);
  link->SetColors(kLinkColour, kLinkColour, kLinkColour, kLinkColour);
  link->SetFont(bodyFont_.get());
  link->SetHoverFont(bodyUnderlineFont_.get());
  link->SetCommandId(command);
  return Add(std::move(link), true);
}

// Builds the controls for the mode, then fixes the paint order: statics first, clickable controls
// after them. paintList_ is a copy made at this moment, so a control that goes through Add later
// is not in it by that alone.
void SetupDlg::BuildPages() {
  if (isInstallMode_) {
    BuildInstallPage();
  } else {
    BuildUninstallPage();
  }
  paintList_.assign(statics_.begin(), statics_.end());
  paintList_.insert(paintList_.end(), clickable_.begin(), clickable_.end());
  // The survey entries of the wide layout take the mouse; their painter draws them.
  clickable_.insert(clickable_.end(), surveyClickable_.begin(), surveyClickable_.end());
  ShowPage(pageType_);
}

// Both layouts of the single-page kind end with this shared header. The buttons and logos it
// stores are the ones ShowPage switches between pages.
void SetupDlg::BuildHeader(COLORREF versionColour) {
  auto titleButton = [this](int left, int right, int normal, int hover, int pressed, int command) {
    auto button = std::make_unique<ButtonCtrlEx>(hwnd_, left, 0, right, 21);
    button->SetBitmaps(Bitmap(normal), Bitmap(hover), Bitmap(pressed), nullptr);
    button->SetDrawBitmap(true);
    button->SetCommandId(command);
    return Add(std::move(button), true);
  };
  closeButton_ = titleButton(600, 617, 140, 143, 142, kCmdClose);
  minimiseButton_ = titleButton(580, 597, 144, 147, 146, kCmdMinimise);

  auto logo = [this](int id, bool visible) {
    auto control = std::make_unique<StaticCtrl>(hwnd_, 0, 0, 206, 45);
    HBITMAP bitmap = Bitmap(id);
    control->SetBitmaps(bitmap, bitmap, bitmap, bitmap);
    control->SetDrawBitmap(true);
    control->SetVisible(visible);
    return Add(std::move(control), false);
  };
  // The two logos lie on the same spot and just the first starts visible; ShowPage swaps them on
  // the finish page.
  logo_ = logo(run_->storeBuild() ? 187 : 138, true);
  secondLogo_ = logo(run_->storeBuild() ? 188 : 139, false);

  auto version = std::make_unique<StaticCtrl>(hwnd_, 13, 39, 413, 59);
  version->SetFont(smallFont_.get());
  version->SetTextColor(versionColour);
  version->SetFormat(kFormatSingleLineVCenter);
  // Stays hidden until ShowPage reaches the start page.
  version->SetVisible(false);
  versionLabel_ = Add(std::move(version), false);
}

void SetupDlg::BuildInstallPage() {
  const ButtonColors colours = Product().GetButtonColors();
  // The button's width depends on the language, and its left edge is computed from it to keep the
  // button centred. ShowPage repeats this calculation for the finish page, so a change belongs in
  // both.
  const int w4 = GetLanguageWidth(4);
  const RippleGeometry& g = geometry_;

  auto main = std::make_unique<ButtonColorCtrlEx>(hwnd_, (kPageWidth - w4) / 2, 354, (kPageWidth - w4) / 2 + w4, 394);
  main->SetText(GetText(0));
  main->SetFont(buttonFont_.get());
  main->SetColors(colours.colors[0], colours.colors[1], colours.colors[2], colours.colors[3]);
  main->SetBorderColors(colours.colors[4], colours.colors[5], colours.colors[6], colours.colors[7]);
  main->SetFillColors(colours.colors[8], colours.colors[9], colours.colors[10], colours.colors[11]);
  main->SetBorderWidth(2);
  main->SetCommandId(kCmdMainButton);
  mainButton_ = Add(std::move(main), true);

  // Placed by the geometry from LoadPictures, which therefore has to run before the page is built.
  auto picture = std::make_unique<StaticCtrl>(hwnd_, g.px, g.py, g.px + 311, g.py + 311);
  HBITMAP bitmap190 = Bitmap(190);
  picture->SetBitmaps(bitmap190, bitmap190, bitmap190, bitmap190);
  picture->SetDrawBitmap(true);
  mainPicture_ = Add(std::move(picture), false);

  auto countdown = std::make_unique<StaticCtrl>(hwnd_, 3, 311, 619, 348);
  countdown->SetFont(bodyFont_.get());
  countdown->SetTextColor(pageColors_.colors[2]);
  countdown->SetFormat(DT_CENTER | DT_BOTTOM | DT_WORDBREAK);
  countdown->SetVisible(!silent_);
  countdownText_ = Add(std::move(countdown), false);

  // In a silent run customInstallBox_ stays null. IsChecked then reports false, so the start page
  // is painted without the folder area.
  if (!silent_) BuildCustomInstallBox();

  BuildHeader(pageColors_.colors[1]);
}

void SetupDlg::BuildCustomInstallBox() {
  auto custom = std::make_unique<CheckButtonCtrlEx>(hwnd_, 474, 359, 609, 385);
  custom->SetText(GetText(1));
  custom->SetFormat(DT_SINGLELINE | DT_VCENTER | DT_RIGHT);
  custom->SetColors(0xCEC0A3, 0xE3A378, 0xE3A378, 0xCCCBC2);
  custom->SetFont(bodyFont_.get());
  // The text comes first and the small picture after it: the label covers 0 to 119, and the
  // picture covers 121 to 135, the full width of the control.
  custom->SetBoxRect(121, 9, 14, 8);
  custom->SetBitmaps(Bitmap(165), Bitmap(166), Bitmap(166), nullptr);
  custom->SetCheckedBitmaps(Bitmap(167), Bitmap(168), Bitmap(168), nullptr);
  custom->SetLabelRect(0, 0, 119, 26);
  custom->SetCommandId(kCmdCustomInstall);
  customInstallBox_ = Add(std::move(custom), true);
}

// Builds the part below the page that opens with the custom-install box. The widths come from the
// language, and each link starts where its box ends: with w0 of 100 the licence box spans 44 to
// 144 and the link begins at 144.
void SetupDlg::BuildFolderArea() {
  const int w0 = GetLanguageWidth(0), w1 = GetLanguageWidth(1), w2 = GetLanguageWidth(2), w3 = GetLanguageWidth(3);

  licenceBox_ = MakeFolderBox(44, 413, 44 + w0, 433, 2, kCmdLicence);
  licenceBox_->SetCheck(1);
  licenceLink_ = MakeFolderLink(44 + w0, 413, 44 + w0 + w1, 433, 3, kCmdTermsLink);

  // Unlike the painted controls, this is a real child window, so it needs showing, hiding and
  // sparing from the painter on its own.
  editWindow_ =
      ::CreateWindowExW(0, L"edit", installDir_.c_str(), WS_CHILD | WS_VISIBLE | WS_BORDER | ES_MULTILINE,
                        kEditRect.left, kEditRect.top, kEditRect.right - kEditRect.left,
                        kEditRect.bottom - kEditRect.top, hwnd_, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  if (editWindow_) {
    ::SendMessageW(editWindow_, WM_SETFONT, reinterpret_cast<WPARAM>(bodyFont_.get()), TRUE);
    // The text rectangle is moved 4 pixels right and 1 down for a margin. EM_SETRECT works on
    // multiline edit controls alone, which is why the window has ES_MULTILINE although it shows
    // one path.
    RECT format{};
    ::GetClientRect(editWindow_, &format);
    ::OffsetRect(&format, 4, 1);
    ::SendMessageW(editWindow_, EM_SETRECT, 0, reinterpret_cast<LPARAM>(&format));
  }

  auto browse = std::make_unique<ButtonCtrlEx>(hwnd_, 549, 448, 578, 474);
  browse->SetBitmaps(Bitmap(171), Bitmap(170), Bitmap(169), nullptr);
  browse->SetDrawBitmap(true);
  browse->SetCommandId(kCmdBrowse);
  browseButton_ = Add(std::move(browse), true);

  desktopBox_ = MakeFolderBox(44, 484, 411, 504, 4, kCmdDesktopShortcut);
  // Uses the bits that OnBtnInstall writes back: cfgFlags_ of 2 leaves this box clear and ticks
  // the programme box.
  desktopBox_->SetCheck((cfgFlags_ & 1) ? 1 : 0);
  runAfterBox_ = MakeFolderBox(44, 514, 411, 534, 55, kCmdRunAfterInstall);
  runAfterBox_->SetCheck(1);
  programmeBox_ = MakeFolderBox(44, 544, 44 + w2, 564, 7, kCmdJoinProgramme);
  programmeBox_->SetCheck((cfgFlags_ & 2) ? 1 : 0);
  programmeLink_ = MakeFolderLink(44 + w2, 544, 44 + w2 + w3, 564, 8, kCmdPrivacyLink);

  for (CommonCtrl* control : std::initializer_list<CommonCtrl*>{licenceBox_, licenceLink_, desktopBox_, runAfterBox_,
                                                                programmeBox_, programmeLink_}) {
    control->SetVisible(false);
  }
  // Also hides the edit window and the browse button, and brings the dialog to the plain page
  // height.
  ShowFolderArea(false);
}

void SetupDlg::BuildUninstallPage() {
  if (Product().IsWideUninstallLayout()) {
    BuildWidePages();
    return;
  }
  auto question = std::make_unique<StaticCtrl>(hwnd_, 20, 38, 582, 70);
  question->SetText(GetText(23));
  question->SetFont(questionFont_.get());
  question->SetTextColor(0x8CA623);
  question->SetFormat(DT_SINGLELINE | DT_VCENTER | DT_CENTER);
  questionText_ = Add(std::move(question), false);

  auto picture = std::make_unique<StaticCtrl>(hwnd_, 140, 70, 482, 298);
  HBITMAP bitmap154 = Bitmap(154);
  picture->SetBitmaps(bitmap154, bitmap154, bitmap154, bitmap154);
  picture->SetDrawBitmap(true);
  uninstallPicture_ = Add(std::move(picture), false);

  // Just the 14 by 14 box; its text is the separate label below, which StartUninstall later turns
  // into the progress caption.
  auto keep = std::make_unique<CheckButtonCtrl>(hwnd_, 12, 364, 26, 378);
  keep->SetBitmaps(Bitmap(157), Bitmap(158), Bitmap(159), nullptr);
  keep->SetCheckedBitmaps(Bitmap(159), Bitmap(160), Bitmap(157), nullptr);
  keep->SetDrawBitmap(true);
  keep->SetCheck(1);
  keep->SetCommandId(kCmdKeepSettings);
  keepSettingsBox_ = Add(std::move(keep), true);
  // Matches the tick set above. MakeUninstallRun reads this choice and not the box, so without it
  // the shown default and the actual one could differ.
  run_->choices().keepConfiguration = true;

  auto label = std::make_unique<StaticCtrl>(hwnd_, 34, 360, 392, 380);
  label->SetText(GetText(25));
  label->SetFont(labelFont_.get());
  label->SetTextColor(0xBAD93C);
  label->SetFormat(kFormatSingleLineVCenter);
  keepSettingsLabel_ = Add(std::move(label), false);

  // Both page buttons share pictures, colours and height, so they differ in place, text and
  // command. Each is 100 wide, with a gap of 10 between 502 and 512.
  auto pageButton = [this](int left, int right, int textId, int command) {
    auto button = std::make_unique<ButtonCtrlEx>(hwnd_, left, 356, right, 388);
    button->SetText(GetText(textId));
    button->SetFont(uninstallButtonFont_.get());
    button->SetColors(kWhite, kWhite, kWhite, kWhite);
    button->SetBitmaps(Bitmap(163), Bitmap(162), Bitmap(161), nullptr);
    button->SetDrawBitmap(true);
    button->SetCommandId(command);
    return Add(std::move(button), true);
  };
  uninstallButton_ = pageButton(402, 502, 24, kCmdUninstall);
  cancelButton_ = pageButton(512, 612, 12, kCmdCancel);

  auto bar = std::make_unique<ProcessCtrl>(hwnd_, 10, 378, 612, 388);
  bar->SetBitmaps(Bitmap(156), Bitmap(155), nullptr, nullptr);
  bar->SetDrawBitmap(true);
  // SetUninstallProgress relies on this range: it passes positions up to 100 and sets 100 at the
  // end.
  bar->SetRange(0, 100);
  bar->SetVisible(false);
  uninstallBar_ = Add(std::move(bar), false);

  BuildHeader(0xBFBFBF);
}

// ---- pages ----------------------------------------------------------------------------

void SetupDlg::ShowPage(int page) {
  // Switches controls on and off but leaves pageType_ to the callers. OnPaint chooses the painter
  // by pageType_, so a caller has to set both.
  if (!isInstallMode_) {
    // The wide layout has pages 4 to 7; on the single uninstall page the
    // flow shows and hides its controls itself.
    if (Product().IsWideUninstallLayout()) ShowWidePage(page);
    return;
  }
  switch (page) {
    case kPageStart:
      SetVisible(closeButton_, true);
      SetVisible(minimiseButton_, true);
      SetVisible(versionLabel_, true);
      if (mainButton_) {
        mainButton_->SetText(GetText(0));
        mainButton_->SetVisible(true);
      }
      SetVisible(logo_, true);
      SetVisible(secondLogo_, false);
      SetVisible(mainPicture_, true);
      // Also returns the window to the height of the page if the folder area was open.
      ShowFolderArea(false);
      SetVisible(customInstallBox_, true);
      break;
    case kPageInstalling:
      // The frame of the animation fills the page, so its controls go. The custom-install box and
      // the folder area are not in this list; OnBtnInstall has hidden them already.
      for (CommonCtrl* control :
           std::initializer_list<CommonCtrl*>{closeButton_, minimiseButton_, versionLabel_, mainButton_, logo_,
                                              secondLogo_, mainPicture_, countdownText_}) {
        SetVisible(control, false);
      }
      break;
    case kPageFinished: {
      if (closeButton_) {
        closeButton_->SetBitmaps(Bitmap(148), Bitmap(143), Bitmap(142), nullptr);
        closeButton_->SetVisible(true);
      }
      if (minimiseButton_) {
        minimiseButton_->SetBitmaps(Bitmap(149), Bitmap(151), Bitmap(150), nullptr);
        minimiseButton_->SetVisible(true);
      }
      if (mainButton_) {
        // The finish page's button is a wide text link: 100 pixels more on each side.
        const int w4 = GetLanguageWidth(4);
        // With w4 of 200 the button becomes 400 wide and stays centred.
        mainButton_->SetRect(RECT{(kPageWidth - w4) / 2 - 100, 354, (kPageWidth - w4) / 2 + w4 + 100, 394});
        mainButton_->SetColors(0xBF5300, 0x9300DF, 0xBF5300, 0xD7D7D7);
        mainButton_->SetBorderColors(0, 0, 0, 0);
        mainButton_->SetFillColors(0, 0, 0, 0);
        // The caption follows the same flag as OnBtnInstall: 44 when the click will restart the
        // computer, 9 when it will run the product.
        mainButton_->SetText(GetText(restartNeeded_ ? 44 : 9));
        // After a failed install the button stays hidden, so there is nothing to run or restart
        // from this page.
        mainButton_->SetVisible(lastResultOk_ != 0);
      }
      SetVisible(logo_, false);
      SetVisible(secondLogo_, true);
      SetVisible(mainPicture_, false);
      break;
    }
    default:
      break;
  }
}

// Opens or closes the area below the page by resizing the window and switching its controls
// together. Without a window it does nothing at all.
void SetupDlg::ShowFolderArea(bool show) {
  if (!hwnd_) return;
  RECT window{};
  ::GetWindowRect(hwnd_, &window);
  int newHeight = kPageHeight;
  // Opening the area stops the countdown, and closing it does not start it again.
  if (show) {
    ::KillTimer(hwnd_, kCountdownTimer);
    SetVisible(countdownText_, false);
    newHeight = kPageHeight + kFolderAreaHeight;
  }
  if (editWindow_) {
    ::EnableWindow(editWindow_, show ? TRUE : FALSE);
    ::ShowWindow(editWindow_, show ? SW_SHOW : SW_HIDE);
  }
  for (CommonCtrl* control : std::initializer_list<CommonCtrl*>{licenceBox_, licenceLink_, browseButton_, desktopBox_,
                                                                programmeBox_, programmeLink_, runAfterBox_}) {
    SetVisible(control, show);
  }
  // The window is moved just when its height really changes, so repeated calls, as from ShowPage,
  // cause no needless repaint. Its upper left corner stays in place.
  if (newHeight != window.bottom - window.top) {
    ::MoveWindow(hwnd_, window.left, window.top, kPageWidth, newHeight, TRUE);
  }
}

// ---- painting -------------------------------------------------------------------------

void SetupDlg::OnPaint() {
  if (!hwnd_) return;
  // Taken before the other tests, so that the update region is validated even if nothing can be
  // drawn; otherwise Windows would keep sending WM_PAINT.
  paint_dc dc(hwnd_);
  if (dc.get() && frames_) {
    switch (pageType_.load()) {
      case kPageStart:
        PaintPicturePage(dc.get(), picture191_, true);
        break;
      case kPageInstalling:
        SetVisible(countdownText_, false);
        PaintProgressPage(dc.get());
        break;
      case kPageFinished:
        // The finish page can be painted before the animation thread has loaded its pictures, so
        // they are made sure of here.
        EnsurePictures();
        PaintPicturePage(dc.get(), picture185_, false);
        break;
      default:
        PaintWidePage(dc.get(), pageType_.load());  // pages 4 to 7 of the wide uninstall layout
        break;
    }
  }
  // Captions drawn with a font invalidate their rectangles again; this paint
  // has covered them. Child windows (the edit boxes) keep their own.
  ::RedrawWindow(hwnd_, nullptr, nullptr, RDW_VALIDATE | RDW_NOCHILDREN);
  // Reached after every paint with a window, not just after the first.
  OnFirstPaint();
}

// Composes the whole page in memory and copies it to the window in one go, so no half-drawn state
// is seen. The order matters: background, folder area, band, then the controls on top.
void SetupDlg::PaintPicturePage(HDC window, const BMData& background, bool withFolderArea) {
  CopyIntoPage(background, displayBuffer_);

  RECT client{};
  ::GetClientRect(hwnd_, &client);
  unique_memory_dc memory(::CreateCompatibleDC(window));
  // As high as the client area, not the page, because the open folder area lies below kPageHeight.
  unique_hbitmap bitmap(::CreateCompatibleBitmap(window, kPageWidth, client.bottom));
  if (!memory || !bitmap) return;
  // Declared after the bitmap and so destroyed before it: the old bitmap is selected back first,
  // as GDI cannot delete one that is still selected into a device context.
  select_object selected(memory.get(), bitmap.get());
  BITMAPINFO info = PageBitmapInfo();
  ::SetDIBitsToDevice(memory.get(), 0, 0, kPageWidth, kPageHeight, 0, 0, 0, kPageHeight, displayBuffer_.data(), &info,
                      DIB_RGB_COLORS);

  const bool folderOpen = withFolderArea && IsChecked(customInstallBox_);
  if (folderOpen) FillSolid(memory.get(), RECT{0, kPageHeight, client.right, client.bottom}, kFolderAreaColour);
  FillSolid(memory.get(), RECT{0, kBandTop, client.right, kPageHeight}, kBandColour);
  DrawControls(paintList_, memory.get());

  // The start page covers the full client area, while the finish page copies just the page itself.
  const RECT area{0, 0, withFolderArea ? client.right : kPageWidth, withFolderArea ? client.bottom : kPageHeight};
  CopyToWindow(window, memory.get(), area, folderOpen && editWindow_ ? &kEditRect : nullptr);
}

// With a hole the copy is made in four pieces: above it, left of it, right of it and below it. For
// the edit rectangle in a page starting at 0, 0 the left piece is 0 to 44 wide and 448 to 474
// high. The hole must lie inside the area, or a piece would get a negative size.
void SetupDlg::CopyToWindow(HDC window, HDC memory, const RECT& area, const RECT* hole) {
  if (!hole) {
    ::BitBlt(window, area.left, area.top, area.right - area.left, area.bottom - area.top, memory, area.left, area.top,
             SRCCOPY);
    return;
  }
  // Four pieces around the real edit window, so that it is never painted over.
  const RECT e = *hole;
  const RECT pieces[] = {{area.left, area.top, area.right, e.top},
                         {area.left, e.top, e.left, e.bottom},
                         {e.right, e.top, area.right, e.bottom},
                         {area.left, e.bottom, area.right, area.bottom}};
  for (const RECT& r : pieces) {
    ::BitBlt(window, r.left, r.top, r.right - r.left, r.bottom - r.top, memory, r.left, r.top, SRCCOPY);
  }
}

// Shows the newest frame handed over by the animation thread. Once ConsumerSlot has given a slot,
// every path must reach Release, which is why a failed bitmap skips the drawing but does not
// return early.
void SetupDlg::PaintProgressPage(HDC window) {
  const uint32_t* frame = frames_->ConsumerSlot();
  if (!frame) return;
  // The frame is copied out, so drawing works on the dialog's own buffer.
  std::memcpy(displayBuffer_.data(), frame, displayBuffer_.size() * sizeof(uint32_t));

  unique_memory_dc memory(::CreateCompatibleDC(window));
  unique_hbitmap bitmap(::CreateCompatibleBitmap(window, kPageWidth, kPageHeight));
  if (memory && bitmap) {
    select_object selected(memory.get(), bitmap.get());
    BITMAPINFO info = PageBitmapInfo();
    ::SetDIBitsToDevice(memory.get(), 0, 0, kPageWidth, kPageHeight, 0, 0, 0, kPageHeight, displayBuffer_.data(), &info,
                        DIB_RGB_COLORS);
    // The percentage appears once the intro stage is over. The font selection ends with this
    // block, before the controls are drawn.
    if (animationStage_ == 1) {
      const std::wstring percent = WideNumber(progress_.load() / 10) + L"%";
      const RippleGeometry& g = geometry_;
      RECT area{g.cx - 50, 325, g.cx + 50, 385};
      ::SetBkMode(memory.get(), TRANSPARENT);
      ::SetTextColor(memory.get(), kWhite);
      select_object font(memory.get(), bigFont_.get());
      ::DrawTextW(memory.get(), percent.c_str(), -1, &area, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    }
    DrawControls(paintList_, memory.get());
    ::BitBlt(window, 0, 0, kPageWidth, kPageHeight, memory.get(), 0, 0, SRCCOPY);
  }
  frames_->Release();
}

// Renders frames until the dialog closes and hands them over through frames_; it draws nothing on
// the window itself. Its inputs are the atomic-style shared values for stage and progress, which
// the dialog thread and the install flow set.
void SetupDlg::AnimationThread() {
  EnsurePictures();
  ripple_ =
      std::make_unique<RippleRenderer>(kPageWidth, kPageHeight, picture190_.width() > 0 ? picture190_.width() : 311,
                                       picture190_.height() > 0 ? picture190_.height() : 311);
  std::vector<uint32_t> render(static_cast<size_t>(kPageWidth) * kPageHeight);
  // These views point into pictures that EnsurePictures loads once, so they stay good for the
  // whole loop.
  const PixelView start = ViewOf(picture132_);
  const PixelView finish = ViewOf(picture185_);
  // The dialog thread has shown page 1; this thread only renders, reading the
  // progress the install flow publishes.
  while (!closing_) {
    // OnBtnInstall sets the stage to 0, and it is left after one intro frame. Stage 1 selects the
    // progress frames here and turns on the percentage in PaintProgressPage.
    if (animationStage_ == 0) {
      ripple_->RenderIntro(start, render.data());
      ::Sleep(300);
      animationStage_ = 1;
    } else {
      revealRadius_ = ripple_->RenderFrame(::GetTickCount(), progress_, start, finish, render.data());
    }
    // Waits for a free slot, a millisecond at a time, so the renderer cannot run ahead of the
    // painter. closing_ is tested here too; without that the thread would hang once the dialog
    // stops painting. A null slot after the wait means closing, and the frame is dropped.
    uint32_t* slot = nullptr;
    while (!closing_ && !(slot = frames_->ProducerSlot())) ::Sleep(1);
    if (!slot) break;
    // The slot is filled completely before Publish, so the painter never gets a partly written
    // frame.
    std::memcpy(slot, render.data(), render.size() * sizeof(uint32_t));
    frames_->Publish();
  }
}

// ---- folder browser ---------------------------------------------------------------------

void SetupDlg::BrowseForFolder() {
  WriteLog("OnBtnBrower() path = %s", WideToOem(installDir_).c_str());
  // The folder is created first, since the browser can preselect just a folder that exists.
  if (!PathExists(installDir_)) CreateDirectoryChain(installDir_);

  // Kept in a local string because the structure holds a bare pointer to it until the browser
  // returns.
  std::wstring title = GetText(17);
  BROWSEINFOW info{};
  info.hwndOwner = nullptr;
  info.pidlRoot = nullptr;
  info.lpszTitle = title.c_str();
  // Limits the choice to file system folders, as others have no path to fetch below. The new
  // dialog style needs COM initialised on the calling thread.
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  info.lpfn = BrowseCallback;
  // Reaches BrowseCallback as its data argument. It points into installDir_, so that string must
  // not change while the browser is open.
  info.lParam = reinterpret_cast<LPARAM>(installDir_.c_str());
  PIDLIST_ABSOLUTE chosen = ::SHBrowseForFolderW(&info);
  if (!chosen) {
    WriteLog("OnBtnBrower()NULL == idl, error = %p", reinterpret_cast<void*>(static_cast<uintptr_t>(::GetLastError())));
    return;
  }
  wchar_t path[kMaxPathChars] = {};
  // The result is noted first so that the item list is freed on success and failure alike.
  bool ok = ::SHGetPathFromIDListW(chosen, path) != FALSE;
  ::CoTaskMemFree(chosen);
  if (!ok) return;
  installDir_ = WithProductFolder(path, AnsiToWide(HeaderField(packageHeader_.programFolder)));
  // The edit box has to follow, because CheckBeforeInstall reads its text in preference to
  // installDir_.
  if (editWindow_) ::SetWindowTextW(editWindow_, installDir_.c_str());
}

}  // namespace tavrix
