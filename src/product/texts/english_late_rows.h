// English rows 57 to 92, which most translations keep word for word: one
// definition that the English table and those translations join in.
#pragma once

#include "product/text_entry.h"

namespace tavrix::texts {

// Keeps one copy of the English texts 57 to 92 for the language tables to join to their own rows,
// so an edit here reaches each table that takes the row. The 36 rows run without a gap, 92 - 57 +
// 1. Ids 75 and 77 carry the same sentence, and so do 76 and 78; they are separate ids, so a
// change of wording meant for both has to be made twice. Row 81 keeps XXX where a number of
// seconds belongs, and 89 ends in a space inside the quotes. As an inline constexpr variable, the
// array is one object shared by all sources that include this header.
inline constexpr TextEntry kEnglishRows57To92[] = {
    {57, L"Buy Now"},
    {58, L"Continue"},
    {59, L"Remove"},
    {60, L"More Info..."},
    {61, L"Can you please tell us why you want to uninstall it?"},
    {62, L"Other"},
    {63, L"The price is not appropriate."},
    {64, L"It cannot open the disc/video files."},
    {65, L"It's difficult to use."},
    {66, L"I want to uninstall the program directly."},
    {67, L"I'm not satisfied with the conversion speed/video quality."},
    {68, L"Its functions are not what I expect."},
    {69, L"I cannot download the videos."},
    {70, L"I'm not satisfied with the video download speed."},
    {71, L"Here we offer you 30% OFF for Norvane All-In-One Lifetime Gift."},
    {72, L"Here we offer you 30% OFF for Halvorix All-In-One Lifetime Gift."},
    {73, L"The user guide will give you step-by-step walkthroughs."},
    {74,
     L"We supports to convert with NVIDIA/Intel/AMD hardware accelerator, may you please tell us your hardware "
     L"configuration."},
    {75, L"Uninstall has detected that __PRODUCT_NAME__ is currently running."},
    {76, L"Please close all instances of it now, then click OK to continue or Cancel to exit."},
    {77, L"Uninstall has detected that __PRODUCT_NAME__ is currently running."},
    {78, L"Please close all instances of it now, then click OK to continue or Cancel to exit."},
    {79, L"Uninstall Successfully!"},
    {80, L"Uninstall failed!"},
    {81, L"About XXX seconds left"},
    {82, L"Thanks for using __PRODUCT_NAME__."},
    {83, L"More Apps You Might Like"},
    {84, L"Download 1080p videos from Netflix, Amazon and 1000+ streaming services with high speed."},
    {85, L"Play any disc, local videos, and streaming videos. Organize your movie/music library."},
    {86, L"Enhance video quality and enlarge video resolution with AI technology."},
    {87, L"Complete DVD/Blu-ray/UHD backing up, conversion and authoring solutions."},
    {88, L"Enhance video/audio quality and enlarge video resolution with AI technology."},
    {89,
     L"To install __PRODUCT_NAME__, you need to approve and select \"Yes\" on the UAC (User Account Control) popup "
     L"dialog. "},
    {90, L"__PRODUCT_NAME__ will access and save only for the installation files, it's safe and secure."},
    {91, L"Would you like to continue to install __PRODUCT_NAME__ now?"},
    {92, L"Are you sure to cancel the process? If so, the installation will be stopped."},
};

}  // namespace tavrix::texts
