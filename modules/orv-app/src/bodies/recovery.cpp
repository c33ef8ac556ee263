#include "orv/app/recovery.h"

#include <iostream>
#include <mutex>
#include <shared_mutex>

#include "bodies/game_places.h"
#include "orv/app/records.h"
#include "orv/bedrock/game_dirs.h"
#include "orv/bedrock/install.h"
#include "orv/bedrock/profiles.h"
#include "orv/net/text.h"

namespace orv::app {

namespace bedrock = orv::bedrock;

namespace {

// One line on the program's log for each journal no recovery acts on now,
// and for each folder a recovery left as it is.
void tell(const bedrock::InstallRecovery& recovered) {
  for (const auto& aside : recovered.set_aside)
    std::cerr << kProductName << ": an install journal was set aside as "
              << text::path_text(aside.kept) << ": " << aside.why << std::endl;
  if (recovered.not_looked_at)
    std::cerr << kProductName
              << ": install journals were not read: " << recovered.not_looked_at->message << " ("
              << recovered.not_looked_at->detail("path") << ")" << std::endl;
  for (const auto& waiting : recovered.waiting) {
    std::cerr << kProductName << ": " << install_named(waiting.installing, waiting.journal)
              << " was cut short and waits, to be ended once its folders are found: "
              << text::path_list(waiting.folders) << " (journal "
              << text::path_text(waiting.journal) << ")";
    // Where another folder stands in at a path: why it is not found, and the ways out.
    if (!waiting.why.empty()) std::cerr << ": " << waiting.why << " \u2014 " << waiting.remedy;
    std::cerr << std::endl;
  }
  for (const auto& left : recovered.unproven)
    std::cerr
        << kProductName << ": " << install_named(left.installing, left.journal)
        << " that was cut short was ended, but " << text::path_text(left.folder)
        << " was left as it is: it cannot be proven to be the folder the install made or moved"
        << std::endl;
  for (const auto& install : recovered.unsettled)
    std::cerr << kProductName << ": " << install_unfinished_text(install) << std::endl;
}

}  // namespace

void recover_switches_at_start(const AppState& state) {
  const auto detection = state.cached_detection(false);
  Status installs_ended;
  {
    // Installs name their own folders in their journals; they end before any
    // switch may move those folders, and before any command writes there.
    std::unique_lock folders(state.game_folders_lock());
    installs_ended = end_cut_short_installs(state, detection);
  }
  remove_unpack_leftovers_at_start(state, detection);
  // A resume would move folders that an unfinished install's journal names.
  if (!installs_ended) return;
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

Status end_cut_short_installs(const AppState& state, const bedrock::Detection& detection) {
  // The game's folders as the disk holds them at this try: a folder that
  // came back since `detection` was made is found, so that "try again"
  // works without a restart.
  const auto roots = bedrock::detect_data_roots(state.platform());
  const bedrock::RecoveryScope scope{state.data_dir / "installed.json", state.data_dir / "trash",
                                     bedrock::install_folders(roots), true};
  const auto recovered = bedrock::recover_installs(scope, state.platform());
  // What the caller goes on to resolve its folders from must not be older
  // than what the recovery went by.
  if (roots != detection.data) state.clear_detection();
  tell(recovered);
  if (!recovered.unsettled.empty()) return fail(install_unfinished_error(recovered.unsettled));
  return {};
}

}  // namespace orv::app
