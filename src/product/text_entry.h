// One row of a text table and a view of a whole table: what the table
// sources (texts/<language>.cpp) are made of. No system header, so the build
// can also compile those sources for the machine it runs on, to pack them.
#pragma once

#include <cstddef>
#include <cstdint>

// The host name of the maker's web site that texts 45 and 46 carry; the
// download pages put the product's own site name in its place.
#define TAVRIX_BRAND_SITE_HOST L"www.norvane.com"

namespace tavrix {

// One row of a text table. Rows are in no particular order of id; a later row
// for the same id replaces an earlier one when the table is installed.
struct TextEntry {
  int32_t id;
  const wchar_t* text;
};

// The rows of one table in installation order (later rows win).
struct TextTableView {
  const TextEntry* rows;
  size_t count;
};

}  // namespace tavrix
