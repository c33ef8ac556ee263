// The blocking steps of the world commands.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "orv/app/state.h"
#include "orv/bedrock/worlds.h"
#include "orv/net/error.h"

namespace orv::app {

// The settings channel's worlds (none without a worlds folder) and the
// backups in the app data folder.
//
// All four refuse (reason switchUnfinished) while a profile switch of the
// settings channel has not finished: the worlds folder detection finds then
// may be another user's.
Result<orv::bedrock::WorldsList> worlds_list_blocking(const AppState& state);
// The new backup file in `backups`.
Result<std::filesystem::path> world_backup_blocking(const AppState& state, std::string_view id);
// Where the world folder went in `trash`.
Result<std::filesystem::path> world_delete_blocking(const AppState& state, std::string_view id);
// The restored world's new id. A path that does not lead to a regular file
// (a FIFO, say) is refused as the archive refuses it (reason notAFile) before
// the game-folders lock is taken, so a profile switch is never held up
// behind it.
Result<std::string> world_restore_blocking(const AppState& state, const std::string& path);

}  // namespace orv::app
