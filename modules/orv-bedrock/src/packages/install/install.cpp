// Installing a package: check, unpack each pack and world, replace earlier
// copies (into the trash), record the rows in the ledger.
#include <sys/stat.h>


#include "packages/install/ledger_internal.h"
#include "orv/bedrock/fsutil.h"
#include "orv/bedrock/names.h"
#include "orv/bedrock/random.h"
#include "orv/bedrock/worlds.h"
#include "orv/bedrock/json_path.h"
#include "orv/net/digests.h"
#include "orv/net/file_read.h"
#include "orv/net/text.h"

namespace orv::bedrock {

namespace {

// What one installed item changes in the ledger: rows of the same pack in
// the same location go, the new row comes.
struct LedgerChange {
  std::optional<std::pair<std::string, std::string>> drop;  // (uuid, location)
  LedgerEntry row;
};

struct Session {
  const PackageScan& scan;
  const InstallPaths& paths;
  const InstallOptions& options;
  const Platform& platform;
  std::string sha1;
  ExtractBudget budget;  // one cap for the whole package
  std::vector<LedgerChange> changes;
  std::vector<InstalledItem> items;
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

std::string package_sha1(const fs::path& package) {
  auto hashed = hash_file(package, Digests{});
  return hashed && hashed->digests.sha1 ? *hashed->digests.sha1 : std::string();
}

// The manifest of a freshly unpacked pack; names in any letter case count.
Result<PackManifest> read_installed_manifest(const fs::path& dest, const Platform& platform) {
  auto file = platform.find_entry_nocase(dest, "manifest.json");
  if (!file) return fail(io_error(std::make_error_code(std::errc::no_such_file_or_directory), dest));
  auto bytes = read_file_head(*file, kManifestCap);
  if (!bytes) return fail(with_detail_path(std::move(bytes.error()), "path", dest));
  return parse_manifest(*bytes, "installed manifest");
}

Status install_pack(Session& s, const ScannedPack& pack, const std::vector<InstalledPack>& installed) {
  auto location = target_location(pack.kind);
  if (!location) return {};
  auto target = s.paths.data / *location;
  auto dest = unique_path(target, safe_folder_name(pack.manifest.name) + "_" + pack.manifest.uuid.substr(0, 8));
  std::vector<fs::path> to_replace;
  for (const auto& i : installed)
    if (i.uuid == pack.manifest.uuid && i.location == *location) to_replace.push_back(i.dir);

  if (auto r = extract_via_temp(s.scan, pack.dir, target, dest, s.budget, s.platform); !r) return r;
  auto manifest = read_installed_manifest(dest, s.platform);
  if (!manifest) return fail(std::move(manifest.error()));
  if (manifest->uuid != pack.manifest.uuid)
    return fail(with_detail_path(error_new(ErrorKind::Other, "installed manifest does not match the package"),
                                 "path", dest));
  // Only now that the new copy is in place and verified do the old ones go.
  std::optional<fs::path> replaced;
  for (const auto& old : to_replace) {
    auto moved = move_aside(old, s.paths.trash);
    if (!moved) return fail(std::move(moved.error()));
    replaced = std::move(*moved);
  }
  LedgerEntry row{"pack", manifest->name, manifest->uuid, manifest->version.display(), std::string(*location),
                  text::path_text(dest.filename()), s.options.source, s.sha1, now_stamp()};
  s.items.push_back({row.kind, row.name, row.uuid, row.version, row.location, row.folder, dest, replaced});
  s.changes.push_back({std::pair(manifest->uuid, row.location), std::move(row)});
  return {};
}

bool is_regular(const std::optional<fs::path>& path) {
  struct stat st{};
  return path && ::stat(path->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Status install_world(Session& s, const ScannedWorld& world) {
  auto dest = unique_path(s.paths.worlds, random_world_id());
  if (auto r = extract_via_temp(s.scan, world.dir, s.paths.worlds, dest, s.budget, s.platform); !r) return r;
  if (!is_regular(dest / "level.dat"))
    return fail(with_detail_path(error_new(ErrorKind::Other, "world has no level.dat after unpacking"), "path", dest));
  LedgerEntry row{"world", world.name, "", "", std::string(kWorldsLocation), text::path_text(dest.filename()),
                  s.options.source, s.sha1, now_stamp()};
  s.items.push_back({row.kind, row.name, row.uuid, row.version, row.location, row.folder, dest, std::nullopt});
  s.changes.push_back({std::nullopt, std::move(row)});
  return {};
}

// Applies the install's rows to the ledger as it is now, under the ledger lock.
Status commit_ledger(const Session& s) {
  auto lock = lock_ledger(s.paths.ledger);
  auto state = read_ledger_state(s.paths.ledger);
  if (state.unreadable)
    if (auto kept = keep_unreadable_ledger(s.paths.ledger, s.paths.trash); !kept) return kept;
  auto& rows = state.rows;
  for (const auto& change : s.changes) {
    if (change.drop)
      std::erase_if(rows, [&](const LedgerEntry& r) {
        return r.uuid == change.drop->first && r.location == change.drop->second;
      });
    rows.push_back(change.row);
  }
  return write_ledger(s.paths.ledger, rows);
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
  auto installed = scan_installed_packs(paths.data);
  auto report = build_check_report(*scan, game, installed);
  if (!report.installable && !options.force) return fail(check_failed(report));

  Session s{*scan, paths, options, platform, package_sha1(package), {}, {}, {}};
  for (const auto& pack : scan->packs)
    if (auto r = install_pack(s, pack, installed); !r) return fail(std::move(r.error()));
  for (const auto& world : scan->worlds)
    if (auto r = install_world(s, world); !r) return fail(std::move(r.error()));
  if (auto r = commit_ledger(s); !r) return fail(std::move(r.error()));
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
