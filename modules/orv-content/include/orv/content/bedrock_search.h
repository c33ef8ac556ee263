// The Bedrock sections of the catalogue: their query string and the records
// of their replies, which carry each item's Bedrock details and the
// compatibility label the page shows.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orv/content/catalogue_value.h"
#include "orv/content/hub_records.h"

namespace orv::content {

// The game's engine version: major, minor, patch.
struct EngineVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
};

// The catalogue's Bedrock details of an item. `minEngine` is also read from
// the key "min_engine", and always written as "minEngine".
struct BedrockMeta {
  std::optional<std::string> minEngine;
  bool experimental = false;
  bool script = false;
  std::optional<std::string> kind;
  std::vector<std::string> uuids;
  std::vector<std::string> deps;
};

// One hit: the item's members, then `bedrock` and the label `compat`.
struct BedrockHit {
  HubItem item;
  std::optional<BedrockMeta> bedrock;
  std::string compat;
};

struct RawSearch {
  std::uint64_t total = 0;
  std::vector<BedrockHit> hits;
};

// The query string (without '?') of one page of a Bedrock section: "all",
// "addons", "maps", "skinpacks" or "seeds", matched exactly; none for any
// other section. A sort outside "relevance", "popular", "updated" and
// "title" is left out; page 0 is sent as 1; 30 hits per page.
std::optional<std::string> hub_search_query(std::string_view section, std::string_view text,
                                            std::optional<std::string_view> sort,
                                            std::optional<EngineVersion> engine, std::uint32_t page);

// Reads a reply under the catalogue's body rules; the error is the reader's
// text with the line and column of the fault.
std::expected<RawSearch, std::string> deserialize_raw_search(std::string_view body);

// Compact JSON of the reply for the page.
std::string serialize_raw_search(const RawSearch& search);

}  // namespace orv::content

ORV_CATALOGUE_VALUE(orv::content::BedrockMeta)
ORV_CATALOGUE_VALUE(orv::content::BedrockHit)
ORV_CATALOGUE_VALUE(orv::content::RawSearch)
