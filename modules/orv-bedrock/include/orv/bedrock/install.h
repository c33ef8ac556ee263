// Installing a checked package into the game's folders, and the install
// ledger `installed.json` that records what was installed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orv/bedrock/archive.h"
#include "orv/bedrock/check.h"
#include "orv/bedrock/platform/platform.h"
#include "orv/net/error.h"
#include "orv/net/json_record.h"

namespace orv::bedrock {

namespace fs = std::filesystem;

// One row of installed.json; every key is required and text.
struct LedgerEntry {
  std::string kind;  // "pack" or "world"
  std::string name;
  std::string uuid;     // empty for a world
  std::string version;  // display form; empty for a world
  std::string location;  // pack folder name, or "minecraftWorlds"
  std::string folder;
  std::string source;
  std::string sha1;  // of the package file; empty when it could not be read
  std::string installed_at;  // "installedAt": the time stamp
};

struct InstallPaths {
  fs::path data;    // the channel's com.mojang folder
  fs::path worlds;  // its worlds folder
  fs::path trash;
  fs::path ledger;  // installed.json
};

struct InstallOptions {
  std::string source;
  bool force = false;  // install even when the check reports an error
};

struct InstalledItem {
  std::string kind;
  std::string name;
  std::string uuid;
  std::string version;
  std::string location;
  std::string folder;
  fs::path path;
  std::optional<fs::path> replaced;  // where the earlier copy went in the trash
};

struct InstallResult {
  CheckReport check;
  std::vector<InstalledItem> items;  // packs in scan order, then worlds
};

// The ledger location of installed worlds.
inline constexpr std::string_view kWorldsLocation = "minecraftWorlds";

// Finishes the installs cut short before this one (`recover_installs`), checks
// the package afresh (refusing with reason "checkFailed" unless forced),
// unpacks each pack and world into a temporary folder beside its destination,
// then, under a journal beside the ledger, renames them into place, moves
// replaced copies to the trash and adds the rows to the ledger (an unreadable
// one counts as empty and is kept in the trash). Installs, uninstalls and
// copies of the same folders take turns. On failure everything is put back:
// no new copy or temporary folder remains, the replaced copies are back in
// place and the ledger is unchanged; an earlier copy that cannot be put back
// is named in the detail "earlierCopy" (where it is in the trash) and the
// message says so. Cut short by a crash, the install is finished or undone
// by the next recovery.
Result<InstallResult> install_package_files(const fs::path& package, const InstallPaths& paths,
                                            const std::optional<GameVersion>& game, const InstallOptions& options,
                                            const Platform& platform = system_platform());

// Ends every install that a process cut short, as the journals beside
// `ledger` record it: one that had put everything in place is finished (its
// rows go into the ledger); any other is undone (its new copies go, the
// earlier copies come back from the trash). Each works in the turns of the
// folders its journal names, so an install still running in this process is
// waited for and left alone. Safe to run again after being cut short itself.
// The first failure is answered after every journal was tried; an earlier
// copy that could not be put back is named in "earlierCopy", and that
// journal is done with.
Status recover_installs(const fs::path& ledger, const fs::path& trash, const Platform& platform = system_platform());

// The rows of the ledger; empty when it is missing or unreadable.
std::vector<LedgerEntry> read_ledger(const fs::path& path);
// Replaces the ledger atomically with `rows` (pretty JSON, "[]" when empty).
Status write_ledger(const fs::path& path, const std::vector<LedgerEntry>& rows);
// Drops the rows of one installed folder; writes only when a row was dropped.
Status remove_ledger_entries(const fs::path& path, std::string_view location, std::string_view folder);
// The source label of the first row for (location, folder).
std::optional<std::string> ledger_source_for(const std::vector<LedgerEntry>& rows, std::string_view location,
                                             std::string_view folder);

// Unpacks `prefix` of the scanned package into ".orvb-tmp-<hex>" in `parent`,
// gives its manifest.json and level.dat the game's own names when the package
// spelt them in other letters, then renames it to `destination` (never over
// an existing one); the temporary folder is removed on any failure. The
// budget is the package's.
Status extract_via_temp(const PackageScan& scan, std::string_view prefix, const fs::path& parent,
                        const fs::path& destination, ExtractBudget& budget,
                        const Platform& platform = system_platform());
Status extract_via_temp(const PackageScan& scan, std::string_view prefix, const fs::path& parent,
                        const fs::path& destination);

const json::Record<LedgerEntry>& json_record(json::Tag<LedgerEntry>);
const json::Record<InstalledItem>& json_record(json::Tag<InstalledItem>);
const json::Record<InstallResult>& json_record(json::Tag<InstallResult>);

}  // namespace orv::bedrock
