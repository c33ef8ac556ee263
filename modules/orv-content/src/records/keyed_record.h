// Reading catalogue records by their field tables, with each table's keys in
// a hash index so that a member the record does not know costs one lookup,
// and with the flattened form: an item read from the members an enclosing
// record held back.
#pragma once

#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "orv/net/json_record.h"

namespace orv::content {

using json::Fault;
using json::Node;
template <class V>
using Read = json::Read<V>;

using Member = std::pair<std::string, Node>;

// Adds a member to an object being written whose keys the caller knows to be
// distinct, without the search for an existing key.
inline void append_member(json::Ordered& object, std::string_view key, json::Ordered value) {
  object.get_ref<json::Ordered::object_t&>().emplace_back(std::string(key), std::move(value));
}

// A field table and the index from key (and any alias) to field position.
template <class T>
class KeyedRecord {
 public:
  explicit KeyedRecord(json::Record<T> record, std::vector<std::pair<std::string_view, std::string_view>> aliases = {})
      : record_(std::move(record)) {
    for (std::size_t i = 0; i < record_.fields.size(); ++i) index_.emplace(record_.fields[i].key, i);
    for (const auto& [alias, key] : aliases) index_.emplace(alias, index_.at(key));
  }

  const json::Record<T>& record() const { return record_; }

  // Reads the members `[first, last)` (each `const Member&` through `get`)
  // under the object rules; `end` is the offset named by a missing field.
  template <class It, class Get>
  Read<T> read_members(It first, It last, Get get, std::size_t end) const {
    T out{};
    const auto& fields = record_.fields;
    std::vector<bool> seen(fields.size(), false);
    for (; first != last; ++first) {
      const Member& m = get(*first);
      auto hit = index_.find(std::string_view(m.first));
      if (hit == index_.end()) continue;
      const std::size_t i = hit->second;
      if (seen[i]) return std::unexpected(Fault{"duplicate field `" + std::string(fields[i].key) + "`", m.second.begin});
      seen[i] = true;
      if (auto r = fields[i].read(out, m.second); !r) return std::unexpected(std::move(r.error()));
    }
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (!seen[i] && fields[i].presence == json::Presence::Required)
        return std::unexpected(Fault{"missing field `" + std::string(fields[i].key) + "`", end});
    return out;
  }

  // An object through the index; an array (when `arrays` allows it) or
  // anything else through the shared reader, which also words the faults.
  Read<T> read(const Node& n, bool arrays = true) const {
    if (n.type == Node::Type::Object)
      return read_members(n.members.begin(), n.members.end(), [](const Member& m) -> const Member& { return m; }, n.end);
    if (n.type == Node::Type::Array && !arrays) return json::type_fault(n, "struct " + std::string(record_.name));
    return json::read_record(record_, n);
  }

  // Declaration order, every member present; written straight into the
  // object's member list, as the keys are known to be distinct.
  json::Ordered write(const T& value) const {
    json::Ordered out = json::Ordered::object();
    write_into(value, out);
    return out;
  }
  void write_into(const T& value, json::Ordered& object) const {
    auto& members = object.get_ref<json::Ordered::object_t&>();
    members.reserve(members.size() + record_.fields.size());
    for (const auto& f : record_.fields) {
      json::Ordered member;
      f.write(value, member);
      append_member(object, f.key, std::move(member));
    }
  }

 private:
  json::Record<T> record_;
  std::unordered_map<std::string_view, std::size_t> index_;
};

// Catalogue bodies: one JSON value, nested at most 127 levels, only white
// space after it. A byte-order mark is not white space and is refused.
std::expected<Node, std::string> parse_catalogue_body(std::string_view body);

template <class V>
std::expected<V, std::string> read_catalogue_body(std::string_view body) {
  auto node = parse_catalogue_body(body);
  if (!node) return std::unexpected(std::move(node.error()));
  auto v = json::read_value<V>(*node);
  if (!v) return std::unexpected(json::Body{body}.at(v.error().offset, v.error().message));
  return std::move(*v);
}

}  // namespace orv::content
