// Helpers shared by the language tests: the effective text of every id of a
// table, the way installing it over a map leaves it.
#pragma once

#include <map>
#include <string>

#include "product/languages.h"

namespace tavrix::test {

// Id -> text after installing the table's rows in order (later rows win).
inline std::map<int, std::wstring> EffectiveTexts(TextTable table) {
  std::map<int, std::wstring> texts;
  const TextTableView view = GetTextTable(table);
  for (size_t i = 0; i < view.count; ++i) texts[view.rows[i].id] = view.rows[i].text;
  return texts;
}

// The English texts with the table's texts laid over them.
inline std::map<int, std::wstring> OverlaidTexts(TextTable table) {
  std::map<int, std::wstring> texts = EffectiveTexts(TextTable::kEnglish);
  for (const auto& [id, text] : EffectiveTexts(table)) texts[id] = text;
  return texts;
}

}  // namespace tavrix::test
