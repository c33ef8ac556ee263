// The catalogue's items and search pages, held under the catalogue's own keys
// and written back to the page under the same keys.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "orv/content/catalogue_value.h"
#include "orv/net/json_record.h"

namespace orv::content {

struct Players {
  std::optional<std::int64_t> online;
  std::optional<std::int64_t> max;
};

struct External {
  std::vector<std::uint32_t> curseforge;
  std::vector<std::string> modrinth;
  bool checked = false;
};

struct McMatchFile {
  std::string md5;
  std::string name;
  std::optional<std::string> sha1;
  bool install = false;
  bool verified = false;
};

struct McMatch {
  std::optional<std::string> mc;
  std::optional<std::string> loader;
  bool installable = false;
  std::optional<McMatchFile> file;
};

// One catalogue item; fields in the catalogue's order, which is also the
// order of reading by position and of writing.
struct HubItem {
  std::string id;
  std::string sub;
  std::string type;
  std::string title;
  std::string url;
  std::string source_url;
  std::string thumb;
  std::string summary;
  std::vector<std::string> tags;
  std::vector<std::string> mc;
  std::vector<std::string> loaders;
  std::string updated;
  std::string action = "open.url";
  nlohmann::json data;  // any value; objects keep their keys sorted
  double pop = 0;
  std::uint32_t files_count = 0;
  bool installable = false;
  std::optional<std::string> edition;
  std::optional<std::string> author;
  std::optional<Players> players;
  std::vector<std::string> mc_all;
  std::optional<McMatch> mc_match;
  std::optional<std::string> primary_md5;
  std::optional<std::string> primary_sha1;
  std::optional<std::string> primary_modid;
  std::vector<std::string> modids;
  std::optional<std::string> category_type;
  std::optional<std::string> modid;
  std::optional<External> external;
};

// One page of search results, as the catalogue sends it.
struct HubSearch {
  std::string query;
  std::uint64_t total = 0;
  std::uint32_t page = 0;
  std::uint32_t limit = 0;
  double took_ms = 0;
  std::string match;
  std::vector<HubItem> hits;
};

// Reads a search reply under the catalogue's body rules; the error is the
// reader's text with the line and column of the fault.
std::expected<HubSearch, std::string> parse_hub_search(std::string_view body);

// Reads an item from the members an enclosing record did not claim, in body
// order; `end` is the offset of the enclosing object's end (named by a
// missing field).
json::Read<HubItem> read_hub_item(const std::vector<const std::pair<std::string, json::Node>*>& members,
                                  std::size_t end);

// The item as one object with all 29 members; the flattened form writes the
// same members into `into`, which is being written.
json::Ordered write_hub_item(const HubItem& item);
void write_hub_item_into(const HubItem& item, json::Ordered& into);

// Compact JSON of the search page for the page.
std::string write_hub_search(const HubSearch& search);

}  // namespace orv::content

ORV_CATALOGUE_VALUE(orv::content::Players)
ORV_CATALOGUE_VALUE(orv::content::External)
ORV_CATALOGUE_VALUE(orv::content::McMatchFile)
ORV_CATALOGUE_VALUE(orv::content::McMatch)
ORV_CATALOGUE_VALUE(orv::content::HubItem)
ORV_CATALOGUE_VALUE(orv::content::HubSearch)
