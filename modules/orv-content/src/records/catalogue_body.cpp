#include "keyed_record.h"

namespace orv::content {

namespace {

// The catalogue's replies may nest 127 levels, one fewer than our own files.
constexpr int kCatalogueDepth = 127;

}  // namespace

std::expected<Node, std::string> parse_catalogue_body(std::string_view body) {
  // The JSON library skips a leading byte-order mark on its own; the
  // catalogue's rules allow nothing before the value but the value.
  if (body.starts_with("\xEF\xBB\xBF")) return std::unexpected(json::Body{body}.at(1, "expected value"));
  return json::parse(body, kCatalogueDepth);
}

}  // namespace orv::content
