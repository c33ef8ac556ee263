// Paths in the system's JSON records: written as their text.
#pragma once

#include <filesystem>
#include <string>

#include "orv/net/json_record.h"
#include "orv/net/text.h"

namespace orv::json {

// A path whose name is not valid UTF-8 is written with U+FFFD in place of the
// bad bytes (the writer itself never fails).
template <>
struct Value<std::filesystem::path> {
  static Read<std::filesystem::path> read(const Node& n) {
    if (n.type != Node::Type::String) return type_fault(n, "a string");
    return std::filesystem::path(n.string);
  }
  static Ordered write(const std::filesystem::path& v) { return text::path_text(v); }
};

}  // namespace orv::json
