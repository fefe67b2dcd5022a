/*
 * Tests how a language is chosen and how its texts are looked up, with the system language and the
 * debug file path supplied by the fixture. A typical test sets systemLanguage_, calls
 * InitLanguage, then compares texts, name, code or widths with expected values. The language state
 * outlives a single test, so the fixture resets it before and after. Log lines travel through a
 * global list guarded by a mutex, as the observer cannot carry a context pointer. The last test
 * runs lookups from eight threads against results collected beforehand.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "product/languages.h"
#include "product/languages_test_support.h"
#include "support/test_env.h"

namespace tavrix {
namespace {

// Log lines seen through the log's observer (a plain function pointer).
std::mutex g_logLock;
// Guarded by g_logLock, for reading as well as for writing.
std::vector<std::string> g_logLines;
int CaptureLogLine(const char* text) {
  std::lock_guard<std::mutex> guard(g_logLock);
  g_logLines.emplace_back(text);
  return 0;
}

// Every test starts from a clean language state, a system language of its
// choice and a debug file path inside its own temporary folder (absent until
// the test writes it).
class ProductLanguage : public ::testing::Test {
 protected:
  void SetUp() override { Restart(); }
  // A fresh start inside one test, for table-driven cases.
  void Restart() {
    // The reset comes first and the captured lines are cleared after it, so a case sees just the
    // lines logged from then on.
    ResetLanguageStateForTesting();
    // Both lambdas capture this and read the member when called, so a test can change
    // systemLanguage_ after SetUp and even after InitLanguage.
    SetSystemLanguageSource([this] { return systemLanguage_; });
    SetDebugConfigPathSource([this] { return debugFile_; });
    {
      std::lock_guard<std::mutex> guard(g_logLock);
      g_logLines.clear();
    }
    GetLog().SetObserver(&CaptureLogLine);
  }
  void TearDown() override {
    // The observer and both sources are removed before the fixture is destroyed, since the two
    // lambdas point into it and would dangle.
    GetLog().SetObserver(nullptr);
    SetSystemLanguageSource(nullptr);
    SetDebugConfigPathSource(nullptr);
    ResetLanguageStateForTesting();
  }

  void WriteDebugFile(const std::string& content) { test::WriteFileBytes(debugFile_, content); }
  std::vector<std::string> LanguageLogLines() {
    std::lock_guard<std::mutex> guard(g_logLock);
    std::vector<std::string> lines;
    // With position 0, rfind tests for a prefix: it can match at the start or not at all.
    for (const auto& line : g_logLines)
      if (line.rfind("Language is ", 0) == 0) lines.push_back(line);
    return lines;
  }

  LANGID systemLanguage_ = 0x0409;
  test::TempDir dir_{L"lang"};
  // Built from dir_, so it has to stay declared after it: members are initialized in order of
  // declaration.
  std::wstring debugFile_ = dir_ / L"QelvoDebugConfig.ini";
};

// One language id and what InitLanguage must make of it. The log line gives the id in decimal, so
// 0x0804 appears as 2052; the widths belong to indexes 0 to 4.
struct ChoiceCase {
  LANGID id;
  TextTable table;
  const char* logLine;
  const char* name;
  const char* code;
  int widths[5];
};

// An id holds the primary language in its low 10 bits and the sublanguage above them. For German
// the primary part decides: 0x0407 and 0x0C07 both have primary 0x07. Chinese needs the whole id,
// 0x0804 giving the simplified table and 0x0404, 0x0C04, 0x1004 and 0x1404 the traditional one.
// Catalan, 0x0403, shares the Spanish table but has a log line of its own.
const ChoiceCase kChoices[] = {
    {0x0804,
     TextTable::kChineseSimplified,
     "Language is CHS(JianTi), id = 2052",
     "Chinese(Simplified)",
     "CHS",
     {52, 95, 52, 170, 180}},
    {0x0404,
     TextTable::kChineseTraditional,
     "Language is ZH(FanTi), id = 1028",
     "Chinese(Traditional)",
     "CHT",
     {52, 95, 52, 170, 180}},
    {0x0C04,
     TextTable::kChineseTraditional,
     "Language is ZH(FanTi), id = 3076",
     "Chinese(Traditional)",
     "CHT",
     {52, 95, 52, 170, 180}},
    {0x1004,
     TextTable::kChineseTraditional,
     "Language is ZH(FanTi), id = 4100",
     "Chinese(Traditional)",
     "CHT",
     {52, 95, 52, 170, 180}},
    {0x1404,
     TextTable::kChineseTraditional,
     "Language is ZH(FanTi), id = 5124",
     "Chinese(Traditional)",
     "CHT",
     {52, 95, 52, 170, 180}},
    {0x0403, TextTable::kSpanish, "Language is CATALA(XiBanYa), id = 1027", "Spanish", "ESP", {80, 280, 80, 460, 180}},
    {0x0C0A, TextTable::kSpanish, "Language is SPANISH(XiBanYa), id = 3082", "Spanish", "ESP", {80, 280, 80, 460, 180}},
    {0x080A, TextTable::kSpanish, "Language is SPANISH(XiBanYa), id = 2058", "Spanish", "ESP", {80, 280, 80, 460, 180}},
    {0x0405, TextTable::kCzech, "Language is CZ(JieKe), id = 1029", "Czech", "CSY", {90, 270, 90, 360, 300}},
    {0x0407, TextTable::kGerman, "Language is DE(DeGuo), id = 1031", "German", "GER", {105, 190, 105, 450, 180}},
    {0x0C07, TextTable::kGerman, "Language is DE(DeGuo), id = 3079", "German", "GER", {105, 190, 105, 450, 180}},
    {0x040C, TextTable::kFrench, "Language is FR(FaGuo), id = 1036", "French", "FRA", {85, 220, 90, 420, 300}},
    {0x0C0C, TextTable::kFrench, "Language is FR(FaGuo), id = 3084", "French", "FRA", {85, 220, 90, 420, 300}},
    {0x040E,
     TextTable::kHungarian,
     "Language is HU(XiongYaLi), id = 1038",
     "Hungarian",
     "HUN",
     {100, 220, 110, 410, 180}},
    {0x0410, TextTable::kItalian, "Language is IT(YiDaLi), id = 1040", "Italian", "ITA", {90, 270, 105, 480, 180}},
    {0x0411, TextTable::kJapanese, "Language is JP(RiBen), id = 1041", "Japanese", "JPN", {52, 165, 52, 295, 320}},
    {0x0413, TextTable::kDutch, "Language is NL(HeLan), id = 1043", "Dutch", "NLD", {103, 260, 103, 360, 180}},
    {0x0813, TextTable::kDutch, "Language is NL(HeLan), id = 2067", "Dutch", "NLD", {103, 260, 103, 360, 180}},
    {0x0414, TextTable::kNorwegian, "Language is NO(NuoWei), id = 1044", "Norwegian", "NOR", {65, 130, 75, 360, 200}},
    {0x0814, TextTable::kNorwegian, "Language is NO(NuoWei), id = 2068", "Norwegian", "NOR", {65, 130, 75, 360, 200}},
    {0x0415, TextTable::kPolish, "Language is PL(BoLan), id = 1045", "Polish", "POL", {85, 260, 72, 300, 180}},
    {0x0416,
     TextTable::kPortuguese,
     "Language is PT(PuTaoYa), id = 1046",
     "Portuguese",
     "BRA",
     {75, 230, 85, 470, 180}},
    {0x0816,
     TextTable::kPortuguese,
     "Language is PT(PuTaoYa), id = 2070",
     "Portuguese",
     "BRA",
     {75, 230, 85, 470, 180}},
    {0x0419, TextTable::kRussian, "Language is RU(ErLuoSi), id = 1049", "Russian", "RUS", {88, 360, 143, 400, 180}},
    {0x041D, TextTable::kSwedish, "Language is SVE(RuiDian), id = 1053", "Swedish", "SVE", {93, 160, 70, 320, 180}},
    {0x081D, TextTable::kSwedish, "Language is SVE(RuiDian), id = 2077", "Swedish", "SVE", {93, 160, 70, 320, 180}},
    {0x0409, TextTable::kEnglish, "Language is EN, id = 1033", "English", "ENU", {75, 165, 55, 320, 240}},
    {0x0809, TextTable::kEnglish, "Language is EN, id = 2057", "English", "ENU", {75, 165, 55, 320, 240}},
    // Languages without a table of their own.
    {0x0412, TextTable::kEnglish, "Language is EN, id = 1042", "English", "ENU", {75, 165, 55, 320, 240}},
    {0x0406, TextTable::kEnglish, "Language is EN, id = 1030", "English", "ENU", {75, 165, 55, 320, 240}},
    {0x040B, TextTable::kEnglish, "Language is EN, id = 1035", "English", "ENU", {75, 165, 55, 320, 240}},
    {0x0408, TextTable::kEnglish, "Language is EN, id = 1032", "English", "ENU", {75, 165, 55, 320, 240}},
    {0x0418, TextTable::kEnglish, "Language is EN, id = 1048", "English", "ENU", {75, 165, 55, 320, 240}},
    {0x041B, TextTable::kEnglish, "Language is EN, id = 1051", "English", "ENU", {75, 165, 55, 320, 240}},
};

// The system language picks the row: log line, name, code, widths, and every
// text of the chosen table laid over English.
TEST_F(ProductLanguage, SystemLanguageChoosesRow) {
  for (const ChoiceCase& c : kChoices) {
    SCOPED_TRACE(c.logLine);
    // Without a fresh start the lines of earlier rows would remain, and the check for exactly one
    // line would fail.
    Restart();
    systemLanguage_ = c.id;
    EXPECT_EQ(1, InitLanguage(L"Tavrix", 0));

    EXPECT_EQ(std::vector<std::string>{c.logLine}, LanguageLogLines());
    EXPECT_EQ(c.name, GetLanguageName());
    EXPECT_EQ(c.code, GetLanguageCode());
    for (int i = 0; i < 5; ++i) EXPECT_EQ(c.widths[i], GetLanguageWidth(i)) << "width " << i;

    // The expected text is built apart from the lookup: English first, the chosen table over it,
    // then the name put in.
    const auto expected = test::OverlaidTexts(c.table);
    for (int id = 0; id <= kLastTextId; ++id) {
      EXPECT_EQ(ReplaceAll(expected.at(id), kProductNamePlaceholder, L"Tavrix"), GetText(id)) << "id " << id;
      EXPECT_EQ(ReplaceAll(test::EffectiveTexts(TextTable::kEnglish).at(id), kProductNamePlaceholder, L"Tavrix"),
                GetEnglishText(id))
          << "id " << id;
    }
  }
}

// A language id given by the caller replaces the system's; only 0 asks the system.
TEST_F(ProductLanguage, GivenLanguageIdWinsOverSystem) {
  // A Japanese system against a German argument, so the result shows which of the two was used.
  systemLanguage_ = 0x0411;
  InitLanguage(L"Tavrix", 0x0407);
  EXPECT_EQ("GER", GetLanguageCode());
  EXPECT_EQ(std::vector<std::string>{"Language is DE(DeGuo), id = 1031"}, LanguageLogLines());
}

struct OverrideCase {
  const char* file;  // nullptr: no debug file
  LANGID system;
  LANGID given;
  const char* code;
  const char* logLine;
  bool japaneseSystem;
};

// "setup_test_language" of the debug file overrides the system and the given
// id; IsJapaneseSystem keeps answering from the system.
TEST_F(ProductLanguage, DebugFileOverride) {
  const OverrideCase cases[] = {
      {"[root]\r\nsetup_test_language=1041\r\n", 0x0409, 0, "JPN", "Language is JP(RiBen), id = 1041", false},
      {"[root]\r\nsetup_test_language=1041\r\n", 0x0804, 0, "JPN", "Language is JP(RiBen), id = 1041", false},
      {"[root]\r\nsetup_test_language=1033\r\n", 0x0411, 0, "ENU", "Language is EN, id = 1033", true},
      {"[root]\r\nsetup_test_language=1041\r\n", 0x0409, 0x0407, "JPN", "Language is JP(RiBen), id = 1041", false},
      // Only the low 16 bits count: 0x10407 is German.
      {"[root]\r\nsetup_test_language=66567\r\n", 0x0409, 0, "GER", "Language is DE(DeGuo), id = 1031", false},
      // A primary language without a table falls to English like a system one.
      {"[root]\r\nsetup_test_language=1042\r\n", 0x0407, 0, "ENU", "Language is EN, id = 1042", false},
      // Value 0, no key, another section or no file: the system language stays.
      {"[root]\r\nsetup_test_language=0\r\n", 0x0410, 0, "ITA", "Language is IT(YiDaLi), id = 1040", false},
      {"[root]\r\nsetup_test_mode=1\r\n", 0x0410, 0, "ITA", "Language is IT(YiDaLi), id = 1040", false},
      {"[other]\r\nsetup_test_language=1041\r\n", 0x0410, 0, "ITA", "Language is IT(YiDaLi), id = 1040", false},
      {nullptr, 0x0411, 0, "JPN", "Language is JP(RiBen), id = 1041", true},
  };
  for (const OverrideCase& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "no file");
    Restart();
    // The file has to exist before InitLanguage runs, and it is deleted at the end of the pass so
    // that the row without a file finds none.
    if (c.file) WriteDebugFile(c.file);
    systemLanguage_ = c.system;
    InitLanguage(L"Tavrix", c.given);
    EXPECT_EQ(c.code, GetLanguageCode());
    EXPECT_EQ(std::vector<std::string>{c.logLine}, LanguageLogLines());
    // The third row shows the split: the override 1033 selects English texts while the system
    // 0x0411 still counts as Japanese.
    EXPECT_EQ(c.japaneseSystem, IsJapaneseSystem());
    ::DeleteFileW(debugFile_.c_str());
  }
}

// The loop does not call InitLanguage again, so the answer must come from the source at the time
// of the call. 0x0011 is the bare primary language with no sublanguage and still counts as
// Japanese.
TEST_F(ProductLanguage, JapaneseSystemReadEveryTime) {
  InitLanguage(L"Tavrix", 0);
  for (LANGID id : {0x0411, 0x0409, 0x0804, 0x0011}) {
    systemLanguage_ = id;
    EXPECT_EQ(PRIMARYLANGID(id) == LANG_JAPANESE, IsJapaneseSystem()) << id;
  }
}

// The chosen table's texts show where it has them; Norwegian's missing ids
// and every id of another table's gaps show English.
TEST_F(ProductLanguage, NorwegianFallsBackToEnglish) {
  systemLanguage_ = 0x0414;
  InitLanguage(L"Tavrix", 0);
  for (int id : {29, 30, 54, 57, 58, 59, 75, 76, 80}) {
    const std::wstring english = GetEnglishText(id);
    EXPECT_EQ(english, GetText(id)) << "id " << id;
  }
  EXPECT_STREQ(L"Remove the configuration", GetText(29));
  EXPECT_STREQ(L"Are you sure you want to remove Tavrix?", GetText(30));
  EXPECT_STREQ(L"Avinstaller", GetText(24));
  EXPECT_STREQ(L"Avinstaller Tavrix", GetText(51));
}

TEST_F(ProductLanguage, PortugueseLaterRowWins) {
  systemLanguage_ = 0x0416;
  InitLanguage(L"Tavrix", 0);
  // The table holds id 44 twice, first in English and then translated; "Restart Now" here would
  // mean that the first row had won.
  EXPECT_STREQ(L"Reiniciar agora", GetText(44));
  EXPECT_STRNE(GetEnglishText(43), GetText(43));
  EXPECT_STREQ(L"Restart Now", GetEnglishText(44));
}

TEST_F(ProductLanguage, ProductNameExpansion) {
  InitLanguage(L"Tavrix", 0);
  EXPECT_STREQ(L"Would you like to continue to install Tavrix now?", GetText(91));
  EXPECT_STREQ(
      L"Cannot proceed with the installation as Tavrix is already running. Please close it to try again or force "
      L"close.",
      GetText(13));
  EXPECT_STREQ(L"Start Tavrix", GetEnglishText(9));
  // Texts without the placeholder come back unchanged; the countdown marker is the caller's.
  EXPECT_STREQ(L"Installation will start automatically in XXX seconds.", GetText(53));
  EXPECT_EQ(L"About 7 seconds left", ReplaceAll(GetText(81), kSecondsPlaceholder, L"7"));
}

// The inserted name must not be scanned again. For the English text 9, a second pass over the
// result would give "Start XX__PRODUCT_NAME__YY".
TEST_F(ProductLanguage, NameHoldingThePlaceholderIsNotExpandedAgain) {
  InitLanguage(L"X__PRODUCT_NAME__Y", 0x0407);
  EXPECT_STREQ(L"X__PRODUCT_NAME__Y starten", GetText(9));
  EXPECT_STREQ(L"Start X__PRODUCT_NAME__Y", GetEnglishText(9));
}

TEST_F(ProductLanguage, DemoUntilANameIsGivenThenTheFirstNameStays) {
  InitLanguage(nullptr, 0);
  // This lookup comes before a name is known, so an expansion remembered from it must not be
  // returned once "First" arrives.
  EXPECT_STREQ(L"Start Demo", GetText(9));
  InitLanguage(L"First", 0);
  EXPECT_STREQ(L"Start First", GetText(9));
  // Neither another name nor null replaces the first one: both calls leave "First" in place.
  InitLanguage(L"Second", 0);
  InitLanguage(nullptr, 0);
  EXPECT_STREQ(L"Start First", GetText(9));
  EXPECT_STREQ(L"Thanks for using First.", GetEnglishText(82));
}

TEST_F(ProductLanguage, UnknownIdsAndStateBeforeInit) {
  // InitLanguage has not run since the fixture's reset, so even an id that is valid later yields
  // the fallback text.
  EXPECT_STREQ(L"UnKnow", GetText(0));
  EXPECT_STREQ(L"UnKnow", GetEnglishText(0));
  EXPECT_EQ("", GetLanguageCode());
  EXPECT_EQ("", GetLanguageName());
  EXPECT_EQ(0, GetLanguageWidth(0));

  InitLanguage(L"Tavrix", 0x0407);
  // Valid ids run from 0 to 92, so -1 and 93 sit just outside, and the int limits cover ids far
  // from the range.
  for (int id : {-1, 93, INT_MIN, INT_MAX}) {
    EXPECT_STREQ(L"UnKnow", GetText(id)) << id;
    EXPECT_STREQ(L"UnKnow", GetEnglishText(id)) << id;
  }
  EXPECT_EQ(0, GetLanguageWidth(-1));
  // Five widths exist, at indexes 0 to 4, so 5 is the first one past the end.
  EXPECT_EQ(0, GetLanguageWidth(5));
  EXPECT_EQ(105, GetLanguageWidth(0));
}

// A returned text stays valid across lookups of other ids and of the same id
// through the other operation.
TEST_F(ProductLanguage, PointerStaysValidAcrossOtherLookups) {
  InitLanguage(L"Tavrix", 0x040C);
  const wchar_t* start = GetText(9);
  const std::wstring copy = start;
  for (int id = -1; id <= 93; ++id) {
    // Id 9 is left out because a repeated GetText(9) is not part of what is promised here;
    // GetEnglishText(9) does run.
    if (id != 9) GetText(id);
    GetEnglishText(id);
  }
  // Compares characters, so storage reused by one of the other lookups would show up as a changed
  // text.
  EXPECT_EQ(copy, start);
  EXPECT_EQ(L"Lancer Tavrix", copy);
  EXPECT_EQ(copy, GetText(9));
}

TEST(ProductLanguageReplace, ReplaceAllCases) {
  struct Case {
    const wchar_t* text;
    const wchar_t* token;
    const wchar_t* value;
    const wchar_t* expected;
  };
  // Matches are taken from left to right and a replacement is not searched again: "XXX" with the
  // value "XXXX" gives "XXXX" rather than growing without end. An empty token leaves the text as
  // it is.
  const Case cases[] = {
      {L"a XXX b XXX", L"XXX", L"12", L"a 12 b 12"},
      {L"XXXXXX", L"XXX", L"1", L"11"},
      {L"XXX", L"XXX", L"XXXX", L"XXXX"},
      {L"__PRODUCT_NAME____PRODUCT_NAME__", L"__PRODUCT_NAME__", L"[__PRODUCT_NAME__]",
       L"[__PRODUCT_NAME__][__PRODUCT_NAME__]"},
      {L"no token", L"XXX", L"1", L"no token"},
      {L"a XXX b", L"XXX", L"", L"a  b"},
      {L"a XXX b", L"", L"1", L"a XXX b"},
      {L"", L"XXX", L"1", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, ReplaceAll(c.text, c.token, c.value)) << c.text;
}

// Many threads look texts up at once; every copy taken right after a lookup
// must be the expected text. Each round starts from empty caches and releases
// all threads together, so they race on filling the caches as well as on
// reading them.
TEST_F(ProductLanguage, ConcurrentLookupsReturnCorrectTexts) {
  InitLanguage(L"Tavrix", 0x0407);
  std::vector<std::wstring> expected, expectedEnglish;
  // Collected on one thread before the race begins. The range -1 to 93 takes in an unknown id on
  // either side, giving 95 entries where index i belongs to id i - 1.
  for (int id = -1; id <= kLastTextId + 1; ++id) {
    expected.push_back(GetText(id));
    expectedEnglish.push_back(GetEnglishText(id));
  }
  const int idCount = static_cast<int>(expected.size());

  constexpr int kRounds = 20;
  constexpr int kThreads = 8;
  constexpr int kIterations = 400;
  // One counter per thread, written by that thread alone and read after the last join, so plain
  // ints suffice.
  std::vector<int> failures(kThreads, 0);
  for (int round = 0; round < kRounds; ++round) {
    // The join at the end of the previous round has ended its threads, so the reset does not run
    // alongside a lookup.
    ResetLanguageStateForTesting();
    InitLanguage(L"Tavrix", 0x0407);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // The thread number is copied because the loop changes it; the rest is captured by reference
      // and outlives the threads thanks to the join within the round.
      threads.emplace_back([&, t] {
        // A start gate: whoever arrives yields until the count reaches 8, so that the first
        // lookups fall close together.
        ++ready;
        while (ready.load() < kThreads) std::this_thread::yield();
        for (int i = 0; i < kIterations; ++i) {
          // The step 7 shares no factor with 95, so 400 iterations visit all 95 indexes in each
          // thread, while t and round shift the starting point. In round 0, thread 1 with i = 2
          // gets 14 + 13 = 27, which is id 26.
          const int index = (i * 7 + t * 13 + round) % idCount;
          // The factor 5 divides 95, so one thread sees 19 English indexes, those with the same
          // remainder modulo 5 as t; the eight threads together cover all 95. Index 27 in thread 1
          // gives 136 % 95 = 41, which is id 40.
          const int englishIndex = (index * 5 + t) % idCount;
          const std::wstring text = GetText(index - 1);
          const std::wstring english = GetEnglishText(englishIndex - 1);
          if (text != expected[index]) ++failures[t];
          if (english != expectedEnglish[englishIndex]) ++failures[t];
        }
      });
    }
    for (auto& thread : threads) thread.join();
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(0, failures[t]) << "thread " << t;
}

}  // namespace
}  // namespace tavrix
