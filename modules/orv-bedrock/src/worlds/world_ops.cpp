// Checking a world id, deleting a world into the trash and restoring a backup.
#include "orv/bedrock/archive.h"
#include "orv/bedrock/detection.h"
#include "orv/bedrock/fsutil.h"
#include "orv/bedrock/random.h"
#include "orv/bedrock/worlds.h"
#include "support/folder_turns.h"

namespace orv::bedrock {

namespace {

constexpr std::string_view kLevelDat = "level.dat";

bool exists_no_follow(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace

void remove_unpack_leftovers(const fs::path& worlds_folder) {
  // Only in the folder's turn: every restore and install into it holds that
  // turn while its temporary folder is live.
  remove_stale_unpack_folders_if_free(worlds_folder);
}

Result<fs::path> check_world_id(const fs::path& worlds_folder, std::string_view id) {
  if (id.empty() || id == "." || id == ".." || id.find_first_of("/\\:") != std::string_view::npos)
    return fail(with_reason(with_detail(error_new(ErrorKind::UnsafePath, "bad world id"), "id", id), "badWorldId"));
  auto path = worlds_folder / std::string(id);
  std::error_code ec;
  if (!fs::is_regular_file(path / "level.dat", ec) || !is_strictly_inside(worlds_folder, path))
    return fail(
        with_reason(with_detail(error_new(ErrorKind::NotFound, "world not found"), "id", id), "worldNotFound"));
  return path;
}

Result<fs::path> delete_world(const fs::path& worlds_folder, std::string_view id,
                              const fs::path& trash_folder, const Platform& platform) {
  // In the worlds folder's turn, as restores and installs: a move between
  // volumes hides the world there under a temporary name while it is
  // removed, which no other turn may take for a leftover meanwhile; and this
  // turn clears what such a removal cut short left.
  FolderTurns turn({worlds_folder});
  auto path = check_world_id(worlds_folder, id);
  if (!path) return fail(std::move(path.error()));
  return move_aside(*path, trash_folder, platform);
}

Status name_level_file(const fs::path& world_folder, const Platform& platform) {
  return give_game_name(world_folder, kLevelDat, platform);
}

Result<std::string> restore_world(const fs::path& file, const fs::path& worlds_folder,
                                  const Platform& platform) {
  auto scan = scan_package(file);
  if (!scan) return fail(std::move(scan.error()));
  if (scan->worlds.empty())
    return fail(with_reason(error_new(ErrorKind::Unsupported, "this file has no world (level.dat)"), "noWorld"));
  const auto& prefix = scan->worlds.front().dir;
  // Unpacks into the worlds folder take turns (installs of worlds included).
  FolderTurns turn({worlds_folder});

  std::error_code ec;
  fs::create_directories(worlds_folder, ec);
  if (ec) return fail(io_error(ec, worlds_folder));

  std::string id;
  do {
    id = random_world_id();
  } while (exists_no_follow(worlds_folder / id));
  auto tmp = worlds_folder / unpack_temp_name();

  Status placed = [&]() -> Status {
    ExtractBudget budget;
    if (auto written = extract_prefix(file, prefix, tmp, budget, platform); !written)
      return fail(std::move(written.error()));
    if (auto named = name_level_file(tmp, platform); !named) return named;
    // Never onto a world that appeared since the id was drawn.
    if (auto err = rename_noreplace(tmp, worlds_folder / id)) return fail(io_error(err, worlds_folder));
    return {};
  }();
  if (!placed) {
    fs::remove_all(tmp, ec);
    return fail(std::move(placed.error()));
  }
  return id;
}

}  // namespace orv::bedrock
