// Installing a package: check, unpack every pack and world beside its place,
// then, under the install's journal, put them in place, move the earlier
// copies to the trash and record the rows in the ledger.
#include <sys/stat.h>

#include <algorithm>
#include <future>
#include <map>
#include <set>
#include <system_error>

#include "packages/install/changes.h"
#include "packages/install/ledger_internal.h"
#include "packages/install/unpack_internal.h"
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

using install_detail::InstallJournal;
using install_detail::JournaledChanges;
using install_detail::JournalFile;
using install_detail::JournalMove;
using install_detail::NotPutBack;
using install_detail::with_undo_outcome;

// One item of the package, planned before anything is written.
struct Planned {
  const ScannedPack* pack = nullptr;  // a pack, or else
  const ScannedWorld* world = nullptr;
  std::string_view location;  // of a pack
};

struct Session {
  const PackageScan& scan;
  const InstallPaths& paths;
  const InstallOptions& options;
  const Platform& platform;
  // The package's SHA-1, hashed on its own thread while the unpack reads the
  // same file; the rows wait for it once every item is unpacked.
  std::shared_future<std::string> sha1;
  ExtractBudget budget;  // one cap for the whole package
  // The items in journal order; what was installed, in the same order.
  std::vector<Planned> planned;
  std::vector<InstalledItem> items;
  // The item each earlier copy of the journal is replaced by.
  std::vector<std::size_t> replaced_by;
  // Destinations and trash places chosen so far, each free on disk when chosen.
  std::set<fs::path> chosen;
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
    // No thread to spare: hashed when the rows need it.
    return std::async(std::launch::deferred, package_sha1, package).share();
  }
}

// The first of `candidates` (called with 0, 1, 2 ...) that is free on disk and
// not chosen already by this install; it is chosen now.
template <class Candidate>
fs::path choose(Session& s, Candidate candidate) {
  for (unsigned n = 0;; ++n) {
    auto path = candidate(n);
    if (!entry_exists(path) && s.chosen.insert(path).second) return path;
  }
}

fs::path choose_pack_dest(Session& s, const fs::path& target, const std::string& name) {
  return choose(s, [&](unsigned n) { return n == 0 ? target / name : target / (name + "-" + std::to_string(n + 1)); });
}

// The manifest of a freshly unpacked pack, which the unpack has given the
// game's own name whatever its letter case in the package.
Result<PackManifest> read_installed_manifest(const fs::path& unpacked, const fs::path& dest) {
  auto bytes = read_file_head(unpacked / "manifest.json", kManifestCap);
  if (!bytes) return fail(with_detail_path(std::move(bytes.error()), "path", dest));
  return parse_manifest(*bytes, "installed manifest");
}

// Every pack (of a kind the game has a folder for) and world gets its
// destination and, beside it, the temporary folder it is unpacked into.
void plan_items(Session& s, InstallJournal& journal) {
  for (const auto& pack : s.scan.packs) {
    auto location = target_location(pack.kind);
    if (!location) continue;
    auto target = s.paths.data / *location;
    auto dest = choose_pack_dest(
        s, target, safe_folder_name(pack.manifest.name) + "_" + pack.manifest.uuid.substr(0, 8));
    journal.items.push_back(
        {target / unpack_temp_name(), std::move(dest), std::nullopt, std::nullopt});
    s.planned.push_back({&pack, nullptr, *location});
  }
  for (const auto& world : s.scan.worlds) {
    auto dest = choose(s, [&](unsigned) { return s.paths.worlds / random_world_id(); });
    journal.items.push_back(
        {s.paths.worlds / unpack_temp_name(), std::move(dest), std::nullopt, std::nullopt});
    s.planned.push_back({nullptr, &world, kWorldsLocation});
  }
}

// The earlier copies of a pack in its location go to the trash, each to a
// place chosen now; two packs of one package with the same uuid name the
// same copy once.
void plan_replacements(Session& s, InstallJournal& journal, const std::string& uuid, std::string_view location,
                       const std::vector<InstalledPack>& installed) {
  for (const auto& i : installed) {
    if (i.uuid != uuid || i.location != location) continue;
    const auto& moves = journal.moves;
    if (std::any_of(moves.begin(), moves.end(), [&](const JournalMove& m) { return m.from == i.dir; })) continue;
    auto to = choose(s, [&](unsigned n) { return aside_candidate(i.dir, s.paths.trash, n); });
    // The copy's identity, so that an undo moves back only that folder.
    journal.moves.push_back({i.dir, std::move(to), s.paths.trash / unpack_temp_name(), false, false,
                             s.platform.folder_identity(i.dir), std::nullopt, std::nullopt,
                             std::nullopt});
    s.replaced_by.push_back(s.items.size());
  }
}

bool is_regular(const fs::path& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The row of one unpacked item, after checking what was unpacked.
Result<LedgerEntry> unpacked_row(const Session& s, const Planned& plan, const install_detail::JournalItem& item) {
  const auto folder = text::path_text(item.dest.filename());
  if (plan.world) {
    if (!is_regular(item.unpacked / "level.dat"))
      return fail(with_detail_path(error_new(ErrorKind::Other, "world has no level.dat after unpacking"), "path",
                                   item.dest));
    return LedgerEntry{"world", plan.world->name, "", "", std::string(kWorldsLocation), folder, s.options.source,
                       "", now_stamp()};
  }
  auto manifest = read_installed_manifest(item.unpacked, item.dest);
  if (!manifest) return fail(std::move(manifest.error()));
  if (manifest->uuid != plan.pack->manifest.uuid)
    return fail(with_detail_path(error_new(ErrorKind::Other, "installed manifest does not match the package"),
                                 "path", item.dest));
  return LedgerEntry{"pack", manifest->name, manifest->uuid, manifest->version.display(), std::string(plan.location),
                     folder, s.options.source, "", now_stamp()};
}

// Every item unpacked beside its destination (in one pass over the package)
// and checked, with its row and the earlier copies it replaces; nothing the
// game sees has changed yet.
Status unpack_items(Session& s, InstallJournal& journal, const std::vector<InstalledPack>& installed) {
  std::vector<ExtractTarget> targets;
  targets.reserve(s.planned.size());
  for (std::size_t i = 0; i < s.planned.size(); ++i) {
    const auto& plan = s.planned[i];
    targets.push_back({plan.pack ? plan.pack->dir : plan.world->dir, journal.items[i].unpacked});
  }
  if (auto r = install_detail::unpack_into(s.scan, targets, s.budget, s.platform); !r) return r;
  for (std::size_t i = 0; i < s.planned.size(); ++i) {
    const auto& plan = s.planned[i];
    const auto& item = journal.items[i];
    auto row = unpacked_row(s, plan, item);
    if (!row) return fail(std::move(row.error()));
    if (plan.pack) plan_replacements(s, journal, row->uuid, plan.location, installed);
    s.items.push_back({row->kind, row->name, row->uuid, row->version, row->location, row->folder, item.dest,
                       std::nullopt});
    journal.rows.push_back(std::move(*row));
  }
  const auto sha1 = s.sha1.get();
  for (auto& row : journal.rows) row.sha1 = sha1;
  // A rename keeps a folder's identity: an undo knows the new copy by it.
  for (auto& item : journal.items) {
    item.identity = s.platform.folder_identity(item.unpacked);
    if (!item.identity)
      return fail(
          io_error(std::make_error_code(std::errc::no_such_file_or_directory), item.unpacked));
  }
  // A recovery knows the install folders by theirs, read once a folder.
  std::map<fs::path, std::optional<FolderIdentity>> folders;
  auto identity_of = [&](const fs::path& folder) {
    auto [at, fresh] = folders.try_emplace(folder);
    if (fresh) at->second = install_detail::install_folder_identity(folder, s.platform);
    return at->second;
  };
  for (auto& item : journal.items) item.folder_identity = identity_of(item.unpacked.parent_path());
  for (auto& move : journal.moves) move.folder_identity = identity_of(move.from.parent_path());
  return {};
}

// The install's changes, each recorded in the journal before it is made.
Status apply(Session& s, JournaledChanges& changes, const std::vector<InstalledPack>& installed) {
  if (auto r = changes.record(); !r) return r;
  if (auto r = unpack_items(s, changes.journal(), installed); !r) return r;
  if (auto r = changes.record(); !r) return r;
  if (auto r = changes.place_new_copies(); !r) return r;
  if (auto r = changes.move_earlier_copies(); !r) return r;
  const auto& moves = changes.journal().moves;
  for (std::size_t i = 0; i < moves.size(); ++i) s.items[s.replaced_by[i]].replaced = moves[i].to;
  return changes.commit();
}

AppError check_failed(const CheckReport& report) {
  auto e = error_new(ErrorKind::Unsupported, "this package did not pass the pre-install check");
  e = with_reason(std::move(e), "checkFailed");
  return with_detail(std::move(e), "report", json::write_compact(report));
}

// The install's folders made absolute, without "." and empty names, as its
// journal names them: a recovery acts only on plain names in its folders.
fs::path plain_form(const fs::path& path) {
  std::error_code ec;
  auto absolute = fs::absolute(path, ec);
  if (ec) absolute = path;
  fs::path out;
  for (const auto& part : absolute)
    if (!part.empty() && part != ".") out /= part;
  return out;
}

InstallPaths plain_paths(const InstallPaths& paths) {
  return {plain_form(paths.data), plain_form(paths.worlds), plain_form(paths.trash),
          plain_form(paths.ledger)};
}

// Earlier installs cut short in these folders, ended before this one looks
// at them; a journal of other folders is left for a recovery over them all.
Status recover_before(const InstallPaths& paths, const Platform& platform) {
  auto recovered =
      recover_installs({paths.ledger, paths.trash, install_folders(paths), false}, platform);
  // With the folder of journals elsewhere, this install's own journal would
  // be read by no recovery.
  if (recovered.not_looked_at) return fail(std::move(*recovered.not_looked_at));
  if (recovered.failure) return fail(std::move(*recovered.failure));
  return {};
}

}  // namespace

Result<InstallResult> install_package_files(const fs::path& package, const InstallPaths& given,
                                            const std::optional<GameVersion>& game,
                                            const InstallOptions& options,
                                            const Platform& platform) {
  const auto paths = plain_paths(given);
  auto scan = scan_package(package);
  if (!scan) return fail(std::move(scan.error()));
  // Earlier installs cut short are finished or undone before this one looks
  // at the folders, each in the turns of its own folders.
  if (auto recovered = recover_before(paths, platform); !recovered)
    return fail(std::move(recovered.error()));
  // From the look at the installed packs to the ledger, no other install,
  // uninstall or copy works in the folders this one writes into.
  FolderTurns turns(target_folders(*scan, paths));
  auto installed = scan_installed_packs(paths.data);
  auto report = build_check_report(*scan, game, installed);
  if (!report.installable && !options.force) return fail(check_failed(report));

  Session s{*scan, paths, options, platform, start_package_sha1(package), {}, {}, {}, {}, {}};
  JournaledChanges changes({}, JournalFile::fresh(paths.ledger, platform), paths.ledger, paths.trash, platform);
  plan_items(s, changes.journal());
  if (s.planned.empty()) {
    // Nothing to put in place: only the ledger is written again.
    if (auto added = add_ledger_rows(paths.ledger, paths.trash, {}, platform); !added)
      return fail(std::move(added.error()));
    return InstallResult{std::move(report), {}};
  }
  if (auto applied = apply(s, changes, installed); !applied) {
    if (changes.stays_committed()) return fail(std::move(applied.error()));
    return fail(with_undo_outcome(std::move(applied.error()), changes.undo()));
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
