// UTF-8 helpers and the Unicode character properties the system relies on.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orv::text {

// Decodes UTF-8 into code points; an invalid byte becomes U+FFFD.
std::vector<char32_t> decode(std::string_view utf8);
void append_utf8(std::string& out, char32_t cp);
std::string encode(const std::vector<char32_t>& cps);

bool is_valid_utf8(std::string_view bytes);
// Invalid sequences replaced by U+FFFD.
std::string lossy(std::string_view bytes);
// A path's text with anything that is not valid UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);
// The `path_text` of each path, joined by ", ".
std::string path_list(const std::vector<std::filesystem::path>& paths);

// C0 and C1 control characters: U+0000..U+001F, U+007F..U+009F.
bool is_control(char32_t cp);
// Unicode White_Space.
bool is_whitespace(char32_t cp);
// Alphabetic property, or general category Nd/Nl/No.
bool is_alphanumeric(char32_t cp);
// Grapheme_Extend property.
bool is_grapheme_extend(char32_t cp);
// Not a control, format, surrogate, private-use or unassigned code point, and
// not a line, paragraph or space separator other than the ASCII space.
bool is_printable(char32_t cp);

// Removes leading and trailing Unicode white space.
std::string trim(std::string_view utf8);

std::string ascii_lower(std::string_view s);
std::string ascii_upper(std::string_view s);
bool iequals_ascii(std::string_view a, std::string_view b);

// A whole decimal number: one optional "+" (or "-" for signed types), then
// ASCII digits only, within the type's range; anything else is none.
template <class I>
std::optional<I> parse_int(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || (std::is_signed_v<I> && s.front() == '-'))) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  // from_chars reads the sign itself; hand it back only for negative numbers.
  const char* first = negative ? s.data() - 1 : s.data();
  I value{};
  auto [end, ec] = std::from_chars(first, s.data() + s.size(), value);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Lower-case hexadecimal of bytes.
std::string hex_lower(const unsigned char* data, std::size_t size);

}  // namespace orv::text
