// Strict JSON reading of records, and writing them back in declaration order.
//
// Every record the system reads from its own files and from services follows
// one set of rules: members the record does not know are skipped, a repeated
// known member is refused, only white space may follow the document, nesting
// deeper than 128 levels is refused (a caller with another rule passes its own
// depth), and a record may also come as a JSON array of its values in
// declaration order. A record type describes itself once as a table
// of fields; reading and writing both walk that table.
//
//   struct Row { std::string name; std::uint32_t count = 0; std::optional<std::string> note; };
//   const json::Record<Row>& json_record(json::Tag<Row>) {
//     static const json::Record<Row> r{"Row", {json::field("name", &Row::name, json::required),
//                                             json::field("count", &Row::count, json::defaulted),
//                                             json::field("note", &Row::note, json::optional)}};
//     return r;
//   }
//   auto row = json::read<Row>(text);   // std::expected<Row, std::string>
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orv::json {

using Ordered = nlohmann::ordered_json;

// A parsed document that keeps members in body order, repeats included.
struct Node {
  enum class Type { Null, Bool, Int, Uint, Float, String, Array, Object };
  Type type = Type::Null;
  bool boolean = false;
  std::int64_t integer = 0;    // Type::Int (negative values)
  std::uint64_t unsigned_ = 0;  // Type::Uint
  double floating = 0;         // Type::Float
  std::string string;          // Type::String, and the spelling of a Float
  std::vector<Node> items;
  std::vector<std::pair<std::string, Node>> members;
  // Byte offsets of the value's start and end in the body, for messages.
  std::size_t begin = 0, end = 0;
};

// Position of a fault: "<what> at line L column C".
struct Body {
  std::string_view text;
  std::string at(std::size_t offset, std::string_view what) const;
};

// Deepest nesting the records accept: the outermost value is level 1.
inline constexpr int kMaxDepth = 128;

// Reads one JSON value under the body rules, nested at most `max_depth`
// levels; the error text names the position.
std::expected<Node, std::string> parse(std::string_view body, int max_depth = kMaxDepth);

// Description of an unexpected value, as in "invalid type: <this>, expected ...".
std::string describe(const Node& node);

// ---- field tables -------------------------------------------------------

template <class T>
struct Tag {};

enum class Presence { Required, Default, Optional };
inline constexpr Presence required = Presence::Required;
inline constexpr Presence defaulted = Presence::Default;
inline constexpr Presence optional = Presence::Optional;

// A fault inside a record: message without the position, and where it is.
struct Fault {
  std::string message;
  std::size_t offset = 0;
};
template <class V>
using Read = std::expected<V, Fault>;

inline std::unexpected<Fault> type_fault(const Node& n, std::string_view expected) {
  return std::unexpected(Fault{"invalid type: " + describe(n) + ", expected " + std::string(expected), n.end});
}
inline std::unexpected<Fault> value_fault(const Node& n, std::string_view expected) {
  return std::unexpected(Fault{"invalid value: " + describe(n) + ", expected " + std::string(expected), n.end});
}

template <class T>
struct Field {
  std::string_view key;
  Presence presence;
  std::function<std::expected<void, Fault>(T&, const Node&)> read;
  std::function<void(const T&, Ordered&)> write;  // writes the member's value
};

template <class T>
struct Record {
  std::string_view name;  // "HubItem": used in "struct HubItem"
  std::vector<Field<T>> fields;
};

// A type is a record when `json_record(Tag<T>)` is found for it.
template <class T>
concept IsRecord = requires { { json_record(Tag<T>{}) } -> std::convertible_to<const Record<T>&>; };

// How a value of type V is read from and written to JSON.
template <class V>
struct Value;

template <class V>
Read<V> read_value(const Node& n) {
  return Value<V>::read(n);
}
template <class V>
Ordered write_value(const V& v) {
  return Value<V>::write(v);
}

template <>
struct Value<bool> {
  static Read<bool> read(const Node& n) {
    if (n.type != Node::Type::Bool) return type_fault(n, "a boolean");
    return n.boolean;
  }
  static Ordered write(bool v) { return v; }
};

template <>
struct Value<std::string> {
  static Read<std::string> read(const Node& n) {
    if (n.type != Node::Type::String) return type_fault(n, "a string");
    return n.string;
  }
  static Ordered write(const std::string& v) { return v; }
};

template <class I>
  requires std::integral<I> && (!std::same_as<I, bool>)
struct Value<I> {
  static constexpr std::string_view name() {
    if constexpr (std::is_signed_v<I>) {
      return sizeof(I) == 8 ? "i64" : sizeof(I) == 4 ? "i32" : sizeof(I) == 2 ? "i16" : "i8";
    } else {
      return sizeof(I) == 8 ? "u64" : sizeof(I) == 4 ? "u32" : sizeof(I) == 2 ? "u16" : "u8";
    }
  }
  static Read<I> read(const Node& n) {
    using L = std::numeric_limits<I>;
    if (n.type == Node::Type::Uint) {
      if (n.unsigned_ > static_cast<std::uint64_t>(L::max())) return value_fault(n, name());
      return static_cast<I>(n.unsigned_);
    }
    if (n.type == Node::Type::Int) {
      if (!std::is_signed_v<I> || n.integer < static_cast<std::int64_t>(L::min()))
        return value_fault(n, name());
      return static_cast<I>(n.integer);
    }
    return type_fault(n, name());
  }
  static Ordered write(I v) { return v; }
};

template <>
struct Value<double> {
  static Read<double> read(const Node& n) {
    switch (n.type) {
      case Node::Type::Float: return n.floating;
      case Node::Type::Int: return static_cast<double>(n.integer);
      case Node::Type::Uint: return static_cast<double>(n.unsigned_);
      default: return type_fault(n, "f64");
    }
  }
  static Ordered write(double v) { return v; }
};

template <class V>
struct Value<std::optional<V>> {
  static Read<std::optional<V>> read(const Node& n) {
    if (n.type == Node::Type::Null) return std::optional<V>{};
    auto v = read_value<V>(n);
    if (!v) return std::unexpected(std::move(v.error()));
    return std::optional<V>(std::move(*v));
  }
  static Ordered write(const std::optional<V>& v) { return v ? write_value<V>(*v) : Ordered(nullptr); }
};

template <class V>
struct Value<std::vector<V>> {
  static Read<std::vector<V>> read(const Node& n) {
    if (n.type != Node::Type::Array) return type_fault(n, "a sequence");
    std::vector<V> out;
    out.reserve(n.items.size());
    for (const auto& item : n.items) {
      auto v = read_value<V>(item);
      if (!v) return std::unexpected(std::move(v.error()));
      out.push_back(std::move(*v));
    }
    return out;
  }
  static Ordered write(const std::vector<V>& v) {
    Ordered out = Ordered::array();
    for (const auto& item : v) out.push_back(write_value<V>(item));
    return out;
  }
};

// Any JSON value, kept as it came; objects come out with sorted keys and a
// repeated key keeps its last value.
nlohmann::json to_plain(const Node& n);
template <>
struct Value<nlohmann::json> {
  static Read<nlohmann::json> read(const Node& n) { return to_plain(n); }
  static Ordered write(const nlohmann::json& v) { return Ordered(v); }
};

template <IsRecord T>
struct Value<T> {
  static Read<T> read(const Node& n);
  static Ordered write(const T& v);
};

// ---- building tables ----------------------------------------------------

template <class T, class M>
Field<T> field(std::string_view key, M T::*member, Presence presence) {
  return Field<T>{
      key, presence,
      [member](T& out, const Node& n) -> std::expected<void, Fault> {
        auto v = read_value<M>(n);
        if (!v) return std::unexpected(std::move(v.error()));
        out.*member = std::move(*v);
        return {};
      },
      [member](const T& in, Ordered& out) { out = write_value<M>(in.*member); }};
}

// A field with its own reader and writer (for values whose JSON form is special).
template <class T>
Field<T> custom_field(std::string_view key, Presence presence,
                      std::function<std::expected<void, Fault>(T&, const Node&)> read,
                      std::function<void(const T&, Ordered&)> write) {
  return Field<T>{key, presence, std::move(read), std::move(write)};
}

// ---- reading and writing records ---------------------------------------

template <class T>
Read<T> read_record(const Record<T>& rec, const Node& n) {
  T out{};
  const auto count = rec.fields.size();
  const std::string struct_name = "struct " + std::string(rec.name);
  if (n.type == Node::Type::Object) {
    std::vector<bool> seen(count, false);
    for (const auto& [key, value] : n.members) {
      for (std::size_t i = 0; i < count; ++i) {
        if (rec.fields[i].key != key) continue;
        if (seen[i])
          return std::unexpected(Fault{"duplicate field `" + key + "`", value.begin});
        seen[i] = true;
        if (auto r = rec.fields[i].read(out, value); !r) return std::unexpected(std::move(r.error()));
        break;
      }
    }
    for (std::size_t i = 0; i < count; ++i)
      if (!seen[i] && rec.fields[i].presence == Presence::Required)
        return std::unexpected(Fault{"missing field `" + std::string(rec.fields[i].key) + "`", n.end});
    return out;
  }
  if (n.type == Node::Type::Array) {
    const auto present = n.items.size();
    for (std::size_t i = 0; i < count && i < present; ++i)
      if (auto r = rec.fields[i].read(out, n.items[i]); !r) return std::unexpected(std::move(r.error()));
    for (std::size_t i = present; i < count; ++i)
      if (rec.fields[i].presence == Presence::Required)
        return std::unexpected(Fault{"invalid length " + std::to_string(present) + ", expected " +
                                         struct_name + " with " + std::to_string(count) + " elements",
                                     n.end});
    if (present > count)
      return std::unexpected(Fault{"invalid length " + std::to_string(present) +
                                       ", expected fewer elements in array",
                                   n.end});
    return out;
  }
  return type_fault(n, struct_name);
}

template <class T>
Ordered write_record(const Record<T>& rec, const T& value) {
  Ordered out = Ordered::object();
  for (const auto& f : rec.fields) {
    Ordered member;
    f.write(value, member);
    out[std::string(f.key)] = std::move(member);
  }
  return out;
}

template <IsRecord T>
Read<T> Value<T>::read(const Node& n) {
  return read_record(json_record(Tag<T>{}), n);
}
template <IsRecord T>
Ordered Value<T>::write(const T& v) {
  return write_record(json_record(Tag<T>{}), v);
}

// Reads a whole body as a V, nested at most `max_depth` levels; the error
// names the fault and its position.
template <class V>
std::expected<V, std::string> read(std::string_view body, int max_depth = kMaxDepth) {
  auto node = parse(body, max_depth);
  if (!node) return std::unexpected(std::move(node.error()));
  auto v = read_value<V>(*node);
  if (!v) return std::unexpected(Body{body}.at(v.error().offset, v.error().message));
  return std::move(*v);
}

// Records written by the system: declaration order, absent optionals as null.
template <class V>
std::string write_compact(const V& v) {
  return write_value<V>(v).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
template <class V>
std::string write_pretty(const V& v) {
  return write_value<V>(v).dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace orv::json
