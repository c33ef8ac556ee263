// Scrubbing personal data from the text of problem reports.
#include <arpa/inet.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/edits.h>
#include <unicode/stringpiece.h>

#include <algorithm>
#include <vector>

#include "orv/bedrock/report.h"
#include "orv/net/text.h"

namespace orv::bedrock {

namespace {

struct Lowered {
  std::string text;
  icu::Edits edits;
  bool ok = false;
};

// The Unicode lower-case mapping (root locale, full mappings), with the edits
// that map positions back to the original text.
Lowered lower_case(std::string_view utf8) {
  Lowered out;
  UErrorCode status = U_ZERO_ERROR;
  icu::StringByteSink<std::string> sink(&out.text);
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())),
                            sink, &out.edits, status);
  out.ok = U_SUCCESS(status);
  return out;
}

std::string replace_exact(std::string_view text, std::string_view needle,
                          std::string_view placeholder) {
  std::string out;
  std::size_t from = 0;
  for (auto at = text.find(needle); at != std::string_view::npos; at = text.find(needle, from)) {
    out.append(text.substr(from, at - from)).append(placeholder);
    from = at + needle.size();
  }
  out.append(text.substr(from));
  return out;
}

// The original byte where a match that starts at `lower_at` begins: the start
// of the character whose lower-case form holds it.
std::size_t source_start(icu::Edits::Iterator& it, std::size_t lower_at) {
  UErrorCode status = U_ZERO_ERROR;
  auto at = static_cast<int32_t>(lower_at);
  if (!it.findDestinationIndex(at, status) || U_FAILURE(status)) return lower_at;
  if (it.hasChange()) return static_cast<std::size_t>(it.sourceIndex());
  return static_cast<std::size_t>(it.sourceIndex() + (at - it.destinationIndex()));
}

// The original byte where a match that ends at `lower_end` ends: a character
// cut in the middle is taken whole.
std::size_t source_end(icu::Edits::Iterator& it, std::size_t lower_end) {
  UErrorCode status = U_ZERO_ERROR;
  auto mapped = it.sourceIndexFromDestinationIndex(static_cast<int32_t>(lower_end), status);
  return U_FAILURE(status) ? lower_end : static_cast<std::size_t>(mapped);
}

bool is_token_char(char32_t cp) {
  return text::is_alphanumeric(cp) || cp == U'@' || cp == U'.' || cp == U'_' || cp == U'-' ||
         cp == U'+' || cp == U'/' || cp == U'=';
}

std::size_t utf8_length(char32_t cp) {
  return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

bool looks_like_email(std::string_view core) {
  auto at = core.find('@');
  return at != std::string_view::npos && at > 0 && core.find('.', at + 1) != std::string_view::npos;
}

// 0..255 in at most three characters, one leading "+" allowed.
bool is_octet(std::string_view part) {
  if (part.empty() || part.size() > 3) return false;
  if (part.front() == '+') part.remove_prefix(1);
  if (part.empty() || !std::all_of(part.begin(), part.end(), is_ascii_digit)) return false;
  int value = 0;
  for (char c : part) value = value * 10 + (c - '0');
  return value <= 255;
}

bool looks_like_ipv4(std::string_view core) {
  std::vector<std::string_view> parts;
  for (std::size_t from = 0;;) {
    auto dot = core.find('.', from);
    parts.push_back(
        core.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from));
    if (dot == std::string_view::npos) break;
    from = dot + 1;
  }
  // Version numbers such as 1.21.50.7 are not addresses.
  if (parts.size() != 4 || parts[0] == "1") return false;
  return std::all_of(parts.begin(), parts.end(), is_octet);
}

bool looks_like_secret(std::string_view core) {
  if (core.size() < 32) return false;
  bool digit = false;
  for (char c : core) {
    bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_ascii_digit(c) ||
                   c == '+' || c == '/' || c == '=' || c == '_' || c == '-';
    if (!allowed) return false;
    digit = digit || is_ascii_digit(c);
  }
  return digit;
}

// Three base64url pieces joined by dots, the first (after an optional
// "name=") a JSON header, which always encodes to "eyJ": a JSON Web Token.
bool looks_like_jwt(std::string_view core) {
  auto base64url = [](std::string_view piece) {
    return !piece.empty() && std::all_of(piece.begin(), piece.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_ascii_digit(c) || c == '_' || c == '-';
    });
  };
  auto first_dot = core.find('.');
  if (first_dot == std::string_view::npos) return false;
  auto second_dot = core.find('.', first_dot + 1);
  if (second_dot == std::string_view::npos || core.find('.', second_dot + 1) != std::string_view::npos)
    return false;
  auto header = core.substr(0, first_dot);
  if (auto eq = header.rfind('='); eq != std::string_view::npos) header.remove_prefix(eq + 1);
  return header.starts_with("eyJ") && base64url(header) &&
         base64url(core.substr(first_dot + 1, second_dot - first_dot - 1)) &&
         base64url(core.substr(second_dot + 1));
}

// IPv6 addresses are found in the whole text rather than in tokens, since
// ":", "%", "[" and "]" end a token.
bool is_hex_digit(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_address_byte(char c) { return is_hex_digit(c) || c == ':' || c == '.'; }
bool is_ascii_alnum(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Part of a word: an address glued to one is no address.
bool is_word_byte(char c) { return is_ascii_alnum(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80; }
bool is_zone_byte(char c) { return is_ascii_alnum(c) || c == '_' || c == '-' || c == '.'; }

bool is_ipv6(std::string_view candidate) {
  if (std::count(candidate.begin(), candidate.end(), ':') < 2 ||
      std::none_of(candidate.begin(), candidate.end(), is_hex_digit))
    return false;
  in6_addr parsed{};
  return ::inet_pton(AF_INET6, std::string(candidate).c_str(), &parsed) == 1;
}

// Where the address in the run [from, to) ends, with its zone ("%eth0"), when
// the run holds one; nothing otherwise. `from` is moved past a lone ":" that
// joins the address to a word before it ("host:2001:db8::1").
std::optional<std::size_t> ipv6_end(std::string_view text, std::size_t& from, std::size_t to) {
  if (to - from > 1 && text[from] == ':' && text[from + 1] != ':') ++from;
  if (from > 0 && is_word_byte(text[from - 1])) return std::nullopt;
  // A sentence's full stop or a separating ":" after the address is not part of it.
  auto end = to;
  while (end > from) {
    bool dot = text[end - 1] == '.';
    bool lone_colon = text[end - 1] == ':' && !(end - from >= 2 && text[end - 2] == ':');
    if (!dot && !lone_colon) break;
    --end;
  }
  if (!is_ipv6(text.substr(from, end - from))) return std::nullopt;
  if (end < text.size() && text[end] == '%') {
    auto zone = end + 1;
    while (zone < text.size() && is_zone_byte(text[zone])) ++zone;
    while (zone > end + 1 && text[zone - 1] == '.') --zone;
    if (zone > end + 1) end = zone;
  }
  if (end < text.size() && is_word_byte(text[end])) return std::nullopt;
  return end;
}

std::string replace_ipv6(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (!is_address_byte(text[i])) {
      out += text[i++];
      continue;
    }
    auto run_end = i;
    while (run_end < text.size() && is_address_byte(text[run_end])) ++run_end;
    auto start = i;
    if (auto end = ipv6_end(text, start, run_end)) {
      out.append(text.substr(i, start - i)).append("<ip>");
      i = *end;
    } else {
      out.append(text.substr(i, run_end - i));
      i = run_end;
    }
  }
  return out;
}

}  // namespace

std::string replace_ignore_case(std::string_view text, std::string_view needle,
                                std::string_view placeholder) {
  if (needle.empty()) return std::string(text);
  Lowered lower_text = lower_case(text);
  Lowered lower_needle = lower_case(needle);
  // Matches are found in the lower-cased text and mapped back through the
  // mapping's edits, so characters whose lower-case form has another length
  // ("İ", "ẞ") anywhere in the text cost nothing. Only a failed mapping falls
  // back to the exact spelling.
  if (!lower_text.ok || !lower_needle.ok || lower_needle.text.empty())
    return replace_exact(text, needle, placeholder);

  std::string out;
  auto it = lower_text.edits.getFineIterator();
  std::size_t copied = 0;  // original bytes already handled
  const std::string& hay = lower_text.text;
  for (auto at = hay.find(lower_needle.text); at != std::string::npos;
       at = hay.find(lower_needle.text, at + lower_needle.text.size())) {
    std::size_t start = std::max(source_start(it, at), copied);
    std::size_t end = source_end(it, at + lower_needle.text.size());
    if (end <= start) continue;
    out.append(text.substr(copied, start - copied)).append(placeholder);
    copied = end;
  }
  out.append(text.substr(copied));
  return out;
}

std::string redact_token(std::string_view token) {
  auto edge = [](char c) { return c == '.' || c == ','; };
  std::size_t begin = 0, end = token.size();
  while (begin < end && edge(token[begin])) ++begin;
  while (end > begin && edge(token[end - 1])) --end;
  std::string_view core = token.substr(begin, end - begin);
  if (core.empty()) return std::string(token);

  std::string_view placeholder;
  if (looks_like_email(core)) {
    placeholder = "<email>";
  } else if (looks_like_ipv4(core)) {
    placeholder = "<ip>";
  } else if (looks_like_secret(core) || looks_like_jwt(core)) {
    placeholder = "<secret>";
  } else {
    return std::string(token);
  }
  return std::string(token.substr(0, begin)).append(placeholder).append(token.substr(end));
}

std::string redact(std::string_view input, const std::optional<std::string>& home,
                   const std::optional<std::string>& user) {
  std::string text = text::lossy(input);
  if (home && home->size() > 3) {
    std::string slashed = *home, doubled;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    for (char c : *home) {
      doubled += c;
      if (c == '\\') doubled += '\\';
    }
    for (const std::string& spelling : {*home, slashed, doubled})
      text = replace_ignore_case(text, spelling, "<home>");
  }
  if (user && text::decode(*user).size() > 2) text = replace_ignore_case(text, *user, "<user>");
  text = replace_ipv6(text);

  std::string out;
  out.reserve(text.size());
  std::size_t at = 0, token_start = 0;
  auto flush = [&] {
    if (at > token_start)
      out += redact_token(std::string_view(text).substr(token_start, at - token_start));
  };
  for (char32_t cp : text::decode(text)) {
    const std::size_t width = utf8_length(cp);
    if (!is_token_char(cp)) {
      flush();
      out.append(text, at, width);
      token_start = at + width;
    }
    at += width;
  }
  flush();
  return out;
}

}  // namespace orv::bedrock
