// The game's folders of one channel, as the commands resolve them.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "orv/bedrock/detection.h"
#include "orv/bedrock/install.h"
#include "orv/bedrock/profiles.h"
#include "orv/net/error.h"

namespace orv::bedrock {

namespace fs = std::filesystem;

struct GameDataDirs {
  std::optional<fs::path> data;    // the shared com.mojang folder (packs)
  std::optional<fs::path> worlds;  // a user's minecraftWorlds folder
};

// From the channel's first data root: its shared data folder, and the worlds
// folder of the first non-"Shared" user with worlds, else the first user with
// worlds, else the "Shared" user. Each may be absent, independently.
GameDataDirs game_data_dir(const Detection& detection, bool preview);

// Every folder that an install into any channel may put new copies into:
// for each data root, its shared com.mojang folder and each user's, the four
// pack folders of `kInstallLocations` and the minecraftWorlds folder (so the
// worlds folder of `game_data_dir` and the data folder's own minecraftWorlds
// that stands in when there is none are both among them). Each folder once.
std::vector<InstallFolder> install_folders(const Detection& detection);
// The same of the data roots `roots` (a detection's, or `detect_data_roots`).
std::vector<InstallFolder> install_folders(const std::vector<DataRoot>& roots);

struct ProfileContext {
  fs::path store;
  std::vector<ProfileItem> items;
};

// The channel's profile store and the folders under profile control (worlds
// default to data/minecraftWorlds). NotFound "Minecraft data folder not found",
// reason noData, when the channel has no data folder.
Result<ProfileContext> profile_context(const fs::path& app_data, const Detection& detection,
                                       Channel channel);

}  // namespace orv::bedrock
