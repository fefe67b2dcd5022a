/*
 * Checks the text tables against expectations written down by hand: row counts, gaps, doubled ids,
 * placeholders and a sample of exact texts. The main test reads a table twice, once as raw rows
 * through GetTextTable to see duplicates and gaps, and once through EffectiveTexts, where a later
 * row has replaced an earlier one. English is the yardstick for the translated tables, so a
 * changed English text can fail the checks of another language.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "product/languages.h"
#include "product/languages_test_support.h"

namespace tavrix {
namespace {

using test::EffectiveTexts;

// Decides which comparisons with English apply: kFull needs at least 88 texts that differ,
// kKeepsEnglish needs equality from id 57 on, and kEnglish is exempt from the limits on likeness.
enum class Coverage {
  kEnglish,      // the base table
  kFull,         // translates nearly every id
  kKeepsEnglish  // keeps texts 57 to 92 in English word for word
};

// The row count has to agree with the two id lists: 93 ids, less the missing ones, plus the
// doubled ones. Norwegian gives 93 - 9 = 84 and Portuguese 93 + 2 = 95.
struct TableShape {
  const char* name;
  TextTable table;
  Coverage coverage;
  size_t rows;
  std::vector<int> missing;
  std::vector<int> doubled;
  bool shortcutTextsStartBlank;  // texts 39 to 42 follow the product name after a blank
};

// A new table needs an entry here, because the shape test ends by comparing the number of distinct
// tables seen with kTextTableCount.
const TableShape kShapes[] = {
    {"English", TextTable::kEnglish, Coverage::kEnglish, 93, {}, {}, false},
    {"Chinese (Simplified)", TextTable::kChineseSimplified, Coverage::kFull, 93, {}, {}, false},
    {"Chinese (Traditional)", TextTable::kChineseTraditional, Coverage::kFull, 93, {}, {}, false},
    {"Japanese", TextTable::kJapanese, Coverage::kFull, 93, {}, {}, false},
    {"French", TextTable::kFrench, Coverage::kFull, 93, {}, {}, true},
    {"German", TextTable::kGerman, Coverage::kFull, 93, {}, {}, true},
    {"Italian", TextTable::kItalian, Coverage::kFull, 93, {}, {}, true},
    {"Polish", TextTable::kPolish, Coverage::kFull, 93, {}, {}, true},
    {"Czech", TextTable::kCzech, Coverage::kKeepsEnglish, 93, {}, {}, true},
    {"Dutch", TextTable::kDutch, Coverage::kKeepsEnglish, 93, {}, {}, true},
    {"Hungarian", TextTable::kHungarian, Coverage::kKeepsEnglish, 93, {}, {}, true},
    {"Norwegian", TextTable::kNorwegian, Coverage::kKeepsEnglish, 84, {29, 30, 54, 57, 58, 59, 75, 76, 80}, {}, true},
    {"Portuguese", TextTable::kPortuguese, Coverage::kKeepsEnglish, 95, {}, {43, 44}, true},
    {"Russian", TextTable::kRussian, Coverage::kKeepsEnglish, 93, {}, {}, true},
    {"Spanish", TextTable::kSpanish, Coverage::kKeepsEnglish, 93, {}, {}, true},
    {"Swedish", TextTable::kSwedish, Coverage::kKeepsEnglish, 93, {}, {}, true},
};

// Counts matches that do not overlap, since the search resumes behind the last hit: "XXXXXX" holds
// "XXX" twice. The token must not be empty, or the position would never advance.
size_t Count(const std::wstring& text, const std::wstring& token) {
  size_t n = 0;
  for (size_t at = text.find(token); at != std::wstring::npos; at = text.find(token, at + token.size())) ++n;
  return n;
}

bool Contains(const std::vector<int>& ids, int id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

TEST(ProductLanguageTables, EveryTableHasItsShape) {
  const auto english = EffectiveTexts(TextTable::kEnglish);
  std::set<TextTable> seen;
  for (const TableShape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    seen.insert(shape.table);
    const TextTableView view = GetTextTable(shape.table);
    EXPECT_EQ(shape.rows, view.count);

    std::map<int, int> occurrences;
    for (size_t i = 0; i < view.count; ++i) {
      // Fatal, because the next line reads the first character through this pointer.
      ASSERT_NE(nullptr, view.rows[i].text) << "row " << i;
      EXPECT_NE(L'\0', view.rows[i].text[0]) << "id " << view.rows[i].id;
      ++occurrences[view.rows[i].id];
    }
    // Indexing the map adds an entry with count 0 for an absent id. After this loop the map
    // therefore holds 0 to 92 in full, and a larger size can come only from a stray id in the
    // table.
    for (int id = 0; id <= kLastTextId; ++id) {
      const int expectedCount = Contains(shape.missing, id) ? 0 : Contains(shape.doubled, id) ? 2 : 1;
      EXPECT_EQ(expectedCount, occurrences[id]) << "id " << id;
    }
    EXPECT_EQ(static_cast<size_t>(kLastTextId + 1), occurrences.size()) << "ids outside 0 to 92";

    const auto texts = EffectiveTexts(shape.table);
    int sameAsEnglish = 0;
    int sameAsEnglishBelow57 = 0;  // words such as "OK" that read the same in the language
    for (const auto& [id, text] : texts) {
      const std::wstring& base = english.at(id);
      // Tokens are kept, exactly as often as in English.
      EXPECT_EQ(Count(base, kProductNamePlaceholder), Count(text, kProductNamePlaceholder)) << "id " << id;
      EXPECT_EQ(Count(base, kSecondsPlaceholder), Count(text, kSecondsPlaceholder)) << "id " << id;
      EXPECT_EQ(Count(base, kBrandSiteHost), Count(text, kBrandSiteHost)) << "id " << id;
      if (text == base) ++sameAsEnglish;
      // An id absent from the table is not in texts either, so Norwegian's gaps from 57 on are not
      // compared here.
      if (shape.coverage == Coverage::kKeepsEnglish && id >= 57) {
        EXPECT_EQ(base, text) << "id " << id;
      }
      if (id < 57 && text == base) ++sameAsEnglishBelow57;
      // English is exempt because its own texts must not start with a blank, which
      // EnglishQuotedTexts checks.
      if (id >= 39 && id <= 42 && shape.coverage != Coverage::kEnglish) {
        EXPECT_EQ(shape.shortcutTextsStartBlank, text[0] == L' ') << "id " << id;
      }
    }
    if (shape.coverage != Coverage::kEnglish) {
      // A few short words may coincide, but a block of rows left untranslated below 57 would push
      // the count past 4.
      EXPECT_LE(sameAsEnglishBelow57, 4);
    }
    if (shape.coverage == Coverage::kFull) {
      // With 93 texts this leaves room for at most 5 that read as in English: 93 - 5 = 88.
      EXPECT_GE(static_cast<int>(texts.size()) - sameAsEnglish, 88);
    }
  }
  EXPECT_EQ(static_cast<size_t>(kTextTableCount), seen.size());
}

// The Portuguese table first repeats 43 and 44 in English; its later rows win.
TEST(ProductLanguageTables, PortugueseDoubledRowsInOrder) {
  const TextTableView view = GetTextTable(TextTable::kPortuguese);
  const auto english = EffectiveTexts(TextTable::kEnglish);
  std::map<int, std::vector<std::wstring>> rows;
  // EffectiveTexts would hide the first of two rows, so the raw rows are grouped by id with their
  // order kept.
  for (size_t i = 0; i < view.count; ++i) rows[view.rows[i].id].push_back(view.rows[i].text);
  for (int id : {43, 44}) {
    // Fatal, because both positions are indexed next.
    ASSERT_EQ(2u, rows[id].size());
    EXPECT_EQ(english.at(id), rows[id][0]);
    EXPECT_NE(english.at(id), rows[id][1]);
  }
}

// The English vocabulary other parts quote, exactly, including its quirks.
TEST(ProductLanguageTables, EnglishQuotedTexts) {
  const auto english = EffectiveTexts(TextTable::kEnglish);
  const std::map<int, std::wstring> quoted = {
      {0, L"Click to Install"},
      {24, L"Uninstall"},
      {31, L"Windows XP is not suppoeted anymore."},
      {38, L"Uninstall"},
      {43, L"You must restart your computer to install the new version. Are you sure to proceed?"},
      {45,
       std::wstring(L"Download failed, please retry or download the offline installer from ") + kBrandSiteHost + L"."},
      {46, std::wstring(L"The Online Installer is out of date, please download the latest version at ") +
               kBrandSiteHost + L"."},
      {53, L"Installation will start automatically in XXX seconds."},
      {74,
       L"We supports to convert with NVIDIA/Intel/AMD hardware accelerator, may you please tell us your hardware "
       L"configuration."},
      {79, L"Uninstall Successfully!"},
      {81, L"About XXX seconds left"},
      {89,
       L"To install __PRODUCT_NAME__, you need to approve and select \"Yes\" on the UAC (User Account Control) "
       L"popup dialog. "},
      {92, L"Are you sure to cancel the process? If so, the installation will be stopped."},
  };
  for (const auto& [id, text] : quoted) EXPECT_EQ(text, english.at(id)) << "id " << id;
  for (const auto& [id, text] : english) {
    // Double blanks and a leading blank are ruled out, but a blank at the end is allowed, as text
    // 89 has one.
    EXPECT_EQ(std::wstring::npos, text.find(L"  ")) << "id " << id;
    EXPECT_NE(L' ', text[0]) << "id " << id;
  }
}

// The tables are UTF-16: characters outside ASCII arrive as the right code units.
TEST(ProductLanguageTables, NonAsciiTextsAreUtf16) {
  struct Case {
    TextTable table;
    int id;
    const wchar_t* expected;
  };
  // Escapes keep the expected code units independent of the encoding in which the compiler reads
  // the source.
  const Case cases[] = {
      {TextTable::kJapanese, 19, L"\u306F\u3044"},                        // はい
      {TextTable::kChineseSimplified, 24, L"\u5378\u8F7D"},               // 卸载
      {TextTable::kChineseTraditional, 24, L"\u89E3\u9664\u5B89\u88DD"},  // 解除安裝
      {TextTable::kRussian, 19, L"\u0414\u0430"},                         // Да
      {TextTable::kGerman, 40, L" Anwendung"},
      {TextTable::kPolish, 29, L"Usu\u0144 konfiguracj\u0119"},
      {TextTable::kCzech, 19, L"Ano"},
      {TextTable::kHungarian, 12, L"M\u00E9gse"},
      {TextTable::kSwedish, 25, L"Beh\u00E5ll mina personliga inst\u00E4llningar."},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, EffectiveTexts(c.table).at(c.id)) << c.id;
}

}  // namespace
}  // namespace tavrix
