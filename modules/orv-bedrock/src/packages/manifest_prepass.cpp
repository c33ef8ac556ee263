// The lenient rewrite of manifest text. Pack authors write manifests with
// comments, trailing commas, leading zeros and raw tabs in strings; the game
// accepts them, so the rewrite turns them into JSON the strict reader takes.
//
// The input is valid UTF-8 (the caller decodes lossily first), so every ASCII
// byte is a whole character and the walk can go byte by byte.
#include <string>
#include <string_view>

#include "orv/bedrock/manifest.h"
#include "orv/net/text.h"

namespace orv::bedrock {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Decodes the character at `i`; `len` gets its byte length.
char32_t char_at(std::string_view s, std::size_t i, std::size_t& len) {
  auto b = static_cast<unsigned char>(s[i]);
  std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  if (i + n > s.size()) n = s.size() - i;
  auto cps = text::decode(s.substr(i, n));
  len = n;
  return cps.empty() ? U'\uFFFD' : cps.front();
}

// A comma is dropped when only white space separates it from "}" or "]".
// ASCII is judged on the byte (its white space is TAB to CR and the space);
// only other characters are decoded for the Unicode test.
bool comma_before_close(std::string_view s, std::size_t after) {
  std::size_t i = after;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      if (b == ' ' || (b >= '\t' && b <= '\r')) {
        ++i;
        continue;
      }
      return b == '}' || b == ']';
    }
    std::size_t len = 1;
    char32_t cp = char_at(s, i, len);
    if (!text::is_whitespace(cp)) return cp == U'}' || cp == U']';
    i += len;
  }
  return false;
}

// Inside a string: raw control characters become escapes or a space.
void copy_string_char(char c, std::string& out) {
  switch (c) {
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    default: out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
  }
}

// Where a run of leading zeros at `i` ends: at the first other digit, or on
// the run's last "0" when no digit follows it.
std::size_t skip_leading_zeros(std::string_view s, std::size_t i) {
  std::size_t j = i;
  while (j < s.size() && s[j] == '0') ++j;
  return (j < s.size() && is_digit(s[j])) ? j : j - 1;
}

bool starts_leading_zeros(std::string_view s, std::size_t i) {
  if (s[i] != '0' || i + 1 >= s.size() || !is_digit(s[i + 1])) return false;
  if (i == 0) return true;
  char before = s[i - 1];
  return before != '.' && !is_digit(before) && !is_ascii_letter(before);
}

}  // namespace

std::string manifest_prepass(std::string_view text) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  while (text.starts_with(kBom)) text.remove_prefix(kBom.size());

  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    char c = text[i];
    if (in_string) {
      if (c == '"') {
        in_string = false;
        out += c;
      } else if (c == '\\' && i + 1 < n) {
        out += c;
        out += text[i + 1];
        i += 2;
        continue;
      } else {
        copy_string_char(c, out);
      }
      ++i;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == ',') {
      if (comma_before_close(text, i + 1)) {
        ++i;
        continue;
      }
    } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      auto close = text.find("*/", i + 2);
      i = close == std::string_view::npos ? n : close + 2;
      continue;
    } else if (c == '/' && i + 1 < n && text[i + 1] == '/') {
      auto lf = text.find('\n', i);
      i = lf == std::string_view::npos ? n : lf;
      continue;
    } else if (starts_leading_zeros(text, i)) {
      i = skip_leading_zeros(text, i);
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

}  // namespace orv::bedrock
