#include "product/languages.h"

#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "base/jfile.h"
#include "base/log.h"
#include "base/paths.h"
#include "portable/packed_data.h"

namespace tavrix {

// The text tables, packed by the build (dump_text_tables, then pack_lzma.py).
extern const PackedData kPackedTextTables;

namespace {

constexpr const wchar_t kUnknownText[] = L"UnKnow";
constexpr const wchar_t kDefaultProductName[] = L"Demo";

// One row of the language choice: the primary language, the table, the tag
// of the log line, the English name, the code the statistics reports carry,
// and the widths.
struct LanguageRow {
  WORD primary;
  TextTable table;
  const char* logTag;
  const char* name;
  const char* code;
  LanguageWidths widths;
};

// clang-format off
constexpr LanguageRow kLanguageRows[] = {
    {LANG_CATALAN,    TextTable::kSpanish,           "CATALA(XiBanYa)",  "Spanish",             "ESP", {{80, 280, 80, 460, 180}}},
    {LANG_CHINESE,    TextTable::kChineseSimplified, "CHS(JianTi)",      "Chinese(Simplified)", "CHS", {{52, 95, 52, 170, 180}}},
    {LANG_CZECH,      TextTable::kCzech,             "CZ(JieKe)",        "Czech",               "CSY", {{90, 270, 90, 360, 300}}},
    {LANG_GERMAN,     TextTable::kGerman,            "DE(DeGuo)",        "German",              "GER", {{105, 190, 105, 450, 180}}},
    {LANG_SPANISH,    TextTable::kSpanish,           "SPANISH(XiBanYa)", "Spanish",             "ESP", {{80, 280, 80, 460, 180}}},
    {LANG_FRENCH,     TextTable::kFrench,            "FR(FaGuo)",        "French",              "FRA", {{85, 220, 90, 420, 300}}},
    {LANG_HUNGARIAN,  TextTable::kHungarian,         "HU(XiongYaLi)",    "Hungarian",           "HUN", {{100, 220, 110, 410, 180}}},
    {LANG_ITALIAN,    TextTable::kItalian,           "IT(YiDaLi)",       "Italian",             "ITA", {{90, 270, 105, 480, 180}}},
    {LANG_JAPANESE,   TextTable::kJapanese,          "JP(RiBen)",        "Japanese",            "JPN", {{52, 165, 52, 295, 320}}},
    {LANG_DUTCH,      TextTable::kDutch,             "NL(HeLan)",        "Dutch",               "NLD", {{103, 260, 103, 360, 180}}},
    {LANG_NORWEGIAN,  TextTable::kNorwegian,         "NO(NuoWei)",       "Norwegian",           "NOR", {{65, 130, 75, 360, 200}}},
    {LANG_POLISH,     TextTable::kPolish,            "PL(BoLan)",        "Polish",              "POL", {{85, 260, 72, 300, 180}}},
    {LANG_PORTUGUESE, TextTable::kPortuguese,        "PT(PuTaoYa)",      "Portuguese",          "BRA", {{75, 230, 85, 470, 180}}},
    {LANG_RUSSIAN,    TextTable::kRussian,           "RU(ErLuoSi)",      "Russian",             "RUS", {{88, 360, 143, 400, 180}}},
    {LANG_SWEDISH,    TextTable::kSwedish,           "SVE(RuiDian)",     "Swedish",             "SVE", {{93, 160, 70, 320, 180}}},
};
// Chinese other than Simplified (sub-language 2): Taiwan, Hong Kong, Singapore, Macau, ...
constexpr LanguageRow kChineseTraditionalRow =
    {LANG_CHINESE,    TextTable::kChineseTraditional, "ZH(FanTi)",       "Chinese(Traditional)", "CHT", {{52, 95, 52, 170, 180}}};
// Every primary language without a row of its own.
constexpr LanguageRow kEnglishRow =
    {LANG_ENGLISH,    TextTable::kEnglish,           "EN",               "English",             "ENU", {{75, 165, 55, 320, 240}}};
// clang-format on

// The primary language is the low 10 bits of the id, the sub-language the
// bits above.
const LanguageRow& ChooseLanguageRow(LANGID id) {
  const WORD primary = PRIMARYLANGID(id);
  if (primary == LANG_CHINESE && SUBLANGID(id) != SUBLANG_CHINESE_SIMPLIFIED) return kChineseTraditionalRow;
  for (const LanguageRow& row : kLanguageRows) {
    if (row.primary == primary) return row;
  }
  return kEnglishRow;
}

using TextMap = std::map<int, const wchar_t*>;
using TextCache = std::map<int, std::wstring>;

// Everything InitLanguage sets and the lookups read and cache. One lock
// guards it all and is held for the whole of a lookup.
struct LanguageState {
  std::mutex lock;
  bool productNameStored = false;
  std::wstring productName = kDefaultProductName;
  TextMap current;
  TextMap english;
  TextCache currentCache;
  TextCache englishCache;
  const LanguageRow* row = nullptr;
  LanguageIdSource systemLanguage;
  DebugConfigPathSource debugConfigPath;
};

LanguageState& State() {
  static LanguageState* state = new LanguageState();  // lives until exit: worker threads may look up late
  return *state;
}

void InstallTable(TextMap& map, TextTableView table) {
  for (size_t i = 0; i < table.count; ++i) map[table.rows[i].id] = table.rows[i].text;
}

LANGID SystemLanguage(const LanguageIdSource& source) { return source ? source() : ::GetSystemDefaultLangID(); }

// The "setup_test_language" key of section "root" of the debug file; 0 when
// the file is missing or the key is absent.
int ReadLanguageOverride(const DebugConfigPathSource& source) {
  const std::wstring path = source ? source() : DebugConfigPath();
  if (path.empty() || !FileExists(path)) return 0;
  return static_cast<int>(::GetPrivateProfileIntW(L"root", L"setup_test_language", 0, path.c_str()));
}

// Caller holds the state lock. The cached string is only rewritten when the
// expansion differs, so a text another thread is still copying is never
// touched by a repeated lookup of the same id.
const wchar_t* Lookup(const TextMap& map, TextCache& cache, const std::wstring& productName, int id) {
  auto found = map.find(id);
  if (found == map.end()) return kUnknownText;
  std::wstring expanded = ReplaceAll(found->second, kProductNamePlaceholder, productName);
  std::wstring& slot = cache[id];
  if (slot != expanded) slot = std::move(expanded);
  return slot.c_str();
}

// The sixteen tables unpacked, for the life of the process. The packed form
// (see generator/dump_text_tables.cpp) is 16-bit units: the count of
// tables, then per table its count of rows and per row its id and its text
// ended by a zero unit. A blob that does not read whole leaves every table
// empty (every lookup then answers "UnKnow").
struct UnpackedTables {
  std::vector<wchar_t> texts;
  std::vector<TextEntry> rows;
  TextTableView views[kTextTableCount] = {};
};

bool ReadTables(const std::vector<uint8_t>& bytes, UnpackedTables& tables) {
  if (bytes.size() % 2 != 0) return false;
  tables.texts.resize(bytes.size() / 2);
  if (!bytes.empty()) std::memcpy(tables.texts.data(), bytes.data(), bytes.size());
  const std::vector<wchar_t>& units = tables.texts;
  size_t at = 0;
  auto next = [&](size_t* value) {
    if (at >= units.size()) return false;
    *value = static_cast<uint16_t>(units[at++]);
    return true;
  };
  size_t tableCount = 0;
  if (!next(&tableCount) || tableCount != kTextTableCount) return false;
  std::vector<size_t> counts;
  for (size_t table = 0; table < tableCount; ++table) {
    size_t rowCount = 0;
    if (!next(&rowCount)) return false;
    counts.push_back(rowCount);
    for (size_t row = 0; row < rowCount; ++row) {
      size_t id = 0;
      if (!next(&id)) return false;
      const size_t text = at;
      while (at < units.size() && units[at] != 0) ++at;
      if (at++ >= units.size()) return false;  // no end unit
      tables.rows.push_back({static_cast<int32_t>(id), units.data() + text});
    }
  }
  size_t first = 0;
  for (size_t table = 0; table < tableCount; ++table) {
    tables.views[table] = {tables.rows.data() + first, counts[table]};
    first += counts[table];
  }
  return true;
}

const UnpackedTables& Tables() {
  static const UnpackedTables tables = [] {
    UnpackedTables unpacked;
    std::vector<uint8_t> bytes;
    if (!UnpackData(kPackedTextTables, &bytes) || !ReadTables(bytes, unpacked)) {
      WriteLog("Text tables damaged: no text can be shown.");
      return UnpackedTables();
    }
    return unpacked;
  }();
  return tables;
}

}  // namespace

std::wstring ReplaceAll(std::wstring text, const std::wstring& token, const std::wstring& value) {
  if (token.empty()) return text;
  for (size_t at = text.find(token); at != std::wstring::npos; at = text.find(token, at + value.size())) {
    text.replace(at, token.size(), value);
  }
  return text;
}

TextTableView GetTextTable(TextTable table) {
  const UnpackedTables& tables = Tables();
  const int index = static_cast<int>(table);
  return tables.views[index >= 0 && index < kTextTableCount ? index : 0];
}

int InitLanguage(const wchar_t* productName, LANGID languageId) {
  LanguageState& state = State();
  LanguageIdSource systemSource;
  DebugConfigPathSource pathSource;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    if (productName && !state.productNameStored) {
      state.productName = productName;
      state.productNameStored = true;
    }
    InstallTable(state.current, GetTextTable(TextTable::kEnglish));
    InstallTable(state.english, GetTextTable(TextTable::kEnglish));
    systemSource = state.systemLanguage;
    pathSource = state.debugConfigPath;
  }

  LANGID id = languageId != 0 ? languageId : SystemLanguage(systemSource);
  const int overrideValue = ReadLanguageOverride(pathSource);
  if (overrideValue != 0) id = static_cast<LANGID>(overrideValue & 0xFFFF);

  const LanguageRow& row = ChooseLanguageRow(id);
  WriteLog("Language is %s, id = %d", row.logTag, static_cast<int>(id));

  std::lock_guard<std::mutex> guard(state.lock);
  InstallTable(state.current, GetTextTable(row.table));
  state.row = &row;
  return 1;
}

const wchar_t* GetText(int id) {
  LanguageState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  return Lookup(state.current, state.currentCache, state.productName, id);
}

const wchar_t* GetEnglishText(int id) {
  LanguageState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  return Lookup(state.english, state.englishCache, state.productName, id);
}

std::string GetLanguageCode() {
  LanguageState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  return state.row ? state.row->code : std::string();
}

std::string GetLanguageName() {
  LanguageState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  return state.row ? state.row->name : std::string();
}

int GetLanguageWidth(int index) {
  LanguageState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  if (!state.row || index < 0 || index >= 5) return 0;
  return state.row->widths.widths[index];
}

bool IsJapaneseSystem() {
  LanguageIdSource source;
  {
    LanguageState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    source = state.systemLanguage;
  }
  return PRIMARYLANGID(SystemLanguage(source)) == LANG_JAPANESE;
}

void SetSystemLanguageSource(LanguageIdSource source) {
  LanguageState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.systemLanguage = std::move(source);
}

void SetDebugConfigPathSource(DebugConfigPathSource source) {
  LanguageState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.debugConfigPath = std::move(source);
}

void ResetLanguageStateForTesting() {
  LanguageState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.productNameStored = false;
  state.productName = kDefaultProductName;
  state.current.clear();
  state.english.clear();
  state.currentCache.clear();
  state.englishCache.clear();
  state.row = nullptr;
}

}  // namespace tavrix
