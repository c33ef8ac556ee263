// Installing a package: check, unpack each pack and world, replace earlier
// copies (into the trash), record the rows in the ledger.
#include <sys/stat.h>

#include <algorithm>
#include <future>
#include <system_error>

#include "packages/install/ledger_internal.h"
#include "orv/bedrock/fsutil.h"
#include "orv/bedrock/names.h"
#include "orv/bedrock/random.h"
#include "orv/bedrock/worlds.h"
#include "orv/bedrock/json_path.h"
#include "orv/net/digests.h"
#include "orv/net/file_read.h"
#include "orv/net/text.h"
#include "support/folder_turns.h"

namespace orv::bedrock {

namespace {

// What one installed item changes in the ledger: rows of the same pack in
// the same location go, the new row comes.
struct LedgerChange {
  std::optional<std::pair<std::string, std::string>> drop;  // (uuid, location)
  LedgerEntry row;
};

// An earlier copy that the item at `item` replaces.
struct Replacement {
  std::size_t item;
  fs::path old;
};

struct Session {
  const PackageScan& scan;
  const InstallPaths& paths;
  const InstallOptions& options;
  const Platform& platform;
  // The package's SHA-1, hashed on its own thread while the unpack reads the
  // same file; the rows wait for it only once their item is unpacked.
  std::shared_future<std::string> sha1;
  ExtractBudget budget;  // one cap for the whole package
  std::vector<LedgerChange> changes;
  std::vector<InstalledItem> items;
  std::vector<Replacement> replacements;
  // What this install changed on disk, undone when it fails: the copies it
  // unpacked, and the earlier copies it moved into the trash (from, to).
  std::vector<fs::path> unpacked;
  std::vector<std::pair<fs::path, fs::path>> moved;
};

std::optional<std::string_view> target_location(PackKind kind) {
  switch (kind) {
    case PackKind::Resources: return "resource_packs";
    case PackKind::Behavior: return "behavior_packs";
    case PackKind::SkinPack: return "skin_packs";
    case PackKind::WorldTemplate: return "world_templates";
    case PackKind::Unknown: break;
  }
  return std::nullopt;
}

// The folders the package would unpack into.
std::vector<fs::path> target_folders(const PackageScan& scan, const InstallPaths& paths) {
  std::vector<fs::path> out;
  for (const auto& pack : scan.packs)
    if (auto location = target_location(pack.kind)) out.push_back(paths.data / *location);
  if (!scan.worlds.empty()) out.push_back(paths.worlds);
  return out;
}

std::string package_sha1(const fs::path& package) {
  auto hashed = hash_file(package, Digests{});
  return hashed && hashed->digests.sha1 ? *hashed->digests.sha1 : std::string();
}

std::shared_future<std::string> start_package_sha1(const fs::path& package) {
  try {
    return std::async(std::launch::async, package_sha1, package).share();
  } catch (const std::system_error&) {
    // No thread to spare: hashed when the first row needs it.
    return std::async(std::launch::deferred, package_sha1, package).share();
  }
}

// The manifest of a freshly unpacked pack, which the unpack has given the
// game's own name whatever its letter case in the package.
Result<PackManifest> read_installed_manifest(const fs::path& dest) {
  auto bytes = read_file_head(dest / "manifest.json", kManifestCap);
  if (!bytes) return fail(with_detail_path(std::move(bytes.error()), "path", dest));
  return parse_manifest(*bytes, "installed manifest");
}

// Unpacks one pack next to its earlier copies, which go only once every item
// of the package is in place and verified.
Status unpack_pack(Session& s, const ScannedPack& pack, const std::vector<InstalledPack>& installed) {
  auto location = target_location(pack.kind);
  if (!location) return {};
  auto target = s.paths.data / *location;
  auto dest = unique_path(target, safe_folder_name(pack.manifest.name) + "_" + pack.manifest.uuid.substr(0, 8));
  if (auto r = extract_via_temp(s.scan, pack.dir, target, dest, s.budget, s.platform); !r) return r;
  s.unpacked.push_back(dest);
  auto manifest = read_installed_manifest(dest);
  if (!manifest) return fail(std::move(manifest.error()));
  if (manifest->uuid != pack.manifest.uuid)
    return fail(with_detail_path(error_new(ErrorKind::Other, "installed manifest does not match the package"),
                                 "path", dest));
  for (const auto& i : installed)
    if (i.uuid == pack.manifest.uuid && i.location == *location) s.replacements.push_back({s.items.size(), i.dir});
  LedgerEntry row{"pack", manifest->name, manifest->uuid, manifest->version.display(), std::string(*location),
                  text::path_text(dest.filename()), s.options.source, s.sha1.get(), now_stamp()};
  s.items.push_back({row.kind, row.name, row.uuid, row.version, row.location, row.folder, dest, std::nullopt});
  s.changes.push_back({std::pair(manifest->uuid, row.location), std::move(row)});
  return {};
}

bool is_regular(const std::optional<fs::path>& path) {
  struct stat st{};
  return path && ::stat(path->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Status unpack_world(Session& s, const ScannedWorld& world) {
  auto dest = unique_path(s.paths.worlds, random_world_id());
  if (auto r = extract_via_temp(s.scan, world.dir, s.paths.worlds, dest, s.budget, s.platform); !r) return r;
  s.unpacked.push_back(dest);
  if (!is_regular(dest / "level.dat"))
    return fail(with_detail_path(error_new(ErrorKind::Other, "world has no level.dat after unpacking"), "path", dest));
  LedgerEntry row{"world", world.name, "", "", std::string(kWorldsLocation), text::path_text(dest.filename()),
                  s.options.source, s.sha1.get(), now_stamp()};
  s.items.push_back({row.kind, row.name, row.uuid, row.version, row.location, row.folder, dest, std::nullopt});
  s.changes.push_back({std::nullopt, std::move(row)});
  return {};
}

// Moves the earlier copies into the trash; `replaced` of an item is the trash
// path of the last copy it replaced.
Status replace_earlier_copies(Session& s) {
  for (const auto& r : s.replacements) {
    // Two packs of one package with the same uuid name the same copy.
    if (std::any_of(s.moved.begin(), s.moved.end(), [&](const auto& m) { return m.first == r.old; })) continue;
    auto moved = move_aside(r.old, s.paths.trash);
    if (!moved) return fail(std::move(moved.error()));
    s.moved.emplace_back(r.old, *moved);
    s.items[r.item].replaced = std::move(*moved);
  }
  return {};
}

// An unreadable ledger (garbage, a folder, a pipe, a file this user may not
// read) counts as empty; it is kept whole in the trash, where it can be moved,
// before the new ledger takes its place. Answers where it went.
std::optional<fs::path> keep_unreadable_ledger(const InstallPaths& paths) {
  auto kept = move_aside(paths.ledger, paths.trash);
  if (!kept) return std::nullopt;
  return std::move(*kept);
}

// Applies the install's rows to the ledger as it is now, under the ledger lock.
Status commit_ledger(const Session& s) {
  auto lock = lock_ledger(s.paths.ledger);
  auto state = read_ledger_state(s.paths.ledger);
  std::optional<fs::path> kept;
  if (state.unreadable) kept = keep_unreadable_ledger(s.paths);
  auto& rows = state.rows;
  for (const auto& change : s.changes) {
    if (change.drop)
      std::erase_if(rows, [&](const LedgerEntry& r) {
        return r.uuid == change.drop->first && r.location == change.drop->second;
      });
    rows.push_back(change.row);
  }
  auto written = write_ledger(s.paths.ledger, rows);
  if (!written && kept) (void)s.platform.rename_noreplace(*kept, s.paths.ledger);
  return written;
}

// Everything after the check; on failure the caller undoes what it did.
Status install_items(Session& s, const std::vector<InstalledPack>& installed) {
  for (const auto& pack : s.scan.packs)
    if (auto r = unpack_pack(s, pack, installed); !r) return r;
  for (const auto& world : s.scan.worlds)
    if (auto r = unpack_world(s, world); !r) return r;
  if (auto r = replace_earlier_copies(s); !r) return r;
  return commit_ledger(s);
}

// Puts back what a failed install changed: the earlier copies return from
// the trash and the new copies go, so nothing stays that the error says did
// not happen. Failures here are ignored; the install's error is the answer.
void undo(const Session& s) {
  for (auto it = s.moved.rbegin(); it != s.moved.rend(); ++it) (void)s.platform.rename_noreplace(it->second, it->first);
  std::error_code ec;
  for (const auto& dest : s.unpacked) fs::remove_all(dest, ec);
}

AppError check_failed(const CheckReport& report) {
  auto e = error_new(ErrorKind::Unsupported, "this package did not pass the pre-install check");
  e = with_reason(std::move(e), "checkFailed");
  return with_detail(std::move(e), "report", json::write_compact(report));
}

}  // namespace

Result<InstallResult> install_package_files(const fs::path& package, const InstallPaths& paths,
                                            const std::optional<GameVersion>& game, const InstallOptions& options,
                                            const Platform& platform) {
  auto scan = scan_package(package);
  if (!scan) return fail(std::move(scan.error()));
  // From the look at the installed packs to the ledger, no other install,
  // uninstall or copy works in the folders this one writes into.
  FolderTurns turns(target_folders(*scan, paths));
  auto installed = scan_installed_packs(paths.data);
  auto report = build_check_report(*scan, game, installed);
  if (!report.installable && !options.force) return fail(check_failed(report));

  Session s{*scan, paths, options, platform, start_package_sha1(package), {}, {}, {}, {}, {}, {}};
  if (auto r = install_items(s, installed); !r) {
    undo(s);
    return fail(std::move(r.error()));
  }
  return InstallResult{std::move(report), std::move(s.items)};
}

const json::Record<InstalledItem>& json_record(json::Tag<InstalledItem>) {
  static const json::Record<InstalledItem> r{"InstalledItem",
                                             {json::field("kind", &InstalledItem::kind, json::required),
                                              json::field("name", &InstalledItem::name, json::required),
                                              json::field("uuid", &InstalledItem::uuid, json::required),
                                              json::field("version", &InstalledItem::version, json::required),
                                              json::field("location", &InstalledItem::location, json::required),
                                              json::field("folder", &InstalledItem::folder, json::required),
                                              json::field("path", &InstalledItem::path, json::required),
                                              json::field("replaced", &InstalledItem::replaced, json::optional)}};
  return r;
}

const json::Record<InstallResult>& json_record(json::Tag<InstallResult>) {
  static const json::Record<InstallResult> r{"InstallResult",
                                             {json::field("check", &InstallResult::check, json::required),
                                              json::field("items", &InstallResult::items, json::required)}};
  return r;
}

}  // namespace orv::bedrock
