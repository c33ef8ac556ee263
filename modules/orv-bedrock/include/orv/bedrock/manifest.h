// Pack manifests (`manifest.json`), read leniently, and what the system
// derives from them: the pack's kind, scripts, experimental features and a
// comparable version. Pure functions; nothing here touches the file system.
#pragma once

#include <compare>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orv/net/error.h"
#include "orv/net/json_record.h"

namespace orv::bedrock {

// Three numbers and an optional pre-release text; an empty `pre` is present
// and sorts below every other pre-release.
struct ManifestVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
  std::optional<std::string> pre;

  // "1.20.10", "1.21.0-beta", "2.0.0-".
  std::string display() const;

  // Numbers first; then no pre-release > any pre-release; pre-releases by bytes.
  std::strong_ordering operator<=>(const ManifestVersion& other) const;
  bool operator==(const ManifestVersion& other) const = default;
};

// In order; JSON texts "resources", "behavior", "skinPack", "worldTemplate", "unknown".
enum class PackKind : std::uint8_t { Resources, Behavior, SkinPack, WorldTemplate, Unknown };

std::string_view pack_kind_text(PackKind kind);

struct PackModule {
  std::string type;  // ASCII lower-cased
  std::string uuid;  // normalised, never validated
  std::optional<ManifestVersion> version;
};

struct PackDependency {
  std::optional<std::string> uuid;  // normalised and non-empty when present
  std::optional<std::string> module_name;
  std::optional<ManifestVersion> version;
};

struct PackManifest {
  std::string name;
  std::string description;
  std::string uuid;
  std::vector<PackModule> modules;
  std::vector<PackDependency> dependencies;
  std::vector<std::string> capabilities;
  std::vector<std::string> authors;
  ManifestVersion version;
  std::optional<ManifestVersion> min_engine_version;
  std::uint32_t format_version = 1;
};

// The most of a manifest.json that any reader takes, in a package or on
// disk: what follows is never looked at, so a pack lists as it installed.
inline constexpr std::uint64_t kManifestCap = 4ull << 20;

// Reads a manifest's bytes; `source` only labels errors (detail `source`).
// Fails with kind Parse and reason "manifestJson", "manifestNoHeader" or
// "manifestBadUuid".
Result<PackManifest> parse_manifest(std::string_view bytes, std::string_view source);

// The lenient rewrite applied before the JSON reader: leading byte-order
// marks, comments and trailing commas removed, leading zeros dropped, raw
// control characters inside strings escaped. Never fails.
std::string manifest_prepass(std::string_view text);

// A version from a JSON number, text or array; nothing when not a version.
std::optional<ManifestVersion> parse_manifest_version(const nlohmann::json& value);
// "1.2.3-pre", "1.2", "+1", ...; nothing when not a version.
std::optional<ManifestVersion> parse_version_text(std::string_view text);

// Trimmed, lower-cased, and 32 hex digits given their hyphens.
std::string normalize_uuid(std::string_view text);
// 8-4-4-4-12 hexadecimal digits (either case) after trimming.
bool is_uuid(std::string_view text);

PackKind pack_kind(const PackManifest& manifest);
bool has_script(const PackManifest& manifest);
bool is_experimental(const PackManifest& manifest);
// A pre-release whose text contains "beta" or "preview" (any case).
bool is_prerelease_beta(const ManifestVersion& version);

}  // namespace orv::bedrock

namespace orv::json {

// {"parts":[major,minor,patch],"pre":text-or-null}
template <>
struct Value<bedrock::ManifestVersion> {
  static Read<bedrock::ManifestVersion> read(const Node& n);
  static Ordered write(const bedrock::ManifestVersion& v);
};

template <>
struct Value<bedrock::PackKind> {
  static Read<bedrock::PackKind> read(const Node& n);
  static Ordered write(bedrock::PackKind v);
};

}  // namespace orv::json
