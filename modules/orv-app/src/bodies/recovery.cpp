#include "orv/app/recovery.h"

#include <shared_mutex>

#include "orv/bedrock/game_dirs.h"
#include "orv/bedrock/install.h"
#include "orv/bedrock/profiles.h"

namespace orv::app {

namespace bedrock = orv::bedrock;

void recover_switches_at_start(const AppState& state) {
  {
    // Installs name their own folders in their journals; they end before any
    // switch may move those folders.
    std::shared_lock folders(state.game_folders_lock());
    end_cut_short_installs(state);
  }
  const auto detection = state.cached_detection(false);
  remove_unpack_leftovers_at_start(state, detection);
  for (bool preview : {false, true}) {
    auto dirs = bedrock::game_data_dir(detection, preview);
    if (!dirs.data) continue;
    auto worlds = dirs.worlds ? *dirs.worlds : *dirs.data / "minecraftWorlds";
    AppState::FolderMove moving(state);
    auto resumed =
        bedrock::resume_switch(state.platform(), bedrock::profiles_path(state.data_dir, preview),
                               bedrock::profile_items(*dirs.data, worlds));
    if (resumed && *resumed) state.clear_detection();
  }
}

void end_cut_short_installs(const AppState& state) {
  (void)bedrock::recover_installs(state.data_dir / "installed.json", state.data_dir / "trash", state.platform());
}

}  // namespace orv::app
