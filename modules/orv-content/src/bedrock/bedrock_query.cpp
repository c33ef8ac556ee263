/*
 * Builds the catalogue query string for a Bedrock search. The section name picks the type list,
 * and the trimmed text, a known sort, an engine version and the page follow in that fixed order.
 * An unknown section gives no query at all, while an unknown sort is only dropped.
 */
#include <algorithm>
#include <array>
#include <utility>

#include "orv/content/bedrock_search.h"
#include "orv/content/hub_query.h"
#include "orv/net/text.h"

namespace orv::content {

namespace {

// Each section name with the comma-joined types it asks for. These commas go out as they stand,
// unlike the user's text, which is percent-encoded.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kSections{{
    {"all", "bedrock-pack,bedrock-world,bedrock-skinpack"},
    {"addons", "bedrock-pack"},
    {"maps", "bedrock-world"},
    {"skinpacks", "bedrock-skinpack"},
    {"seeds", "bedrock-seed"},
}};

constexpr std::array<std::string_view, 4> kSorts{"relevance", "popular", "updated", "title"};

}  // namespace

std::optional<std::string> hub_search_query(std::string_view section, std::string_view text,
                                            std::optional<std::string_view> sort,
                                            std::optional<EngineVersion> engine, std::uint32_t page) {
  // Matches on each pair's first member, so "maps" finds the pair whose types are "bedrock-world".
  const auto found = std::ranges::find(kSections, section, &std::pair<std::string_view, std::string_view>::first);
  if (found == kSections.end()) return std::nullopt;
  // For example, "maps" starts the query as "edition=bedrock&type=bedrock-world&sub=www".
  std::string query = "edition=bedrock&type=" + std::string(found->second) + "&sub=www";
  if (const std::string q = text::trim(text); !q.empty()) query += "&q=" + hub_percent_encode(q);
  if (sort && std::ranges::find(kSorts, *sort) != kSorts.end()) query += "&sort=" + std::string(*sort);
  if (engine)
    query += "&engine=" + std::to_string(engine->major) + "." + std::to_string(engine->minor) + "." +
             std::to_string(engine->patch);
  // Page 0 becomes 1, and the limit is always 30. For example, section "all", text " x " and page
  // 0 end in "&q=x&page=1&limit=30".
  query += "&page=" + std::to_string(std::max<std::uint32_t>(page, 1)) + "&limit=30";
  return query;
}

}  // namespace orv::content
