// Reading a fixed-width text field of the package header (portable/package_header.h).
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

namespace tavrix {

// The field's text up to its first zero byte; a field without one is read to
// its width and never past it.
template <std::size_t N>
std::string HeaderField(const char (&field)[N]) {
  return std::string(field, std::find(field, field + N, '\0'));
}

}  // namespace tavrix
