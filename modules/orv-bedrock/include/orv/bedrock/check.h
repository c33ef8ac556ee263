// The pre-install check: what a scanned package holds and what is wrong with
// it, judged against the installed packs and the game version. Pure; never fails.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "orv/bedrock/archive.h"
#include "orv/bedrock/manifest.h"
#include "orv/bedrock/packs.h"
#include "orv/net/json_record.h"

namespace orv::bedrock {

// In increasing severity; JSON "info", "warn", "error".
enum class IssueLevel : std::uint8_t { Info, Warn, Error };

struct Issue {
  IssueLevel level = IssueLevel::Info;
  std::string code;
  std::optional<std::string> pack;  // the pack's label; none for the whole package
  std::map<std::string, std::string> vars;
};

struct PackSummary {
  std::string name;  // the label: manifest name, else uuid
  std::string uuid;
  std::string version;  // display form
  PackKind kind = PackKind::Unknown;
  std::optional<std::string> min_engine;
  bool has_script = false;
  bool experimental = false;
  std::optional<std::string> installed_version;
};

struct CheckReport {
  std::string file_name;
  ArchiveKind archive_kind = ArchiveKind::Other;
  std::vector<PackSummary> packs;
  std::vector<std::string> worlds;
  std::vector<Issue> issues;  // errors, then warnings, then infos; raised order within a level
  bool installable = false;
  std::optional<std::string> repack_as;  // "mcpack" or "mcaddon"
};

// The engine version of the installed game: major, minor, patch.
using GameVersion = std::array<std::uint32_t, 3>;

CheckReport build_check_report(const PackageScan& scan, const std::optional<GameVersion>& game,
                               const std::vector<InstalledPack>& installed);

// The uuids of the manifest's pack dependencies (no module_name, valid uuid),
// in order, duplicates included.
std::vector<std::string> pack_dependency_uuids(const PackManifest& manifest);

const json::Record<Issue>& json_record(json::Tag<Issue>);
const json::Record<PackSummary>& json_record(json::Tag<PackSummary>);
const json::Record<CheckReport>& json_record(json::Tag<CheckReport>);

}  // namespace orv::bedrock

namespace orv::json {

template <>
struct Value<bedrock::IssueLevel> {
  static Read<bedrock::IssueLevel> read(const Node& n);
  static Ordered write(bedrock::IssueLevel v);
};

}  // namespace orv::json
