// `doctor_run` through the dispatcher, on the fixture game.
#include <gtest/gtest.h>

#include <string>

#include "bodies/detect_bodies.h"
#include "support/fixture_game.h"
#include "support/net_http.h"

namespace orv::app {
namespace {

using namespace fixture;

// The uuid of a pack nobody installs. The needy pack depends on it, and missingDependency reports
// it back.
constexpr const char* kMissing = "d1b2c3d4-0000-4000-8000-000000000004";

// Release data with a broken pack, two copies of one pack, a behaviour pack
// that needs a pack nobody installed, and a content log with two errors.
void break_things(const FixtureGame& game) {
  const auto data = game.shared(Channel::Release);
  orv::testing::write_file(data / "resource_packs/broken/manifest.json", "{not json");
  // Two packs with one uuid and versions 1.0.0 and 1.2.0. The finding names dupA's 1.0.0 and keeps
  // 1.2.0.
  fixture::make_pack(data / "resource_packs/dupA", "Dup", fixture::kRpUuid, "[1, 0, 0]");
  fixture::make_pack(data / "resource_packs/dupB", "Dup", fixture::kRpUuid, "[1, 2, 0]");
  // The trailing text is spliced into the manifest to add a dependency on kMissing.
  fixture::make_pack(
      data / "behavior_packs/needy", "Needy", fixture::kBpUuid, "[1, 0, 0]", "data",
      std::string(R"(, "dependencies": [{"uuid": ")") + kMissing + R"(", "version": [1, 0, 0]}])");
  // Of the four log lines, two carry error markers, giving count "2" and a sample made of those
  // two lines joined by a newline.
  orv::testing::write_file(game.root(Channel::Release) / "logs/ContentLog__1.txt",
                           "ok line\n[Pack][error] bad texture\n[Error] broken script\nfine\n");
}

TEST(DoctorCommand, FindingsInOrder) {
  FixtureGame game;
  break_things(game);
  // With the settings on Release (the default), the installed 1.21.51 against the cached 1.21.60
  // gives gameOutdated. The Preview feed value yields no finding here.
  game.write_version_cache("1.21.60", "1.21.70.1");
  FixtureApp app;
  // The broken pack's reason as the pack list gives it.
  std::string broken;
  // The broken pack's reason is read from list_packs, so the expectation uses whatever text the
  // pack list produces.
  for (const auto& row : fixture::ok_json(app.call("list_packs")))
    if (row["folder"] == "broken") broken = row["broken"];
  ASSERT_FALSE(broken.empty());

  auto findings = ok_json(app.call("doctor_run"));
  const auto log = game.root(Channel::Release) / "logs/ContentLog__1.txt";
  json expected = json::array();
  expected.push_back({{"id", "packBroken"},
                      {"severity", "error"},
                      {"params",
                       {{"detail", broken},
                        {"folder", "broken"},
                        {"location", "resource_packs"},
                        {"name", "broken"}}},
                      {"fix", "uninstallPack"}});
  expected.push_back({{"id", "gameOutdated"},
                      {"severity", "warn"},
                      {"params", {{"installed", "1.21.51"}, {"latest", "1.21.60"}}},
                      {"fix", "openUpdates"}});
  expected.push_back({{"id", "duplicatePack"},
                      {"severity", "warn"},
                      {"params",
                       {{"folder", "dupA"},
                        {"keep", "1.2.0"},
                        {"location", "resource_packs"},
                        {"name", "Dup"},
                        {"version", "1.0.0"}}},
                      {"fix", "uninstallPack"}});
  expected.push_back({{"id", "missingDependency"},
                      {"severity", "warn"},
                      {"params", {{"name", "Needy"}, {"uuid", kMissing}}},
                      {"fix", "searchHub"}});
  expected.push_back({{"id", "contentLogErrors"},
                      {"severity", "info"},
                      {"params",
                       {{"count", "2"},
                        {"file", log.string()},
                        {"sample", "[Pack][error] bad texture\n[Error] broken script"}}},
                      {"fix", "openFolder"}});
  EXPECT_EQ(findings, expected) << findings.dump(1);
}

// The doctor detects afresh, looks at the settings channel, and tells of low
// disk space and a missing data folder.
TEST(DoctorCommand, FreshDetectionOfTheSettingsChannel) {
  FixtureGame game;
  game.write_version_cache("1.21.51", "1.21.60.20");
  game.write_settings("preview");
  FixtureApp app;
  EXPECT_EQ(ok_json(app.call("doctor_run")), json::array());

  // A detection is cached first, then the package list is emptied and the Preview data removed.
  // The doctor still reports noGame and noDataFolder, so it does not use the cache.
  ok_json(app.call("detect", {{"force", false}}));
  orv::testing::write_file(game.packages_file(), "[]");
  fs::remove_all(game.shared(Channel::Preview));
  // 500 << 20 is 524288000 bytes, reported as freeMb "500". While the data folder is missing,
  // lowDisk is not listed.
  app.platform.free_bytes = 500ull << 20;
  auto ids = [](const json& findings) {
    std::vector<std::string> out;
    for (const auto& f : findings)
      out.push_back(f["id"].get<std::string>() + ":" + f["severity"].get<std::string>());
    return out;
  };
  EXPECT_EQ(ids(ok_json(app.call("doctor_run"))),
            (std::vector<std::string>{"noGame:error", "noDataFolder:error"}));
  // The doctor's detection replaced the cached one.
  EXPECT_EQ(ok_json(app.call("detect", {{"force", false}}))["detection"]["installs"],
            json::array());

  // Once a pack recreates the data folder, noDataFolder is gone and lowDisk:warn takes its place.
  fixture::make_pack(game.shared(Channel::Preview) / "resource_packs/p", "P", fixture::kRpUuid);
  auto low = ok_json(app.call("doctor_run"));
  EXPECT_EQ(ids(low), (std::vector<std::string>{"noGame:error", "lowDisk:warn"}));
  EXPECT_EQ(low[1]["params"], json({{"freeMb", "500"}}));
}

// Without a readable feed and without a cache the doctor still runs, only
// without the version findings.
TEST(DoctorCommand, LatestVersionsAreNoneWhenTheFeedFails) {
  FixtureGame game;
  FixtureApp app;
  testnet::HttpServer feed;
  feed.routes().Get("/g/ver.json",
                    [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  bedrock::VersionFeed source;
  source.url = feed.url("/g/ver.json");
  // The feed answers 404 and no cache exists, so there is no latest version to compare with. A
  // doctor run given nullopt then finds nothing on the healthy fixture.
  EXPECT_EQ(doctor_latest(*app.app->state(), source), std::nullopt);
  auto findings = doctor_run_blocking(*app.app->state(), std::nullopt);
  EXPECT_TRUE(findings.empty());
}

}  // namespace
}  // namespace orv::app
