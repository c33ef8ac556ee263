/*
 * Checks the name and text helpers against tables of input and expected output, along with the
 * random id helpers. Each case feeds one string to the function and compares the whole result, so
 * any change to trimming, replacement or length rules shows up as a mismatch naming the input.
 */
#include "orv/bedrock/names.h"

#include <gtest/gtest.h>

#include <set>

#include "orv/bedrock/random.h"

namespace orv::bedrock {
namespace {

// Slashes, colons, tabs, `*` and `?` each become one underscore. Empty names, names of only dots
// and spaces, and bare reserved names in any case fall back to "pack". "con.txt" and "COM5"
// survive, so only the exact names in this table are replaced. Edge dots and spaces are trimmed,
// and 60 characters are cut to 48.
TEST(SafeFolderNameTest, Table) {
  struct Case {
    std::string input, expected;
  } cases[] = {
      {"\xC2\xA7" "aMy  \xC2\xA7lPack", "My Pack"},
      {"a/b:c", "a_b_c"},
      {". . ..", "pack"},
      {"", "pack"},
      {"nul", "pack"},
      {"CoN", "pack"},
      {"con.txt", "con.txt"},
      {"COM5", "COM5"},
      {std::string(60, 'x'), std::string(48, 'x')},
      {" .x. ", "x"},
      {"Caf\xC3\xA9 \xD9\xA3", "Caf\xC3\xA9 \xD9\xA3"},  // accented letter, Arabic-Indic digit
      {"tab\there", "tab_here"},
      {"a*b?c", "a_b_c"},
      {"\xE6\xBC\xA2\xE5\xAD\x97", "\xE6\xBC\xA2\xE5\xAD\x97"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_folder_name(c.input), c.expected) << c.input;
}

// The cap counts characters: 60 two-byte characters (120 bytes) become 48 characters (96 bytes),
// and no multi-byte sequence is split.
TEST(SafeFolderNameTest, CutsCharactersNotBytes) {
  std::string input;
  for (int i = 0; i < 60; ++i) input += "\xC3\xA9";
  std::string expected;
  for (int i = 0; i < 48; ++i) expected += "\xC3\xA9";
  EXPECT_EQ(safe_folder_name(input), expected);
}

// Each format code is the marker plus the one character after it, and both are dropped. A marker
// at the very end is dropped alone. The result is then trimmed at both ends, Unicode spaces
// included.
TEST(StripFormatCodesTest, Table) {
  struct Case {
    std::string input, expected;
  } cases[] = {
      {"\xC2\xA7", ""},
      {"abc\xC2\xA7", "abc"},
      {"\xC2\xA7\xC2\xA7x", "x"},
      {"\xC2\xA7" "6Gold \xC2\xA7rtext ", "Gold text"},
      {"\xC2\xA7\xC3\xA9x", "x"},  // the code character may be any character
      {"\xE2\x80\x83 padded \xE3\x80\x80", "padded"},  // Unicode white space trimmed
  };
  for (const auto& c : cases) EXPECT_EQ(strip_format_codes(c.input), c.expected) << c.input;
}

// Letters, digits, `-`, `_`, `.` and `~` pass through; every other byte becomes `%` plus two
// upper-case hex digits, so one two-byte character becomes two escapes.
TEST(PercentEncodeTest, Table) {
  EXPECT_EQ(percent_encode("a b~/"), "a%20b~%2F");
  EXPECT_EQ(percent_encode("\xC3\xA9"), "%C3%A9");
  EXPECT_EQ(percent_encode("A-z_0.9"), "A-z_0.9");
}

// `|` and tab are removed, not replaced. With a limit of 2, the leading two-byte sequence is
// dropped and two characters remain, 4 bytes in all.
TEST(SanitizeFieldTest, Table) {
  EXPECT_EQ(sanitize_field("a|b\tc", 64), "abc");
  EXPECT_EQ(sanitize_field(std::string(100, 'n'), 64), std::string(64, 'n'));
  EXPECT_EQ(sanitize_field("\xC2\x85" "\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9");
}

// 200 ids must give 200 distinct set entries, so one duplicate fails the test.
TEST(RandomTest, WorldIdsUseTheAlphabetAndDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    auto id = random_world_id();
    ASSERT_EQ(id.size(), 12u);
    for (char c : id) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
  EXPECT_NE(random_u64(), random_u64());
}

}  // namespace
}  // namespace orv::bedrock
