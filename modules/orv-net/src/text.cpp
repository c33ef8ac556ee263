/*
 * Provides UTF-8 decoding and encoding, lossy repair, and ASCII and Unicode character tests.
 * decode_one is the single validator. decode turns each byte that does not start a valid sequence
 * into one U+FFFD, and is_valid_utf8 stops at the first such byte. The Unicode classes come from
 * ICU properties and general categories.
 */
#include "orv/net/text.h"

#include <unicode/uchar.h>

namespace orv::text {

namespace {
constexpr char32_t kReplacement = 0xFFFD;

// Decodes one sequence at `i`; returns the code point and advances `i`.
// Overlong forms, surrogates and values above U+10FFFF are invalid.
bool decode_one(std::string_view s, std::size_t& i, char32_t& cp) {
  auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    ++i;
    return true;
  }
  int len;
  char32_t min;
  // The lead byte sets the sequence length and the smallest value that length may hold, which lets
  // overlong forms be rejected below.
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return false;
  }
  // A sequence cut off by the end of the input fails.
  if (i + len > s.size()) {
    ++i;
    return false;
  }
  for (int k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      // On any failure only the lead byte is consumed, so the next byte is tried as a new start;
      // "\xE9a" gives U+FFFD and then 'a'.
      ++i;
      return false;
    }
    // Each continuation byte adds six bits: "\xC3\xA9" gives (0x03 << 6) | 0x29 = 0xE9.
    cp = (cp << 6) | (b & 0x3F);
  }
  // "\xC0\x80" decodes to 0, below min 0x80, so it fails as overlong.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return false;
  }
  i += len;
  return true;
}
}  // namespace

std::vector<char32_t> decode(std::string_view utf8) {
  std::vector<char32_t> out;
  // A code point never takes less than one byte, so the byte count bounds the result size.
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    char32_t cp;
    out.push_back(decode_one(utf8, i, cp) ? cp : kReplacement);
  }
  return out;
}

// The branch is chosen by magnitude alone, so the value is expected to be one decode can produce.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string encode(const std::vector<char32_t>& cps) {
  std::string out;
  out.reserve(cps.size());
  for (char32_t cp : cps) append_utf8(out, cp);
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    char32_t cp;
    if (!decode_one(bytes, i, cp)) return false;
  }
  return true;
}

std::string lossy(std::string_view bytes) {
  // Valid input is copied unchanged; only invalid input goes through decode and encode.
  if (is_valid_utf8(bytes)) return std::string(bytes);
  return encode(decode(bytes));
}

// The path's bytes are repaired, so a file name that is not UTF-8 still becomes printable text
// with replacements.
std::string path_text(const std::filesystem::path& path) { return lossy(path.native()); }

std::string path_list(const std::vector<std::filesystem::path>& paths) {
  std::string out;
  for (const auto& path : paths) out += (out.empty() ? "" : ", ") + path_text(path);
  return out;
}

// Covers the C0 controls, DEL and the C1 range U+0080 to U+009F.
bool is_control(char32_t cp) { return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F); }

bool is_whitespace(char32_t cp) { return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_WHITE_SPACE); }

bool is_alphanumeric(char32_t cp) {
  auto c = static_cast<UChar32>(cp);
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_grapheme_extend(char32_t cp) {
  return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_GRAPHEME_EXTEND);
}

bool is_printable(char32_t cp) {
  // The ASCII space counts as printable even though other space separators do not.
  if (cp == U' ') return true;
  switch (u_charType(static_cast<UChar32>(cp))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return false;
    default:
      return true;
  }
}

std::string trim(std::string_view utf8) {
  auto cps = decode(utf8);
  // Trimming works on code points with ICU's White_Space property; the result is re-encoded, so
  // invalid bytes come back as U+FFFD.
  std::size_t b = 0, e = cps.size();
  while (b < e && is_whitespace(cps[b])) ++b;
  while (e > b && is_whitespace(cps[e - 1])) --e;
  return encode(std::vector<char32_t>(cps.begin() + static_cast<std::ptrdiff_t>(b),
                                      cps.begin() + static_cast<std::ptrdiff_t>(e)));
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  // Only A–Z and a–z fold; every other byte must match exactly.
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

std::string hex_lower(const unsigned char* data, std::size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out(size * 2, '0');
  for (std::size_t i = 0; i < size; ++i) {
    // The high nibble comes first: byte 0xAB gives "ab".
    out[2 * i] = digits[data[i] >> 4];
    out[2 * i + 1] = digits[data[i] & 0xF];
  }
  return out;
}

}  // namespace orv::text
