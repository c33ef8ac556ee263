// What unpacks cut short left in the game's worlds folders, removed at start.
#include <shared_mutex>
#include <vector>

#include "orv/app/recovery.h"
#include "orv/bedrock/worlds.h"

namespace orv::app {

namespace fs = std::filesystem;
namespace bedrock = orv::bedrock;

namespace {

// Every worlds folder of the detection, of both channels: the commands and
// installs of a channel use one user's, a settings change or the next
// detection may pick another, and a profile switch carries whichever is
// active. The "Shared" user's is the one installs fall back to.
std::vector<fs::path> known_worlds_folders(const bedrock::Detection& detection) {
  std::vector<fs::path> out;
  for (const auto& root : detection.data)
    for (const auto& user : root.users) out.push_back(user.path / "minecraftWorlds");
  return out;
}

}  // namespace

void remove_unpack_leftovers_at_start(const AppState& state, const bedrock::Detection& detection) {
  // A writer into the game's folders, like the commands that restore.
  std::shared_lock folders(state.game_folders_lock());
  for (const auto& worlds : known_worlds_folders(detection))
    bedrock::remove_unpack_leftovers(worlds);
}

}  // namespace orv::app
