/*
 * Checks the module's error value: its kind, message and sorted string details; how system error
 * codes become kinds and messages; how the os error number is read back; and how parse failures
 * are wrapped. Every helper takes the error by value and returns it, so each test chains calls
 * through std::move and then inspects kind, message and the context map.
 */
#include "orv/net/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <limits>

#include "orv/net/json_record.h"

namespace orv {
namespace {

// The context is an ordered map. "actual" therefore sorts before "path", and setting "path" again
// overwrites it instead of adding a third entry.
TEST(AppErrorTest, DetailsAreSortedAndTheLastValueWins) {
  auto e = error_new(ErrorKind::Io, "x");
  e = with_detail(std::move(e), "path", "first");
  e = with_detail_u64(std::move(e), "actual", 3);
  e = with_detail(std::move(e), "path", "second");
  ASSERT_EQ(e.context.size(), 2u);
  EXPECT_EQ(e.context.begin()->first, "actual");
  EXPECT_EQ(e.detail("path"), "second");
}

TEST(AppErrorTest, NumberDetails) {
  // Numbers are stored as plain decimal text, so the 64-bit maximum keeps all 20 digits.
  auto e = with_detail_u64(error_new(ErrorKind::Other, ""), "zero", 0);
  e = with_detail_u64(std::move(e), "max", std::numeric_limits<std::uint64_t>::max());
  e = with_detail_u16(std::move(e), "status", 404);
  EXPECT_EQ(e.detail("zero"), "0");
  EXPECT_EQ(e.detail("max"), "18446744073709551615");
  EXPECT_EQ(e.detail("status"), "404");
}

// The underlying values are pinned (Network at 0, Other at 12), so reordering the enum fails this
// test.
TEST(AppErrorTest, KindNamesFollowTheFixedOrder) {
  EXPECT_EQ(static_cast<int>(ErrorKind::Network), 0);
  EXPECT_EQ(static_cast<int>(ErrorKind::Other), 12);
  EXPECT_EQ(kind_name(ErrorKind::HashMismatch), "HashMismatch");
  EXPECT_EQ(kind_name(ErrorKind::UnsafePath), "UnsafePath");
}

TEST(AppErrorTest, EscapedDetail) {
  struct Case {
    std::string input, expected;
  } cases[] = {
      {"a\\b", "a\\\\b"},
      {"\t\r\n", "\\t\\r\\n"},
      {std::string("x\0y", 3), "x\\0y"},
      {"say \"hi\" 'x'", "say \\\"hi\\\" \\'x\\'"},
      {"\xCC\x81" "a", "\\u{301}a"},      // combining mark first: escaped
      {"a\xCC\x81", "a\xCC\x81"},         // in second place: kept
      {"\x01", "\\u{1}"},
      {"\xC2\x85", "\\u{85}"},            // C1 control
      {"a\xE2\x80\xA8" "b", "a\\u{2028}b"},  // line separator
      {"\xC2\xA0", "\\u{a0}"},            // no-break space is a space separator
      {"h\xC3\xA9llo w\xC3\xB6rld", "h\xC3\xA9llo w\xC3\xB6rld"},
  };
  for (const auto& c : cases) {
    auto e = with_detail_escaped(error_new(ErrorKind::Other, ""), "path", c.input);
    EXPECT_EQ(e.detail("path"), c.expected) << c.input;
  }
}

TEST(AppErrorTest, IoErrorKinds) {
  auto missing = io_error(std::error_code(ENOENT, std::system_category()), "/nope/x");
  EXPECT_EQ(missing.kind, ErrorKind::NotFound);
  EXPECT_EQ(missing.message, "No such file or directory (os error 2)");
  EXPECT_EQ(missing.detail("path"), "/nope/x");

  auto denied = io_error(std::error_code(EACCES, std::system_category()), "/root/x");
  EXPECT_EQ(denied.kind, ErrorKind::Io);
  EXPECT_EQ(denied.message, "Permission denied (os error 13)");

  auto generic = io_error(std::make_error_code(std::errc::no_such_file_or_directory), "p");
  EXPECT_EQ(generic.kind, ErrorKind::NotFound);
}

// The system's number is read back from an io error's message only; a
// message of our own, or one that merely mentions an os error, has none.
TEST(AppErrorTest, OsErrorNumberOfAnIoErrorOnly) {
  // A number counts only at the very end of the message and only when it is all digits.
  // io_error_custom carries a path but never a number.
  const struct {
    AppError error;
    std::optional<int> number;
  } cases[] = {
      {io_error(std::error_code(EACCES, std::system_category()), "/x"), EACCES},
      {io_error(std::error_code(EROFS, std::system_category()), "/x"), EROFS},
      {io_error_custom(ErrorKind::Io, "the journal changed", "/x"), std::nullopt},
      {error_new(ErrorKind::Io, "wrapped (os error 13) and more"), std::nullopt},
      {error_new(ErrorKind::Io, "odd (os error x)"), std::nullopt},
      {error_new(ErrorKind::Io, "empty (os error )"), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(os_error_number(c.error), c.number) << c.error.message;
}

// A failure as the file-system library reports it, for a folder below one
// that does not exist.
TEST(AppErrorTest, IoErrorOfAMissingFolderIsNotFound) {
  const std::filesystem::path missing = "/orv-no-such-root/x";
  std::error_code ec;
  // This overload reports through ec instead of throwing, so the code is the one the filesystem
  // library itself produces.
  std::filesystem::directory_iterator it(missing, ec);
  ASSERT_TRUE(ec);
  auto e = io_error(ec, missing);
  EXPECT_EQ(e.kind, ErrorKind::NotFound);
  EXPECT_EQ(e.message, "No such file or directory (os error 2)");
  EXPECT_EQ(e.detail("path"), "/orv-no-such-root/x");
}

// The invalid 0xFF byte becomes U+FFFD (EF BF BD), and the bytes around it are kept.
TEST(AppErrorTest, PathDetailReplacesInvalidUtf8) {
  auto e = with_detail_path(error_new(ErrorKind::Io, ""), "path", std::filesystem::path("/a/\xFF" "b"));
  EXPECT_EQ(e.detail("path"), "/a/\xEF\xBF\xBD" "b");
}

TEST(AppErrorTest, ParseErrorKeepsTheSource) {
  auto e = parse_error("EOF while parsing a value at line 1 column 0", "settings.json");
  EXPECT_EQ(e.kind, ErrorKind::Parse);
  EXPECT_EQ(e.detail("source"), "settings.json");
  EXPECT_EQ(e.message, "EOF while parsing a value at line 1 column 0");
}

TEST(AppErrorTest, ParseErrorOfAnEmptyDocument) {
  auto read = json::parse("");
  ASSERT_FALSE(read);
  // The parser's own failure is passed straight in, and "source" is the only detail added.
  auto e = parse_error(read.error(), "installed.json");
  EXPECT_EQ(e.kind, ErrorKind::Parse);
  EXPECT_FALSE(e.message.empty());
  EXPECT_EQ(e.context, (std::map<std::string, std::string>{{"source", "installed.json"}}));
}

}  // namespace
}  // namespace orv
