// The sixteen text tables, one source file each. The build compiles them
// for the machine it runs on and stores them packed in the setup (see
// ../CMakeLists.txt); GetTextTable unpacks them. A table is a
// constant array of rows, joined at compile time from the language's own rows
// and, where the language keeps them, the shared English rows; it is installed
// for exactly its own number of rows.
#pragma once

#include <array>
#include <cstddef>
#include <type_traits>

#include "product/text_entry.h"

namespace tavrix::texts {

extern const TextTableView kEnglish;
extern const TextTableView kChineseSimplified;
extern const TextTableView kChineseTraditional;
extern const TextTableView kCzech;
extern const TextTableView kDutch;
extern const TextTableView kFrench;
extern const TextTableView kGerman;
extern const TextTableView kHungarian;
extern const TextTableView kItalian;
extern const TextTableView kJapanese;
extern const TextTableView kNorwegian;
extern const TextTableView kPolish;
extern const TextTableView kPortuguese;
extern const TextTableView kRussian;
extern const TextTableView kSpanish;
extern const TextTableView kSwedish;

template <typename Rows>
struct RowCount;
template <size_t N>
struct RowCount<TextEntry[N]> {
  static constexpr size_t value = N;
};
template <size_t N>
struct RowCount<std::array<TextEntry, N>> {
  static constexpr size_t value = N;
};
template <typename Rows>
constexpr size_t kRowCount = RowCount<std::remove_cv_t<Rows>>::value;

// The parts' rows one after another, in the order given.
template <typename... Parts>
constexpr std::array<TextEntry, (kRowCount<Parts> + ...)> JoinRows(const Parts&... parts) {
  std::array<TextEntry, (kRowCount<Parts> + ...)> rows{};
  size_t at = 0;
  auto append = [&rows, &at](const auto& part) {
    for (const TextEntry& row : part) rows[at++] = row;
  };
  (append(parts), ...);
  return rows;
}

// The rows without those of the ids given; every id given must stand in the
// rows exactly once, or the table does not compile.
template <size_t N, size_t K>
constexpr std::array<TextEntry, N - K> RowsWithout(const TextEntry (&rows)[N], const int (&ids)[K]) {
  std::array<TextEntry, N - K> kept{};
  size_t at = 0;
  for (const TextEntry& row : rows) {
    bool drop = false;
    for (int id : ids) drop = drop || row.id == id;
    if (!drop) kept[at++] = row;  // out of range when an id is missing: not a constant expression
  }
  if (at != N - K) throw "an id to leave out stands more than once";
  return kept;
}

}  // namespace tavrix::texts
