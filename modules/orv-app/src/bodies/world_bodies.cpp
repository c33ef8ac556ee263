/*
 * Runs the blocking steps of the world commands on the settings channel's worlds folder. Backup,
 * delete and restore each take the game-folders lock shared, resolve the folder through
 * settled_places, which refuses while a switch is unfinished, and then hand it to the bedrock
 * call, with backups and trash kept under the app data folder. Listing takes no lock of its own.
 */
#include "bodies/world_bodies.h"

#include <shared_mutex>

#include "bodies/game_places.h"
#include "orv/bedrock/archive.h"
#include "orv/net/text.h"

namespace orv::app {

namespace fs = std::filesystem;
namespace bedrock = orv::bedrock;

Result<bedrock::WorldsList> worlds_list_blocking(const AppState& state) {
  auto places = settled_places(state);
  if (!places) return fail(std::move(places.error()));
  bedrock::WorldsList out;
  // Without a worlds folder the list keeps an empty dir and no worlds, yet it still carries the
  // backups.
  if (places->dirs.worlds) {
    out.dir = text::path_text(*places->dirs.worlds);
    out.worlds = bedrock::list_worlds(*places->dirs.worlds);
  }
  out.backups = bedrock::list_backups(state.data_dir / "backups");
  return out;
}

namespace {

// The settings channel's worlds folder, with the game-folders lock held.
Result<fs::path> worlds_folder(const AppState& state) {
  auto places = settled_places(state);
  if (!places) return fail(std::move(places.error()));
  return require_worlds_dir(*places);
}

}  // namespace

Result<fs::path> world_backup_blocking(const AppState& state, std::string_view id) {
  // Shared: world commands may run side by side, while a holder of the exclusive lock keeps them
  // all out.
  std::shared_lock folders(state.game_folders_lock());
  auto worlds = worlds_folder(state);
  if (!worlds) return fail(std::move(worlds.error()));
  return bedrock::backup_world(*worlds, id, state.data_dir / "backups");
}

Result<fs::path> world_delete_blocking(const AppState& state, std::string_view id) {
  std::shared_lock folders(state.game_folders_lock());
  auto worlds = worlds_folder(state);
  if (!worlds) return fail(std::move(worlds.error()));
  return bedrock::delete_world(*worlds, id, state.data_dir / "trash");
}

Result<std::string> world_restore_blocking(const AppState& state, const std::string& path) {
  // Before the lock, which a profile switch waits for: a FIFO would hold
  // the archive's open here otherwise.
  if (auto file = bedrock::require_package_file(fs::path(path)); !file)
    return fail(std::move(file.error()));
  std::shared_lock folders(state.game_folders_lock());
  auto worlds = worlds_folder(state);
  if (!worlds) return fail(std::move(worlds.error()));
  return bedrock::restore_world(fs::path(path), *worlds);
}

}  // namespace orv::app
