// The sixteen compiled-in text tables, one source file each. Every table is a
// static array of rows installed for exactly its own number of rows.
#pragma once

#include <cstddef>

#include "product/languages.h"

namespace tavrix::texts {

#define TAVRIX_DECLARE_TEXT_TABLE(name) \
  extern const TextEntry name[];        \
  extern const size_t name##Count

TAVRIX_DECLARE_TEXT_TABLE(kEnglish);
TAVRIX_DECLARE_TEXT_TABLE(kChineseSimplified);
TAVRIX_DECLARE_TEXT_TABLE(kChineseTraditional);
TAVRIX_DECLARE_TEXT_TABLE(kCzech);
TAVRIX_DECLARE_TEXT_TABLE(kDutch);
TAVRIX_DECLARE_TEXT_TABLE(kFrench);
TAVRIX_DECLARE_TEXT_TABLE(kGerman);
TAVRIX_DECLARE_TEXT_TABLE(kHungarian);
TAVRIX_DECLARE_TEXT_TABLE(kItalian);
TAVRIX_DECLARE_TEXT_TABLE(kJapanese);
TAVRIX_DECLARE_TEXT_TABLE(kNorwegian);
TAVRIX_DECLARE_TEXT_TABLE(kPolish);
TAVRIX_DECLARE_TEXT_TABLE(kPortuguese);
TAVRIX_DECLARE_TEXT_TABLE(kRussian);
TAVRIX_DECLARE_TEXT_TABLE(kSpanish);
TAVRIX_DECLARE_TEXT_TABLE(kSwedish);

#undef TAVRIX_DECLARE_TEXT_TABLE

}  // namespace tavrix::texts
