// The packs installed in the game's seven pack folders, and their removal to
// the trash.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orv/bedrock/manifest.h"
#include "orv/bedrock/platform/platform.h"
#include "orv/net/error.h"
#include "orv/net/json_record.h"

namespace orv::bedrock {

namespace fs = std::filesystem;

// One of the seven folders of a data folder that hold packs.
struct PackFolder {
  std::string_view name;  // "resource_packs", ...
  PackKind kind;
  bool development;
};

// The seven pack folders in scan order; the only locations uninstall accepts.
std::span<const PackFolder> pack_folders();
// The table row of a location (exact, case-sensitive), or nothing.
std::optional<PackFolder> pack_folder_named(std::string_view location);

// One pack folder found in a pack folder. JSON keys: dir, folder, location,
// kind, development, uuid, version, name, description, minEngine, hasScript,
// experimental, icon, broken.
struct InstalledPack {
  fs::path dir;
  std::string folder;
  std::string location;
  PackKind kind = PackKind::Unknown;  // from the location, not the manifest
  bool development = false;
  std::string uuid;
  ManifestVersion version;
  std::string name;
  std::string description;
  std::optional<ManifestVersion> min_engine;
  bool has_script = false;
  bool experimental = false;
  std::optional<fs::path> icon;
  std::optional<std::string> broken;  // why the manifest cannot be used
};

const json::Record<InstalledPack>& json_record(json::Tag<InstalledPack>);

// A pack row of the page: the installed pack and the ledger's source label.
struct PackRow {
  InstalledPack pack;
  std::optional<std::string> managed;
};

// The manifest file of an installed pack folder: manifest.json, or the entry
// of that name in other letters (MANIFEST.JSON), since the game's file system
// ignores letter case; manifest.json when there is neither.
fs::path pack_manifest_path(const fs::path& pack_dir);

// Every pack folder of the seven locations (no links, no ".orvb-" folders),
// broken ones included, sorted by lower-cased name, then location. Never fails.
std::vector<InstalledPack> scan_installed_packs(const fs::path& data);

// Moves `data/location/folder` into `trash` (`move_aside` through
// `platform`); returns its new path. Refuses anything but a real pack folder
// inside one of the seven locations. Runs in the location's turn, as installs
// into it do.
Result<fs::path> uninstall_pack_folder(const fs::path& data, std::string_view location,
                                       std::string_view folder, const fs::path& trash,
                                       const Platform& platform = system_platform());
struct InstallPaths;  // install.h

// `uninstall_pack_folder` from the data folder of `paths` into its trash,
// then the folder's rows leave its ledger, both in one turn of the location:
// an install into it never runs between the two. Installs cut short in the
// folders of `paths` are ended first (`recover_installs`); a failure of that
// is the answer.
Result<fs::path> uninstall_pack(const InstallPaths& paths, std::string_view location,
                                std::string_view folder,
                                const Platform& platform = system_platform());

// Direct entries of `folder` that are folders (links followed), leaving out
// the temporary folders of unpacks (".orvb-"); 0 when unlistable.
std::uint64_t count_subfolders(const fs::path& folder);

}  // namespace orv::bedrock

namespace orv::json {

// Written only: the keys of InstalledPack, then `managed`.
template <>
struct Value<bedrock::PackRow> {
  static Ordered write(const bedrock::PackRow& v);
};

}  // namespace orv::json
