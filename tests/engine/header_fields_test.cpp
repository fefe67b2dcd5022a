// The package header's text fields as the setup hands them to the system
// layer: read up to the zero byte, and a field that fills its width (no zero
// byte) never runs on into the field after it.
#include "engine/header_fields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace tavrix {
namespace {

template <size_t N>
void Fill(char (&field)[N], const std::string& text) {
  std::memcpy(field, text.data(), std::min(text.size(), N));
}

TEST(SetupHeaderFields, FieldsStopAtTheirZeroByteOrTheirWidth) {
  PackageHeader header;
  Fill(header.productName, std::string(sizeof header.productName, 'P'));  // full: no zero byte
  Fill(header.version, "8.1.0");
  Fill(header.packageDate, "2026-12-15");
  Fill(header.webAddress, std::string(sizeof header.webAddress, 'w'));  // full, followed by is64Bit
  header.is64Bit = 1;

  const PackageFields fields = FieldsOfHeader(header);
  EXPECT_EQ(fields.productName, std::string(64, 'P'));
  EXPECT_EQ(fields.version, "8.1.0");
  EXPECT_EQ(fields.packageDate, "2026-12-15");
  EXPECT_EQ(fields.webAddress, std::string(195, 'w'));
  EXPECT_TRUE(fields.is64Bit);

  header.is64Bit = 0;
  std::memset(header.productName, 0, sizeof header.productName);
  EXPECT_EQ(FieldsOfHeader(header).productName, "");
  EXPECT_FALSE(FieldsOfHeader(header).is64Bit);
}

}  // namespace
}  // namespace tavrix
