// The store of localized UI texts: sixteen compiled-in text tables addressed by
// text id (0 to 92), the choice of one language, and lookups that fill in the
// product's display name for the placeholder "__PRODUCT_NAME__".
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "product/text_entry.h"

namespace tavrix {


// Widths in layout pixels of controls whose caption length varies by
// language: 0 licence check box, 1 licence link, 2 text-7 check box, 3 user
// experience programme link, 4 large install button of the first page.
struct LanguageWidths {
  int widths[5];
};

// The highest text id any table holds.
constexpr int kLastTextId = 92;
// The placeholder that lookups replace by the product's display name.
constexpr const wchar_t kProductNamePlaceholder[] = L"__PRODUCT_NAME__";
// The host name of the maker's web site that texts 45 and 46 carry
// (TAVRIX_BRAND_SITE_HOST, product/text_entry.h).
constexpr const wchar_t kBrandSiteHost[] = TAVRIX_BRAND_SITE_HOST;
// The countdown marker of texts 53 and 81; callers replace it by seconds.
constexpr const wchar_t kSecondsPlaceholder[] = L"XXX";

// Picks the language and fills the text maps. Called once by the setup
// dialog's initialisation before any worker thread starts. The first non-null
// product name given is kept for the life of the process ("Demo" until then).
// A language id of 0 means the system default; "setup_test_language" in the
// debug file, when present and not 0, overrides either. Always returns 1.
int InitLanguage(const wchar_t* productName = nullptr, LANGID languageId = 0);

// The chosen language's text of the id (English where the language lacks
// it), with the product name filled in; "UnKnow" for an id outside the
// table or before InitLanguage. The pointer stays valid until the next
// lookup of the same id through GetText; any thread may call.
const wchar_t* GetText(int id);
// The same over the English table, with its own cache.
const wchar_t* GetEnglishText(int id);

// Three-letter code of the chosen language ("ENU", "CHS", ...); empty before
// InitLanguage.
std::string GetLanguageCode();
// English name of the chosen language ("English", "Chinese(Simplified)", ...);
// empty before InitLanguage.
std::string GetLanguageName();
// Width of the index (0 to 4) in the chosen language's row; 0 before
// InitLanguage or for an index out of range.
int GetLanguageWidth(int index);
// True when the primary language of the system default language is Japanese.
// Reads the system every time; the test override does not affect it.
bool IsJapaneseSystem();

// Replaces every occurrence of `token` in `text` by `value`, continuing each
// search right after the inserted value so that it is never expanded again.
// The countdown callers use it for "XXX".
std::wstring ReplaceAll(std::wstring text, const std::wstring& token, const std::wstring& value);

// ---- Table access and seams (tests, tooling) ----

// The identity of one of the sixteen tables.
enum class TextTable {
  kEnglish,
  kChineseSimplified,
  kChineseTraditional,
  kCzech,
  kDutch,
  kFrench,
  kGerman,
  kHungarian,
  kItalian,
  kJapanese,
  kNorwegian,
  kPolish,
  kPortuguese,
  kRussian,
  kSpanish,
  kSwedish,
};
constexpr int kTextTableCount = 16;

// The rows of one table in installation order (later rows win), constant data
// that lives for the whole process. The tables are stored compressed; the
// first call unpacks them all (any thread may make it).
TextTableView GetTextTable(TextTable table);

// Where InitLanguage and IsJapaneseSystem get the system default language
// (default: GetSystemDefaultLangID), and where InitLanguage looks for the debug
// file whose "setup_test_language" key overrides it (default: DebugConfigPath()).
// Passing an empty function restores the default.
using LanguageIdSource = std::function<LANGID()>;
using DebugConfigPathSource = std::function<std::wstring()>;
void SetSystemLanguageSource(LanguageIdSource source);
void SetDebugConfigPathSource(DebugConfigPathSource source);

// Forgets the chosen language, the maps, the caches and the stored product
// name, so a test can run InitLanguage again from a clean start. Must not run
// while another thread looks texts up.
void ResetLanguageStateForTesting();

}  // namespace tavrix
