/*
 * Turns arbitrary text into forms fit for folder names, URL parts and pipe-separated fields.
 * strip_format_codes drops each "§" together with the character after it, and safe_folder_name
 * builds on that result; the other two work straight on their input.
 */
#include "orv/bedrock/names.h"

#include <array>
#include <vector>

#include "orv/net/text.h"

namespace orv::bedrock {

namespace {
constexpr std::array<std::string_view, 11> kReservedNames = {
    "CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3"};
}

std::string strip_format_codes(std::string_view input) {
  auto cps = text::decode(input);
  std::vector<char32_t> kept;
  kept.reserve(cps.size());
  for (std::size_t i = 0; i < cps.size(); ++i) {
    if (cps[i] == U'\u00A7') {
      // A "§" at the very end has no code character after it, and the skip past the end simply
      // ends the loop.
      ++i;  // the code character goes with it
      continue;
    }
    kept.push_back(cps[i]);
  }
  return text::trim(text::encode(kept));
}

std::string safe_folder_name(std::string_view input) {
  auto cps = text::decode(strip_format_codes(input));
  for (auto& cp : cps) {
    bool keep = text::is_alphanumeric(cp) || cp == U' ' || cp == U'-' || cp == U'.' || cp == U'_';
    if (!keep) cp = U'_';
  }
  // Collapse runs of spaces and drop them at both ends.
  std::vector<char32_t> joined;
  bool pending_space = false;
  for (char32_t cp : cps) {
    if (text::is_whitespace(cp)) {
      // Whitespace before the first kept character sets no pending space, so leading spaces
      // vanish; a trailing run is never pushed.
      pending_space = !joined.empty();
      continue;
    }
    if (pending_space) joined.push_back(U' ');
    pending_space = false;
    joined.push_back(cp);
  }
  // The cut to 48 characters comes before the trim, so a name cut just after a dot or space still
  // loses it.
  if (joined.size() > 48) joined.resize(48);
  std::size_t b = 0, e = joined.size();
  auto trimmed = [](char32_t c) { return c == U'.' || c == U' '; };
  while (b < e && trimmed(joined[b])) ++b;
  while (e > b && trimmed(joined[e - 1])) --e;
  std::string out = text::encode(std::vector<char32_t>(joined.begin() + static_cast<std::ptrdiff_t>(b),
                                                       joined.begin() + static_cast<std::ptrdiff_t>(e)));
  // Empty results and bare device names such as "con" become "pack"; only exact matches count, so
  // "con.txt" is kept.
  if (out.empty()) return "pack";
  auto upper = text::ascii_upper(out);
  for (auto name : kReservedNames)
    if (upper == name) return "pack";
  return out;
}

std::string percent_encode(std::string_view input) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(input.size() * 3);
  for (unsigned char c : input) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // Each byte becomes two upper-case hex digits: a space (0x20) gives "%20".
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string sanitize_field(std::string_view input, std::size_t limit) {
  std::vector<char32_t> kept;
  for (char32_t cp : text::decode(input)) {
    if (cp == U'|' || text::is_control(cp)) continue;
    // The limit counts code points that are kept, so dropped pipes and control characters don't
    // use it up; a limit of 0 gives an empty string.
    if (kept.size() == limit) break;
    kept.push_back(cp);
  }
  return text::encode(kept);
}

}  // namespace orv::bedrock
