/*
 * Parses and writes catalogue search replies. A KeyedRecord table for HubSearch backs the
 * Value<HubSearch> specialisation. parse_hub_search reaches that table through
 * read_catalogue_body, and write_hub_search reaches it through json::write_compact.
 */
#include "keyed_record.h"
#include "orv/content/hub_records.h"

namespace orv::content {

namespace {

// Every field is defaulted, so an object such as {} reads without a missing-field fault. Members
// the table does not list cost one index lookup and are skipped.
const KeyedRecord<HubSearch>& hub_search_record() {
  using json::defaulted;
  using json::field;
  // The table is built once, on the first call; no aliases are given, so only these seven keys are
  // indexed.
  static const KeyedRecord<HubSearch> r{json::Record<HubSearch>{
      "HubSearch",
      {field("query", &HubSearch::query, defaulted), field("total", &HubSearch::total, defaulted),
       field("page", &HubSearch::page, defaulted), field("limit", &HubSearch::limit, defaulted),
       field("took_ms", &HubSearch::took_ms, defaulted), field("match", &HubSearch::match, defaulted),
       field("hits", &HubSearch::hits, defaulted)}}};
  return r;
}

}  // namespace

// Parsing faults and field faults both come back as one string, placed in the body by json::Body.
std::expected<HubSearch, std::string> parse_hub_search(std::string_view body) {
  return read_catalogue_body<HubSearch>(body);
}

std::string write_hub_search(const HubSearch& search) { return json::write_compact(search); }

}  // namespace orv::content

namespace orv::json {

Read<content::HubSearch> Value<content::HubSearch>::read(const Node& n) { return content::hub_search_record().read(n); }
Ordered Value<content::HubSearch>::write(const content::HubSearch& v) { return content::hub_search_record().write(v); }

}  // namespace orv::json
