// Fonts of the dialogs and boxes: one face, a height and a few styles.
#pragma once

#include <windows.h>

#include "base/handles.h"

namespace tavrix {

// A font of `face` (cut to the face-name field) with the given LOGFONT height,
// weight (0 for the default) and underline; empty when GDI refuses it.
unique_hfont MakeFaceFont(const wchar_t* face, int height, int weight = 0, bool underline = false);
// The LOGFONT height of a font `pixels` high at 96 DPI, scaled to `dpiY`.
inline int FontHeightAt(int pixels, int dpiY) { return -::MulDiv(pixels, dpiY, 96); }

}  // namespace tavrix
