// The catalogue searches behind `hub_search`, `hub_bedrock` and
// `servers_list`. Each blocks its thread for the request: run them as one
// blocking job.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "hub/server_rows.h"
#include "orv/app/state.h"
#include "orv/content/bedrock_search.h"
#include "orv/content/hub_records.h"

namespace orv::app {

// The general search of one catalogue section (or none) for Bedrock packs,
// 30 hits per page; an unknown `sub` is Unsupported "unknown catalog section"
// with detail `sub`, and no request is made.
Result<content::HubSearch> hub_search_blocking(const AppState& state, const std::string& q,
                                               const std::optional<std::string>& sub,
                                               const std::optional<std::string>& sort, std::uint32_t page);

// One page of a Bedrock section through the mirror GET, asked for the installed
// game of the settings' channel (its engine version in the query when there is
// one) and every hit labelled against that game; an unknown `kind` is
// Unsupported "unknown catalog section" with detail `kind`.
Result<content::RawSearch> hub_bedrock_blocking(const AppState& state, const std::string& q, const std::string& kind,
                                                const std::optional<std::string>& sort, std::uint32_t page);

// One page of the catalogue's servers, most popular first, 30 to a page.
Result<ServersPage> servers_list_blocking(const AppState& state, std::uint32_t page);

}  // namespace orv::app
