// The wide uninstall layout (750 x 568), chosen by a product configuration:
// page 4 asks why the user uninstalls, page 5 shows the uninstall with an
// estimated countdown, pages 6 and 7 say that it finished or was stopped;
// pages 5 to 7 also show up to three tiles of the maker's other products.
#include <windows.h>

#include <cstdlib>
#include <ctime>
#include <initializer_list>

#include "base/folders.h"
#include "base/text_convert.h"
#include "portable/number_text.h"
#include "product/languages.h"
#include "product/product_config.h"
#include "setup/setup_dlg.h"
#include "system/process_control.h"
#include "ui/fonts.h"
#include "ui/message_box.h"

namespace tavrix {
namespace {

constexpr wchar_t kWideFace[] = L"ArialMT";
// COLORREF is laid out as 0x00BBGGRR, so the bytes read blue, green, red: this value is red F7,
// green F8, blue FA, and kLinkColour 0xE58C19 is red 19, green 8C, blue E5, a blue. Swap the outer
// bytes when copying a value from web notation.
constexpr COLORREF kWideBackground = 0xFAF8F7;
constexpr COLORREF kEvenRow = 0xFCFAFA;
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kCaptionColour = 0x4A4A4A;
constexpr COLORREF kEndTextColour = 0x373737;
constexpr COLORREF kLinkColour = 0xE58C19;
constexpr COLORREF kTileFill = 0xFCFAFA;
constexpr COLORREF kTileHover = 0xEC6706;
// Right edge of the tinted band on pages 5 to 7. The status texts and the bar end at 247 or
// before, inside it, and the tiles start at 277, outside it.
constexpr int kEndBandRight = 257;
constexpr int kSurveyCommandOffset = 1000;  // an entry's box: reason text id + 1000
// Box and action ids lie 100 apart, so the reason text ids must span less than 100. Reason 62
// gives box 1062 and action 1162; a reason 162 would give box 1162 too, and OnSurveyCommand could
// not tell the two apart.
constexpr int kActionCommandOffset = 1100;  // its action button or link: reason text id + 1100
constexpr int kMaxTiles = 3;
// Counts characters without the terminator; CollectSurveyReason adds one for it.
constexpr int kMaxDetail = 780;
constexpr DWORD kEditStyle = 0x50A00024;  // visible bordered multi-line child with a vertical scroll bar

// Bits that combine in UninstallReason::flags: 3 is an edit field with a follow-up text, 10 a
// follow-up text with a link. BuildSurveyEntry creates a part when its bit is set, and the pointer
// of a part that was not created has to be checked before use.
enum SurveyFlag : int32_t { kFlagEdit = 1, kFlagFollowUp = 2, kFlagButton = 4, kFlagLink = 8 };

bool Has(const UninstallReason& reason, int32_t flag) { return (reason.flags & flag) != 0; }

// A font of `pixels` at 96 DPI scaled to the dialog's vertical DPI.
unique_hfont WideFont(int dpiY, int pixels, bool bold, bool underline = false) {
  // Weight 0 is FW_DONTCARE, which leaves the choice of the regular weight to GDI.
  return MakeFaceFont(kWideFace, FontHeightAt(pixels, dpiY), bold ? FW_BOLD : 0, underline);
}

std::wstring SecondsText(int seconds) { return ReplaceAll(GetText(81), kSecondsPlaceholder, WideNumber(seconds)); }

}  // namespace

// ---- building -------------------------------------------------------------------

HBITMAP SetupDlg::WideBitmap(int resourceId) {
  // A linear search is enough for the few dozen pictures used here. Whatever Bitmap returned is
  // remembered, a null handle too, so a picture that could not be had is not asked for again.
  for (const auto& loaded : wideBitmaps_) {
    if (loaded.first == resourceId) return loaded.second;
  }
  HBITMAP bitmap = Bitmap(resourceId);
  wideBitmaps_.emplace_back(resourceId, bitmap);
  return bitmap;
}

StaticCtrl* SetupDlg::MakeWideText(int left, int top, int right, int bottom, const std::wstring& text, HFONT font,
                                   COLORREF colour, int format) {
  // The text control goes to Add with false, like the bar and the logo, while the buttons and
  // tiles pass true. The returned pointer is a plain one; ownership moves into Add.
  auto control = std::make_unique<StaticCtrl>(hwnd_, left, top, right, bottom);
  control->SetText(text);
  control->SetFont(font);
  control->SetTextColor(colour);
  control->SetFormat(format);
  return Add(std::move(control), false);
}

// Creates the controls of pages 4 to 7 in one go; ShowWidePage later just switches their
// visibility. Fonts come first because the controls receive raw handles, and the survey area must
// be set before BuildSurveyEntry reads it. uninstallButtonFont_ is not made here, so it has to
// exist before this call.
void SetupDlg::BuildWidePages() {
  // With the 750 x 568 layout the survey area below starts as 20, 87, 730, 508; LayoutSurvey later
  // moves its bottom edge to fit the entries.
  const int w = width_, h = height_;
  {
    window_dc dc(hwnd_);
    // Without a device context the fonts are built for 96 DPI, that is unscaled.
    const int dpiY = dc.get() ? ::GetDeviceCaps(dc.get(), LOGPIXELSY) : 96;
    wideNameFont_ = WideFont(dpiY, 11, false);
    wideTitleFont_ = WideFont(dpiY, 16, true);
    wideTextFont_ = WideFont(dpiY, 14, false);
    wideBoldFont_ = WideFont(dpiY, 14, true);
    wideLinkHoverFont_ = WideFont(dpiY, 14, false, true);
  }
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  // rand() % 11 is 0 to 10, so the estimate is 25 to 35 seconds. It must stay above zero, because
  // OnUninstallCountdown divides by it.
  countdownSeconds_ = std::rand() % 11 + 25;

  // Page 4: the survey.
  surveyArea_ = RECT{20, 87, w - 20, h - 60};
  questionText_ =
      MakeWideText(20, 49, w - 40, 75, GetText(61), wideTitleFont_.get(), kCaptionColour, DT_SINGLELINE | DT_VCENTER);
  const std::vector<UninstallReason> reasons = Product().GetUninstallReasons();
  surveyEntries_.reserve(reasons.size());
  for (size_t i = 0; i < reasons.size(); ++i) BuildSurveyEntry(reasons[i], i);

  // Shared look of the two buttons at the foot of page 4. The last parameter is the fourth text
  // colour, the one the two buttons differ in.
  auto pageButton = [this](int left, int top, int right, int bottom, int textId, int command, COLORREF disabled) {
    auto button = std::make_unique<ButtonCtrlEx>(hwnd_, left, top, right, bottom);
    button->SetText(GetText(textId));
    button->SetFont(uninstallButtonFont_.get());
    button->SetColors(kWhite, kWhite, kWhite, disabled);
    button->SetBitmaps(WideBitmap(302), WideBitmap(303), WideBitmap(304), nullptr);
    button->SetDrawBitmap(true);
    button->SetCommandId(command);
    return Add(std::move(button), true);
  };
  uninstallButton_ = pageButton(w - 230, h - 49, w - 130, h - 17, 58, kCmdUninstall, 0x595959);
  // Starts disabled so that a reason has to be ticked first; LayoutSurvey enables it once it meets
  // a ticked box.
  uninstallButton_->SetEnabled(false);
  cancelButton_ = pageButton(w - 120, h - 49, w - 20, h - 17, 12, kCmdCancel, kWhite);

  // Pages 5 to 7.
  moreAppsTitle_ = MakeWideText(277, 79, w - 20, 105, GetText(83), wideTitleFont_.get(), kEndTextColour, DT_WORDBREAK);
  const std::vector<RecommendedProduct> products = Product().GetRecommendedProducts();
  // Products beyond the third are ignored, since a fourth tile would start at 526 and end at 642,
  // below the window's height of 568.
  for (size_t k = 0; k < products.size() && k < kMaxTiles; ++k) {
    const RecommendedProduct& product = products[k];
    // Tiles are 116 high with a gap of 20: they cover 118 to 234, 254 to 370 and 390 to 506.
    const int top = 118 + 136 * static_cast<int>(k);
    auto tile = std::make_unique<ButtonColorWithTitleCtrl>(hwnd_, 277, top, w - 20, top + 116);
    tile->SetIcon(WideBitmap(product.pictureId));
    tile->SetIconRect(15, 27, 62, 62);
    tile->SetTitle(product.name);
    // Title and text rectangles are relative to the tile. At a window width of 750 the tile is 730
    // - 277 = 453 wide, hence the right edge 453; the text's bottom 116 is the tile's height.
    // Changing the tile's size means changing these as well.
    tile->SetTitleRect(92, 27, 453, 47);
    tile->SetTitleFont(wideBoldFont_.get());
    tile->SetTitleColor(kCaptionColour);
    tile->SetText(GetText(product.descriptionTextId));
    tile->SetTextRect(92, 52, 453, 116);
    tile->SetFont(wideTextFont_.get());
    tile->SetColors(kCaptionColour, kCaptionColour, kCaptionColour, kCaptionColour);
    tile->SetFormat(DT_WORDBREAK);
    tile->SetFillColors(kTileFill, kTileFill, kTileFill, kTileFill);
    tile->SetBorderColors(kTileFill, kTileHover, kTileHover, kTileFill);
    tile->SetBorderWidth(2);
    tile->SetCommandWParam(kCmdLink);
    // The tiles share the message parameter kCmdLink and differ in this id: kCmdLink + 1 for the
    // first, + 2 for the second. OnProductTileCommand finds the tile by it.
    tile->SetCommandId(kCmdLink + 1 + static_cast<int>(k));
    productTiles_.push_back(ProductTile{Add(std::move(tile), true), product.link});
  }
  // Carries text 82 for the uninstall page until ShowWidePage replaces it with the result on pages
  // 6 and 7.
  statusHeading_ = MakeWideText(20, 151, 247, 177, GetText(82), wideBoldFont_.get(), kEndTextColour, DT_WORDBREAK);
  uninstallingLabel_ = MakeWideText(20, 181, 247, 207, GetText(24), wideBoldFont_.get(), kEndTextColour, DT_WORDBREAK);
  // Shows the full estimate at once, because the first timer tick comes a second after the start.
  uninstallCountdownText_ = MakeWideText(20, 213, 247, 239, SecondsText(countdownSeconds_), wideTextFont_.get(),
                                         kEndTextColour, DT_WORDBREAK);
  auto bar = std::make_unique<ProcessCtrl>(hwnd_, 20, 252, 239, 262);
  bar->SetBitmaps(WideBitmap(156), WideBitmap(155), nullptr, nullptr);
  bar->SetDrawBitmap(true);
  // The bar works in percent; OnUninstallCountdown computes its positions on this scale.
  bar->SetRange(0, 100);
  uninstallBar_ = Add(std::move(bar), false);
  // This button, 195 to 227, lies over the places of the uninstalling label and the countdown
  // text. They must therefore be hidden whenever it is shown, which ShowWidePage sees to.
  auto finish = std::make_unique<ButtonCtrlEx>(hwnd_, 20, 195, 120, 227);
  finish->SetText(GetText(28));
  finish->SetFont(wideBoldFont_.get());
  finish->SetColors(kWhite, kWhite, kWhite, kWhite);
  finish->SetBitmaps(WideBitmap(302), WideBitmap(303), WideBitmap(304), nullptr);
  finish->SetDrawBitmap(true);
  finish->SetCommandId(kCmdFinish);
  finishButton_ = Add(std::move(finish), true);

  // The header, on every page.
  auto close = std::make_unique<ButtonCtrlEx>(hwnd_, w - 32, 20, w - 24, 28);
  close->SetBitmaps(WideBitmap(306), WideBitmap(307), WideBitmap(308), nullptr);
  close->SetDrawBitmap(true);
  close->SetCommandId(kCmdClose);
  closeButton_ = Add(std::move(close), true);
  // The show methods of the pages do not touch the close button, the logo or the product name,
  // which is how these stay visible from page to page.
  HBITMAP logoBitmap = WideBitmap(300);
  BITMAP size{};
  // If the logo cannot be had or measured, its size counts as 0 x 0 and the product name moves
  // left to 26. With a logo 24 wide, the logo ends at 44 and the name starts at 50, a gap of 6.
  if (!logoBitmap || !::GetObjectW(logoBitmap, sizeof size, &size)) size = BITMAP{};
  auto logo = std::make_unique<StaticCtrl>(hwnd_, 20, 11, 20 + size.bmWidth, 11 + size.bmHeight);
  logo->SetBitmaps(logoBitmap, logoBitmap, logoBitmap, logoBitmap);
  logo->SetDrawBitmap(true);
  logo_ = Add(std::move(logo), false);
  productNameLabel_ = MakeWideText(size.bmWidth + 26, 15, size.bmWidth + 226, 11 + size.bmHeight, GetProductNameW(),
                                   wideNameFont_.get(), kCaptionColour, DT_VCENTER);
}

// Creates the check box of one reason and the optional parts its flags ask for. The parts start
// hidden at the row's provisional place, and LayoutSurvey gives them their real rectangles once
// the reason is ticked. SurveyEntry holds plain pointers; controls_ owns the controls.
void SetupDlg::BuildSurveyEntry(const UninstallReason& reason, size_t index) {
  const RECT& area = surveyArea_;
  // Provisional row positions, 40 apart: with the area's top at 87, entry 0 starts at 99 and entry
  // 2 at 179.
  const int rowTop = area.top + 12 + 40 * static_cast<int>(index);
  const bool even = index % 2 == 0;
  SurveyEntry entry;
  entry.reason = reason;

  auto box = std::make_unique<CheckButtonCtrlEx>(hwnd_, area.left, rowTop, area.right - 20, rowTop + 40);
  const int builtWidth = (area.right - area.left) - 20;
  box->SetText(GetText(reason.reasonTextId));
  box->SetFont(wideTextFont_.get());
  box->SetColors(kCaptionColour, kCaptionColour, kCaptionColour, kCaptionColour);
  box->SetFormat(DT_WORDBREAK);
  box->SetBoxRect(0, 3, 16, 16);
  // Relative to the box control: at a window width of 750 builtWidth is 690, so the caption runs
  // from 20, right of the tick picture, to 665.
  box->SetLabelRect(20, 3, builtWidth - 25, 28);
  // Even rows use pictures 195 to 198 and odd rows 199 to 202, matching the alternating row
  // colours of PaintSurveyPage.
  const int base = even ? 195 : 199;  // checked, disabled, unchecked, unchecked hover
  box->SetBitmaps(WideBitmap(base + 2), WideBitmap(base + 3), WideBitmap(base), nullptr);
  // The third picture of each set is the first picture of the other set: an unticked even box has
  // 197 first and 195 third, a ticked one 195 first and 197 third.
  box->SetCheckedBitmaps(WideBitmap(base), WideBitmap(base), WideBitmap(base + 2), nullptr);
  box->SetCommandWParam(kCmdSurveyEntry);
  box->SetCommandId(reason.reasonTextId + kSurveyCommandOffset);
  // The plain pointers must be taken before the move below, which leaves box empty.
  entry.checkBox = box.get();
  surveyClickable_.push_back(box.get());
  controls_.push_back(std::move(box));

  if (Has(reason, kFlagFollowUp)) {
    auto text = std::make_unique<StaticCtrl>(hwnd_, area.left, rowTop, area.right, rowTop + 20);
    text->SetText(GetText(reason.followUpTextId));
    text->SetFont(wideTextFont_.get());
    text->SetTextColor(kCaptionColour);
    text->SetFormat(DT_WORDBREAK);
    // Entries with a link get a wrapping text, because LayoutSurvey places the link behind the
    // text's last line and needs the line widths for that.
    text->SetWrap(Has(reason, kFlagLink));
    text->SetVisible(false);
    entry.followUpText = text.get();
    controls_.push_back(std::move(text));
  }
  if (Has(reason, kFlagButton)) {
    auto button = std::make_unique<ButtonCtrlEx>(hwnd_, area.left, rowTop, area.left + 100, rowTop + 32);
    button->SetText(GetText(reason.buttonTextId));
    button->SetFont(wideTextFont_.get());
    button->SetColors(kWhite, kWhite, kWhite, kWhite);
    button->SetBitmaps(WideBitmap(302), WideBitmap(303), WideBitmap(303), nullptr);
    button->SetDrawBitmap(true);
    button->SetCommandWParam(kCmdSurveyEntry);
    // The button and the link of a reason use the same id, so OnSurveyCommand handles both in one
    // branch and opens the same address.
    button->SetCommandId(reason.reasonTextId + kActionCommandOffset);
    button->SetVisible(false);
    entry.actionButton = button.get();
    surveyClickable_.push_back(button.get());
    controls_.push_back(std::move(button));
  }
  if (Has(reason, kFlagLink)) {
    auto link = std::make_unique<HyLinkCtrlEx>(hwnd_, area.left, rowTop, area.left + 100, rowTop + 32);
    // The link's caption is the text whose id is stored in reason.last.
    link->SetText(GetText(reason.last));
    link->SetFormat(DT_SINGLELINE | DT_BOTTOM);
    link->SetColors(kLinkColour, kLinkColour, kLinkColour, kLinkColour);
    link->SetFont(wideTextFont_.get());
    link->SetHoverFont(wideLinkHoverFont_.get());
    link->SetCommandWParam(kCmdSurveyEntry);
    link->SetCommandId(reason.reasonTextId + kActionCommandOffset);
    link->SetVisible(false);
    entry.link = link.get();
    surveyClickable_.push_back(link.get());
    controls_.push_back(std::move(link));
  }
  if (Has(reason, kFlagEdit)) {
    // A real child window, unlike the other parts, which are drawn into the dialog's own picture.
    // That is why it is shown, hidden and moved through window calls, and why Windows destroys it
    // together with hwnd_. Its height of 63 matches the one LayoutSurvey uses.
    entry.editWindow = ::CreateWindowExW(0, L"edit", L"", kEditStyle, area.left, rowTop, area.right - area.left, 63,
                                         hwnd_, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    // If creation failed the entry simply has no edit field; the later users of editWindow test it
    // for null.
    if (entry.editWindow) {
      ::SendMessageW(entry.editWindow, WM_SETFONT, reinterpret_cast<WPARAM>(wideTextFont_.get()), FALSE);
      ::ShowWindow(entry.editWindow, SW_HIDE);
    }
  }
  // The entry is copied, so this comes after all its pointers are filled in.
  surveyEntries_.push_back(entry);
}

// ---- pages --------------------------------------------------------------------------

void SetupDlg::ShowWidePage(int page) {
  // The other pages are hidden before the wanted one is shown, and the order matters: the
  // uninstall page and the end page share the heading, the tiles and their title, so hiding last
  // would blank controls that had just been shown.
  switch (page) {
    case kPageSurvey:
      ShowUninstallingPage(false);
      ShowUninstallEndPage(false);
      ShowSurveyPage(true);
      break;
    case kPageUninstalling:
      ShowSurveyPage(false);
      ShowUninstallEndPage(false);
      ShowUninstallingPage(true);
      break;
    case kPageUninstallDone:
    case kPageUninstallFailed:
      ShowSurveyPage(false);
      ShowUninstallingPage(false);
      ShowUninstallEndPage(true);
      // Text 79 goes with the finished page and text 80 with the stopped one; the two pages are
      // otherwise alike.
      if (statusHeading_) statusHeading_->SetText(GetText(page == kPageUninstallDone ? 79 : 80));
      break;
    default:
      // An unknown page changes nothing, and pageType_ keeps its value.
      return;
  }
  pageType_ = page;
}

// Hiding also hides the parts below the boxes. Showing leaves those parts as they are, since their
// visibility belongs to OnSurveyCommand.
void SetupDlg::ShowSurveyPage(bool show) {
  for (CommonCtrl* control : std::initializer_list<CommonCtrl*>{uninstallButton_, cancelButton_, questionText_}) {
    SetVisible(control, show);
  }
  for (SurveyEntry& entry : surveyEntries_) {
    entry.checkBox->SetVisible(show);
    if (show) continue;
    SetVisible(entry.followUpText, false);
    SetVisible(entry.actionButton, false);
    SetVisible(entry.link, false);
    if (entry.editWindow) ::ShowWindow(entry.editWindow, SW_HIDE);
  }
  // Runs after the boxes are visible again: it sets their rectangles and enables the uninstall
  // button if a reason is still ticked.
  if (show) LayoutSurvey();
}

void SetupDlg::ShowUninstallingPage(bool show) {
  SetVisible(moreAppsTitle_, show);
  for (ProductTile& tile : productTiles_) tile.button->SetVisible(show);
  for (CommonCtrl* control :
       std::initializer_list<CommonCtrl*>{statusHeading_, uninstallingLabel_, uninstallBar_, uninstallCountdownText_}) {
    SetVisible(control, show);
  }
}

void SetupDlg::ShowUninstallEndPage(bool show) {
  SetVisible(moreAppsTitle_, show);
  for (ProductTile& tile : productTiles_) tile.button->SetVisible(show);
  SetVisible(statusHeading_, show);
  SetVisible(finishButton_, show);
}

// ---- the survey -----------------------------------------------------------------------

void SetupDlg::LayoutSurvey() {
  window_dc dc(hwnd_);
  if (!dc.get()) return;
  // No bitmap is selected into this context, so the trial drawing reaches neither the window nor
  // the paint buffer.
  unique_memory_dc measure(::CreateCompatibleDC(dc.get()));
  if (!measure) return;
  const RECT area = surveyArea_;
  int y = area.top + 12;
  bool anyTicked = false;
  for (SurveyEntry& entry : surveyEntries_) {
    CheckButtonCtrlEx* box = entry.checkBox;
    entry.rowRect = RECT{area.left + 10, y, area.right - 10, y + 40};
    // For the first row, with the area 20 to 730 wide and y at 99, the row is 30, 99, 720, 139 and
    // the box 40, 107, 710, 127.
    RECT r{entry.rowRect.left + 10, y + 8, entry.rowRect.right - 10, y + 28};
    box->SetRect(r);
    box->Draw(measure.get());
    const RECT caption = box->GetTextRect();
    // A caption that wraps to more lines makes the box taller, and the row with it.
    if (caption.bottom > r.bottom) {
      r.bottom = caption.bottom;
      box->SetRect(r);
    }
    int bottom = r.bottom;
    if (!box->GetCheck()) {
      box->SetFont(wideTextFont_.get());
      // A one-line unticked row ends at 127 + 12 = 139, which gives the basic height of 40.
      bottom += 12;
    } else {
      anyTicked = true;
      box->SetFont(wideBoldFont_.get());
      r.left += 20;
      StaticCtrl* followUp = entry.followUpText;
      if (followUp) {
        // Leaves room for the button to the right of the text: 710 - 112 = 598, and the button
        // then spans 598 to 700.
        r.right -= entry.actionButton ? 112 : 10;
        r.top = bottom + 7;
        r.bottom = r.top + 20;
        followUp->SetRect(r);
        followUp->Draw(measure.get());
        // The 20 pixels were a first guess; the drawn text tells the true bottom, which the
        // button, the link and the edit field are aligned to.
        r.bottom = followUp->GetTextRect().bottom;
        followUp->SetRect(r);
        bottom = r.bottom;
      }
      const RECT fallback{area.left + 10, area.top + 12, area.left + 110, area.top + 44};
      if (entry.actionButton) {
        entry.actionButton->SetRect(followUp ? RECT{r.right, r.bottom - 32, area.right - 30, r.bottom} : fallback);
      }
      if (entry.link) {
        if (followUp) {
          const std::vector<int> widths = followUp->GetLineWidths();
          // The link follows the last line after a gap of 4: with the text at 60 and a last line
          // of 150 it starts at 214. When there are no line widths it starts at the text's right
          // edge.
          const int left = widths.empty() ? r.right : r.left + widths.back() + 4;
          entry.link->SetRect(RECT{left, r.bottom - 32, area.right - 10, r.bottom});
        } else {
          entry.link->SetRect(fallback);
        }
      }
      if (entry.editWindow) {
        // Kept in the entry because PaintSurveyPage hands it on for the copy to the window.
        entry.editRect = RECT{r.left, bottom + 8, r.right, bottom + 71};
        ::MoveWindow(entry.editWindow, entry.editRect.left, entry.editRect.top,
                     entry.editRect.right - entry.editRect.left, entry.editRect.bottom - entry.editRect.top, FALSE);
        bottom = entry.editRect.bottom;
      }
      bottom += 21;
    }
    entry.rowRect.bottom = bottom;
    y = bottom;
  }
  // The white area ends 10 below the last row. Five one-line unticked entries end at 299, so the
  // bottom becomes 309.
  surveyArea_.bottom = y + 10;
  // This method enables the button but does not disable it again.
  if (anyTicked && uninstallButton_) uninstallButton_->SetEnabled(true);
}

void SetupDlg::OnSurveyCommand(int id) {
  for (SurveyEntry& entry : surveyEntries_) {
    const int reasonId = entry.reason.reasonTextId;
    if (id == reasonId + kActionCommandOffset) {
      OpenVersionedPage(entry.reason.buttonUrl);
      // The entry whose button or link was clicked is skipped, so it stays ticked with its parts
      // open; the loop still clears the other entries.
      continue;
    }
    // The boxes behave like radio buttons: the clicked one ends up ticked even if it was ticked
    // before, and the others lose their tick and their parts.
    const bool tick = id == reasonId + kSurveyCommandOffset;
    entry.checkBox->SetCheck(tick ? 1 : 0);
    SetVisible(entry.followUpText, tick);
    SetVisible(entry.actionButton, tick);
    SetVisible(entry.link, tick);
    if (entry.editWindow) {
      ::ShowWindow(entry.editWindow, tick ? SW_SHOW : SW_HIDE);
      if (tick) ::EnableWindow(entry.editWindow, TRUE);
    }
  }
  // Opened or closed parts change the row heights, so the rows are placed anew.
  LayoutSurvey();
}

void SetupDlg::OnProductTileCommand(int id) {
  for (const ProductTile& tile : productTiles_) {
    if (tile.button->GetCommandId() == id) OpenVersionedPage(WideToAnsi(tile.link));
  }
}

// Hands the first ticked reason to run_. The English text is used whatever the language of the
// dialog, so that the same reason gives the same answer everywhere.
void SetupDlg::CollectSurveyReason() {
  for (const SurveyEntry& entry : surveyEntries_) {
    if (!entry.checkBox->GetCheck()) continue;
    std::wstring detail;
    if (Has(entry.reason, kFlagEdit) && entry.editWindow) {
      wchar_t words[kMaxDetail + 1] = {};
      // The size counts the terminator, so at most 780 characters are taken and longer input is
      // cut. An empty field or a failed call gives 0 and an empty detail.
      int n = ::GetWindowTextW(entry.editWindow, words, kMaxDetail + 1);
      detail.assign(words, n > 0 ? n : 0);
    }
    run_->SetSurveyAnswer(GetEnglishText(entry.reason.reasonTextId), std::move(detail));
    return;
  }
  // With nothing ticked, as can happen in a silent run, the answer is set to empty strings.
  run_->SetSurveyAnswer({}, {});
}

// ---- the uninstall start and its countdown ----------------------------------------------

void SetupDlg::StartWideUninstall() {
  // Stays false in a silent run, which asks nothing and therefore keeps the user's settings.
  bool removeSettings = false;
  if (!silent_) {
    const UninstallChoice choice =
        ShowUninstallConfirm(hwnd_, {GetProductNameW(), GetText(30), GetText(29), GetText(12), GetText(59)});
    if (!choice.goOn) {
      OnCommand(kCmdClose, 0);  // as the close button does
      return;
    }
    removeSettings = choice.removeSettings;
  }
  CollectSurveyReason();
  // The question is about removing and the choice about keeping, hence the negation. It is stored
  // before the worker starts.
  run_->choices().keepConfiguration = !removeSettings;
  ShowPage(kPageUninstalling);
  if (uninstallBar_) {
    uninstallBar_->SetPosition(0);
    uninstallBar_->SetVisible(true);
  }
  if (!silent_) {
    // The interactive way ends here: CheckProductStopped starts the countdown and the worker
    // itself once the product is no longer running.
    CheckProductStopped();
    return;
  }
  ::SetTimer(hwnd_, kUninstallTimer, 1000, nullptr);
  StartUninstallWorker();
}

// While the product runs, the user is asked to end it; after an answer to go
// on, timer 102 looks again 200 ms later (the dialog thread never sleeps).
void SetupDlg::CheckProductStopped() {
  ::KillTimer(hwnd_, kProcessCheckTimer);
  // The timer was stopped just above because Windows timers repeat; otherwise another check could
  // come in while the question is still open.
  if (run_->IsProductRunning()) {
    const std::wstring title = GetProductNameW() + L" " + GetText(24);
    const std::wstring message = std::wstring(GetText(75)) + L"\n\n" + GetText(76);
    int answer = ShowQuestionBox(hwnd_, title, message, GetText(11), GetText(12));
    // Two answers mean going on. With any other the stopped page appears, and neither the
    // countdown nor the worker is started.
    if (answer != kCmdBoxDefault && answer != kCmdBoxOk) {
      ShowPage(kPageUninstallFailed);
      return;
    }
    ::SetTimer(hwnd_, kProcessCheckTimer, 200, nullptr);
    return;
  }
  ::SetTimer(hwnd_, kUninstallTimer, 1000, nullptr);
  StartUninstallWorker();
}

// Runs once per timer tick. The finished page needs both conditions: the estimate must have run
// out and the worker must be done, so a fast uninstall still shows the whole countdown. With an
// estimate of 25, the page changes at the 26th tick at the earliest.
void SetupDlg::OnUninstallCountdown() {
  if (!uninstallCounterSet_) {
    uninstallCounter_ = countdownSeconds_;
    uninstallCounterSet_ = true;
  }
  if (uninstallCounter_ <= 0) {
    // The timer keeps running here, so the next tick looks at the worker again.
    if (!uninstallDone_) return;  // the estimate ran out before the worker
    ::KillTimer(hwnd_, kUninstallTimer);
    ShowPage(kPageUninstallDone);
    return;
  }
  if (uninstallCountdownText_) uninstallCountdownText_->SetText(SecondsText(uninstallCounter_));
  if (uninstallBar_) {
    // With 5 of 25 seconds left the value is 1 - 0.2 = 0.8 and the bar stands at 80. The first
    // tick gives 0, and even at 1 second left the result is below 100.
    const double done = 1.0 - static_cast<double>(uninstallCounter_) / countdownSeconds_;
    uninstallBar_->SetPosition(static_cast<int>(done * 100));
  }
  --uninstallCounter_;
}

// ---- painting ----------------------------------------------------------------------------

void SetupDlg::PaintWidePage(HDC window, int page) {
  // Relies on the four page constants being in ascending order from the survey to the stopped
  // page.
  if (page < kPageSurvey || page > kPageUninstallFailed) return;
  RECT client{};
  ::GetClientRect(hwnd_, &client);
  unique_memory_dc memory(::CreateCompatibleDC(window));
  // Made compatible with the window and not with the memory context, which starts out monochrome
  // and would give a black and white bitmap.
  unique_hbitmap bitmap(::CreateCompatibleBitmap(window, width_, client.bottom));
  if (!memory || !bitmap) return;
  // Declared after the context and the bitmap, so it is destroyed before them.
  select_object selected(memory.get(), bitmap.get());
  const RECT* editRect = nullptr;
  if (page == kPageSurvey) {
    editRect = PaintSurveyPage(memory.get(), client);
  } else {
    PaintWideEndPage(memory.get(), client);
  }
  DrawControls(paintList_, memory.get());
  // editRect is null unless a ticked survey entry has an edit field. That child window paints
  // itself, so the copy is told where it lies.
  CopyToWindow(window, memory.get(), client, editRect);
}

// Draws the survey background and rows and returns the rectangle of the open edit field, or null.
// The pointer leads into surveyEntries_ and holds as long as that vector is not changed.
const RECT* SetupDlg::PaintSurveyPage(HDC memory, const RECT& client) {
  FillSolid(memory, client, kWideBackground);
  FillSolid(memory, surveyArea_, kWhite);
  const RECT* editRect = nullptr;
  for (size_t i = 0; i < surveyEntries_.size(); ++i) {
    const SurveyEntry& entry = surveyEntries_[i];
    if (i % 2 == 0) FillSolid(memory, entry.rowRect, kEvenRow);
    entry.checkBox->Draw(memory);
    // The parts of an unticked entry are hidden and their rectangles may be out of date, so they
    // are left out.
    if (!entry.checkBox->GetCheck()) continue;
    for (CommonCtrl* part : std::initializer_list<CommonCtrl*>{entry.followUpText, entry.actionButton, entry.link}) {
      if (part) part->Draw(memory);
    }
    if (entry.editWindow) editRect = &entry.editRect;
  }
  // Covers whatever the entries drew below the end of the area.
  FillSolid(memory, RECT{0, surveyArea_.bottom, client.right, client.bottom}, kWideBackground);
  return editRect;
}

void SetupDlg::PaintWideEndPage(HDC memory, const RECT& client) {
  FillSolid(memory, client, kWhite);
  FillSolid(memory, RECT{0, 0, kEndBandRight, client.bottom}, kWideBackground);
}

}  // namespace tavrix
