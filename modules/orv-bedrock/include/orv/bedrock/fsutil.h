// The app data folder and the file utilities shared by the game integration.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "orv/bedrock/platform/platform.h"
#include "orv/net/error.h"
#include "orv/net/file_write.h"

namespace orv::bedrock {

namespace fs = std::filesystem;

// ORVB_HOME as given; else LOCALAPPDATA/ORMBedrock; else HOME/.local/share/ORMBedrock.
fs::path app_root();

// UTC "YYYYMMDD-HHMMSS"; instants before 1970 count as 1970-01-01 00:00:00.
std::string now_stamp();
std::string stamp_at(std::chrono::system_clock::time_point when);

// Moves an item into `folder` as "<stamp>-<name>" (then "-1", "-2", ...), by a
// rename that never replaces anything. Across volumes the item is copied to a
// temporary name in `folder` (".orvb-tmp-<hex>"), the whole copy gets its
// name, and only then is the item taken away: a folder by one rename to a
// temporary name beside it, then removed; callers work in the turn of the
// item's folder, and the next operation that takes that turn removes what a
// removal cut short leaves. When the item cannot be taken away, its copy is
// removed again and the error returned, the item whole in its place. Renames,
// the copy and the removal go through `platform`.
Result<fs::path> move_aside(const fs::path& item, const fs::path& folder,
                            const Platform& platform = system_platform());
// The place `move_aside` tries for `item` in `folder` at its `n`-th attempt
// (from 0), with the time stamp of now; it may be taken.
fs::path aside_candidate(const fs::path& item, const fs::path& folder, unsigned n);

// `folder/name`, or the first free of `name-2`, `name-3`, ...
fs::path unique_path(const fs::path& folder, std::string_view name);

// The atomic write and its clean-up are the common services' own
// (`orv::atomic_write`, `orv::remove_stale_temporaries`), named here too for
// the game integration's callers.
using orv::atomic_write;
using orv::remove_stale_temporaries;

// `atomic_write` whose final rename goes through the platform, so that a
// test can end the process at that step.
Status atomic_write(const fs::path& path, std::string_view bytes, const Platform& platform);

// Copies a folder tree; links are copied as the files they point to. Tells
// `platform` of each file before it is copied.
Status copy_dir(const fs::path& source, const fs::path& destination,
                const Platform& platform = system_platform());
// `copy_dir`, leaving out the entries directly in `source` whose names
// `leave_out` picks (and everything below them).
Status copy_dir_except(const fs::path& source, const fs::path& destination,
                       bool (*leave_out)(std::string_view),
                       const Platform& platform = system_platform());

// Total size of the files below `path`; links are not followed.
std::uint64_t folder_size(const fs::path& path);

// Whether anything (file, folder or link, even a dangling one) is at `path`.
bool entry_exists(const fs::path& path);

// Renames `from` to `to` only when `to` does not exist.
std::error_code rename_noreplace(const fs::path& from, const fs::path& to);

}  // namespace orv::bedrock
