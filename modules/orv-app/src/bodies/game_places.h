// The game folders of the channel chosen in the settings, as the file and
// game commands resolve them from a detection.
#pragma once

#include <filesystem>
#include <optional>

#include "orv/bedrock/check.h"
#include "orv/bedrock/detection.h"
#include "orv/bedrock/game_dirs.h"
#include "orv/bedrock/install.h"
#include "orv/net/error.h"

namespace orv::app {

// The settings channel's data folder; NotFound "Minecraft data folder not
// found", reason noData, when the detection names none.
Result<std::filesystem::path> require_data_dir(const orv::bedrock::Detection& detection,
                                               bool preview);

// The settings channel's worlds folder; NotFound "Minecraft worlds folder not
// found", reason noData, when the detection names none.
Result<std::filesystem::path> require_worlds_dir(const orv::bedrock::Detection& detection,
                                                 bool preview);

// The places an install writes to: the data folder, its worlds folder (the
// data folder's minecraftWorlds when the detection names none), and `trash`
// and `installed.json` in the app data folder. Fails as `require_data_dir`.
Result<orv::bedrock::InstallPaths> install_paths(const std::filesystem::path& app_data,
                                                 const orv::bedrock::Detection& detection,
                                                 bool preview);

// The engine version of the channel's installed game; none when that channel
// is not installed.
std::optional<orv::bedrock::GameVersion> channel_engine(const orv::bedrock::Detection& detection,
                                                        bool preview);

inline orv::bedrock::Channel channel_of(bool preview) {
  return preview ? orv::bedrock::Channel::Preview : orv::bedrock::Channel::Release;
}

}  // namespace orv::app
