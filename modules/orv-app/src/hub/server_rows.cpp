/*
 * Turns catalogue hits into server rows and gives the JSON layout of a row and of a page.
 * servers_page keeps the catalogue's total but drops each hit whose data is not an object or lacks
 * a string host that bedrock::valid_host accepts, so rows can be fewer than hits.
 */
#include "hub/server_rows.h"

#include "orv/bedrock/server_ping.h"

namespace orv::app {

namespace {

// Used whenever the data carries no unsigned port.
constexpr std::uint16_t kDefaultPort = 19132;

std::uint16_t port_of(const nlohmann::json& data) {
  const auto it = data.find("port");
  // A negative, fractional or oversized number, or any other value, gives
  // the game's default port.
  if (it == data.end() || !it->is_number_unsigned()) return kDefaultPort;
  return static_cast<std::uint16_t>(it->get<std::uint64_t>() & 0xFFFF);
}

}  // namespace

std::optional<ServerRow> server_row_from_item(const content::HubItem& item) {
  const nlohmann::json& data = item.data;
  if (!data.is_object()) return std::nullopt;
  const auto host = data.find("host");
  // A bad host drops the whole hit, not just the field.
  if (host == data.end() || !host->is_string() || !bedrock::valid_host(host->get_ref<const std::string&>()))
    return std::nullopt;
  std::optional<std::string> version;
  // A non-string version is ignored, leaving the row's version empty.
  if (const auto v = data.find("version"); v != data.end() && v->is_string()) version = v->get<std::string>();
  return ServerRow{item.id, item.title, host->get<std::string>(), port_of(data), std::move(version), item.thumb,
                   item.source_url};
}

ServersPage servers_page(const content::HubSearch& search) {
  // total is the catalogue's count, not the number of rows kept.
  ServersPage page{search.total, {}};
  for (const auto& hit : search.hits)
    if (auto row = server_row_from_item(hit)) page.rows.push_back(std::move(*row));
  return page;
}

const json::Record<ServerRow>& json_record(json::Tag<ServerRow>) {
  using json::field;
  using json::required;
  // Only version is optional; the JSON url field is filled from the item's source_url.
  static const json::Record<ServerRow> r{
      "ServerRow",
      {field("id", &ServerRow::id, required), field("title", &ServerRow::title, required),
       field("host", &ServerRow::host, required), field("port", &ServerRow::port, required),
       field("version", &ServerRow::version, json::optional), field("thumb", &ServerRow::thumb, required),
       field("url", &ServerRow::url, required)}};
  return r;
}

const json::Record<ServersPage>& json_record(json::Tag<ServersPage>) {
  using json::field;
  static const json::Record<ServersPage> r{
      "ServersPage", {field("total", &ServersPage::total, json::required), field("rows", &ServersPage::rows, json::required)}};
  return r;
}

}  // namespace orv::app
