/*
 * Tests the health checks that turn a detected game install, data folder, installed packs, free
 * disk space and content logs into a list of Finding values, each with an id, severity, string
 * params and an optional fix action. run_doctor joins all the checks, and check_packs,
 * scan_content_log, engine_key and free_disk_bytes are also tested alone. Helpers build Install
 * and InstalledPack values in memory. Pack folders point under a path that does not exist unless a
 * test redirects them to a TempDir. Findings are compared whole or by id order, and two tests
 * check their compact JSON form.
 */
#include "orv/bedrock/doctor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "orv_testing/temp_dir.h"

namespace orv::bedrock {
namespace {

using orv::testing::TempDir;
using orv::testing::write_file;
using orv::testing::write_sparse_file;
using Params = std::map<std::string, std::string>;

// Keeps only the ids, so a test can check which findings appear and in what order without spelling
// out every params map.
std::vector<std::string> ids(const std::vector<Finding>& findings) {
  std::vector<std::string> out;
  for (const auto& f : findings) out.push_back(f.id);
  return out;
}

// A Store-signed official Release install with game version 1.21.51 and engine 1.21.51. Tests copy
// it and change single fields to reach other findings. Only package_version can be set;
// game_version stays fixed.
Install official_release(std::string package_version = "1.21.5101.0") {
  Install install;
  install.channel = Channel::Release;
  install.package_version = std::move(package_version);
  install.game_version = "1.21.51";
  install.engine = {1, 21, 51};
  install.signature_kind = "Store";
  install.from_store = true;
  install.official = true;
  return install;
}

// Builds a manifest version with no suffix in the fourth field.
ManifestVersion v(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  return ManifestVersion{a, b, c, std::nullopt};
}

// kind is Behavior only for the "behavior_packs" location and Resources for any other. The name is
// "Pack " plus the folder, which the expected name params below rely on. dir lies under
// /nonexistent, so no manifest is found there.
InstalledPack pack(std::string folder, std::string uuid, ManifestVersion version,
                   std::string location = "resource_packs") {
  InstalledPack p;
  p.folder = folder;
  p.dir = "/nonexistent/" + location + "/" + folder;
  p.location = std::move(location);
  p.kind = p.location == "behavior_packs" ? PackKind::Behavior : PackKind::Resources;
  p.uuid = std::move(uuid);
  p.version = version;
  p.name = "Pack " + folder;
  return p;
}

// A manifest with the given header uuid and dependencies (JSON objects).
std::string manifest(const std::string& uuid, const std::string& dependencies,
                     const std::string& min_engine = "") {
  // min_engine is spliced in as raw JSON, such as "[1, 21, 0]", so an empty argument leaves the
  // key out. dependencies is placed as is inside the JSON array, so several objects must already
  // be joined with commas.
  std::string engine = min_engine.empty() ? "" : R"(, "min_engine_version": )" + min_engine;
  return R"({"format_version": 2, "header": {"name": "P", "uuid": ")" + uuid +
         R"(", "version": [1, 0, 0])" + engine +
         R"(}, "modules": [{"type": "resources", "uuid": ")" +
         "00000000-0000-0000-0000-0000000000ff" +
         R"(", "version": [1, 0, 0]}], "dependencies": [)" + dependencies + "]}";
}

// A and B serve as installed pack uuids. kUuidMissing is only ever used as a dependency, never as
// the header uuid of an installed pack.
const std::string kUuidA = "11111111-1111-1111-1111-111111111111";
const std::string kUuidB = "22222222-2222-2222-2222-222222222222";
const std::string kUuidMissing = "33333333-3333-3333-3333-333333333333";

// A first number of 2 or 26 is read as the newer style: 26.0.0 becomes 1.26.0 and 2.0.0 equals
// 1.2.0. A 1.x version keeps its three numbers and drops a suffix such as "beta".
TEST(EngineKey, NewerTwoNumberStyleComparesLikeOneDotX) {
  EXPECT_EQ(engine_key(v(26, 0, 0)), (std::array<std::uint32_t, 3>{1, 26, 0}));
  EXPECT_EQ(engine_key(v(2, 0, 0)), engine_key(v(1, 2, 0)));
  EXPECT_EQ(engine_key(ManifestVersion{1, 20, 80, "beta"}),
            (std::array<std::uint32_t, 3>{1, 20, 80}));
}

// With no install and no data folder on the default Release channel, three findings come out in
// this order: noGame with openStore, noDataFolder with no fix, and an Info legacyUwpData that
// carries the legacy path.
TEST(RunDoctor, NoGameNoDataOnRelease) {
  DoctorInput input;
  input.detection.legacy_uwp = std::filesystem::path("/legacy/LocalState");
  auto findings = run_doctor(input);
  ASSERT_EQ(ids(findings), (std::vector<std::string>{"noGame", "noDataFolder", "legacyUwpData"}));
  EXPECT_EQ(findings[0],
            (Finding{"noGame", Severity::Error, Params{{"channel", "release"}}, "openStore"}));
  EXPECT_EQ(findings[1], (Finding{"noDataFolder", Severity::Error, Params{{"channel", "release"}},
                                  std::nullopt}));
  EXPECT_EQ(findings[2], (Finding{"legacyUwpData", Severity::Info,
                                  Params{{"path", "/legacy/LocalState"}}, "openFolder"}));

  input.channel = Channel::Preview;  // the Preview never reports the old package's data
  // legacy_uwp is still set, yet only two findings remain, and the channel param follows the
  // setting as "preview".
  EXPECT_EQ(ids(run_doctor(input)), (std::vector<std::string>{"noGame", "noDataFolder"}));
  EXPECT_EQ(run_doctor(input)[0].params.at("channel"), "preview");
}

// At most one game finding is made. An unofficial install hides gameOutdated even though the feed
// names a newer version.
TEST(RunDoctor, GameFindingsExcludeEachOther) {
  DoctorInput input;
  input.data_folder = "/data";
  input.latest = Latest{"1.21.60", std::nullopt, std::nullopt};

  auto unofficial = official_release();
  unofficial.official = false;
  unofficial.signature_kind = "Developer";
  input.detection.installs = {unofficial};
  auto findings = run_doctor(input);
  ASSERT_EQ(findings.size(), 1u);  // never gameOutdated, though the feed is newer
  EXPECT_EQ(findings[0],
            (Finding{"unofficialInstall", Severity::Error,
                     Params{{"channel", "release"}, {"signature", "Developer"}}, "openStore"}));

  // The official copy is 1.21.51 against a feed at 1.21.60, so it is reported as outdated with
  // both version strings.
  input.detection.installs = {official_release()};
  findings = run_doctor(input);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0],
            (Finding{"gameOutdated", Severity::Warn,
                     Params{{"installed", "1.21.51"}, {"latest", "1.21.60"}}, "openUpdates"}));

  input.latest.reset();  // feed unreachable: nothing
  EXPECT_TRUE(run_doctor(input).empty());
  // An equal version string gives no finding.
  input.latest = Latest{"1.21.51", std::nullopt, std::nullopt};  // up to date
  EXPECT_TRUE(run_doctor(input).empty());

  // Only the settings channel counts.
  auto preview = official_release();
  preview.channel = Channel::Preview;
  // A Preview install does not count for the Release setting, so noGame comes back and no outdated
  // check runs.
  input.detection.installs = {preview};
  EXPECT_EQ(ids(run_doctor(input)), (std::vector<std::string>{"noGame"}));
}

TEST(RunDoctor, LowDiskBelowOneGibibyteOnly) {
  DoctorInput input;
  input.data_folder = "/data";
  input.detection.installs = {official_release()};
  // 2^30 - 1 bytes is one byte under 1 GiB. freeMb is 1073741823 / 1048576, truncated to 1023.
  input.free_bytes = 1073741823;
  auto findings = run_doctor(input);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0],
            (Finding{"lowDisk", Severity::Warn, Params{{"freeMb", "1023"}}, std::nullopt}));
  // Exactly 2^30 bytes is not low.
  input.free_bytes = 1073741824;
  EXPECT_TRUE(run_doctor(input).empty());
}

// free_bytes 0 gives lowDisk, and the [error] line in the data root's logs folder gives
// contentLogErrors. data_folder stays empty, so noDataFolder remains although a data root is
// detected.
TEST(RunDoctor, SortsBySeverityKeepingOrder) {
  TempDir dir;
  DoctorInput input;
  input.free_bytes = 0;
  input.detection.legacy_uwp = dir / "legacy";
  input.detection.data = {DataRoot{Channel::Release, dir.path(), std::nullopt, {}, dir / "logs"}};
  write_file(dir / "logs" / "ContentLog__1.txt", "[Pack][error] bad\n");
  auto broken = pack("b", "", v(0, 0, 0));
  broken.broken = "no manifest.json";
  auto too_new = pack("n", kUuidA, v(1, 0, 0));
  too_new.min_engine = v(1, 30, 0);
  // too_new is listed before broken, yet packBroken (Error) sorts ahead of needsNewerGame (Warn).
  // Within each severity the findings keep the order the checks produce them.
  input.packs = {too_new, broken};
  // No install: no engine, so the too-new pack is not reported.
  EXPECT_EQ(ids(run_doctor(input)),
            (std::vector<std::string>{"noGame", "noDataFolder", "packBroken", "lowDisk",
                                      "legacyUwpData", "contentLogErrors"}));
  // The install supplies engine 1.21.51, so the pack needing 1.30.0 is now reported and noGame
  // drops out.
  input.detection.installs = {official_release()};
  EXPECT_EQ(ids(run_doctor(input)),
            (std::vector<std::string>{"noDataFolder", "packBroken", "lowDisk", "needsNewerGame",
                                      "legacyUwpData", "contentLogErrors"}));
}

// min_engine 9.0.0 is above the engine, and twin shares uuid A in the same location. Still, only
// packBroken is reported: no needsNewerGame and no duplicatePack.
TEST(CheckPacks, BrokenPacksOnlyAsBroken) {
  auto broken = pack("bad", kUuidA, v(1, 0, 0));
  broken.broken = "manifest.json: expected value at line 1 column 1";
  broken.min_engine = v(9, 0, 0);
  auto twin = pack("twin", kUuidA, v(1, 0, 0));
  auto findings = check_packs(std::vector{broken, twin}, std::array<std::uint32_t, 3>{1, 20, 0});
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0],
            (Finding{"packBroken", Severity::Error,
                     Params{{"name", "Pack bad"},
                            {"location", "resource_packs"},
                            {"folder", "bad"},
                            {"detail", "manifest.json: expected value at line 1 column 1"}},
                     "uninstallPack"}));
  // In the JSON, params keys come out in alphabetical order, severity is lowercase, and fix is a
  // plain string.
  EXPECT_EQ(
      json::write_compact(findings[0]),
      R"({"id":"packBroken","severity":"error","params":{"detail":"manifest.json: expected value at line 1 column 1",)"
      R"("folder":"bad","location":"resource_packs","name":"Pack bad"},"fix":"uninstallPack"})");
}

// A broken pack's manifest is not searched for dependencies, even when it
// can be read.
TEST(CheckPacks, BrokenPackDependenciesAreNotChecked) {
  TempDir dir;
  auto broken = pack("bad", kUuidA, v(1, 0, 0));
  // Points the pack at a real folder whose manifest names a dependency that no pack provides.
  broken.dir = dir / "bad";
  broken.broken = "header has no uuid";
  write_file(broken.dir / "manifest.json",
             manifest(kUuidA, R"({"uuid": ")" + kUuidMissing + R"(", "version": [1, 0, 0]})"));
  EXPECT_EQ(ids(check_packs(std::vector{broken}, std::nullopt)),
            (std::vector<std::string>{"packBroken"}));
  broken.broken.reset();  // the same pack, readable: its dependency is missing
  EXPECT_EQ(ids(check_packs(std::vector{broken}, std::nullopt)),
            (std::vector<std::string>{"missingDependency"}));
}

// Among packs in one location sharing a uuid, the highest version stays. Every other pack gets
// duplicatePack with its own version and the kept one.
TEST(CheckPacks, DuplicatesKeepTheHighestVersion) {
  auto a = pack("a", kUuidA, v(1, 0, 0));
  auto b = pack("b", kUuidA, v(1, 2, 0));
  auto findings = check_packs(std::vector{a, b}, std::nullopt);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0], (Finding{"duplicatePack", Severity::Warn,
                                  Params{{"name", "Pack a"},
                                         {"version", "1.0.0"},
                                         {"keep", "1.2.0"},
                                         {"location", "resource_packs"},
                                         {"folder", "a"}},
                                  "uninstallPack"}));

  // With three copies there are two findings, ordered from the highest dropped version down.
  auto c = pack("c", kUuidA, v(1, 1, 0));
  findings = check_packs(std::vector{a, b, c}, std::nullopt);
  ASSERT_EQ(findings.size(), 2u);
  EXPECT_EQ(findings[0].params.at("folder"), "c");  // highest first, so 1.1.0 before 1.0.0
  EXPECT_EQ(findings[1].params.at("folder"), "a");
  EXPECT_EQ(findings[1].params.at("keep"), "1.2.0");

  // 2.0.0 and 1.2.0 have equal keys: the one listed first stays.
  auto listed_first = pack("first", kUuidA, v(1, 2, 0));
  auto listed_second = pack("second", kUuidA, v(2, 0, 0));
  // engine_key maps 2.0.0 to 1.2.0, so the keys tie and input order breaks the tie.
  findings = check_packs(std::vector{listed_first, listed_second}, std::nullopt);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].params.at("folder"), "second");
  EXPECT_EQ(findings[0].params.at("keep"), "1.2.0");

  // Other pack folders, development packs and packs without uuid are not doubles.
  auto behavior = pack("beh", kUuidA, v(1, 0, 0), "behavior_packs");
  auto dev = pack("dev", kUuidA, v(1, 0, 0));
  dev.development = true;
  auto no_uuid1 = pack("n1", "", v(1, 0, 0));
  auto no_uuid2 = pack("n2", "", v(1, 0, 0));
  // Pack a is the only plain resource pack with uuid A. The behavior pack sits in another
  // location, the dev pack is flagged development, and the two empty uuids are not paired.
  EXPECT_TRUE(check_packs(std::vector{a, behavior, dev, no_uuid1, no_uuid2}, std::nullopt).empty());
}

// Each group loses its 1.0.0 pack. Findings come out with behavior_packs before resource_packs,
// and within resource_packs uuid A before uuid B, whatever the input order.
TEST(CheckPacks, DuplicateGroupsInLocationThenUuidOrder) {
  auto findings =
      check_packs(std::vector{pack("r2", kUuidB, v(1, 0, 0)), pack("r1", kUuidB, v(2, 0, 0)),
                              pack("b2", kUuidA, v(1, 0, 0), "behavior_packs"),
                              pack("b1", kUuidA, v(2, 0, 0), "behavior_packs"),
                              pack("a2", kUuidA, v(1, 0, 0)), pack("a1", kUuidA, v(2, 0, 0))},
                  std::nullopt);
  std::vector<std::string> folders;
  for (const auto& f : findings) folders.push_back(f.params.at("folder"));
  EXPECT_EQ(folders, (std::vector<std::string>{"b2", "a2", "r2"}));
}

// A pack is reported only when its engine_key is above the install's engine. 26.0.0 keys as
// 1.26.0, which 1.26.0 meets and 1.25.90 does not.
TEST(CheckPacks, NeedsNewerGame) {
  struct Case {
    ManifestVersion needs;
    std::array<std::uint32_t, 3> have;
    bool reported;
  };
  const Case cases[] = {
      {v(1, 21, 0), {1, 20, 80}, true},
      {v(1, 20, 80), {1, 20, 80}, false},
      {v(26, 0, 0), {1, 26, 0}, false},
      {v(26, 0, 0), {1, 25, 90}, true},
  };
  for (const auto& c : cases) {
    auto p = pack("p", kUuidA, v(1, 0, 0));
    p.min_engine = c.needs;
    auto findings = check_packs(std::vector{p}, c.have);
    ASSERT_EQ(findings.size(), c.reported ? 1u : 0u) << c.needs.display();
    if (!c.reported) continue;
    // have is the engine triple joined with dots, while needs uses the manifest version's display
    // form.
    std::string have = std::to_string(c.have[0]) + "." + std::to_string(c.have[1]) + "." +
                       std::to_string(c.have[2]);
    EXPECT_EQ(findings[0],
              (Finding{"needsNewerGame", Severity::Warn,
                       Params{{"name", "Pack p"}, {"needs", c.needs.display()}, {"have", have}},
                       "openUpdates"}));
  }
}

TEST(CheckPacks, MissingDependenciesFromAFixtureDataFolder) {
  TempDir dir;
  auto data = dir / "com.mojang";
  const std::string dep_missing = R"({"uuid": ")" + kUuidMissing + R"(", "version": [1, 0, 0]})";
  const std::string dep_present = R"({"uuid": ")" + kUuidB + R"(", "version": [1, 0, 0]})";
  const std::string dep_module = R"({"module_name": "@minecraft/server", "version": "1.0.0"})";
  // The uuid of a dependency that only a broken pack could satisfy; the broken pack reports no
  // uuid, so it stays missing.
  const std::string dep_broken_pack = R"({"uuid": ")" +
                                      std::string("44444444-4444-4444-4444-444444444444") +
                                      R"(", "version": [1, 0, 0]})";
  // dep_missing is listed twice and gives two findings, so repeats are not merged. The module_name
  // entry has no uuid and gives none.
  write_file(data / "resource_packs" / "needs" / "manifest.json",
             manifest(kUuidA, dep_missing + "," + dep_present + "," + dep_module + "," +
                                  dep_missing + "," + dep_broken_pack));
  // Installed under behavior_packs, yet it satisfies the resource pack's dependency, so lookups
  // span locations.
  write_file(data / "behavior_packs" / "present" / "manifest.json", manifest(kUuidB, ""));
  // The broken pack counts as installed under the uuid it reports (none here).
  write_file(data / "behavior_packs" / "broken" / "manifest.json", "{");
  // Skin packs and development packs are not searched.
  write_file(data / "skin_packs" / "skins" / "manifest.json",
             manifest(kUuidMissing.substr(0, 35) + "4", dep_missing));
  write_file(data / "development_resource_packs" / "dev" / "manifest.json",
             manifest("55555555-5555-5555-5555-555555555555", dep_missing));
  // World templates are scanned as packs, but like skin and development packs their dependencies
  // give no finding.
  write_file(data / "world_templates" / "template" / "manifest.json",
             manifest("66666666-6666-6666-6666-666666666666", dep_missing));

  // All six folders are listed: needs, present, broken, skins, dev and template.
  auto packs = scan_installed_packs(data);
  ASSERT_EQ(packs.size(), 6u);
  auto findings = check_packs(packs, std::array<std::uint32_t, 3>{1, 21, 0});
  std::vector<std::string> uuids;
  for (const auto& f : findings) {
    if (f.id != "missingDependency") continue;
    EXPECT_EQ(f.params.at("name"), "P");
    EXPECT_EQ(f.fix, "searchHub");
    EXPECT_EQ(f.severity, Severity::Warn);
    uuids.push_back(f.params.at("uuid"));
  }
  EXPECT_EQ(uuids, (std::vector<std::string>{kUuidMissing, kUuidMissing,
                                             "44444444-4444-4444-4444-444444444444"}));
  // packBroken for the "{" manifest comes first, then the missing dependencies in manifest order.
  // Their name param is the header name "P".
  EXPECT_EQ(ids(findings), (std::vector<std::string>{"packBroken", "missingDependency",
                                                     "missingDependency", "missingDependency"}));
}

// The game reads a manifest whatever the letters of its name; so does the
// doctor, for the pack itself and for its dependencies.
TEST(CheckPacks, AManifestSpeltInOtherLettersIsReadWithItsDependencies) {
  TempDir dir;
  auto data = dir / "com.mojang";
  // The file name is all uppercase, yet it is found and its dependency is checked.
  write_file(data / "resource_packs" / "caps" / "MANIFEST.JSON",
             manifest(kUuidA, R"({"uuid": ")" + kUuidMissing + R"(", "version": [1, 0, 0]})"));
  auto packs = scan_installed_packs(data);
  ASSERT_EQ(packs.size(), 1u);
  EXPECT_EQ(ids(check_packs(packs, std::nullopt)), (std::vector<std::string>{"missingDependency"}));
}

TEST(CheckPacks, WhitespaceNameFallsBackToFolder) {
  auto p = pack("folder-name", kUuidA, v(1, 0, 0));
  // Space, tab and U+3000 count as blank. Setting broken ensures there is a finding to carry the
  // name.
  p.name = " \t\u3000";
  p.broken = "x";
  EXPECT_EQ(check_packs(std::vector{p}, std::nullopt)[0].params.at("name"), "folder-name");
}

// Only regular files starting with "ContentLog" in that exact case are candidates, and the one
// with the newest write time is read.
TEST(ContentLog, CountsErrorLinesOfTheNewestLog) {
  TempDir dir;
  auto logs = dir / "logs";
  std::string body;
  for (int i = 1; i <= 7; ++i) body += "  [Pack][error] line " + std::to_string(i) + "  \r\n";
  // Counted lines: the seven [Pack] lines, [Json][ERROR], [Error] and the last line without a
  // newline, making 10. "a plain error line" is not counted.
  body += "a plain error line\n[Json][ERROR] loud\n[Error] caps\n[error] last";
  write_file(logs / "ContentLog__old.txt", "[error] old\n");
  std::filesystem::last_write_time(
      logs / "ContentLog__old.txt",
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  write_file(logs / "ContentLog__new.txt", body);
  write_file(logs / "contentlog_lower.txt", "[error] ignored, wrong case\n");
  std::filesystem::create_directories(logs / "ContentLog_folder");

  // The sample is the first five counted lines, trimmed of surrounding spaces and the carriage
  // return and joined with newlines.
  auto findings = scan_content_log(logs);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].id, "contentLogErrors");
  EXPECT_EQ(findings[0].severity, Severity::Info);
  EXPECT_EQ(findings[0].fix, "openFolder");
  EXPECT_EQ(findings[0].params.at("count"), "10");
  EXPECT_EQ(findings[0].params.at("file"), (logs / "ContentLog__new.txt").string());
  EXPECT_EQ(
      findings[0].params.at("sample"),
      "[Pack][error] line 1\n[Pack][error] line 2\n[Pack][error] line 3\n[Pack][error] line 4\n"
      "[Pack][error] line 5");
}

// 6 ASCII bytes plus 194 two-byte characters make 200 characters in 394 bytes, so the cut lands on
// a character boundary.
TEST(ContentLog, LongLinesAreCutToTwoHundredCharacters) {
  TempDir dir;
  std::string line = "ERROR ";
  for (int i = 0; i < 300; ++i) line += "\xC3\xA9";  // two bytes, one character
  write_file(dir / "ContentLog.txt", line);
  auto findings = scan_content_log(dir.path());
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].params.at("count"), "1");
  EXPECT_EQ(findings[0].params.at("sample"), line.substr(0, 6 + 194 * 2));
}

TEST(ContentLog, NothingToReport) {
  TempDir dir;
  // A missing folder and a folder without logs both give nothing.
  EXPECT_TRUE(scan_content_log(dir / "missing").empty());
  EXPECT_TRUE(scan_content_log(dir.path()).empty());  // no candidates
  // Lowercase "error" in plain text is not counted.
  write_file(dir / "ContentLog.txt", "all fine\nan error in lower case\n");
  EXPECT_TRUE(scan_content_log(dir.path()).empty());
  // The newest log decides; an older one with errors is not looked at.
  write_file(dir / "logs" / "ContentLog_a.txt", "[error] old\n");
  std::filesystem::last_write_time(
      dir / "logs" / "ContentLog_a.txt",
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  write_file(dir / "logs" / "ContentLog_b.txt", "clean\n");
  EXPECT_TRUE(scan_content_log(dir / "logs").empty());
}

// A log larger than what is read counts the whole lines of its end only:
// neither a line before the cut nor the one the cut falls into.
TEST(ContentLog, OnlyTheWholeLinesAtTheEndOfAHugeLog) {
  TempDir dir;
  const auto log = dir / "ContentLog__big.txt";
  const std::uint64_t size = 3 * kContentLogCap;
  const std::uint64_t cut = size - kContentLogCap;  // the first byte read
  const std::string end = "\n[error] one\nfine\n[Error] two";
  write_sparse_file(log, size);
  // pwrite at a fixed offset writes over the sparse file without changing its size.
  const auto write_at = [&](std::uint64_t at, std::string_view bytes) {
    int fd = ::open(log.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  };
  write_at(0, "[error] before the cut\n");
  // The byte at cut is '[', so the read starts on what looks like a whole error line. Its true
  // start is three bytes earlier, so it is dropped as the partial first line.
  write_at(cut - 3, "cut[error] across the cut\n");
  write_at(size - end.size(), end);
  auto findings = scan_content_log(dir.path());
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].params.at("count"), "2");
  EXPECT_EQ(findings[0].params.at("sample"), "[error] one\n[Error] two");

  // 100 GiB of nothing: no finding, and no 100 GiB read.
  write_sparse_file(log, 100ull << 30);
  // Only the tail up to kContentLogCap is read, and it holds nothing but zero bytes.
  EXPECT_TRUE(scan_content_log(dir.path()).empty());
}

// The path is handed to the Platform unchanged, and its answer is returned as is.
TEST(FreeDisk, GoesThroughThePlatform) {
  struct FixedDisk : Platform {
    mutable std::filesystem::path asked;
    std::optional<std::uint64_t> free_disk_bytes(const std::filesystem::path& path) const override {
      asked = path;
      return 42;
    }
  } platform;
  EXPECT_EQ(free_disk_bytes("/data/com.mojang", platform), 42u);
  EXPECT_EQ(platform.asked, "/data/com.mojang");
}

// A missing fix is written as null, and reading the text back gives an equal Finding.
TEST(Finding, JsonForm) {
  Finding f{"lowDisk", Severity::Warn, Params{{"freeMb", "12"}}, std::nullopt};
  EXPECT_EQ(json::write_compact(f),
            R"({"id":"lowDisk","severity":"warn","params":{"freeMb":"12"},"fix":null})");
  auto back = json::read<Finding>(json::write_compact(f));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, f);
}

}  // namespace
}  // namespace orv::bedrock
