/*
 * Pins the exact text WideNumber and WideHex return, including the extremes of the signed and
 * unsigned 64-bit types.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "portable/number_text.h"

namespace tavrix {
namespace {

TEST(NumberText, DecimalAndHexOfTheWholeRange) {
  EXPECT_EQ(WideNumber(0), L"0");
  EXPECT_EQ(WideNumber(-42), L"-42");
  EXPECT_EQ(WideNumber(INT_MIN), L"-2147483648");
  EXPECT_EQ(WideNumber(ULLONG_MAX), L"18446744073709551615");
  EXPECT_EQ(WideNumber(LLONG_MIN), L"-9223372036854775808");
  EXPECT_EQ(WideNumber(static_cast<unsigned long>(4294967295UL)), L"4294967295");

  EXPECT_EQ(WideHex(0), L"0");
  EXPECT_EQ(WideHex(0x2a8), L"2a8");
  // The second argument is a minimum width: 0xabc gets thirteen leading zeros, while a width of 4
  // cuts nothing from sixteen digits.
  EXPECT_EQ(WideHex(0xabc, 16), L"0000000000000abc");
  EXPECT_EQ(WideHex(ULLONG_MAX, 16), L"ffffffffffffffff");
  EXPECT_EQ(WideHex(ULLONG_MAX, 4), L"ffffffffffffffff");
}

}  // namespace
}  // namespace tavrix
