// Writes the sixteen text tables, compiled for the build machine, as one
// file in TextTable order (src/product/languages.h), every number and
// character a 16-bit little-endian unit: the count of tables; then for each
// table its count of rows and, for each row, its id and its text in UTF-16,
// ended by a zero unit. The build compresses that file into the setup
// (see ../CMakeLists.txt); UnpackedTables in languages.cpp reads it back.
//   dump_text_tables <output file>
#include <cstdio>
#include <vector>

#include "product/texts/text_tables.h"

namespace {

using tavrix::TextTableView;

void Put(std::vector<unsigned char>& out, unsigned value) {
  out.push_back(static_cast<unsigned char>(value & 0xFF));
  out.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
}

// wchar_t here holds whole code points (UTF-32); the setup's is UTF-16.
void PutText(std::vector<unsigned char>& out, const wchar_t* text) {
  for (; *text; ++text) {
    const unsigned long point = static_cast<unsigned long>(*text);
    if (point >= 0x10000) {
      Put(out, 0xD800 + ((point - 0x10000) >> 10));
      Put(out, 0xDC00 + ((point - 0x10000) & 0x3FF));
    } else {
      Put(out, point);
    }
  }
  Put(out, 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: dump_text_tables <output file>\n");
    return 2;
  }
  namespace texts = tavrix::texts;
  const TextTableView* const tables[] = {
      &texts::kEnglish,   &texts::kChineseSimplified, &texts::kChineseTraditional, &texts::kCzech,
      &texts::kDutch,     &texts::kFrench,            &texts::kGerman,             &texts::kHungarian,
      &texts::kItalian,   &texts::kJapanese,          &texts::kNorwegian,          &texts::kPolish,
      &texts::kPortuguese, &texts::kRussian,          &texts::kSpanish,            &texts::kSwedish,
  };
  std::vector<unsigned char> out;
  Put(out, sizeof tables / sizeof tables[0]);
  for (const TextTableView* table : tables) {
    Put(out, static_cast<unsigned>(table->count));
    for (size_t i = 0; i < table->count; ++i) {
      Put(out, static_cast<unsigned>(table->rows[i].id));
      PutText(out, table->rows[i].text);
    }
  }
  std::FILE* file = std::fopen(argv[1], "wb");
  if (!file) return 1;
  const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
  return std::fclose(file) == 0 && written ? 0 : 1;
}
