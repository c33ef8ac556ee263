#include "orv/app/recovery.h"

#include "orv/bedrock/game_dirs.h"
#include "orv/bedrock/profiles.h"

namespace orv::app {

namespace bedrock = orv::bedrock;

void recover_switches_at_start(const AppState& state) {
  const auto detection = state.cached_detection(false);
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

}  // namespace orv::app
