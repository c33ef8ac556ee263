/*
 * Tests safe_relative_path, which normalises a relative path or refuses it with an UnsafePath
 * error. The error message is a fixed prefix plus the first rule broken. push_relative, which
 * appends a relative path to a base directory, is tested too.
 */
#include "orv/net/safe_path.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

// Both separators are accepted: repeated slashes collapse, a backslash becomes a slash and a
// trailing separator is dropped. Names that only resemble device names, a leading dot and inner
// spaces all pass.
TEST(SafeRelativePathTest, AcceptsAndNormalises) {
  struct Case {
    std::string input, expected;
  } cases[] = {
      {"a//b\\c/", "a/b/c"},
      {"pack.mcpack", "pack.mcpack"},
      {"CONSOLE", "CONSOLE"},
      {"COM10", "COM10"},
      {"LPT0", "LPT0"},
      {".hidden", ".hidden"},
      {"x/ y", "x/ y"},
      {"c\xC3\xB6n", "c\xC3\xB6n"},
      {"\xC4\x85/\xE2\x82\xAC", "\xC4\x85/\xE2\x82\xAC"},  // multi-byte letters are not controls
      {"dir/file.zip", "dir/file.zip"},
  };
  for (const auto& c : cases) {
    auto r = safe_relative_path(c.input);
    ASSERT_TRUE(r) << c.input << ": " << r.error().message;
    EXPECT_EQ(*r, c.expected);
  }
}

// Each expected reason is the first rule broken in checking order, e.g. the control character in
// /x is reported before the leading slash. Device names match in any case and with any extension,
// as con.txt, Con and aux.tar.gz show.
TEST(SafeRelativePathTest, RefusesWithTheFirstFailingRule) {
  struct Case {
    std::string input, reason;
  } cases[] = {
      {"", "rỗng"},
      {"a\x01" "b", "có ký tự điều khiển"},
      {"/x\xC2\x85", "có ký tự điều khiển"},  // control rule comes before the slash rule
      {"/etc", "đường dẫn tuyệt đối"},
      {"\\\\server\\share", "đường dẫn tuyệt đối"},
      {"C:\\x", "có ổ đĩa hoặc dấu ':'"},
      {"a:b", "có ổ đĩa hoặc dấu ':'"},
      {"a/../b", "có '..'"},
      {"a/./b", "có '.'"},
      {"a/...", "thành phần kết thúc bằng dấu chấm hoặc khoảng trắng"},
      {"x /y", "thành phần kết thúc bằng dấu chấm hoặc khoảng trắng"},
      {"a?b", "ký tự cấm trên Windows"},
      {"a|b", "ký tự cấm trên Windows"},
      {"con.txt", "tên thiết bị Windows"},
      {"Con", "tên thiết bị Windows"},
      {"aux.tar.gz", "tên thiết bị Windows"},
      {"LPT9", "tên thiết bị Windows"},
      {"dir/LPT9", "tên thiết bị Windows"},
  };
  for (const auto& c : cases) {
    auto r = safe_relative_path(c.input);
    ASSERT_FALSE(r) << c.input;
    EXPECT_EQ(r.error().kind, ErrorKind::UnsafePath);
    EXPECT_EQ(r.error().message, "đường dẫn không an toàn: " + c.reason) << c.input;
  }
}

TEST(SafeRelativePathTest, PathDetailDoublesBackslashes) {
  // The path detail shows each backslash doubled.
  auto r = safe_relative_path("..\\x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "đường dẫn không an toàn: có '..'");
  EXPECT_EQ(r.error().detail("path"), "..\\\\x");
}

TEST(PushRelativeTest, AppendsEachPiece) {
  // Each slash-separated piece becomes its own path component.
  EXPECT_EQ(push_relative("/lib", "a/b.zip"), std::filesystem::path("/lib/a/b.zip"));
  EXPECT_EQ(push_relative("/lib", "b.zip"), std::filesystem::path("/lib/b.zip"));
}

}  // namespace
}  // namespace orv
