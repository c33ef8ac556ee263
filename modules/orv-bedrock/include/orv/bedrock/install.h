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
// The pack folders of the data folder that installs put packs into.
inline constexpr std::string_view kInstallLocations[] = {"resource_packs", "behavior_packs",
                                                         "skin_packs", "world_templates"};

// A game folder that installs put new copies into.
struct InstallFolder {
  fs::path path;
  // The ledger location of what lies there: one of `kInstallLocations`, or
  // `kWorldsLocation` for a worlds folder.
  std::string location;
};

// The folders an install into `paths` puts copies into: the four pack
// folders of its data folder, and its worlds folder.
std::vector<InstallFolder> install_folders(const InstallPaths& paths);

// Where a recovery of installs cut short may act.
struct RecoveryScope {
  fs::path ledger;  // installed.json; the journals lie in "installing" beside it
  fs::path trash;   // the app's trash, where earlier copies go
  std::vector<InstallFolder> folders;
  // `folders` are all the folders of the games found now: a journal that no
  // install can have written is set aside, and one naming folders not found
  // now (not in `folders`, or not, on the disk, the folders it changed)
  // waits, told. Otherwise both are left as they are, for a recovery over
  // the whole scope; either way a journal holding back folders of `folders`
  // (found, or not provably others) counts as unsettled.
  bool whole = false;
};

// A journal that a recovery would not act on, kept where no recovery reads.
struct SetAsideJournal {
  fs::path journal;  // where it lay
  fs::path kept;     // where it lies now ("installing/set-aside")
  std::string why;
};

// An install that a recovery could not end: its journal stays.
struct UnsettledInstall {
  fs::path journal;
  // What it was installing: its packs and worlds by name, or else the
  // folders it was putting in place; empty when its journal was not read.
  std::string installing;
  // What the recovery met (on the `path` it names, where one).
  AppError error;
  // What would let a later recovery end it, as a user can do it.
  std::string remedy;
};

// An install whose journal names only game folders that are not found (a
// drive not mounted, the game being reinstalled, an empty tree standing in
// at the path): its journal stays as it is, for a recovery that finds them.
struct WaitingInstall {
  fs::path journal;
  std::string installing;         // as for `UnsettledInstall`
  std::vector<fs::path> folders;  // those not found
  // Where another folder stands at a path of `folders`: that it is not the
  // folder the install changed, and what a user can do (mount the drive
  // that holds it, or give up: the journal to remove, and where the earlier
  // copies lie in the trash, to be taken back by hand). Both empty where
  // nothing stands at any of them.
  std::string why;
  std::string remedy;
};

// A folder a recovery left as it is where it would have removed one: a new
// copy on the inode the journal knew, but not provably the folder the
// install made. Its install is ended all the same. (An earlier copy that
// cannot be proven, which would stay out of its place, holds its install
// back instead.)
struct UnprovenFolder {
  fs::path journal;
  std::string installing;
  fs::path folder;
};

// What a recovery did besides ending installs.
struct InstallRecovery {
  std::vector<SetAsideJournal> set_aside;
  // Over the whole scope, the installs whose journals name only folders not
  // found; one naming folders found, or that may be (on the inode recorded,
  // without a proof either way), beside folders not found is unsettled, and
  // its refusal says why each is not found and what to do.
  std::vector<WaitingInstall> waiting;
  std::vector<UnsettledInstall> unsettled;
  std::vector<UnprovenFolder> unproven;
  // Set when the folder of journals is there but is not a real folder (Io,
  // with its `path`): nothing in it was read.
  std::optional<AppError> not_looked_at;
  // The first failure: that of an unsettled install (among them one whose
  // earlier copy, still in the trash, could not be put back: named in
  // "earlierCopy"), or of one whose earlier copy is gone from the trash and
  // so was not put back (also named; that journal is done with).
  std::optional<AppError> failure;
};

// Finishes the installs cut short before this one (`recover_installs` over
// the folders of `paths`; refusing as it fails, or when the folder of
// journals is not a real folder), checks the package afresh (refusing with
// reason "checkFailed" unless forced), unpacks each pack and world into a
// temporary folder beside its destination, then, under a journal beside the
// ledger, renames them into place, moves replaced copies to the trash and
// adds the rows to the ledger (an unreadable one counts as empty and is kept
// in the trash). Installs, uninstalls and copies of the same folders take
// turns. On failure everything is put back: no new copy or temporary folder
// remains, the replaced copies are back in place and the ledger is
// unchanged; an earlier copy that cannot be put back is named in the detail
// "earlierCopy" (where it is in the trash) and the message says so, with
// what the system refused and what to do about it: its journal stays, so
// that the next recovery once that is mended puts it back. Cut short by a
// crash, the install is finished or undone by the next recovery.
Result<InstallResult> install_package_files(const fs::path& package, const InstallPaths& paths,
                                            const std::optional<GameVersion>& game, const InstallOptions& options,
                                            const Platform& platform = system_platform());

// Ends every install that a process cut short, as the journals beside the
// scope's ledger record it: one that had put everything in place is
// finished (its rows go into the ledger); any other is undone (its new
// copies go, the earlier copies come back from the trash; one that cannot
// come back yet, still in the trash, keeps its journal and its install
// unsettled until a later recovery puts it back). It acts only on a
// journal, read as a regular file, all of whose places lie directly in the
// scope's folders and trash, named as an install names them, and whose
// folders are found: folders of the scope that are, on the disk now, the
// very folders the install recorded (one made at such a path since is not
// found). It removes a new copy, or moves an earlier one back, only when
// that very folder is provably still there (one it cannot prove is left,
// and listed as unproven; over part of the scope, the journal then stays
// for a recovery over the whole). A journal that an install could have
// written, but whose folders are not all found, is left as it is: over the
// whole scope listed as waiting; and, over any scope, as unsettled (its
// first failure naming the install, why and what to do) when some of its
// folders are found, or may be: on the inode recorded, but on a volume
// that keeps no folder marks mounted again under another device number, so
// that nothing changes them meanwhile; so is one whose folders are all
// found but whose undo needs an earlier copy (in the trash, or what is
// left of it at its place) that it cannot prove the install's own, rather
// than end with the pack half in its place. Its failure tells why, how the
// install ends, and how to give up: the journal to remove, each folder of
// its packs and worlds to put right by hand. Any other journal is left alone,
// or, over the whole scope, set aside. Each works in the turns of the
// folders its journal names, so an install still running in this process
// is waited for and left alone.
// Safe to run again after being cut short itself.
InstallRecovery recover_installs(const RecoveryScope& scope,
                                 const Platform& platform = system_platform());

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
