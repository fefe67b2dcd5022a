// Resource ids of the UI: dialog templates, icon, strings and bitmaps. The
// bitmaps are drawn by resources/generator/make_pictures.py; the sizes noted
// here are what the layouts rely on.
#pragma once

namespace tavrix::res {

// Dialog templates: empty captionless popups, everything is painted.
constexpr int kSetupDialogTemplate = 130;  // 414 x 230 dialog units
constexpr int kMessageBoxTemplate = 173;   // 311 x 177 dialog units

constexpr int kSetupIcon = 107;
constexpr int kChannelString = 1500;  // "official"

// Pages (622 x 405) and product pictures (311 x 311).
constexpr int kBmpAnimationStart = 132;  // first frame of the progress animation, on white
constexpr int kBmpProductInstalled = 133;
constexpr int kBmpFailedPage = 182;
constexpr int kBmpRestartPage = 183;
constexpr int kBmpUninstalledPage = 184;
constexpr int kBmpFinishPage = 185;  // finish page and the picture the animation reveals
constexpr int kBmpProductFailed = 186;
constexpr int kBmpProductRestart = 189;
constexpr int kBmpMainPicture = 190;  // over the start page
constexpr int kBmpStartPage = 191;
constexpr int kBmpUninstallPicture = 154;  // 342 x 228

// Logos, 206 x 45.
constexpr int kBmpLogo = 138;
constexpr int kBmpLogoFinish = 139;
constexpr int kBmpStoreLogo = 187;
constexpr int kBmpStoreLogoFinish = 188;

// Title-bar buttons of the pages, 17 x 21.
constexpr int kBmpCloseNormal = 140;
constexpr int kBmpCloseDisabled = 141;
constexpr int kBmpClosePressed = 142;
constexpr int kBmpCloseHover = 143;
constexpr int kBmpMinimiseNormal = 144;
constexpr int kBmpMinimiseDisabled = 145;
constexpr int kBmpMinimisePressed = 146;
constexpr int kBmpMinimiseHover = 147;
constexpr int kBmpFinishCloseNormal = 148;
constexpr int kBmpFinishMinimiseNormal = 149;
constexpr int kBmpFinishMinimisePressed = 150;
constexpr int kBmpFinishMinimiseHover = 151;
constexpr int kBmpFinishCloseDisabled = 152;
constexpr int kBmpFinishMinimiseDisabled = 153;

// Uninstall progress bar, 602 x 10.
constexpr int kBmpBarDone = 155;
constexpr int kBmpBarTrack = 156;

// Check boxes, 14 x 14.
constexpr int kBmpBoxUnchecked = 157;
constexpr int kBmpBoxUncheckedHover = 158;
constexpr int kBmpBoxChecked = 159;
constexpr int kBmpBoxCheckedHover = 160;

// Uninstall page buttons, 100 x 32.
constexpr int kBmpUninstallButtonPressed = 161;
constexpr int kBmpUninstallButtonHover = 162;
constexpr int kBmpUninstallButtonNormal = 163;
constexpr int kBmpUninstallButtonDisabled = 164;

// Custom-install arrow, 14 x 8.
constexpr int kBmpArrowClosed = 165;
constexpr int kBmpArrowClosedHover = 166;
constexpr int kBmpArrowOpen = 167;
constexpr int kBmpArrowOpenHover = 168;

// Browse button, 29 x 26.
constexpr int kBmpBrowsePressed = 169;
constexpr int kBmpBrowseHover = 170;
constexpr int kBmpBrowseNormal = 171;

// Message boxes: buttons 100 x 32, picture 30 x 30, close 17 x 21.
constexpr int kBmpBoxButtonHover = 174;
constexpr int kBmpBoxPicture = 175;
constexpr int kBmpBoxButtonNormal = 176;
constexpr int kBmpBoxButtonPressed = 177;
constexpr int kBmpBoxCloseHover = 178;
constexpr int kBmpBoxCloseNormal = 179;
constexpr int kBmpBoxClosePressed = 180;

// Wide uninstall layout: survey choices 16 x 16 (195-198 on even rows,
// 199-202 on odd rows: checked, disabled, unchecked, unchecked hover), logo
// 32 x 32, buttons 100 x 32, close 8 x 8.
constexpr int kBmpSurveyEvenChecked = 195;
constexpr int kBmpSurveyOddChecked = 199;
constexpr int kBmpWideLogo = 300;
constexpr int kBmpWideButtonNormal = 302;
constexpr int kBmpWideButtonHover = 303;
constexpr int kBmpWideButtonPressed = 304;
constexpr int kBmpWideButtonDisabled = 305;
constexpr int kBmpWideCloseNormal = 306;
constexpr int kBmpWideCloseHover = 307;
constexpr int kBmpWideClosePressed = 308;

}  // namespace tavrix::res
