/*
 * Builds a GDI font from a zeroed LOGFONTW, whose last face character stays zero however long the
 * name is.
 */
#include "ui/fonts.h"

#include <cwchar>

namespace tavrix {

unique_hfont MakeFaceFont(const wchar_t* face, int height, int weight, bool underline) {
  LOGFONTW font{};
  font.lfHeight = height;
  font.lfWeight = weight;
  font.lfUnderline = underline ? TRUE : FALSE;
  std::wcsncpy(font.lfFaceName, face, LF_FACESIZE - 1);
  return unique_hfont(::CreateFontIndirectW(&font));
}

}  // namespace tavrix
