/*
 * Builds the catalogue requests for pack search, Bedrock section pages and the server list through
 * the state's shared hub client. Inputs are checked against fixed lists first: an unknown section
 * fails before any request, an unknown sort is dropped, and page 0 is raised to 1. Bedrock pages
 * are fetched as raw bytes and parsed here so each hit can be labelled.
 */
#include "hub/hub_bodies.h"

#include <algorithm>
#include <array>

#include "hub/bedrock_compat.h"
#include "orv/content/hub_client.h"
#include "orv/net/mirror_get.h"

namespace orv::app {

namespace {

constexpr std::array<std::string_view, 4> kSections{"4d-bedrock-skins", "bedrock-skins", "marketplace", "wings"};
// A sort outside this list is dropped, not refused, leaving query.sort unset.
constexpr std::array<std::string_view, 4> kSorts{"relevance", "popular", "updated", "title"};
constexpr std::uint32_t kPageSize = 30;

AppError unknown_section(std::string_view key, std::string_view value) {
  return with_detail(error_new(ErrorKind::Unsupported, "unknown catalog section"), key, value);
}

}  // namespace

Result<content::HubSearch> hub_search_blocking(const AppState& state, const std::string& q,
                                               const std::optional<std::string>& sub,
                                               const std::optional<std::string>& sort, std::uint32_t page) {
  auto client = state.shared_hub_client();
  if (!client) return fail(std::move(client.error()));
  content::SearchQuery query;
  query.q = q;
  query.type = {"bedrock-pack"};
  // An empty sub is treated as none.
  if (sub && !sub->empty()) {
    if (std::ranges::find(kSections, *sub) == kSections.end()) return fail(unknown_section("sub", *sub));
    query.sub = {*sub};
  }
  if (sort && std::ranges::find(kSorts, *sort) != kSorts.end()) query.sort = *sort;
  query.page = std::max<std::uint32_t>(page, 1);
  query.limit = kPageSize;
  return content::hub_get_json(*client, query);
}

Result<content::RawSearch> hub_bedrock_blocking(const AppState& state, const std::string& q, const std::string& kind,
                                                const std::optional<std::string>& sort, std::uint32_t page) {
  // With no game of the settings' channel installed, engine is empty and every hit is labelled
  // experimental or unknown.
  const auto engine = installed_engine(state.cached_detection(false), state.settings_channel());
  auto client = state.shared_hub_client();
  if (!client) return fail(std::move(client.error()));
  // The installed game's version goes with the search; the labels still say what fits.
  const auto query = content::hub_search_query(kind, q, sort, engine, page);
  if (!query) return fail(unknown_section("kind", kind));
  const std::string url = client->base + "/search?" + *query;
  auto body = net_get_bytes(client->net, {url});
  if (!body) return fail(std::move(body.error()));
  auto search = content::deserialize_raw_search(*body);
  // The parse error carries the url, tying the bad body to its request.
  if (!search) return fail(parse_error_string_source(search.error(), url));
  // Overwrites whatever compat the response carried.
  set_hit_compat(search->hits, engine);
  return std::move(*search);
}

Result<ServersPage> servers_list_blocking(const AppState& state, std::uint32_t page) {
  auto client = state.shared_hub_client();
  if (!client) return fail(std::move(client.error()));
  content::SearchQuery query;
  query.type = {"bedrock-servers"};
  // Hits that are not valid servers are dropped by servers_page, so a page can hold fewer than 30
  // rows.
  query.sort = "popular";
  query.page = std::max<std::uint32_t>(page, 1);
  query.limit = kPageSize;
  auto search = content::hub_get_json(*client, query);
  if (!search) return fail(std::move(search.error()));
  return servers_page(*search);
}

}  // namespace orv::app
