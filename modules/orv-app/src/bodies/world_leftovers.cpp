// What unpacks cut short left in the game's worlds folders, removed at start.
#include <shared_mutex>

#include "orv/app/recovery.h"
#include "orv/bedrock/game_dirs.h"
#include "orv/bedrock/worlds.h"

namespace orv::app {

namespace bedrock = orv::bedrock;

void remove_unpack_leftovers_at_start(const AppState& state, const bedrock::Detection& detection) {
  // A writer into the game's folders, like the commands that restore.
  std::shared_lock folders(state.game_folders_lock());
  // Every worlds folder of both channels, as for the install recovery: the
  // commands of a channel use one user's, a settings change or the next
  // detection may pick another, and a profile switch carries whichever is
  // active.
  for (const auto& folder : bedrock::install_folders(detection))
    if (folder.location == bedrock::kWorldsLocation) bedrock::remove_unpack_leftovers(folder.path);
}

}  // namespace orv::app
