#include "packages/install/scope.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>

#include "orv/bedrock/archive.h"
#include "orv/bedrock/fsutil.h"
#include "orv/net/text.h"
#include "packages/install/changes.h"
#include "support/folder_turns.h"

namespace orv::bedrock {

std::vector<InstallFolder> install_folders(const InstallPaths& paths) {
  std::vector<InstallFolder> out;
  for (auto location : kInstallLocations)
    out.push_back({paths.data / location, std::string(location)});
  out.push_back({paths.worlds, std::string(kWorldsLocation)});
  return out;
}

namespace install_detail {

namespace {

// A folder a journal names, as a recovery judges it.
struct Found {
  std::string key;       // `folder_key` of the folder
  std::string location;  // the ledger location of what lies there
};

// The scope's folders by the keys the folder turns use, so that a journal
// is judged by the same names as the folders it will lock, and every other
// folder named as an install folder: one of a game this start did not find.
class Places {
 public:
  explicit Places(const RecoveryScope& scope) : trash_(folder_key(scope.trash)) {
    for (const auto& folder : scope.folders)
      folders_.push_back({folder_key(folder.path), folder.location});
  }

  // The folder that `path` lies directly in, under a name of its own.
  std::optional<Found> folder_of(const fs::path& path) const {
    if (!plain(path)) return std::nullopt;
    const auto key = folder_key(path.parent_path());
    auto it = std::find_if(folders_.begin(), folders_.end(),
                           [&](const Found& f) { return f.key == key; });
    if (it != folders_.end()) return *it;
    const auto name = path.parent_path().filename().native();
    const auto& named = kInstallLocations;
    if (name == kWorldsLocation ||
        std::find(std::begin(named), std::end(named), name) != std::end(named))
      return Found{key, name};
    return std::nullopt;
  }
  bool in_trash(const fs::path& path) const {
    return plain(path) && folder_key(path.parent_path()) == trash_;
  }

 private:
  static bool plain(const fs::path& path) {
    if (!path.has_filename()) return false;
    const auto names = path.relative_path();
    return std::none_of(names.begin(), names.end(), [](const fs::path& part) {
      return part.empty() || part == "." || part == "..";
    });
  }

  std::string trash_;
  std::vector<Found> folders_;
};

bool temporary(const fs::path& path) {
  return is_unpack_temp_name(path.filename().string());
}

std::string named(std::string_view what, const fs::path& path) {
  return std::string(what) + " " + text::path_text(path);
}

std::optional<std::string> outside_items(const InstallJournal& journal, const Places& places) {
  for (const auto& item : journal.items) {
    const auto folder = places.folder_of(item.dest);
    if (!folder) return named("names a new copy outside the game's install folders:", item.dest);
    const auto beside = places.folder_of(item.unpacked);
    if (!beside || beside->key != folder->key || !temporary(item.unpacked))
      return named("names an unpacked copy that is not a temporary folder beside its new copy:",
                   item.unpacked);
  }
  return std::nullopt;
}

std::optional<std::string> outside_moves(const InstallJournal& journal, const Places& places) {
  for (const auto& move : journal.moves) {
    if (!places.folder_of(move.from))
      return named("names an earlier copy outside the game's install folders:", move.from);
    if (!places.in_trash(move.to)) return named("names a place outside the trash:", move.to);
    if (!places.in_trash(move.staging) || !temporary(move.staging))
      return named("names a staging place that is not a temporary folder in the trash:",
                   move.staging);
  }
  return std::nullopt;
}

// Rows are written once every item is unpacked, one per item, in order.
std::optional<std::string> outside_rows(const InstallJournal& journal, const Places& places) {
  if (journal.rows.empty()) return std::nullopt;
  if (journal.rows.size() != journal.items.size()) return "has not one row for each new copy";
  for (std::size_t i = 0; i < journal.rows.size(); ++i) {
    const auto& row = journal.rows[i];
    const auto& dest = journal.items[i].dest;
    const auto folder = places.folder_of(dest);
    const auto kind = folder->location == kWorldsLocation ? "world" : "pack";
    if (row.kind != kind || row.location != folder->location ||
        row.folder != text::path_text(dest.filename()))
      return named("has a row that is not the row of its new copy", dest) + " (" + row.location +
             "/" + row.folder + ")";
  }
  return std::nullopt;
}

std::optional<std::string> not_ours(const InstallJournal& journal, const Places& places) {
  if (auto why = outside_items(journal, places)) return why;
  if (auto why = outside_moves(journal, places)) return why;
  return outside_rows(journal, places);
}

// A folder the journal's changes need, with each identity recorded of it
// (each once: its items and moves record the same).
struct NamedFolder {
  fs::path path;
  std::vector<FolderIdentity> recorded;
};

// Each folder of `journal_folders` once, by its key, in the journal's order.
std::vector<NamedFolder> named_folders(const InstallJournal& journal) {
  std::vector<NamedFolder> out;
  std::map<std::string, std::size_t> index;
  auto add = [&](const fs::path& folder, const std::optional<FolderIdentity>& identity) {
    auto [at, fresh] = index.try_emplace(folder_key(folder), out.size());
    if (fresh) out.push_back({folder, {}});
    auto& recorded = out[at->second].recorded;
    if (identity && std::find(recorded.begin(), recorded.end(), *identity) == recorded.end())
      recorded.push_back(*identity);
  };
  for (const auto& item : journal.items) add(item.dest.parent_path(), item.folder_identity);
  for (const auto& move : journal.moves) add(move.from.parent_path(), move.folder_identity);
  return out;
}

Unfound finding(const NamedFolder& folder, const std::set<std::string>& scope_keys,
                const Platform& platform) {
  if (!scope_keys.contains(folder_key(folder.path))) return {folder.path, Finding::Absent};
  Unfound out{folder.path, Finding::Found};
  for (const auto& identity : folder.recorded) {
    switch (same_install_folder(identity, folder.path, platform)) {
      case Sameness::Other:
        return {folder.path, entry_exists(folder.path) ? Finding::Another : Finding::Absent};
      case Sameness::Unproven:
        out.finding = Finding::Unproven;
        out.mounted_again =
            out.mounted_again || on_another_device(identity, folder.path / ".", platform);
        break;
      case Sameness::Same:
        break;
    }
  }
  return out;
}

// The earlier copies an undo of `journal` would leave as they are, each in
// the trash or in a folder found (one in a folder not found is told by
// that folder).
std::vector<Unfound> unproven_earlier_copies(const InstallJournal& journal,
                                             const std::vector<Unfound>& unfound,
                                             const Platform& platform) {
  std::set<std::string> told;
  for (const auto& folder : unfound) told.insert(folder_key(folder.path));
  std::vector<Unfound> out;
  for (const auto& move : journal.moves) {
    auto left = earlier_copy_unproven(move, platform);
    if (!left || told.contains(folder_key(left->path.parent_path()))) continue;
    out.push_back({left->path, Finding::Unproven, true,
                   on_another_device(left->recorded, left->path, platform)});
  }
  return out;
}

}  // namespace

JournalFate judge_journal(const InstallJournal& journal, const RecoveryScope& scope,
                          const Platform& platform) {
  if (auto why = not_ours(journal, Places(scope)))
    return {Fate::SetAside, "the install journal " + *why, {}};
  std::set<std::string> scope_keys;
  for (const auto& folder : scope.folders) scope_keys.insert(folder_key(folder.path));
  JournalFate out;
  bool found = false, may_be = false;
  for (const auto& folder : named_folders(journal)) {
    auto judged = finding(folder, scope_keys, platform);
    found = found || judged.finding == Finding::Found;
    may_be = may_be || judged.finding == Finding::Unproven;
    if (judged.finding != Finding::Found) out.unfound.push_back(std::move(judged));
  }
  if (!out.unfound.empty() && !found && !may_be) {
    out.fate = Fate::Waits;
    return out;
  }
  // An undo ends its journal even where it leaves an earlier copy as it is:
  // that copy, and the pack, would never come back whole.
  if (!journal.committed)
    for (auto& left : unproven_earlier_copies(journal, out.unfound, platform))
      out.unfound.push_back(std::move(left));
  out.fate = out.unfound.empty() ? Fate::Ends : Fate::HoldsBack;
  return out;
}

}  // namespace install_detail

}  // namespace orv::bedrock
