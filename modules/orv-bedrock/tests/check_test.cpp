/*
 * Tests build_check_report, which turns a PackageScan (archive path, the packs and worlds found in
 * it, broken manifests), an optional game version and a list of installed packs into a CheckReport
 * holding issues, an installable flag and an optional repack extension. The helpers pack, scan_of
 * and installed build inputs with defaults, so each case changes only what it tests. codes
 * flattens the issue list so one comparison checks both the set and the order of issues. Several
 * tests pin the compact JSON text exactly, so a renamed field or a reordered key fails here.
 */
#include "orv/bedrock/check.h"

#include <gtest/gtest.h>

namespace orv::bedrock {
namespace {

// The three UUIDs differ in their first character, so in string order kA < kB < kC, which the
// duplicate-UUID ordering test relies on.
constexpr const char* kA = "aaaaaaaa-0000-0000-0000-000000000001";
constexpr const char* kB = "bbbbbbbb-0000-0000-0000-000000000002";
constexpr const char* kC = "cccccccc-0000-0000-0000-000000000003";

// A Resources pack also gets one "resources" module so its modules match its kind; other kinds
// start with no modules and tests add their own.
ScannedPack pack(std::string dir, std::string name, std::string uuid, PackKind kind = PackKind::Resources,
                 ManifestVersion version = {1, 0, 0, {}}) {
  ScannedPack p;
  p.dir = std::move(dir);
  p.manifest.name = std::move(name);
  p.manifest.uuid = std::move(uuid);
  p.manifest.version = std::move(version);
  p.kind = kind;
  if (kind == PackKind::Resources) p.manifest.modules.push_back({"resources", "", {}});
  return p;
}

// The "/dl/" prefix means the report's file_name must be reduced to the base name, and the archive
// kind comes from archive_kind_of on that path's extension.
PackageScan scan_of(const char* file, std::vector<ScannedPack> packs, std::vector<ScannedWorld> worlds = {}) {
  PackageScan s;
  s.path = std::string("/dl/") + file;
  s.kind = archive_kind_of(s.path);
  s.packs = std::move(packs);
  s.worlds = std::move(worlds);
  return s;
}

// Defaults to a resource pack in resource_packs; tests override location and kind to put a copy
// somewhere else.
InstalledPack installed(std::string uuid, ManifestVersion v, std::string location = "resource_packs",
                        PackKind kind = PackKind::Resources) {
  InstalledPack p;
  p.uuid = std::move(uuid);
  p.version = std::move(v);
  p.location = std::move(location);
  p.kind = kind;
  return p;
}

// Keeps report order, so an expected vector checks the sequence as well as the members.
std::vector<std::string> codes(const CheckReport& r) {
  std::vector<std::string> out;
  for (const auto& i : r.issues) out.push_back(i.code);
  return out;
}

TEST(CheckReport, EmptyZipHasNoContent) {
  // With no packs and no worlds the only issue is the error noContent and the report is not
  // installable; in the JSON, absent pack and repackAs print as null.
  auto r = build_check_report(scan_of("empty.zip", {}), std::nullopt, {});
  EXPECT_EQ(codes(r), std::vector<std::string>{"noContent"});
  EXPECT_FALSE(r.installable);
  EXPECT_FALSE(r.repack_as);
  EXPECT_EQ(r.file_name, "empty.zip");
  EXPECT_EQ(json::write_compact(r),
            R"({"fileName":"empty.zip","archiveKind":"zip","packs":[],"worlds":[],)"
            R"("issues":[{"level":"error","code":"noContent","pack":null,"vars":{}}],"installable":false,"repackAs":null})");
}

TEST(CheckReport, PlainPackIsInstallable) {
  // A pack whose manifest sits at the archive root (dir "") raises no issue at all.
  auto r = build_check_report(scan_of("p.mcpack", {pack("", "Pack", kA)}), std::nullopt, {});
  EXPECT_TRUE(r.issues.empty());
  EXPECT_TRUE(r.installable);
  EXPECT_FALSE(r.repack_as);
  ASSERT_EQ(r.packs.size(), 1u);
  EXPECT_EQ(json::write_compact(r.packs[0]),
            R"({"name":"Pack","uuid":"aaaaaaaa-0000-0000-0000-000000000001","version":"1.0.0","kind":"resources",)"
            R"("minEngine":null,"hasScript":false,"experimental":false,"installedVersion":null})");

  // The same pack one folder down raises nestedFolder, but that issue alone does not clear
  // installable.
  auto nested = build_check_report(scan_of("p.mcpack", {pack("Pack/", "Pack", kA)}), std::nullopt, {});
  EXPECT_EQ(codes(nested), std::vector<std::string>{"nestedFolder"});
  EXPECT_TRUE(nested.installable);
}

TEST(CheckReport, RepackSuggestions) {
  // From the table: a .mcpack with two packs or a .zip with two packs suggests mcaddon; a .zip or
  // .bin with one pack suggests mcpack; any world, or a .mcaddon, .mctemplate or .mcworld file,
  // gives no suggestion.
  struct Case {
    const char* file;
    int packs;
    int worlds;
    std::optional<std::string> repack;
  } cases[] = {
      {"a.mcpack", 2, 0, "mcaddon"}, {"a.mcpack", 1, 0, std::nullopt}, {"a.zip", 1, 0, "mcpack"},
      {"a.zip", 2, 0, "mcaddon"},    {"a.bin", 1, 0, "mcpack"},        {"a.zip", 1, 1, std::nullopt},
      {"a.zip", 0, 1, std::nullopt}, {"a.mcaddon", 1, 0, std::nullopt}, {"a.mctemplate", 2, 0, std::nullopt},
      {"a.mcaddon", 2, 0, std::nullopt}, {"a.mcworld", 2, 1, std::nullopt}, {"a.mcpack", 0, 1, std::nullopt},
  };
  const char* uuids[] = {kA, kB};
  for (const auto& c : cases) {
    std::vector<ScannedPack> packs;
    // Folders "a/" and "b/" with distinct UUIDs keep the packs from raising a duplicate; at most
    // two packs fit the uuids array.
    for (int i = 0; i < c.packs; ++i) packs.push_back(pack(std::string(1, char('a' + i)) + "/", "P", uuids[i]));
    std::vector<ScannedWorld> worlds;
    for (int i = 0; i < c.worlds; ++i) worlds.push_back({"w/", "W"});
    auto r = build_check_report(scan_of(c.file, packs, worlds), std::nullopt, {});
    EXPECT_EQ(r.repack_as, c.repack) << c.file << " " << c.packs << " " << c.worlds;
    // A suggestion must come as the last issue, code "repack", with the extension in vars "ext".
    bool has_issue = !r.issues.empty() && r.issues.back().code == "repack";
    EXPECT_EQ(has_issue, c.repack.has_value());
    if (has_issue) {
      EXPECT_EQ(r.issues.back().vars.at("ext"), *c.repack);
    }
  }

  // A behaviour and a resource pack in one .mcpack: repack as .mcaddon.
  auto bp = pack("BP/", "Beh", kB, PackKind::Behavior);
  // The data module makes the manifest agree with the Behavior kind.
  bp.manifest.modules.push_back({"data", "", {}});
  // Mixing a behaviour and a resource pack gives an info-level repack issue with pack null, and
  // installable stays true.
  auto both = build_check_report(scan_of("both.mcpack", {bp, pack("RP/", "Res", kA)}), std::nullopt, {});
  EXPECT_EQ(both.repack_as, "mcaddon");
  EXPECT_EQ(json::write_compact(both.issues.back()),
            R"({"level":"info","code":"repack","pack":null,"vars":{"ext":"mcaddon"}})");
  EXPECT_TRUE(both.installable);
}

TEST(CheckReport, DuplicateUuidsInAscendingOrder) {
  // kB appears three times, kA twice and kC once: exactly one issue per duplicated UUID, not per
  // extra copy, ordered by UUID so kA comes first even though kB is seen first, and any duplicate
  // makes the package not installable.
  auto r = build_check_report(scan_of("a.mcaddon", {pack("1/", "x", kB), pack("2/", "y", kB), pack("3/", "z", kB),
                                                    pack("4/", "u", kA), pack("5/", "v", kA), pack("6/", "w", kC)}),
                              std::nullopt, {});
  ASSERT_EQ(codes(r), (std::vector<std::string>{"duplicateUuid", "duplicateUuid"}));
  EXPECT_EQ(r.issues[0].vars.at("uuid"), kA);
  EXPECT_EQ(r.issues[1].vars.at("uuid"), kB);
  EXPECT_FALSE(r.installable);
}

TEST(CheckReport, LabelsAndUnknownKinds) {
  // An Unknown-kind pack is labelled by its name, or by its UUID when the name is empty; the pack
  // summary's name falls back the same way.
  auto nameless = pack("a/", "", kA, PackKind::Unknown);
  auto typed = pack("b/", "Typed", kB, PackKind::Unknown);
  typed.manifest.modules = {{"foo", "", {}}, {"", "", {}}};
  auto r = build_check_report(scan_of("a.mcaddon", {nameless, typed}), std::nullopt, {});
  ASSERT_EQ(r.issues.size(), 2u);
  EXPECT_EQ(r.issues[0].pack, kA);
  EXPECT_EQ(r.issues[0].vars.at("types"), "");
  EXPECT_EQ(r.issues[1].pack, "Typed");
  // Module types are joined with ", ", empty ones included, so {"foo", ""} gives "foo, ".
  EXPECT_EQ(r.issues[1].vars.at("types"), "foo, ");
  EXPECT_EQ(r.packs[0].name, kA);
}

TEST(CheckReport, GameVersion) {
  // Cases: 1.20.0 needs game 1.20.0, so 1.19.83 raises gameTooOld; a minimum of 26.10.0 is met by
  // game 1.26.10 but not 1.26.9; a "beta" suffix on 1.21.0 is still met by 1.21.0; with no game
  // version nothing is checked.
  struct Case {
    ManifestVersion min;
    std::optional<GameVersion> game;
    const char* need;  // nullptr: no issue
  } cases[] = {
      {{1, 20, 0, {}}, GameVersion{1, 19, 83}, "1.20.0"},
      {{1, 20, 0, {}}, GameVersion{1, 20, 0}, nullptr},
      {{26, 10, 0, {}}, GameVersion{1, 26, 10}, nullptr},
      {{26, 10, 0, {}}, GameVersion{1, 26, 9}, "26.10.0"},
      {{1, 21, 0, "beta"}, GameVersion{1, 21, 0}, nullptr},
      {{9, 0, 0, {}}, std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    auto p = pack("", "P", kA);
    p.manifest.min_engine_version = c.min;
    auto r = build_check_report(scan_of("p.mcpack", {p}), c.game, {});
    if (!c.need) {
      EXPECT_TRUE(r.issues.empty()) << c.min.display();
      continue;
    }
    ASSERT_EQ(codes(r), std::vector<std::string>{"gameTooOld"});
    EXPECT_EQ(r.issues[0].vars.at("need"), c.need);
    // "have" is the game version's three parts joined with dots.
    EXPECT_EQ(r.issues[0].vars.at("have"), std::to_string((*c.game)[0]) + "." + std::to_string((*c.game)[1]) + "." +
                                               std::to_string((*c.game)[2]));
    // The summary's minEngine shows the manifest version's display text.
    EXPECT_EQ(r.packs[0].min_engine, c.min.display());
  }
}

TEST(CheckReport, Dependencies) {
  // Cases: kB is met by another pack in the same package, kC by an installed copy even in
  // development_behavior_packs with another kind, and only the "dddd" UUID is reported missing;
  // the entry with a module name and the non-UUID entry raise nothing.
  auto p = pack("a/", "P", kA);
  p.manifest.dependencies = {{kB, std::nullopt, std::nullopt},           // another pack of the package
                             {kC, std::nullopt, std::nullopt},           // installed as a development pack
                             {"dddddddd-0000-0000-0000-000000000004", std::nullopt, std::nullopt},  // nowhere
                             {"eeeeeeee-0000-0000-0000-000000000005", "@minecraft/server", std::nullopt},
                             {"not-a-uuid", std::nullopt, std::nullopt}};
  auto other = pack("b/", "Q", kB);
  auto r = build_check_report(scan_of("a.mcaddon", {p, other}), std::nullopt,
                              {installed(kC, {1, 0, 0, {}}, "development_behavior_packs", PackKind::Behavior)});
  ASSERT_EQ(codes(r), std::vector<std::string>{"missingDependency"});
  EXPECT_EQ(r.issues[0].vars.at("uuid"), "dddddddd-0000-0000-0000-000000000004");
  // pack_dependency_uuids keeps just the three plain-UUID entries.
  EXPECT_EQ(pack_dependency_uuids(p.manifest).size(), 3u);
}

TEST(CheckReport, InstalledCopies) {
  // Cases: 1.0.1 over 1.0.0 updates; equal versions give sameInstalled; 1.0.0-beta is older than
  // 1.0.0, so a prerelease ranks below its release; with copies 1.0.0 and 1.2.0 the report names
  // 1.2.0; with 1.2.0 and 1.2.0-rc, a 1.2.0 pack updates "1.2.0-rc"; a Behavior copy in
  // behavior_packs is not matched to this resource pack.
  struct Case {
    ManifestVersion mine;
    std::vector<InstalledPack> installed;
    const char* code;  // nullptr: no issue
    const char* installed_text;
  } cases[] = {
      {{1, 0, 1, {}}, {installed(kA, {1, 0, 0, {}})}, "updatesInstalled", "1.0.0"},
      {{1, 0, 0, {}}, {installed(kA, {1, 0, 0, {}})}, "sameInstalled", "1.0.0"},
      {{1, 0, 0, "beta"}, {installed(kA, {1, 0, 0, {}})}, "olderThanInstalled", "1.0.0"},
      {{1, 1, 0, {}}, {installed(kA, {1, 0, 0, {}}), installed(kA, {1, 2, 0, {}})}, "olderThanInstalled", "1.2.0"},
      {{1, 2, 0, {}}, {installed(kA, {1, 2, 0, {}}), installed(kA, {1, 2, 0, "rc"})}, "updatesInstalled", "1.2.0-rc"},
      {{1, 0, 0, {}}, {installed(kA, {2, 0, 0, {}}, "behavior_packs", PackKind::Behavior)}, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    auto r = build_check_report(scan_of("p.mcpack", {pack("", "P", kA, PackKind::Resources, c.mine)}), std::nullopt,
                                c.installed);
    if (!c.code) {
      EXPECT_TRUE(r.issues.empty());
      EXPECT_FALSE(r.packs[0].installed_version);
      continue;
    }
    ASSERT_EQ(codes(r), std::vector<std::string>{c.code}) << c.mine.display();
    EXPECT_EQ(r.issues[0].vars.at("installed"), c.installed_text);
    EXPECT_EQ(r.issues[0].vars.at("new"), c.mine.display());
    // installedVersion in the summary is the same text as the issue's "installed".
    EXPECT_EQ(r.packs[0].installed_version, c.installed_text);
  }
}

TEST(CheckReport, IssuesSortedByLevelKeepingRaisedOrder) {
  // good raises needsExperimental and hasScript, unknown raises unknownKind, dup1 and dup2 raise
  // duplicateUuid, and the scan adds a badManifest.
  auto good = pack("b/", "Good", kB);
  good.manifest.modules.push_back({"script", "", {}});
  good.kind = PackKind::Behavior;
  good.manifest.capabilities = {"experimental_x"};
  auto unknown = pack("c/", "Odd", kC, PackKind::Unknown);
  auto dup1 = pack("d/", "D1", kA);
  auto dup2 = pack("e/", "D2", kA);
  auto scan = scan_of("a.mcaddon", {good, unknown, dup1, dup2});
  scan.bad_manifests.push_back({"x/manifest.json", "broken"});
  auto r = build_check_report(scan, std::nullopt, {});
  // Issues are grouped by level, and within a level they keep the order they were raised, so the
  // stable order matters.
  EXPECT_EQ(codes(r), (std::vector<std::string>{"duplicateUuid", "unknownKind", "badManifest", "needsExperimental",
                                                "hasScript"}));
  // badManifest is warn level, has no pack, and carries the manifest path and the reason.
  EXPECT_EQ(json::write_compact(r.issues[2]),
            R"({"level":"warn","code":"badManifest","pack":null,"vars":{"path":"x/manifest.json","why":"broken"}})");

  auto fine = scan_of("a.mcaddon", {good});
  fine.bad_manifests.push_back({"x/manifest.json", "broken"});
  auto ok = build_check_report(fine, std::nullopt, {});
  // A broken manifest next to a good pack does not block installing.
  EXPECT_EQ(codes(ok), (std::vector<std::string>{"badManifest", "needsExperimental", "hasScript"}));
  EXPECT_TRUE(ok.installable);
}

}  // namespace
}  // namespace orv::bedrock
