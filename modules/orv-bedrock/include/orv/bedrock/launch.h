// Handing things over to the system to open: folders, Store pages, the game's
// own links and the game itself; the running-game test; channel names.
//
// Every open goes through `shell_open`, so every failure to open has the same
// shape: kind Process, reason "shellOpen", detail `target`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orv/bedrock/detection.h"
#include "orv/bedrock/platform/platform.h"
#include "orv/net/error.h"

namespace orv::bedrock {

inline constexpr std::string_view kReleaseStoreId = "9NBLGGH2JHXJ";
inline constexpr std::string_view kPreviewStoreId = "9P5X4QVLC2XR";
inline constexpr std::string_view kReleaseStoreLink = "ms-windows-store://pdp/?productid=9NBLGGH2JHXJ";
inline constexpr std::string_view kPreviewStoreLink = "ms-windows-store://pdp/?productid=9P5X4QVLC2XR";
inline constexpr std::string_view kStoreUpdatesLink = "ms-windows-store://downloadsandupdates";
inline constexpr std::string_view kConnectLinkPrefix = "minecraft://connect/?serverUrl=";
inline constexpr std::string_view kAddServerLinkPrefix = "minecraft://?addExternalServer=";
inline constexpr std::string_view kPublisherSuffix = "_8wekyb3d8bbwe";
inline constexpr std::string_view kGameProcessName = "Minecraft.Windows.exe";

// The shell's "open" of a target; parameters only for a program target.
Status shell_open(std::string_view target, const std::optional<std::string>& parameters = std::nullopt,
                  const Platform& platform = system_platform());

// Shows an existing folder in the file manager.
Status open_existing_folder(const std::filesystem::path& path, const Platform& platform = system_platform());

// The game's Store page: the Store app's link, else the Store's web page.
Status open_store_page(bool preview, const Platform& platform = system_platform());

// Whether a link is one of the game's own server links, safe to hand over.
bool safe_game_uri(std::string_view link);

// Opens a game link that `safe_game_uri` allows.
Status open_link(std::string_view link, const Platform& platform = system_platform());

// Starts the game of a package family through its application entry.
Status launch_game(std::string_view package_family, const Platform& platform = system_platform());

// Ids of the running game processes (either channel); empty when none.
std::vector<std::uint32_t> running_game_pids(const Platform& platform = system_platform());

// Exactly "release" or "preview"; anything else gives nothing.
std::optional<Channel> parse_channel(std::string_view text);

}  // namespace orv::bedrock
