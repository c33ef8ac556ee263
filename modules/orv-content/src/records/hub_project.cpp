// The project reply, its files with their dependencies and per-loader
// details, and the download ticket.
#include "keyed_record.h"
#include "orv/content/hub_files.h"

namespace orv::json {

// A map of loader name to details: members in body order, the last of a
// repeated key kept.
template <>
struct Value<std::map<std::string, content::ByLoader>> {
  // Anything but an object is refused with a type fault. Each value is read as ByLoader in body
  // order, and the first bad value ends the read with its own fault. insert_or_assign lets a
  // repeated key overwrite the earlier one, so {"a":x,"a":y} keeps y.
  static Read<std::map<std::string, content::ByLoader>> read(const Node& n) {
    if (n.type != Node::Type::Object) return type_fault(n, "a map");
    std::map<std::string, content::ByLoader> out;
    for (const auto& [key, value] : n.members) {
      auto v = read_value<content::ByLoader>(value);
      if (!v) return std::unexpected(std::move(v.error()));
      out.insert_or_assign(key, std::move(*v));
    }
    return out;
  }
  // The std::map is walked in key order, so written keys come out sorted and not in the order they
  // were read.
  static Ordered write(const std::map<std::string, content::ByLoader>& v) {
    Ordered out = Ordered::object();
    for (const auto& [key, value] : v) out[key] = write_value(value);
    return out;
  }
};

}  // namespace orv::json

namespace orv::content {

namespace {

using json::defaulted;
using json::field;
using json::optional;
using json::required;

// The object form of a dependency; only an object is accepted.
struct FullDep {
  std::optional<std::string> modid;
  // kind is the one member that is not optional; as defaulted, an object without it still reads.
  std::string kind;
  std::optional<std::string> project;
  std::optional<std::string> range;
  std::optional<std::string> scope;
};

// The function-local static is built once, on the first call, and shared after that. The record
// name is the one the shared reader uses in its faults.
const KeyedRecord<FullDep>& full_dep_record() {
  static const KeyedRecord<FullDep> r{json::Record<FullDep>{
      "variant DepRepr::Full",
      {field("modid", &FullDep::modid, optional), field("kind", &FullDep::kind, defaulted),
       field("project", &FullDep::project, optional), field("range", &FullDep::range, optional),
       field("scope", &FullDep::scope, optional)}}};
  return r;
}

// Only mc and deps may be left out with a default; verified stays absent when missing.
const KeyedRecord<ByLoader>& by_loader_record() {
  static const KeyedRecord<ByLoader> r{json::Record<ByLoader>{
      "ByLoader",
      {field("mc", &ByLoader::mc, defaulted), field("verified", &ByLoader::verified, optional),
       field("deps", &ByLoader::deps, defaulted)}}};
  return r;
}

// Both ids are defaulted, so a partial reference still reads.
const KeyedRecord<CfRef>& cf_ref_record() {
  static const KeyedRecord<CfRef> r{json::Record<CfRef>{
      "CfRef", {field("projectId", &CfRef::projectId, defaulted), field("fileId", &CfRef::fileId, defaulted)}}};
  return r;
}

const KeyedRecord<MrRef>& mr_ref_record() {
  static const KeyedRecord<MrRef> r{json::Record<MrRef>{
      "MrRef", {field("projectId", &MrRef::projectId, defaulted), field("versionId", &MrRef::versionId, defaulted)}}};
  return r;
}

// Only md5 and name are required. An object lacking either fails with "missing field" at the
// object's end offset, and any other unknown member is skipped.
const KeyedRecord<HubFile>& hub_file_record() {
  static const KeyedRecord<HubFile> r{json::Record<HubFile>{
      "HubFile",
      {
          field("md5", &HubFile::md5, required),
          field("name", &HubFile::name, required),
          field("sha1", &HubFile::sha1, optional),
          field("sha512", &HubFile::sha512, optional),
          field("size", &HubFile::size, optional),
          field("primary", &HubFile::primary, defaulted),
          field("install", &HubFile::install, defaulted),
          field("verified", &HubFile::verified, defaulted),
          field("mc", &HubFile::mc, defaulted),
          field("loaders", &HubFile::loaders, defaulted),
          field("kind", &HubFile::kind, optional),
          field("modid", &HubFile::modid, optional),
          field("version", &HubFile::version, optional),
          field("label", &HubFile::label, optional),
          field("deps", &HubFile::deps, defaulted),
          field("by_loader", &HubFile::by_loader, optional),
          field("version_not_verified", &HubFile::version_not_verified, defaulted),
          field("murmur2", &HubFile::murmur2, optional),
          field("cf", &HubFile::cf, optional),
          field("mr", &HubFile::mr, optional),
      }}};
  return r;
}

// url and md5 are required; the other five keys may be absent.
const KeyedRecord<Ticket>& ticket_record() {
  static const KeyedRecord<Ticket> r{json::Record<Ticket>{
      "Ticket",
      {field("url", &Ticket::url, required), field("expires_in", &Ticket::expires_in, defaulted),
       field("md5", &Ticket::md5, required), field("sha1", &Ticket::sha1, optional),
       field("sha512", &Ticket::sha512, optional), field("size", &Ticket::size, optional),
       field("name", &Ticket::name, defaulted)}}};
  return r;
}

// A string is the short form: "jei" becomes modid "jei" with kind "required". An object is read
// with arrays=false, so an array never passes as the positional form. Any other type, or an object
// that fails, gives the same single fault at the node's end.
Read<HubDep> read_dep(const Node& n) {
  if (n.type == Node::Type::String) return dep_from_short(n.string);
  if (n.type == Node::Type::Object) {
    if (auto full = full_dep_record().read(n, /*arrays=*/false))
      return HubDep{std::move(full->modid), std::move(full->kind), std::move(full->project), std::move(full->range),
                    std::move(full->scope)};
  }
  // Neither form fits; what the object form found wrong is not the point.
  return std::unexpected(Fault{"data did not match any variant of untagged enum DepRepr", n.end});
}

// All five keys are always written in this order. A dependency read from the short string form is
// written back in object form with kind "required".
json::Ordered write_dep(const HubDep& d) {
  return json::Ordered{{"modid", json::write_value(d.modid)},
                       {"kind", d.kind},
                       {"project", json::write_value(d.project)},
                       {"range", json::write_value(d.range)},
                       {"scope", json::write_value(d.scope)}};
}

// The item's members stay behind while `files` is read, and become the item
// once the object has ended.
Read<HubProject> read_project(const Node& n) {
  // A non-object gets the HubProject type fault before any member is looked at.
  if (n.type != Node::Type::Object) return json::type_fault(n, "struct HubProject");
  HubProject out;
  bool have_files = false;
  // The held entries point into n.members and are valid only while n lives. Reserving the full
  // member count means the vector never reallocates.
  std::vector<const Member*> held;
  held.reserve(n.members.size());
  for (const auto& m : n.members) {
    // Every other member is kept in body order for read_hub_item.
    if (m.first != "files") {
      held.push_back(&m);
      continue;
    }
    // A second files member is an error at its start, unlike the loader map, which keeps the last.
    if (have_files) return std::unexpected(Fault{"duplicate field `files`", m.second.begin});
    have_files = true;
    auto files = json::read_value<std::vector<HubFile>>(m.second);
    if (!files) return std::unexpected(std::move(files.error()));
    out.files = std::move(*files);
  }
  // n.end is the offset reported for a field the item requires but lacks. When no files member
  // appeared, out.files keeps its default-constructed value and no fault is raised.
  auto item = read_hub_item(held, n.end);
  if (!item) return std::unexpected(std::move(item.error()));
  out.item = std::move(*item);
  return out;
}

}  // namespace

// The text becomes the modid, kind is set to "required", and project, range and scope stay empty.
HubDep dep_from_short(std::string text) { return HubDep{std::move(text), "required", {}, {}, {}}; }

// The body is parsed and then read through Value<HubProject>, so the files and item split above
// applies.
std::expected<HubProject, std::string> parse_hub_project(std::string_view body) {
  return read_catalogue_body<HubProject>(body);
}

std::expected<Ticket, std::string> parse_ticket(std::string_view body) { return read_catalogue_body<Ticket>(body); }

}  // namespace orv::content

namespace orv::json {

using namespace orv::content;

Read<HubDep> Value<HubDep>::read(const Node& n) { return read_dep(n); }
Ordered Value<HubDep>::write(const HubDep& v) { return write_dep(v); }
// ByLoader keeps the default arrays=true, so an array goes to json::read_record, unlike the
// object-only dependency form.
Read<ByLoader> Value<ByLoader>::read(const Node& n) { return by_loader_record().read(n); }
Ordered Value<ByLoader>::write(const ByLoader& v) { return by_loader_record().write(v); }
Read<CfRef> Value<CfRef>::read(const Node& n) { return cf_ref_record().read(n); }
Ordered Value<CfRef>::write(const CfRef& v) { return cf_ref_record().write(v); }
Read<MrRef> Value<MrRef>::read(const Node& n) { return mr_ref_record().read(n); }
Ordered Value<MrRef>::write(const MrRef& v) { return mr_ref_record().write(v); }
Read<HubFile> Value<HubFile>::read(const Node& n) { return hub_file_record().read(n); }
Ordered Value<HubFile>::write(const HubFile& v) { return hub_file_record().write(v); }
Read<HubProject> Value<HubProject>::read(const Node& n) { return read_project(n); }
Ordered Value<HubProject>::write(const HubProject& v) {
  // The item's members are written first, then files is set through operator[], which replaces any
  // files key the item wrote.
  Ordered out = write_hub_item(v.item);
  out["files"] = write_value(v.files);
  return out;
}
Read<Ticket> Value<Ticket>::read(const Node& n) { return ticket_record().read(n); }
Ordered Value<Ticket>::write(const Ticket& v) { return ticket_record().write(v); }

}  // namespace orv::json
