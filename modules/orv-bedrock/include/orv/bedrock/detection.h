// Detection of the installed game packages, their data roots and users.
//
// `detect_game` only looks at the machine: it never fails, and answers with
// empty lists, absent values or false where something cannot be found.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orv/bedrock/json_path.h"
#include "orv/bedrock/platform/platform.h"
#include "orv/net/json_record.h"

namespace orv::bedrock {

namespace fs = std::filesystem;

// The game channel; JSON "release" or "preview".
enum class Channel : std::uint8_t { Release = 0, Preview = 1 };

// "release" or "preview".
std::string_view channel_name(Channel channel);

// Package names of the games, and folder names of their data.
inline constexpr std::string_view kReleasePackage = "Microsoft.MinecraftUWP";
inline constexpr std::string_view kPreviewPackage = "Microsoft.MinecraftWindowsBeta";
inline constexpr std::string_view kEducationPackage = "Microsoft.MinecraftEducationEdition";
inline constexpr std::string_view kReleaseDataFolder = "Minecraft Bedrock";
inline constexpr std::string_view kPreviewDataFolder = "Minecraft Bedrock Preview";
inline constexpr std::string_view kLegacyPackageFolder = "Microsoft.MinecraftUWP_8wekyb3d8bbwe";

// One package as the PowerShell query prints it (keys are its property names).
struct PsPkg {
  std::string name;                               // "Name", required
  std::string package_family_name;                // "PackageFamilyName"
  std::string package_full_name;                  // "PackageFullName"
  std::string version;                            // "Version"
  std::optional<std::string> install_location;    // "InstallLocation", null = absent
  std::string signature_kind;                     // "SignatureKind"
  bool is_development_mode = false;               // "IsDevelopmentMode"
};

// One installed game package.
struct Install {
  Channel channel = Channel::Release;
  std::string package_family;
  std::string package_full_name;
  std::string package_version;  // as the registry gave it
  std::string game_version;     // for display
  std::array<std::uint32_t, 3> engine{};  // major, minor, patch
  std::string install_location;  // empty when the registry gave none
  std::string signature_kind;
  bool development_mode = false;
  bool from_store = false;  // signed by the Store
  bool official = false;    // from_store and not development_mode
};

// One user folder inside a data root.
struct UserDir {
  std::string user;  // folder name under Users
  fs::path path;     // that user's games/com.mojang
  bool has_worlds = false;
  std::uint64_t world_count = 0;  // sub-folders of minecraftWorlds
  bool operator==(const UserDir&) const = default;
};

// The game data root of one channel.
struct DataRoot {
  Channel channel = Channel::Release;
  fs::path root;
  std::optional<fs::path> shared;  // games/com.mojang of the user "Shared"
  std::vector<UserDir> users;      // "Shared" first, then by name (bytes)
  fs::path logs;                   // root/logs, whether or not it exists
  bool operator==(const DataRoot&) const = default;
};

struct Detection {
  std::vector<Install> installs;  // in listing order
  std::vector<DataRoot> data;     // release first, then preview; existing roots only
  std::optional<fs::path> legacy_uwp;
  bool education_installed = false;
  std::string method;  // "fixture", "powershell" or "none"
};

// The display text and engine version read from a Store package version.
struct StoreVersion {
  std::string display;
  std::array<std::uint32_t, 3> engine{};
};

// The whole detection; reads APPDATA, LOCALAPPDATA, ORVB_FIXTURE_PACKAGES and
// the data-root overrides through the platform.
Detection detect_game(const Platform& platform = system_platform());

// The data roots of the whole detection (release first, then preview;
// existing roots only), as the disk holds them now, without the package
// listing: a look at folders alone. Reads APPDATA and the data-root
// overrides through the platform.
std::vector<DataRoot> detect_data_roots(const Platform& platform = system_platform());

// The package list printed by PowerShell (or a fixture); nothing when the text
// is not a valid list (one bad record voids it all).
std::optional<std::vector<PsPkg>> parse_ps_output(std::string_view text);

// The game install of a package; nothing for a package that is not the
// release or preview game.
std::optional<Install> install_from_pkg(const PsPkg& pkg);

StoreVersion parse_store_version(std::string_view text);

// The data root of a channel (ORVB_BEDROCK_DATA / ORVB_BEDROCK_DATA_PREVIEW,
// else below `appdata`); nothing when its folder does not exist. An empty
// `appdata` without an override gives nothing.
std::optional<DataRoot> data_root(const fs::path& appdata, Channel channel,
                                  const Platform& platform = system_platform());

// True when `inner` lies below `outer` and is not `outer` itself, both resolved
// to canonical paths; false when either cannot be resolved.
bool is_strictly_inside(const fs::path& outer, const fs::path& inner);

// The install or data root of a channel in a detection, or null.
const Install* find_install(const Detection& detection, Channel channel);
const DataRoot* find_data_root(const Detection& detection, Channel channel);

// The PowerShell run that lists the game packages: program, arguments, time-out.
CapturedCommand package_query_command();

}  // namespace orv::bedrock

// JSON forms: camelCase keys in declaration order, absent optionals as null.
namespace orv::json {

template <>
struct Value<bedrock::Channel> {
  static Read<bedrock::Channel> read(const Node& n);
  static Ordered write(bedrock::Channel v);
};

}  // namespace orv::json

namespace orv::bedrock {

const json::Record<PsPkg>& json_record(json::Tag<PsPkg>);
const json::Record<Install>& json_record(json::Tag<Install>);
const json::Record<UserDir>& json_record(json::Tag<UserDir>);
const json::Record<DataRoot>& json_record(json::Tag<DataRoot>);
const json::Record<Detection>& json_record(json::Tag<Detection>);

}  // namespace orv::bedrock
