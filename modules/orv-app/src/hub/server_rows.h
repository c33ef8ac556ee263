// Game servers drawn from the catalogue: one row per server item with a
// usable address, for the servers screen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orv/content/hub_records.h"
#include "orv/net/json_record.h"

namespace orv::app {

struct ServerRow {
  std::string id;
  std::string title;
  std::string host;
  std::uint16_t port = 19132;
  std::optional<std::string> version;
  std::string thumb;
  std::string url;
};

struct ServersPage {
  std::uint64_t total = 0;  // the catalogue's count of server items, not of rows
  std::vector<ServerRow> rows;
};

// A row from the item's `data`: "host" a string passing the server address
// check, "port" a non-negative integer taken modulo 65536 (else 19132),
// "version" a string (else null). None when the host is missing or unusable.
std::optional<ServerRow> server_row_from_item(const content::HubItem& item);

// The catalogue's search page as a page of rows, in the hits' order.
ServersPage servers_page(const content::HubSearch& search);

const json::Record<ServerRow>& json_record(json::Tag<ServerRow>);
const json::Record<ServersPage>& json_record(json::Tag<ServersPage>);

}  // namespace orv::app
