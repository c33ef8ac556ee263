/*
 * Checks `parse_int` against tables of accepted and rejected texts for several widths, and checks
 * lossy decoding, the UTF-8 check and trimming on invalid and multi-byte input.
 */
#include "orv/net/text.h"

#include <gtest/gtest.h>

namespace orv::text {
namespace {

TEST(ParseIntTest, Table) {
  EXPECT_EQ(parse_int<std::uint32_t>("42"), 42u);
  EXPECT_EQ(parse_int<std::uint32_t>("+7"), 7u);
  EXPECT_EQ(parse_int<std::uint32_t>("4294967295"), 4294967295u);
  EXPECT_EQ(parse_int<std::int64_t>("-9223372036854775808"), INT64_MIN);
  // A minus sign before zero is accepted for a signed type and gives 0.
  EXPECT_EQ(parse_int<std::int64_t>("-0"), 0);
  EXPECT_EQ(parse_int<std::uint16_t>("19132"), 19132);
  // An unsigned type rejects any minus sign, a lone sign, a doubled sign, white space at either
  // end, exponents, hex prefixes, and one past the 32-bit maximum.
  for (std::string_view bad : {"", "+", "-", "-1", "4294967296", "1 ", " 1", "+-1", "++1", "1e3", "0x10"})
    EXPECT_FALSE(parse_int<std::uint32_t>(bad)) << bad;
  for (std::string_view bad : {"-", "+-1", "--1", "9223372036854775808", "-9223372036854775809"})
    EXPECT_FALSE(parse_int<std::int64_t>(bad)) << bad;
}

TEST(TextTest, DecodeReplacesInvalidSequences) {
  EXPECT_EQ(lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
  EXPECT_EQ(lossy("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");                  // overlong
  EXPECT_TRUE(is_valid_utf8("\xF0\x9F\x98\x80"));
  EXPECT_EQ(trim("\xC2\xA0 x \t"), "x");
}

}  // namespace
}  // namespace orv::text
