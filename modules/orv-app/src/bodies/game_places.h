// The game folders of the channel chosen in the settings, as the file and
// game commands resolve them from a detection: the one place that knows how
// an unfinished profile switch changes them.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "orv/app/state.h"
#include "orv/bedrock/check.h"
#include "orv/bedrock/detection.h"
#include "orv/bedrock/game_dirs.h"
#include "orv/bedrock/install.h"
#include "orv/net/error.h"

namespace orv::app {

// The settings channel, its detection and its game folders.
struct ChannelPlaces {
  bool preview = false;
  orv::bedrock::Detection detection;
  // While a profile switch of the channel has not finished, the worlds folder
  // is the one the switch's journal records (absent when it records none):
  // with the active user's worlds moved out part-way, detection picks another
  // user's folder, which must never pass for the active user's.
  orv::bedrock::GameDataDirs dirs;
  bool switch_unfinished = false;
};

// For the commands that run off the window's thread: the places with the
// cached detection (a fresh one with `force`), made again should a folder
// move overlap it. May wait for a move under way.
ChannelPlaces current_places(const AppState& state, bool force = false);

// `current_places` for a command that reads or writes the game's worlds or
// packs (a writer holds the game-folders lock shared around the call and its
// work). While a profile switch of the settings channel has not finished:
// Other "a profile switch has not finished ...", reason switchUnfinished.
Result<ChannelPlaces> settled_places(const AppState& state);

// For the commands answered on the window's thread: never waits. The places
// with `detection_now`; nothing while folders move, or when a move began
// meanwhile.
std::optional<ChannelPlaces> places_now(const AppState& state);

// The refusal of `settled_places`, also for an immediate command that finds
// the game's folders moving.
AppError switch_unfinished_error();

// An install cut short, for the user: "an install of" what it was
// installing, or, when that is not known, "an install recorded in" its
// journal.
std::string install_named(const std::string& installing, const std::filesystem::path& journal);

// One install cut short that a recovery could not end, for the user: which
// install (its packs and worlds, else its journal), what stopped its
// recovery (on which path) and what the user can do about it.
std::string install_unfinished_text(const orv::bedrock::UnsettledInstall& install);

// The refusal of the commands that move or copy the game's folders while an
// install cut short could not be ended: its journal still names folders
// that would then belong to another profile. Its message holds the
// `install_unfinished_text` of each such install, one per line; its detail
// "journal" their journals.
AppError install_unfinished_error(const std::vector<orv::bedrock::UnsettledInstall>& unsettled);

// The data folder; NotFound "Minecraft data folder not found", reason noData,
// when the places name none.
Result<std::filesystem::path> require_data_dir(const ChannelPlaces& places);

// The worlds folder; NotFound "Minecraft worlds folder not found", reason
// noData, when the places name none.
Result<std::filesystem::path> require_worlds_dir(const ChannelPlaces& places);

// The places an install writes to: the data folder, its worlds folder (the
// data folder's minecraftWorlds when the places name none), and `trash` and
// `installed.json` in the app data folder. Fails as `require_data_dir`.
Result<orv::bedrock::InstallPaths> install_paths(const std::filesystem::path& app_data,
                                                 const ChannelPlaces& places);

// The engine version of the channel's installed game; none when that channel
// is not installed.
std::optional<orv::bedrock::GameVersion> channel_engine(const orv::bedrock::Detection& detection,
                                                        bool preview);

inline orv::bedrock::Channel channel_of(bool preview) {
  return preview ? orv::bedrock::Channel::Preview : orv::bedrock::Channel::Release;
}

}  // namespace orv::app
