#include "product/languages.h"

#include <map>
#include <mutex>

#include "app/jfile.h"
#include "app/log.h"
#include "app/paths.h"
#include "product/texts/text_tables.h"

namespace tavrix {
namespace {

constexpr const wchar_t kUnknownText[] = L"UnKnow";
constexpr const wchar_t kDefaultProductName[] = L"Demo";

// One row of the language choice: the table, the tag of the log line, the
// English name, the code the statistics reports carry, and the widths.
struct LanguageRow {
  TextTable table;
  const char* logTag;
  const char* name;
  const char* code;
  LanguageWidths widths;
};

constexpr LanguageRow kCatalan = {TextTable::kSpanish, "CATALA(XiBanYa)", "Spanish", "ESP", {{80, 280, 80, 460, 180}}};
constexpr LanguageRow kChineseSimplified = {TextTable::kChineseSimplified, "CHS(JianTi)", "Chinese(Simplified)",
                                            "CHS", {{52, 95, 52, 170, 180}}};
constexpr LanguageRow kChineseTraditional = {TextTable::kChineseTraditional, "ZH(FanTi)", "Chinese(Traditional)",
                                             "CHT", {{52, 95, 52, 170, 180}}};
constexpr LanguageRow kCzech = {TextTable::kCzech, "CZ(JieKe)", "Czech", "CSY", {{90, 270, 90, 360, 300}}};
constexpr LanguageRow kGerman = {TextTable::kGerman, "DE(DeGuo)", "German", "GER", {{105, 190, 105, 450, 180}}};
constexpr LanguageRow kSpanish = {TextTable::kSpanish, "SPANISH(XiBanYa)", "Spanish", "ESP", {{80, 280, 80, 460, 180}}};
constexpr LanguageRow kFrench = {TextTable::kFrench, "FR(FaGuo)", "French", "FRA", {{85, 220, 90, 420, 300}}};
constexpr LanguageRow kHungarian = {TextTable::kHungarian, "HU(XiongYaLi)", "Hungarian", "HUN",
                                    {{100, 220, 110, 410, 180}}};
constexpr LanguageRow kItalian = {TextTable::kItalian, "IT(YiDaLi)", "Italian", "ITA", {{90, 270, 105, 480, 180}}};
constexpr LanguageRow kJapanese = {TextTable::kJapanese, "JP(RiBen)", "Japanese", "JPN", {{52, 165, 52, 295, 320}}};
constexpr LanguageRow kDutch = {TextTable::kDutch, "NL(HeLan)", "Dutch", "NLD", {{103, 260, 103, 360, 180}}};
constexpr LanguageRow kNorwegian = {TextTable::kNorwegian, "NO(NuoWei)", "Norwegian", "NOR", {{65, 130, 75, 360, 200}}};
constexpr LanguageRow kPolish = {TextTable::kPolish, "PL(BoLan)", "Polish", "POL", {{85, 260, 72, 300, 180}}};
constexpr LanguageRow kPortuguese = {TextTable::kPortuguese, "PT(PuTaoYa)", "Portuguese", "BRA",
                                     {{75, 230, 85, 470, 180}}};
constexpr LanguageRow kRussian = {TextTable::kRussian, "RU(ErLuoSi)", "Russian", "RUS", {{88, 360, 143, 400, 180}}};
constexpr LanguageRow kSwedish = {TextTable::kSwedish, "SVE(RuiDian)", "Swedish", "SVE", {{93, 160, 70, 320, 180}}};
constexpr LanguageRow kEnglish = {TextTable::kEnglish, "EN", "English", "ENU", {{75, 165, 55, 320, 240}}};

// The primary language is the low 10 bits; for Chinese the sub-language
// (the bits above) tells Simplified (2) from every Traditional variant.
const LanguageRow& ChooseLanguageRow(LANGID id) {
  switch (PRIMARYLANGID(id)) {
    case LANG_CATALAN: return kCatalan;
    case LANG_CHINESE: return SUBLANGID(id) == SUBLANG_CHINESE_SIMPLIFIED ? kChineseSimplified : kChineseTraditional;
    case LANG_CZECH: return kCzech;
    case LANG_GERMAN: return kGerman;
    case LANG_SPANISH: return kSpanish;
    case LANG_FRENCH: return kFrench;
    case LANG_HUNGARIAN: return kHungarian;
    case LANG_ITALIAN: return kItalian;
    case LANG_JAPANESE: return kJapanese;
    case LANG_DUTCH: return kDutch;
    case LANG_NORWEGIAN: return kNorwegian;
    case LANG_POLISH: return kPolish;
    case LANG_PORTUGUESE: return kPortuguese;
    case LANG_RUSSIAN: return kRussian;
    case LANG_SWEDISH: return kSwedish;
    default: return kEnglish;
  }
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
  static LanguageState state;
  return state;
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

// Caller holds the state lock.
const wchar_t* Lookup(const TextMap& map, TextCache& cache, const std::wstring& productName, int id) {
  auto found = map.find(id);
  if (found == map.end()) return kUnknownText;
  std::wstring& slot = cache[id];
  slot = ReplaceAll(found->second, kProductNamePlaceholder, productName);
  return slot.c_str();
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
  switch (table) {
    case TextTable::kEnglish: return {texts::kEnglish, texts::kEnglishCount};
    case TextTable::kChineseSimplified: return {texts::kChineseSimplified, texts::kChineseSimplifiedCount};
    case TextTable::kChineseTraditional: return {texts::kChineseTraditional, texts::kChineseTraditionalCount};
    case TextTable::kCzech: return {texts::kCzech, texts::kCzechCount};
    case TextTable::kDutch: return {texts::kDutch, texts::kDutchCount};
    case TextTable::kFrench: return {texts::kFrench, texts::kFrenchCount};
    case TextTable::kGerman: return {texts::kGerman, texts::kGermanCount};
    case TextTable::kHungarian: return {texts::kHungarian, texts::kHungarianCount};
    case TextTable::kItalian: return {texts::kItalian, texts::kItalianCount};
    case TextTable::kJapanese: return {texts::kJapanese, texts::kJapaneseCount};
    case TextTable::kNorwegian: return {texts::kNorwegian, texts::kNorwegianCount};
    case TextTable::kPolish: return {texts::kPolish, texts::kPolishCount};
    case TextTable::kPortuguese: return {texts::kPortuguese, texts::kPortugueseCount};
    case TextTable::kRussian: return {texts::kRussian, texts::kRussianCount};
    case TextTable::kSpanish: return {texts::kSpanish, texts::kSpanishCount};
    case TextTable::kSwedish: return {texts::kSwedish, texts::kSwedishCount};
  }
  return {texts::kEnglish, texts::kEnglishCount};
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
