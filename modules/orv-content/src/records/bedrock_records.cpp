// The Bedrock search reply: hits carrying the item's members, the Bedrock
// details and the compatibility label.
#include "keyed_record.h"
#include "orv/content/bedrock_search.h"

namespace orv::content {

namespace {

using json::defaulted;
using json::field;
using json::optional;

// Field table for the Bedrock details of a hit, read and written through the same KeyedRecord.
const KeyedRecord<BedrockMeta>& bedrock_meta_record() {
  static const KeyedRecord<BedrockMeta> r{
      json::Record<BedrockMeta>{"BedrockMeta",
                                {field("minEngine", &BedrockMeta::minEngine, optional),
                                 field("experimental", &BedrockMeta::experimental, defaulted),
                                 field("script", &BedrockMeta::script, defaulted),
                                 field("kind", &BedrockMeta::kind, optional),
                                 field("uuids", &BedrockMeta::uuids, defaulted),
                                 field("deps", &BedrockMeta::deps, defaulted)}},
      {{"min_engine", "minEngine"}}};
  return r;
}

// Field table for the search reply. Both total and hits are marked defaulted, so a reply missing
// either still reads.
const KeyedRecord<RawSearch>& raw_search_record() {
  static const KeyedRecord<RawSearch> r{json::Record<RawSearch>{
      "RawSearch", {field("total", &RawSearch::total, defaulted), field("hits", &RawSearch::hits, defaulted)}}};
  return r;
}

// `bedrock` and `compat` belong to the hit; every other member stays behind
// and becomes the item once the object has ended.
Read<BedrockHit> read_hit(const Node& n) {
  // A hit that is not an object fails with a type fault naming BedrockHit.
  if (n.type != Node::Type::Object) return json::type_fault(n, "struct BedrockHit");
  BedrockHit out;
  bool have_bedrock = false, have_compat = false;
  // Pointers into n's own members, so the item reader sees the unclaimed members in body order
  // without copies. They are valid only while n lives.
  std::vector<const Member*> held;
  held.reserve(n.members.size());
  for (const auto& m : n.members) {
    if (m.first == "bedrock") {
      // A second "bedrock" or "compat" fails at the offset where its value begins. Duplicates
      // among the item's members are left to read_hub_item.
      if (have_bedrock) return std::unexpected(Fault{"duplicate field `bedrock`", m.second.begin});
      have_bedrock = true;
      // "bedrock" is read as an optional BedrockMeta, while "compat" must be a string.
      auto meta = json::read_value<std::optional<BedrockMeta>>(m.second);
      if (!meta) return std::unexpected(std::move(meta.error()));
      out.bedrock = std::move(*meta);
    } else if (m.first == "compat") {
      if (have_compat) return std::unexpected(Fault{"duplicate field `compat`", m.second.begin});
      have_compat = true;
      auto compat = json::read_value<std::string>(m.second);
      if (!compat) return std::unexpected(std::move(compat.error()));
      out.compat = std::move(*compat);
    } else {
      held.push_back(&m);
    }
  }
  // n.end is passed on so that a missing required item field is reported at the hit's closing
  // offset.
  auto item = read_hub_item(held, n.end);
  if (!item) return std::unexpected(std::move(item.error()));
  out.item = std::move(*item);
  return out;
}

// The item's members are written first, flattened into the same object, then "bedrock" and
// "compat" last. A written hit therefore has the shape read_hit splits.
json::Ordered write_hit(const BedrockHit& hit) {
  json::Ordered out = json::Ordered::object();
  write_hub_item_into(hit.item, out);
  append_member(out, "bedrock", json::write_value(hit.bedrock));
  append_member(out, "compat", hit.compat);
  return out;
}

}  // namespace

// The reply is read under the catalogue's body rules, and the error is returned as text.
std::expected<RawSearch, std::string> deserialize_raw_search(std::string_view body) {
  return read_catalogue_body<RawSearch>(body);
}

std::string serialize_raw_search(const RawSearch& search) { return json::write_compact(search); }

}  // namespace orv::content

namespace orv::json {

using namespace orv::content;

// These hooks send each type to its record, or to read_hit and write_hit, which is how read_value
// and write_value find them for nested members.
Read<BedrockMeta> Value<BedrockMeta>::read(const Node& n) { return bedrock_meta_record().read(n); }
Ordered Value<BedrockMeta>::write(const BedrockMeta& v) { return bedrock_meta_record().write(v); }
Read<BedrockHit> Value<BedrockHit>::read(const Node& n) { return read_hit(n); }
Ordered Value<BedrockHit>::write(const BedrockHit& v) { return write_hit(v); }
Read<RawSearch> Value<RawSearch>::read(const Node& n) { return raw_search_record().read(n); }
Ordered Value<RawSearch>::write(const RawSearch& v) { return raw_search_record().write(v); }

}  // namespace orv::json
