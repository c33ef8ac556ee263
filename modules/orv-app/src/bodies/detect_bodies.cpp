#include "bodies/detect_bodies.h"

#include "bodies/game_places.h"
#include "orv/bedrock/game_dirs.h"
#include "orv/bedrock/launch.h"
#include "orv/bedrock/packs.h"

namespace orv::app {

namespace fs = std::filesystem;
namespace bedrock = orv::bedrock;

namespace {

fs::path version_cache(const AppState& state) {
  return state.data_dir / "cache" / "ver.json";
}

}  // namespace

DetectResult detect_blocking(const AppState& state, bool force) {
  DetectResult out;
  out.detection = state.cached_detection(force);
  const bool preview = state.settings_preview();
  auto dirs = bedrock::game_data_dir(out.detection, preview);
  out.places = Places{std::move(dirs.data), std::move(dirs.worlds)};
  out.game_running = !bedrock::running_game_pids(state.platform()).empty();
  out.channel = channel_of(preview);
  return out;
}

Result<std::vector<bedrock::VersionsCheck>> versions_check_blocking(
    const AppState& state, bool force, const bedrock::VersionFeed& feed) {
  auto client = state.shared_net_client();
  if (!client) return fail(std::move(client.error()));
  auto latest = bedrock::fetch_latest_cached(*client, version_cache(state), force, feed);
  if (!latest) return fail(std::move(latest.error()));
  auto detection = state.cached_detection(false);
  std::vector<bedrock::VersionsCheck> rows;
  rows.reserve(detection.installs.size());
  for (const auto& install : detection.installs)
    rows.push_back(bedrock::compare_installed(install, *latest));
  return rows;
}

std::optional<bedrock::Latest> doctor_latest(const AppState& state,
                                             const bedrock::VersionFeed& feed) {
  auto client = state.shared_net_client();
  if (!client) return std::nullopt;
  auto latest = bedrock::fetch_latest_cached(*client, version_cache(state), false, feed);
  if (!latest) return std::nullopt;
  return std::move(*latest);
}

std::vector<bedrock::Finding> doctor_run_blocking(const AppState& state,
                                                  const std::optional<bedrock::Latest>& latest) {
  bedrock::DoctorInput input;
  input.detection = state.cached_detection(true);
  const bool preview = state.settings_preview();
  auto dirs = bedrock::game_data_dir(input.detection, preview);
  if (dirs.data) {
    input.packs = bedrock::scan_installed_packs(*dirs.data);
    input.free_bytes = bedrock::free_disk_bytes(*dirs.data, state.platform());
  }
  input.data_folder = std::move(dirs.data);
  input.latest = latest;
  input.channel = channel_of(preview);
  return bedrock::run_doctor(input);
}

}  // namespace orv::app
