/*
 * Describes the update feed's JSON to the json record layer and reads feed bodies into Manifest or
 * ReleaseEntry. Each json_record returns a static table, built on first use, that maps field names
 * to members. The platforms map uses custom read and write functions. read_feed turns any JSON
 * fault into a parse error naming latest.json.
 */
#include "updater/release_feed.h"

namespace orv::app {

namespace {

constexpr std::string_view kFeedName = "latest.json";

// "platforms": an object of platform entries; a platform named twice is refused.
std::expected<void, json::Fault> read_platforms(ReleaseEntry& out, const json::Node& n) {
  if (n.type != json::Node::Type::Object) return json::type_fault(n, "a map");
  for (const auto& [key, value] : n.members) {
    auto entry = json::read_value<ReleasePlatform>(value);
    if (!entry) return std::unexpected(std::move(entry.error()));
    // When the same platform key appears again, emplace keeps the first entry and returns false,
    // which becomes a fault at the repeated value's position.
    if (!out.platforms.emplace(key, std::move(*entry)).second)
      return std::unexpected(json::Fault{"duplicate field `" + key + "`", value.begin});
  }
  return {};
}

void write_platforms(const ReleaseEntry& in, json::Ordered& out) {
  // Replaces whatever out held with a new object and fills it in the map's sorted key order.
  out = json::Ordered::object();
  for (const auto& [key, value] : in.platforms) out[key] = json::write_value(value);
}

template <class T>
Result<T> read_feed(std::string_view body) {
  auto value = json::read<T>(body);
  if (!value) return fail(parse_error(value.error(), kFeedName));
  return std::move(*value);
}

}  // namespace

const json::Record<Manifest>& json_record(json::Tag<Manifest>) {
  static const json::Record<Manifest> record{
      "Manifest",
      {json::field("version", &Manifest::version, json::required),
       json::field("rollout", &Manifest::rollout, json::defaulted),
       json::field("notes", &Manifest::notes, json::optional)}};
  return record;
}

const json::Record<ReleasePlatform>& json_record(json::Tag<ReleasePlatform>) {
  static const json::Record<ReleasePlatform> record{
      "ReleasePlatform",
      {json::field("url", &ReleasePlatform::url, json::required),
       json::field("signature", &ReleasePlatform::signature, json::required)}};
  return record;
}

const json::Record<ReleaseEntry>& json_record(json::Tag<ReleaseEntry>) {
  static const json::Record<ReleaseEntry> record{
      "ReleaseEntry",
      {json::field("version", &ReleaseEntry::version, json::required),
       json::field("rollout", &ReleaseEntry::rollout, json::defaulted),
       json::field("notes", &ReleaseEntry::notes, json::optional),
       json::custom_field<ReleaseEntry>("platforms", json::required, read_platforms, write_platforms)}};
  return record;
}

Result<Manifest> read_manifest(std::string_view body) { return read_feed<Manifest>(body); }

Result<ReleaseEntry> read_release_entry(std::string_view body) { return read_feed<ReleaseEntry>(body); }

// Chosen at compile time; every non-Windows build reports linux-x86_64.
std::string_view release_platform_key() {
#if defined(_WIN32)
  return "windows-x86_64";
#else
  return "linux-x86_64";
#endif
}

}  // namespace orv::app
