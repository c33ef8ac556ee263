#include "bodies/world_bodies.h"

#include <shared_mutex>

#include "bodies/game_places.h"
#include "orv/bedrock/game_dirs.h"
#include "orv/net/text.h"

namespace orv::app {

namespace fs = std::filesystem;
namespace bedrock = orv::bedrock;

bedrock::WorldsList worlds_list_blocking(const AppState& state) {
  auto detection = state.cached_detection(false);
  auto dirs = bedrock::game_data_dir(detection, state.settings_preview());
  bedrock::WorldsList out;
  if (dirs.worlds) {
    out.dir = text::path_text(*dirs.worlds);
    out.worlds = bedrock::list_worlds(*dirs.worlds);
  }
  out.backups = bedrock::list_backups(state.data_dir / "backups");
  return out;
}

Result<fs::path> world_backup_blocking(const AppState& state, std::string_view id) {
  std::shared_lock folders(state.game_folders_lock());
  auto worlds = require_worlds_dir(state.cached_detection(false), state.settings_preview());
  if (!worlds) return fail(std::move(worlds.error()));
  return bedrock::backup_world(*worlds, id, state.data_dir / "backups");
}

Result<fs::path> world_delete_blocking(const AppState& state, std::string_view id) {
  std::shared_lock folders(state.game_folders_lock());
  auto worlds = require_worlds_dir(state.cached_detection(false), state.settings_preview());
  if (!worlds) return fail(std::move(worlds.error()));
  return bedrock::delete_world(*worlds, id, state.data_dir / "trash");
}

Result<std::string> world_restore_blocking(const AppState& state, const std::string& path) {
  std::shared_lock folders(state.game_folders_lock());
  auto worlds = require_worlds_dir(state.cached_detection(false), state.settings_preview());
  if (!worlds) return fail(std::move(worlds.error()));
  return bedrock::restore_world(fs::path(path), *worlds);
}

}  // namespace orv::app
