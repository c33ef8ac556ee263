/*
 * Percent-encodes text for the catalogue and builds the general search query string from a
 * SearchQuery. Parts come in the order of the struct's members and are joined by '&'.
 */
#include <algorithm>

#include "orv/content/hub_query.h"
#include "orv/net/text.h"

namespace orv::content {

namespace {

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Each item is encoded on its own, so a ',' inside an item becomes "%2C" and only the joining
// commas stay plain.
std::string encoded_list(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += ',';
    out += hub_percent_encode(item);
  }
  return out;
}

}  // namespace

std::string hub_percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The high nibble comes first, then the low one. For example, ' ' (0x20) gives "%20" and
      // byte 0xE9 gives "%E9".
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string search_query_string(const SearchQuery& query) {
  std::vector<std::string> parts;
  if (const std::string q = text::trim(query.q); !q.empty()) parts.push_back("q=" + hub_percent_encode(q));
  if (!query.type.empty()) parts.push_back("type=" + encoded_list(query.type));
  if (!query.sub.empty()) parts.push_back("sub=" + encoded_list(query.sub));
  // These optionals are skipped when unset or empty, so an empty sort never yields "sort=".
  const std::pair<std::string_view, const std::optional<std::string>*> optionals[] = {
      {"action", &query.action}, {"edition", &query.edition}, {"mc", &query.mc},
      {"loader", &query.loader}, {"mc_mode", &query.mc_mode}, {"sort", &query.sort}};
  for (const auto& [key, value] : optionals)
    if (*value && !(*value)->empty()) parts.push_back(std::string(key) + "=" + hub_percent_encode(**value));
  if (query.installable) parts.emplace_back("installable=1");
  // mc_any is sent only together with a non-empty mc; on its own it is dropped.
  if (query.mc_any && query.mc && !query.mc->empty()) parts.emplace_back("mc_any=1");
  parts.push_back("page=" + std::to_string(std::max<std::uint32_t>(query.page, 1)));
  // A limit of 0 becomes 1 and 80 becomes 50. Since page and limit are always appended, the string
  // is never empty.
  parts.push_back("limit=" + std::to_string(query.limit == 0 ? 1 : std::min<std::uint32_t>(query.limit, 50)));
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += '&';
    out += part;
  }
  return out;
}

}  // namespace orv::content
