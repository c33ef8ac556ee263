// Reading world folders and listing worlds and backups.
#include <sys/stat.h>

#include <algorithm>

#include "orv/bedrock/fsutil.h"
#include "orv/bedrock/nbt.h"
#include "orv/bedrock/worlds.h"
#include "orv/net/file_read.h"
#include "orv/net/text.h"
#include "worlds/backup_part.h"

namespace orv::bedrock {

namespace {

// The trimmed text of levelname.txt; nothing when it is missing, unreadable,
// too large or not UTF-8.
std::optional<std::string> level_name_txt(const fs::path& folder) {
  auto bytes = read_file_capped(folder / "levelname.txt", kLevelNameTxtCap);
  if (!bytes || !text::is_valid_utf8(*bytes)) return std::nullopt;
  auto name = text::trim(*bytes);
  if (name.empty()) return std::nullopt;
  return name;
}

std::optional<std::int64_t> integer_at(const NbtCompound& root, std::string_view key) {
  auto it = root.find(key);
  if (it == root.end()) return std::nullopt;
  return it->second.integer();
}

// "1.21.50" from the first three integers of the list; nothing when none.
std::optional<std::string> version_of(const NbtCompound& root) {
  auto it = root.find("lastOpenedWithVersion");
  if (it == root.end() || !it->second.list()) return std::nullopt;
  std::string out;
  int taken = 0;
  for (const auto& item : it->second.list()->items) {
    auto v = item.integer();
    if (!v) continue;
    if (taken > 0) out += '.';
    out += std::to_string(*v);
    if (++taken == 3) break;
  }
  if (taken == 0) return std::nullopt;
  return out;
}

// An experiment switched on: any toggle but the two bookkeeping flags at 1.
bool experiments_of(const NbtCompound& root) {
  auto it = root.find("experiments");
  if (it == root.end() || !it->second.compound()) return false;
  for (const auto& [key, value] : *it->second.compound()) {
    if (key == "experiments_ever_used" || key == "saved_with_toggled_experiments") continue;
    if (value.integer() == 1) return true;
  }
  return false;
}

void apply_level_dat(WorldInfo& world, const NbtCompound& root, bool has_level_name) {
  if (!has_level_name) {
    auto it = root.find("LevelName");
    if (it != root.end() && it->second.string()) world.name = *it->second.string();
  }
  world.gameType = integer_at(root, "GameType");
  world.seed = integer_at(root, "RandomSeed");
  world.lastPlayed = integer_at(root, "LastPlayed");
  world.version = version_of(root);
  world.experiments = experiments_of(root);
}

// "level.dat: file too large (N bytes)", N the file's size (at least what was read).
bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

}  // namespace

std::optional<WorldInfo> read_world(const fs::path& folder) {
  auto id_path = folder.filename();
  if (id_path.empty()) return std::nullopt;
  auto id = text::path_text(id_path);
  if (id.starts_with(".orvb-")) return std::nullopt;
  auto level_dat = folder / "level.dat";
  if (!is_file(level_dat)) return std::nullopt;

  WorldInfo world;
  world.id = id;
  world.dir = folder;
  auto level_name = level_name_txt(folder);
  world.name = level_name ? *level_name : id;
  if (auto icon = folder / "world_icon.jpeg"; is_file(icon)) world.icon = icon;
  world.size = folder_size(folder);

  auto bytes = read_file_capped(level_dat, kLevelDatCap);
  if (!bytes) {
    const bool too_large = bytes.error().reason() == "fileTooLarge";
    world.broken = (too_large ? "level.dat: " : "") + bytes.error().message;
    return world;
  }
  auto root = read_level_dat(*bytes);
  if (!root) {
    world.broken = root.error().message;
    return world;
  }
  apply_level_dat(world, *root->compound(), level_name.has_value());
  return world;
}

std::vector<WorldInfo> list_worlds(const fs::path& worlds_folder) {
  remove_unpack_leftovers(worlds_folder);
  std::vector<WorldInfo> out;
  std::error_code ec;
  fs::directory_iterator it(worlds_folder, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code entry_ec;
    if (!it->is_directory(entry_ec) || entry_ec) continue;
    if (auto world = read_world(it->path())) out.push_back(std::move(*world));
  }
  std::stable_sort(out.begin(), out.end(), [](const WorldInfo& a, const WorldInfo& b) {
    auto ta = a.lastPlayed.value_or(0), tb = b.lastPlayed.value_or(0);
    if (ta != tb) return ta > tb;
    return a.name < b.name;
  });
  return out;
}

std::vector<BackupInfo> list_backups(const fs::path& backups_folder) {
  remove_stale_backup_parts(backups_folder);
  std::vector<BackupInfo> out;
  std::error_code ec;
  fs::directory_iterator it(backups_folder, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const auto& path = it->path();
    if (path.extension() != ".mcworld") continue;
    // Only what a restore can read as a file: a FIFO or a device would never
    // end, and a folder or a dangling link is no backup. A link counts by the
    // file it names, whose bytes a restore reads; stat opens nothing.
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    out.push_back(BackupInfo{text::path_text(path), text::path_text(path.filename()),
                             static_cast<std::uint64_t>(st.st_size),
                             st.st_mtim.tv_sec > 0 ? static_cast<std::uint64_t>(st.st_mtim.tv_sec) : 0});
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const BackupInfo& a, const BackupInfo& b) { return a.modified > b.modified; });
  return out;
}

}  // namespace orv::bedrock
