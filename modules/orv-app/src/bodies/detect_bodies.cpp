/*
 * Runs the blocking bodies of detection, the versions check and the doctor. Detection and the
 * doctor resolve the settings channel's places through `current_places`: detection uses the cached
 * detection unless forced, and the doctor always uses a fresh one. The versions check reads the
 * cached detection directly and only compares. Latest versions come from `fetch_latest_cached`
 * over the one cache file `cache/ver.json`, which `versions_check_blocking` and `doctor_latest`
 * share.
 */
#include "bodies/detect_bodies.h"

#include "bodies/game_places.h"
#include "orv/bedrock/launch.h"
#include "orv/bedrock/packs.h"

namespace orv::app {

namespace fs = std::filesystem;
namespace bedrock = orv::bedrock;

namespace {

// The one cache path both fetches below hand to `fetch_latest_cached`, under the app data folder.
fs::path version_cache(const AppState& state) {
  return state.data_dir / "cache" / "ver.json";
}

}  // namespace

DetectResult detect_blocking(const AppState& state, bool force) {
  auto places = current_places(state, force);
  DetectResult out;
  out.detection = std::move(places.detection);
  // Only `detection` and the two `dirs` members are moved out, so `places.preview` is still intact
  // for the channel below.
  out.places = Places{std::move(places.dirs.data), std::move(places.dirs.worlds)};
  // The game counts as running when any game process id is found.
  out.game_running = !bedrock::running_game_pids(state.platform()).empty();
  out.channel = channel_of(places.preview);
  return out;
}

Result<std::vector<bedrock::VersionsCheck>> versions_check_blocking(
    const AppState& state, bool force, const bedrock::VersionFeed& feed) {
  auto client = state.shared_net_client();
  if (!client) return fail(std::move(client.error()));
  auto latest = bedrock::fetch_latest_cached(*client, version_cache(state), force, feed);
  if (!latest) return fail(std::move(latest.error()));
  // The cached detection, never refreshed here even with `force`: `force` only reaches the feed
  // fetch.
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
  // Never forces a refetch; a failed client or fetch collapses to none, and its error is dropped.
  auto latest = bedrock::fetch_latest_cached(*client, version_cache(state), false, feed);
  if (!latest) return std::nullopt;
  return std::move(*latest);
}

std::vector<bedrock::Finding> doctor_run_blocking(const AppState& state,
                                                  const std::optional<bedrock::Latest>& latest) {
  // Always a fresh detection, whatever the cache holds.
  auto places = current_places(state, true);
  bedrock::DoctorInput input;
  // Without a data folder, packs and free space are left as `DoctorInput` sets them.
  if (places.dirs.data) {
    input.packs = bedrock::scan_installed_packs(*places.dirs.data);
    input.free_bytes = bedrock::free_disk_bytes(*places.dirs.data, state.platform());
  }
  // Moved only after the reads above, which still need `places.dirs.data`.
  input.detection = std::move(places.detection);
  input.data_folder = std::move(places.dirs.data);
  input.latest = latest;
  input.channel = channel_of(places.preview);
  return bedrock::run_doctor(input);
}

}  // namespace orv::app
