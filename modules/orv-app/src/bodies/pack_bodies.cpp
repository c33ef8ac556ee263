/*
 * Implements the pack commands and the package check. `run_package_check` scans a package and
 * compares it with the packs in the settings channel's data folder and that channel's engine
 * version; it serves both a picked file and a catalogue download. Listing, uninstalling and
 * installing go through `settled_places`, so they refuse during an unfinished switch. The two
 * writers hold the game-folders lock shared across resolution and work, which a profile switch
 * waits for.
 */
#include "bodies/pack_bodies.h"

#include <map>
#include <shared_mutex>
#include <utility>

#include "bodies/game_places.h"
#include "orv/bedrock/archive.h"
#include "orv/bedrock/launch.h"
#include "orv/net/text.h"

namespace orv::app {

namespace fs = std::filesystem;
namespace bedrock = orv::bedrock;

// Built once on first call; only the title may be absent from the JSON.
const json::Record<PackageCheck>& json_record(json::Tag<PackageCheck>) {
  static const json::Record<PackageCheck> record{
      "PackageCheck",
      {json::field("path", &PackageCheck::path, json::required),
       json::field("report", &PackageCheck::report, json::required),
       json::field("canInstall", &PackageCheck::can_install, json::required),
       json::field("gameRunning", &PackageCheck::game_running, json::required),
       json::field("title", &PackageCheck::title, json::optional),
       json::field("source", &PackageCheck::source, json::required)}};
  return record;
}

std::string file_source_label(const fs::path& path) {
  // The last name the path walks to; "." steps add nothing.
  std::optional<fs::path> last;
  // `relative_path` drops any root, so "/" yields no name. Walking "a/b/./" visits a, b, "." and
  // an empty last part; the last name is b, giving "file:b".
  for (const auto& part : path.relative_path()) {
    if (part.empty() || part == ".") continue;
    last = part;
  }
  // A path ending in a step up names nothing: "a/.." gives "file:".
  if (!last || *last == "..") return "file:";
  return "file:" + text::path_text(*last);
}

Result<PackageCheck> run_package_check(const AppState& state, const std::string& path,
                                       std::optional<std::string> title, std::string source) {
  // Not `settled_places`: the check still runs while a switch is unfinished.
  const auto places = current_places(state);
  auto scan = bedrock::scan_package(fs::path(path));
  if (!scan) return fail(std::move(scan.error()));
  std::vector<bedrock::InstalledPack> installed;
  // Without a data folder the installed list stays empty, so the report compares against nothing.
  if (places.dirs.data) installed = bedrock::scan_installed_packs(*places.dirs.data);
  auto report = bedrock::build_check_report(*scan, channel_engine(places.detection, places.preview), installed);
  PackageCheck out;
  out.path = path;
  out.report = std::move(report);
  // Only the data folder's presence decides; the report plays no part.
  out.can_install = places.dirs.data.has_value();
  out.game_running = !bedrock::running_game_pids(state.platform()).empty();
  out.title = std::move(title);
  out.source = std::move(source);
  return out;
}

Result<std::vector<bedrock::PackRow>> list_packs_blocking(const AppState& state) {
  auto places = settled_places(state);
  if (!places) return fail(std::move(places.error()));
  auto data = require_data_dir(*places);
  if (!data) return fail(std::move(data.error()));
  // The same installed.json in the app data folder that `install_paths` names.
  const auto ledger = bedrock::read_ledger(state.data_dir / "installed.json");
  // The rule of `ledger_source_for` (exact location and folder, the first row
  // wins) as one index, so a long ledger is not walked once per pack.
  std::map<std::pair<std::string_view, std::string_view>, const std::string*> sources;
  // `try_emplace` keeps the first row for each key. The views point into `ledger`, which outlives
  // the map.
  for (const auto& row : ledger) sources.try_emplace({row.location, row.folder}, &row.source);
  auto packs = bedrock::scan_installed_packs(*data);
  std::vector<bedrock::PackRow> rows;
  rows.reserve(packs.size());
  for (auto& pack : packs) {
    std::optional<std::string> managed;
    // A pack with no ledger row is listed with no managed source.
    if (auto it = sources.find({pack.location, pack.folder}); it != sources.end())
      managed = *it->second;
    rows.push_back(bedrock::PackRow{std::move(pack), std::move(managed)});
  }
  return rows;
}

Status uninstall_pack_blocking(const AppState& state, std::string_view location,
                               std::string_view folder) {
  // Taken before resolving places, so the places stay valid through the uninstall; a profile
  // switch waits for this lock.
  std::shared_lock folders(state.game_folders_lock());
  auto places = settled_places(state);
  if (!places) return fail(std::move(places.error()));
  auto paths = install_paths(state.data_dir, *places);
  if (!paths) return fail(std::move(paths.error()));
  // The folder's move and its rows' removal in one turn of its location.
  auto moved = bedrock::uninstall_pack(*paths, location, folder, state.platform());
  if (!moved) return fail(std::move(moved.error()));
  return {};
}

Result<PackageCheck> check_package_blocking(const AppState& state, const std::string& path) {
  // The label comes from the path's last name, e.g. "/x/y.mcpack" gives "file:y.mcpack".
  return run_package_check(state, path, std::nullopt, file_source_label(fs::path(path)));
}

Result<bedrock::InstallResult> install_package_blocking(const AppState& state,
                                                        const std::string& path,
                                                        const std::string& source) {
  // Before the lock, which a profile switch waits for: a FIFO would hold
  // the archive's open here otherwise.
  if (auto file = bedrock::require_package_file(fs::path(path)); !file)
    return fail(std::move(file.error()));
  // Taken only after the file check above, and held through resolution and the whole install.
  std::shared_lock folders(state.game_folders_lock());
  auto places = settled_places(state);
  if (!places) return fail(std::move(places.error()));
  auto paths = install_paths(state.data_dir, *places);
  if (!paths) return fail(std::move(paths.error()));
  // The caller's source is passed through as the install's source.
  return bedrock::install_package_files(fs::path(path), *paths, channel_engine(places->detection, places->preview),
                                        bedrock::InstallOptions{source, false}, state.platform());
}

Result<PackageCheck> hub_prepare_blocking(const AppState& state, const std::string& path,
                                          std::optional<std::string> title, std::string source) {
  // The same check as a picked file, with the caller's title and source.
  return run_package_check(state, path, std::move(title), std::move(source));
}

}  // namespace orv::app
