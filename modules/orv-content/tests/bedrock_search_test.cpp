/*
 * Checks hub_search_query against one table of cases. The function builds a Bedrock section's
 * catalogue query string from the section name, search text, sort, engine version and page, or
 * returns nothing for a section it does not know.
 */
#include <gtest/gtest.h>

#include "orv/content/bedrock_search.h"

namespace orv::content {
namespace {

TEST(BedrockQueryTest, BuildsTheSectionQueries) {
  // Per the cases, text is trimmed and percent-encoded, and blank text drops q. A sort that
  // differs only in case ("Popular") or is empty is dropped. Page 0 is sent as 1, the limit is
  // always 30, and the section name must match exactly ("Maps" and "" give nothing).
  struct Case {
    std::string section, text;
    std::optional<std::string_view> sort;
    std::optional<EngineVersion> engine;
    std::uint32_t page;
    std::optional<std::string> expected;
  } cases[] = {
      {"maps", " red castle ", "popular", EngineVersion{1, 21, 2}, 0,
       "edition=bedrock&type=bedrock-world&sub=www&q=red%20castle&sort=popular&engine=1.21.2&page=1&limit=30"},
      {"all", "", std::nullopt, std::nullopt, 3,
       "edition=bedrock&type=bedrock-pack,bedrock-world,bedrock-skinpack&sub=www&page=3&limit=30"},
      {"addons", "a&b", "Popular", std::nullopt, 1, "edition=bedrock&type=bedrock-pack&sub=www&q=a%26b&page=1&limit=30"},
      {"skinpacks", "\xC3\xA9", "", std::nullopt, 4294967295u,
       "edition=bedrock&type=bedrock-skinpack&sub=www&q=%C3%A9&page=4294967295&limit=30"},
      {"seeds", "   ", "title", std::nullopt, 2, "edition=bedrock&type=bedrock-seed&sub=www&sort=title&page=2&limit=30"},
      {"Maps", "x", std::nullopt, std::nullopt, 1, std::nullopt},
      {"", "x", std::nullopt, std::nullopt, 1, std::nullopt},
  };
  // Streaming the section name makes a failing row easy to identify.
  for (const auto& c : cases)
    EXPECT_EQ(hub_search_query(c.section, c.text, c.sort, c.engine, c.page), c.expected) << c.section;
}

}  // namespace
}  // namespace orv::content
