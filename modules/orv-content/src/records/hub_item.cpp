// The item record and its parts: field tables, reading through the key
// index, and writing under the catalogue's keys.
#include "keyed_record.h"
#include "orv/content/hub_records.h"

namespace orv::content {

namespace {

using json::defaulted;
using json::field;
using json::optional;
using json::required;

// Each record is a function-local static, built on first use and shared after. Under C++11 rules
// its construction happens once even with concurrent callers.
const KeyedRecord<Players>& players_record() {
  static const KeyedRecord<Players> r{json::Record<Players>{
      "Players", {field("online", &Players::online, optional), field("max", &Players::max, optional)}}};
  return r;
}

// All three members are marked defaulted, so an empty object reads as an External.
const KeyedRecord<External>& external_record() {
  static const KeyedRecord<External> r{json::Record<External>{"External",
                                                              {field("curseforge", &External::curseforge, defaulted),
                                                               field("modrinth", &External::modrinth, defaulted),
                                                               field("checked", &External::checked, defaulted)}}};
  return r;
}

// md5 and name are required. An McMatchFile missing either fails to read, which fails the
// enclosing mc_match and with it the item.
const KeyedRecord<McMatchFile>& mc_match_file_record() {
  static const KeyedRecord<McMatchFile> r{json::Record<McMatchFile>{
      "McMatchFile",
      {field("md5", &McMatchFile::md5, required), field("name", &McMatchFile::name, required),
       field("sha1", &McMatchFile::sha1, optional), field("install", &McMatchFile::install, defaulted),
       field("verified", &McMatchFile::verified, defaulted)}}};
  return r;
}

// file is read with McMatchFile's record, so its required members apply inside mc_match.
const KeyedRecord<McMatch>& mc_match_record() {
  static const KeyedRecord<McMatch> r{json::Record<McMatch>{
      "McMatch",
      {field("mc", &McMatch::mc, optional), field("loader", &McMatch::loader, optional),
       field("installable", &McMatch::installable, defaulted), field("file", &McMatch::file, optional)}}};
  return r;
}

// The field order here is the order written and the order of reading by position. It follows
// HubItem's declaration, and its 29 entries are the 29 members the header promises.
const KeyedRecord<HubItem>& hub_item_record() {
  static const KeyedRecord<HubItem> r{json::Record<HubItem>{
      "HubItem",
      {
          field("id", &HubItem::id, required),
          field("sub", &HubItem::sub, required),
          field("type", &HubItem::type, required),
          field("title", &HubItem::title, required),
          field("url", &HubItem::url, defaulted),
          field("source_url", &HubItem::source_url, defaulted),
          field("thumb", &HubItem::thumb, defaulted),
          field("summary", &HubItem::summary, defaulted),
          field("tags", &HubItem::tags, defaulted),
          field("mc", &HubItem::mc, defaulted),
          field("loaders", &HubItem::loaders, defaulted),
          field("updated", &HubItem::updated, defaulted),
          field("action", &HubItem::action, defaulted),
          field("data", &HubItem::data, defaulted),
          field("pop", &HubItem::pop, defaulted),
          field("files_count", &HubItem::files_count, defaulted),
          field("installable", &HubItem::installable, defaulted),
          field("edition", &HubItem::edition, optional),
          field("author", &HubItem::author, optional),
          field("players", &HubItem::players, optional),
          field("mc_all", &HubItem::mc_all, defaulted),
          field("mc_match", &HubItem::mc_match, optional),
          field("primary_md5", &HubItem::primary_md5, optional),
          field("primary_sha1", &HubItem::primary_sha1, optional),
          field("primary_modid", &HubItem::primary_modid, optional),
          field("modids", &HubItem::modids, defaulted),
          field("category_type", &HubItem::category_type, optional),
          field("modid", &HubItem::modid, optional),
          field("external", &HubItem::external, optional),
      }}};
  return r;
}

}  // namespace

// Adapts the vector of member pointers to read_members, which takes an iterator range and a
// projection to each member. end is the offset at which a missing required field is reported.
json::Read<HubItem> read_hub_item(const std::vector<const Member*>& members, std::size_t end) {
  return hub_item_record().read_members(members.begin(), members.end(),
                                        [](const Member* m) -> const Member& { return *m; }, end);
}

// Writes the item as one object of its own.
json::Ordered write_hub_item(const HubItem& item) { return hub_item_record().write(item); }

// Appends the same members to an object already being written, as write_hit does before adding its
// own members.
void write_hub_item_into(const HubItem& item, json::Ordered& into) { hub_item_record().write_into(item, into); }

}  // namespace orv::content

namespace orv::json {

using namespace orv::content;

// These hooks let read_value and write_value find each record, as the nested players, mc_match and
// external fields need.
Read<Players> Value<Players>::read(const Node& n) { return players_record().read(n); }
Ordered Value<Players>::write(const Players& v) { return players_record().write(v); }
Read<External> Value<External>::read(const Node& n) { return external_record().read(n); }
Ordered Value<External>::write(const External& v) { return external_record().write(v); }
Read<McMatchFile> Value<McMatchFile>::read(const Node& n) { return mc_match_file_record().read(n); }
Ordered Value<McMatchFile>::write(const McMatchFile& v) { return mc_match_file_record().write(v); }
Read<McMatch> Value<McMatch>::read(const Node& n) { return mc_match_record().read(n); }
Ordered Value<McMatch>::write(const McMatch& v) { return mc_match_record().write(v); }
Read<HubItem> Value<HubItem>::read(const Node& n) { return hub_item_record().read(n); }
Ordered Value<HubItem>::write(const HubItem& v) { return hub_item_record().write(v); }

}  // namespace orv::json
