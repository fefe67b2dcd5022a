#pragma once
// Integers as wide text through std::to_chars. std::to_wstring and swprintf
// would bring the C library's wide printf engine into the setup (about
// 11 KB) for nothing but digits.
#include <charconv>
#include <string>
#include <type_traits>

namespace tavrix {

// Decimal, with a minus sign where negative.
template <typename Integer>
std::wstring WideNumber(Integer value) {
  static_assert(std::is_integral_v<Integer>, "integers only");
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return std::wstring(static_cast<const char*>(digits), end);
}

// Lower-case hex, padded with zeros to at least `minDigits`.
inline std::wstring WideHex(unsigned long long value, size_t minDigits = 1) {
  char digits[16];
  const char* end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
  const size_t count = static_cast<size_t>(end - digits);
  std::wstring text(count < minDigits ? minDigits - count : 0, L'0');
  text.append(static_cast<const char*>(digits), end);
  return text;
}

}  // namespace tavrix
