// The worlds in the game's worlds folder, the world backups the application
// keeps, and backing up, restoring and deleting a world.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "orv/bedrock/json_path.h"
#include "orv/bedrock/platform/platform.h"
#include "orv/net/error.h"
#include "orv/net/json_record.h"

namespace orv::bedrock {

namespace fs = std::filesystem;

// One world folder and what its level.dat and companion files say.
struct WorldInfo {
  std::string id;  // the folder's name
  fs::path dir;
  std::string name;
  std::optional<fs::path> icon;  // world_icon.jpeg when it is a file
  std::optional<std::int64_t> gameType;
  std::optional<std::int64_t> seed;
  std::optional<std::int64_t> lastPlayed;
  std::optional<std::string> version;  // "1.21.50"
  std::uint64_t size = 0;
  bool experiments = false;
  std::optional<std::string> broken;  // why level.dat cannot be used
};

// One .mcworld file in the backups folder.
struct BackupInfo {
  std::string path;
  std::string file;
  std::uint64_t size = 0;
  std::uint64_t modified = 0;  // seconds since 1970, 0 for earlier times
};

struct WorldsList {
  std::optional<std::string> dir;  // null when no worlds folder is known
  std::vector<WorldInfo> worlds;
  std::vector<BackupInfo> backups;
};

// The largest level.dat that is read: real ones are a few kilobytes, and a
// forged one must not cost the listing more than a bounded amount of memory.
// A larger one lists as broken, "level.dat: file too large (N bytes)".
inline constexpr std::uint64_t kLevelDatCap = 16u << 20;
// The most of a levelname.txt that is read; a larger one counts as unreadable.
inline constexpr std::uint64_t kLevelNameTxtCap = 64u << 10;

// Nothing for a folder that is no world (no level.dat, or a temporary
// ".orvb-" folder); a level.dat that cannot be used sets `broken`.
std::optional<WorldInfo> read_world(const fs::path& folder);

// Most recently played first, then by name; never fails. Removes first what
// unpacks cut short left in the folder (`remove_unpack_leftovers`).
std::vector<WorldInfo> list_worlds(const fs::path& worlds_folder);

// Removes the temporary folders (".orvb-tmp-<hex>") that restores and
// installs cut short by a crash or a kill left in the worlds folder: half a
// world each, never listed, and carried along by a profile switch. While a
// restore or install into the folder is under way, does nothing and returns
// at once (its temporary folder is live). Failures are ignored.
void remove_unpack_leftovers(const fs::path& worlds_folder);

// The regular ".mcworld" files (a link counts by the file it names, with that
// file's size and time), newest first; never fails, and never opens an entry
// that is no regular file. Removes first the temporary files that backups cut
// short left in the folder, which would otherwise take their space for good
// without ever being listed.
std::vector<BackupInfo> list_backups(const fs::path& backups_folder);

// The world folder named by `id`: UnsafePath "badWorldId" for an id that is
// not one plain name, NotFound "worldNotFound" when it holds no level.dat.
Result<fs::path> check_world_id(const fs::path& worlds_folder, std::string_view id);

// Writes `<name>_<id>_<stamp>.mcworld` through a temporary ".mcworld.part"
// file of its own; when that name is taken (another backup in the same
// second), the first free of `<name>_<id>_<stamp>-1.mcworld`, `-2`, ...
// Never replaces a file. Removes first the temporary files that backups cut
// short left in the backups folder.
Result<fs::path> backup_world(const fs::path& worlds_folder, std::string_view id,
                              const fs::path& backups_folder);

// Moves the world into the trash (`move_aside` through `platform`) in the
// worlds folder's turn, as restores and installs of worlds take it; returns
// where it went.
Result<fs::path> delete_world(const fs::path& worlds_folder, std::string_view id,
                              const fs::path& trash_folder,
                              const Platform& platform = system_platform());

// Unpacks the first world of a .mcworld as a new world; returns its id.
Result<std::string> restore_world(const fs::path& file, const fs::path& worlds_folder,
                                  const Platform& platform = system_platform());

// Gives the level file of an unpacked world the game's own name "level.dat"
// when the package spelt it in other letters (LEVEL.DAT): package scans
// find it in any case, while the world list, backup and delete look for
// level.dat. Does nothing when level.dat exists or no level file is there.
Status name_level_file(const fs::path& world_folder, const Platform& platform = system_platform());

// JSON forms, keys in declaration order.
const json::Record<WorldInfo>& json_record(json::Tag<WorldInfo>);
const json::Record<BackupInfo>& json_record(json::Tag<BackupInfo>);
const json::Record<WorldsList>& json_record(json::Tag<WorldsList>);

}  // namespace orv::bedrock
