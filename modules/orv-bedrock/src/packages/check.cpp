// The pre-install check of a scanned package.
#include "orv/bedrock/check.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "orv/net/text.h"

namespace orv::bedrock {

namespace {

using Vars = std::map<std::string, std::string>;

// The name when there is one, otherwise the uuid.
std::string label_of(const PackManifest& m) { return m.name.empty() ? m.uuid : m.name; }

void raise(CheckReport& r, IssueLevel level, std::string code, std::optional<std::string> pack, Vars vars = {}) {
  r.issues.push_back({level, std::move(code), std::move(pack), std::move(vars)});
}

// Bad manifests are warnings. With no packs, the only error possible here is noContent, raised
// when there are no worlds either.
void package_issues(const PackageScan& scan, CheckReport& r) {
  for (const auto& bad : scan.bad_manifests)
    raise(r, IssueLevel::Warn, "badManifest", std::nullopt, {{"path", bad.path}, {"why", bad.why}});
  if (scan.packs.empty()) {
    if (scan.worlds.empty()) raise(r, IssueLevel::Error, "noContent", std::nullopt);
    return;
  }
  std::map<std::string, int> counts;  // ascending byte order of the uuid
  for (const auto& p : scan.packs) ++counts[p.manifest.uuid];
  // One error per uuid found two or more times, in the map's order.
  for (const auto& [uuid, n] : counts)
    if (n >= 2) raise(r, IssueLevel::Error, "duplicateUuid", std::nullopt, {{"uuid", uuid}});
}

// Example: module types "data" and "script" give "data, script". No modules give "".
std::string joined_types(const PackManifest& m) {
  std::string out;
  for (std::size_t i = 0; i < m.modules.size(); ++i) {
    if (i > 0) out += ", ";
    out += m.modules[i].type;
  }
  return out;
}

// A minimum written as 26.10.0 means the game 1.26.10.
GameVersion needed_game(const ManifestVersion& min) {
  // A major of 0 or 1 is taken as written. Otherwise the numbers shift right under a leading 1 and
  // the patch is dropped, so 2.5.7 needs 1.2.5.
  if (min.major <= 1) return {min.major, min.minor, min.patch};
  return {1, min.major, min.minor};
}

std::string game_text(const GameVersion& g) {
  // Formats the three numbers as dotted text. Example: 1.21.0 becomes "1.21.0".
  return std::to_string(g[0]) + "." + std::to_string(g[1]) + "." + std::to_string(g[2]);
}

// The installed copy this pack is compared with: the greatest numbers, the
// last of equals winning.
std::optional<ManifestVersion> installed_version(const ScannedPack& pack, const std::vector<InstalledPack>& installed) {
  // Only copies with the same uuid and the same kind count. With none, the result is empty and no
  // version issue is raised. The comparison uses the three numbers as an array, so it is
  // lexicographic.
  std::optional<ManifestVersion> best;
  auto numbers = [](const ManifestVersion& v) { return std::array{v.major, v.minor, v.patch}; };
  for (const auto& i : installed) {
    if (i.uuid != pack.manifest.uuid || i.kind != pack.kind) continue;
    if (!best || numbers(i.version) >= numbers(*best)) best = i.version;
  }
  return best;
}

void version_issues(const ScannedPack& pack, const std::string& label, const ManifestVersion& have,
                    CheckReport& r) {
  const auto& mine = pack.manifest.version;
  Vars vars{{"installed", have.display()}, {"new", mine.display()}};
  // Uses ManifestVersion's own < and ==. An older installed copy is an update, an equal one is
  // info, and a newer one is a warning.
  if (have < mine) raise(r, IssueLevel::Info, "updatesInstalled", label, std::move(vars));
  else if (have == mine) raise(r, IssueLevel::Info, "sameInstalled", label, std::move(vars));
  else raise(r, IssueLevel::Warn, "olderThanInstalled", label, std::move(vars));
}

// Holds only references to build_check_report's locals, so it must not outlive that call.
struct PackContext {
  const std::optional<GameVersion>& game;
  const std::vector<InstalledPack>& installed;
  const std::unordered_set<std::string>& package_uuids;
  const std::unordered_set<std::string>& installed_uuids;
  ArchiveKind archive_kind;
};

// A pack with errors still gets its summary row, so every scanned pack appears in the report.
void pack_issues(const ScannedPack& pack, const PackContext& ctx, CheckReport& r) {
  const auto& m = pack.manifest;
  auto label = label_of(m);
  if (pack.kind == PackKind::Unknown) raise(r, IssueLevel::Error, "unknownKind", label, {{"types", joined_types(m)}});
  // Checked only when both the running game version and the manifest's minimum are known.
  if (ctx.game && m.min_engine_version && needed_game(*m.min_engine_version) > *ctx.game)
    raise(r, IssueLevel::Error, "gameTooOld", label,
          {{"need", m.min_engine_version->display()}, {"have", game_text(*ctx.game)}});
  bool experimental = is_experimental(m);
  bool script = has_script(m);
  if (experimental) raise(r, IssueLevel::Warn, "needsExperimental", label);
  if (script) raise(r, IssueLevel::Info, "hasScript", label);
  // A dependency is missing only if its uuid is in neither this package nor the installed list;
  // the installed pack's kind does not matter.
  for (const auto& uuid : pack_dependency_uuids(m))
    if (!ctx.package_uuids.contains(uuid) && !ctx.installed_uuids.contains(uuid))
      raise(r, IssueLevel::Error, "missingDependency", label, {{"uuid", uuid}});
  auto have = installed_version(pack, ctx.installed);
  if (have) version_issues(pack, label, *have, r);
  // A lone-pack archive whose pack does not sit at the root gets a note.
  if (ctx.archive_kind == ArchiveKind::McPack && !pack.dir.empty())
    raise(r, IssueLevel::Info, "nestedFolder", label);

  r.packs.push_back({label, m.uuid, m.version.display(), pack.kind,
                     m.min_engine_version ? std::optional(m.min_engine_version->display()) : std::nullopt, script,
                     experimental, have ? std::optional(have->display()) : std::nullopt});
}

std::optional<std::string> repack_suggestion(const PackageScan& scan) {
  auto packs = scan.packs.size();
  switch (scan.kind) {
    // Repacking is suggested only for these kinds. A .mcpack holding 2 or more packs suggests
    // mcaddon. For zip or other, no packs or any world means no suggestion; otherwise 1 pack
    // suggests mcpack and more suggest mcaddon.
    case ArchiveKind::McPack: return packs >= 2 ? std::optional<std::string>("mcaddon") : std::nullopt;
    case ArchiveKind::Zip:
    case ArchiveKind::Other:
      if (packs == 0 || !scan.worlds.empty()) return std::nullopt;
      return packs == 1 ? "mcpack" : "mcaddon";
    default: return std::nullopt;
  }
}

}  // namespace

std::vector<std::string> pack_dependency_uuids(const PackManifest& manifest) {
  // Keeps dependencies without a module_name whose uuid is well formed. Duplicates stay.
  std::vector<std::string> out;
  for (const auto& d : manifest.dependencies)
    if (!d.module_name && d.uuid && is_uuid(*d.uuid)) out.push_back(*d.uuid);
  return out;
}

// Issues are raised in this order: package issues, then pack issues in scan order, then the repack
// note. The stable sort then puts higher levels first and keeps that raise order within each
// level.
CheckReport build_check_report(const PackageScan& scan, const std::optional<GameVersion>& game,
                               const std::vector<InstalledPack>& installed) {
  CheckReport r;
  r.file_name = text::path_text(scan.path.filename());
  r.archive_kind = scan.kind;
  for (const auto& w : scan.worlds) r.worlds.push_back(w.name);

  package_issues(scan, r);
  std::unordered_set<std::string> package_uuids, installed_uuids;
  for (const auto& p : scan.packs) package_uuids.insert(p.manifest.uuid);
  for (const auto& i : installed) installed_uuids.insert(i.uuid);
  PackContext ctx{game, installed, package_uuids, installed_uuids, scan.kind};
  for (const auto& pack : scan.packs) pack_issues(pack, ctx, r);

  r.repack_as = repack_suggestion(scan);
  if (r.repack_as) raise(r, IssueLevel::Info, "repack", std::nullopt, {{"ext", *r.repack_as}});

  std::stable_sort(r.issues.begin(), r.issues.end(),
                   [](const Issue& a, const Issue& b) { return a.level > b.level; });
  // Installable exactly when no issue is an Error.
  r.installable = std::none_of(r.issues.begin(), r.issues.end(),
                               [](const Issue& i) { return i.level == IssueLevel::Error; });
  return r;
}

namespace {

std::expected<void, json::Fault> read_vars(Issue& issue, const json::Node& n) {
  // Each member must be a string. The old vars are cleared first, so a failure part way leaves
  // only the members read so far. Each key is assigned into the map, so a repeated key ends with
  // its later value.
  if (n.type != json::Node::Type::Object) return json::type_fault(n, "a map");
  issue.vars.clear();
  for (const auto& [key, value] : n.members) {
    auto text = json::read_value<std::string>(value);
    if (!text) return std::unexpected(std::move(text.error()));
    issue.vars[key] = std::move(*text);
  }
  return {};
}

void write_vars(const Issue& issue, json::Ordered& out) {
  out = json::Ordered::object();
  for (const auto& [key, value] : issue.vars) out[key] = value;  // std::map: ascending byte order
}

}  // namespace

const json::Record<Issue>& json_record(json::Tag<Issue>) {
  // Built once, on the first call.
  static const json::Record<Issue> r{"Issue",
                                     {json::field("level", &Issue::level, json::required),
                                      json::field("code", &Issue::code, json::required),
                                      json::field("pack", &Issue::pack, json::optional),
                                      json::custom_field<Issue>("vars", json::required, read_vars, write_vars)}};
  return r;
}

const json::Record<PackSummary>& json_record(json::Tag<PackSummary>) {
  static const json::Record<PackSummary> r{
      "PackSummary",
      {json::field("name", &PackSummary::name, json::required), json::field("uuid", &PackSummary::uuid, json::required),
       json::field("version", &PackSummary::version, json::required),
       json::field("kind", &PackSummary::kind, json::required),
       json::field("minEngine", &PackSummary::min_engine, json::optional),
       json::field("hasScript", &PackSummary::has_script, json::required),
       json::field("experimental", &PackSummary::experimental, json::required),
       json::field("installedVersion", &PackSummary::installed_version, json::optional)}};
  return r;
}

const json::Record<CheckReport>& json_record(json::Tag<CheckReport>) {
  static const json::Record<CheckReport> r{
      "CheckReport",
      {json::field("fileName", &CheckReport::file_name, json::required),
       json::field("archiveKind", &CheckReport::archive_kind, json::required),
       json::field("packs", &CheckReport::packs, json::required),
       json::field("worlds", &CheckReport::worlds, json::required),
       json::field("issues", &CheckReport::issues, json::required),
       json::field("installable", &CheckReport::installable, json::required),
       json::field("repackAs", &CheckReport::repack_as, json::optional)}};
  return r;
}

}  // namespace orv::bedrock

namespace orv::json {

Read<bedrock::IssueLevel> Value<bedrock::IssueLevel>::read(const Node& n) {
  using bedrock::IssueLevel;
  // Only these exact lower-case strings are accepted. Anything else, including a non-string, gets
  // a value fault.
  if (n.type == Node::Type::String) {
    if (n.string == "info") return IssueLevel::Info;
    if (n.string == "warn") return IssueLevel::Warn;
    if (n.string == "error") return IssueLevel::Error;
  }
  return value_fault(n, "an issue level");
}

Ordered Value<bedrock::IssueLevel>::write(bedrock::IssueLevel v) {
  // Error, and any value outside the three cases, is written as "error".
  switch (v) {
    case bedrock::IssueLevel::Info: return "info";
    case bedrock::IssueLevel::Warn: return "warn";
    case bedrock::IssueLevel::Error: break;
  }
  return "error";
}

}  // namespace orv::json
