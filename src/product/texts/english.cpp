// English: the base table, one row for every id 0 to 92 (57 to 92 are the
// shared rows). Every other table lies over it, so an id a language lacks
// shows this text.
#include "product/texts/english_late_rows.h"
#include "product/texts/text_tables.h"

namespace tavrix::texts {
namespace {

// Provides the fallback wording for the whole program: its own 57 rows for ids 0 to 56 are joined
// with the shared rows 57 to 92 and exposed as one view. Since other tables are laid over this
// one, a gap here would leave an id without text wherever a translation also lacks it. Norwegian,
// for example, has no row for 29, 30 or 54 and takes those three from here. A new text id
// therefore needs its English row first. Rewording a row here changes what such a language shows
// too, but leaves languages with their own row untouched.
constexpr TextEntry kOwnRows[] = {
    {0, L"Click to Install"},
    {1, L"Custom"},
    {2, L"Accept"},
    {3, L"User License Agreement"},
    {4, L"Create a desktop shortcut"},
    {5, L"Create a Start Menu shortcut"},
    {6, L"Auto-run on System Startup"},
    {7, L"Join"},
    {8, L"User Experience Improvement Program"},
    {9, L"Start __PRODUCT_NAME__"},
    {10, L"Are you sure you want to quit __PRODUCT_NAME__ installation?"},
    {11, L"OK"},
    {12, L"Cancel"},
    {13,
     L"Cannot proceed with the installation as __PRODUCT_NAME__ is already running. Please close it to try again "
     L"or force close."},
    {14, L"Try Again"},
    {15, L"Force Close"},
    {16, L"Create a Quick Launch icon"},
    {17, L"Select a folder from the list below, and then click OK."},
    {18, L"What's new"},
    {19, L"Yes"},
    {20, L"No"},
    {21, L"Installing..."},
    {22, L"Abort"},
    {23, L"Are you sure you want to uninstall?"},
    {24, L"Uninstall"},
    {25, L"Keep my personal configurations."},
    {26, L"Uninstalling..."},
    {27, L"Uninstallation complete! Thanks for your support!"},
    {28, L"Finish"},
    {29, L"Remove the configuration"},
    {30, L"Are you sure you want to remove __PRODUCT_NAME__?"},
    {31, L"Windows XP is not suppoeted anymore."},
    {32, L"Windows Vista is not supported anymore."},
    {33, L"__PRODUCT_NAME__ does not support your current operating system."},
    {34, L"The installation path is invalid."},
    {35, L"There is not enough free space on the selected drive."},
    {36,
     L"Oops! This version of __PRODUCT_NAME__ only works on 64-bit operating system. Please download and install "
     L"the 32-bit version."},
    {37, L"__PRODUCT_NAME__ currently works on 64-bit Windows OS only."},
    {38, L"Uninstall"},
    {39, L"Uninstall Application"},
    {40, L"Application"},
    {41, L"Online"},
    {42, L"Homepage"},
    {43, L"You must restart your computer to install the new version. Are you sure to proceed?"},
    {44, L"Restart Now"},
    {45, L"Download failed, please retry or download the offline installer from " TAVRIX_BRAND_SITE_HOST L"."},
    {46, L"The Online Installer is out of date, please download the latest version at " TAVRIX_BRAND_SITE_HOST L"."},
    {47, L"Downloading..."},
    {48, L"Checking data, please wait..."},
    {49, L"Gathering download information..."},
    {50, L"__PRODUCT_NAME__ Online"},
    {51, L"Uninstall __PRODUCT_NAME__"},
    {52, L"Launch"},
    {53, L"Installation will start automatically in XXX seconds."},
    {54, L"Downloading setup file..."},
    {55, L"Start __PRODUCT_NAME__ when installation finishes"},
    {56, L"official"},
};

// 57 own rows and 36 shared ones give 93, one for each id from 0 to 92. The split at 57 must match
// the header: an id moved from one list to the other has to leave the first, and moving it out of
// the shared rows also takes it from the translations that join them.
constexpr auto kRows = JoinRows(kOwnRows, kEnglishRows57To92);

}  // namespace

// The fields are filled in the order TextTableView declares them, rows and then count. The view
// owns nothing; it points at the static array above.
const TextTableView kEnglish = {kRows.data(), kRows.size()};

}  // namespace tavrix::texts
