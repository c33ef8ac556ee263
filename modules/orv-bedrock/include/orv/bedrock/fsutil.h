// The app data folder and the file utilities shared by the game integration.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "orv/net/error.h"

namespace orv::bedrock {

namespace fs = std::filesystem;

// ORVB_HOME as given; else LOCALAPPDATA/ORMBedrock; else HOME/.local/share/ORMBedrock.
fs::path app_root();

// UTC "YYYYMMDD-HHMMSS"; instants before 1970 count as 1970-01-01 00:00:00.
std::string now_stamp();
std::string stamp_at(std::chrono::system_clock::time_point when);

// Moves an item into `folder` as "<stamp>-<name>" (then "-1", "-2", ...), by a
// rename that never replaces anything, or by copy and remove across devices.
Result<fs::path> move_aside(const fs::path& item, const fs::path& folder);

// `folder/name`, or the first free of `name-2`, `name-3`, ...
fs::path unique_path(const fs::path& folder, std::string_view name);

// Replaces `path` with `bytes` so that a reader sees the old or the new
// content, never a mix, and the new content is on disk when this returns.
// Writes through "<stem>.<16 hex digits>.tmp" beside it.
Status atomic_write(const fs::path& path, std::string_view bytes);

// Removes the temporary files that writes of `path` cut short by a crash left
// beside it. For the file's owner, with the file's lock held, so that no
// write of `path` is under way; failures to remove are ignored.
void remove_stale_temporaries(const fs::path& path);

// Copies a folder tree; links are copied as the files they point to.
Status copy_dir(const fs::path& source, const fs::path& destination);
// `copy_dir`, leaving out the entries directly in `source` whose names
// `leave_out` picks (and everything below them).
Status copy_dir_except(const fs::path& source, const fs::path& destination, bool (*leave_out)(std::string_view));

// Total size of the files below `path`; links are not followed.
std::uint64_t folder_size(const fs::path& path);

// Renames `from` to `to` only when `to` does not exist.
std::error_code rename_noreplace(const fs::path& from, const fs::path& to);

}  // namespace orv::bedrock
