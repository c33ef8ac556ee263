// The doctor's checks of the installed packs.
#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "orv/bedrock/doctor.h"
#include "orv/net/file_read.h"
#include "orv/net/text.h"

namespace orv::bedrock {

namespace {

using Engine = std::array<std::uint32_t, 3>;

// Uses the display name only if it holds at least one non-whitespace code point, so an empty or
// blank name falls back to the folder.
std::string pack_label(const InstalledPack& pack) {
  for (char32_t cp : text::decode(pack.name))
    if (!text::is_whitespace(cp)) return pack.name;
  return pack.folder;
}

std::string engine_text(const Engine& engine) {
  return std::to_string(engine[0]) + "." + std::to_string(engine[1]) + "." +
         std::to_string(engine[2]);
}

void add_broken(const std::vector<const InstalledPack*>& packs, std::vector<Finding>& out) {
  for (const auto* pack : packs) {
    // Only packs whose broken field is set are reported, with its text as the detail.
    if (!pack->broken) continue;
    out.push_back({"packBroken",
                   Severity::Error,
                   {{"name", pack_label(*pack)},
                    {"location", pack->location},
                    {"folder", pack->folder},
                    {"detail", *pack->broken}},
                   "uninstallPack"});
  }
}

// Copies of one uuid in one pack folder: the highest version stays, every
// other copy is reported.
void add_duplicates(const std::vector<const InstalledPack*>& packs, std::vector<Finding>& out) {
  // Grouping by (location, uuid) means one uuid in two different folders is not a duplicate; the
  // map also makes findings come out ordered by location, then uuid.
  std::map<std::pair<std::string, std::string>, std::vector<const InstalledPack*>> groups;
  for (const auto* pack : packs)
    if (!pack->broken && !pack->uuid.empty()) groups[{pack->location, pack->uuid}].push_back(pack);
  for (auto& [key, group] : groups) {
    if (group.size() < 2) continue;
    // The stable sort puts the highest engine_key first, and among equal keys the pack listed
    // first in the input is the one kept.
    std::stable_sort(group.begin(), group.end(),
                     [](const InstalledPack* a, const InstalledPack* b) {
                       return engine_key(a->version) > engine_key(b->version);
                     });
    const std::string keep = group.front()->version.display();
    // Starting after the front reports every copy but the kept one, so a group of three gives two
    // findings, each naming the kept version.
    for (auto it = group.begin() + 1; it != group.end(); ++it) {
      const InstalledPack& pack = **it;
      out.push_back({"duplicatePack",
                     Severity::Warn,
                     {{"name", pack_label(pack)},
                      {"version", pack.version.display()},
                      {"keep", keep},
                      {"location", pack.location},
                      {"folder", pack.folder}},
                     "uninstallPack"});
    }
  }
}

void add_too_new(const std::vector<const InstalledPack*>& packs, const Engine& engine,
                 std::vector<Finding>& out) {
  for (const auto* pack : packs) {
    if (pack->broken || !pack->min_engine) continue;
    // Arrays compare element by element, so a minimum of 1.21.0 against a game at {1, 20, 80}
    // gives {1, 21, 0} > {1, 20, 80} and a finding.
    if (engine_key(*pack->min_engine) <= engine) continue;
    out.push_back({"needsNewerGame",
                   Severity::Warn,
                   {{"name", pack_label(*pack)},
                    {"needs", pack->min_engine->display()},
                    {"have", engine_text(engine)}},
                   "openUpdates"});
  }
}

// Dependencies are not kept in the pack list, so each manifest is read again.
void add_missing_dependencies(const std::vector<const InstalledPack*>& packs,
                              std::vector<Finding>& out) {
  std::set<std::string> installed;
  // The set holds every considered uuid, broken packs' uuids included, so a dependency on a broken
  // pack does not count as missing.
  for (const auto* pack : packs) installed.insert(pack->uuid);
  for (const auto* pack : packs) {
    // Only resource and behavior packs have their dependencies checked.
    if (pack->broken || (pack->kind != PackKind::Resources && pack->kind != PackKind::Behavior))
      continue;
    // An unreadable or unparsable manifest is skipped silently; add_broken is the only place that
    // reports packs.
    auto bytes = read_file_head(pack_manifest_path(pack->dir), kManifestCap);
    if (!bytes) continue;
    auto manifest = parse_manifest(*bytes, "manifest.json");
    if (!manifest) continue;
    for (const auto& dependency : manifest->dependencies) {
      // Module dependencies and entries without a well-formed uuid are skipped; a uuid named twice
      // gives two findings.
      if (dependency.module_name || !dependency.uuid || !is_uuid(*dependency.uuid)) continue;
      if (installed.contains(*dependency.uuid)) continue;
      out.push_back({"missingDependency",
                     Severity::Warn,
                     {{"name", pack_label(*pack)}, {"uuid", *dependency.uuid}},
                     "searchHub"});
    }
  }
}

}  // namespace

// Maps a version onto a three-part key for ordering: 1.20.50 becomes {1, 20, 50}, while any major
// of 2 or more becomes {1, major, minor}, so 2.3.0 becomes {1, 2, 3}.
std::array<std::uint32_t, 3> engine_key(const ManifestVersion& version) {
  if (version.major >= 2) return {1, version.major, version.minor};
  return {version.major, version.minor, version.patch};
}

std::vector<Finding> check_packs(std::span<const InstalledPack> packs,
                                 const std::optional<Engine>& engine) {
  // Development packs are neither reported nor count as installed.
  std::vector<const InstalledPack*> considered;
  // Only pointers are kept, so `packs` must outlive this call's helpers.
  for (const auto& pack : packs)
    if (!pack.development) considered.push_back(&pack);

  // Findings are appended in a fixed order: broken, duplicates, too new, missing dependencies.
  std::vector<Finding> out;
  add_broken(considered, out);
  add_duplicates(considered, out);
  // Without a known engine version, needsNewerGame is never reported.
  if (engine) add_too_new(considered, *engine, out);
  add_missing_dependencies(considered, out);
  return out;
}

}  // namespace orv::bedrock
