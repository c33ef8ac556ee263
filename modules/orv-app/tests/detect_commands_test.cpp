// `detect` and `versions_check` through the dispatcher, on the fixture game.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "bodies/detect_bodies.h"
#include "support/fixture_game.h"
#include "support/net_http.h"

namespace orv::app {
namespace {

using namespace fixture;

// Gathers the "user" field of each entry under root["users"] in listing order, so a test can
// compare the user folders of one data root as a plain list of names.
std::vector<std::string> users(const json& root) {
  std::vector<std::string> out;
  for (const auto& user : root["users"]) out.push_back(user["user"]);
  return out;
}

// The body runs once per channel. Detection always lists both installs and both data roots, while
// "places" and "channel" follow whichever channel write_settings stored.
TEST(DetectCommand, DetectionPlacesAndTheSettingsChannel) {
  for (Channel channel : {Channel::Release, Channel::Preview}) {
    const std::string name(bedrock::channel_name(channel));
    SCOPED_TRACE(name);
    FixtureGame game;
    game.write_settings(name);
    FixtureApp app;
    auto result = ok_json(app.call("detect", {{"force", false}}));
    std::vector<std::string> keys;
    for (const auto& [key, value] : result.items()) keys.push_back(key);
    // The expected order is not alphabetical, so this also checks that the answer keeps its keys
    // in the order the body wrote them.
    EXPECT_EQ(keys, (std::vector<std::string>{"detection", "places", "gameRunning", "channel"}));

    const auto& detection = result["detection"];
    EXPECT_EQ(detection["method"], "fixture");
    ASSERT_EQ(detection["installs"].size(), 2u);
    EXPECT_EQ(detection["installs"][0]["channel"], "release");
    EXPECT_EQ(detection["installs"][0]["gameVersion"], "1.21.51");
    EXPECT_EQ(detection["installs"][0]["official"], true);
    EXPECT_EQ(detection["installs"][1]["channel"], "preview");
    ASSERT_EQ(detection["data"].size(), 2u);
    EXPECT_EQ(detection["data"][0]["root"], game.root(Channel::Release).string());
    EXPECT_EQ(detection["data"][1]["root"], game.root(Channel::Preview).string());
    EXPECT_EQ(users(detection["data"][0]), (std::vector<std::string>{"Shared", "alice", "bob"}));
    EXPECT_EQ(detection["legacyUwp"], nullptr);

    // The places belong to the settings channel only: packsRoot is that channel's shared folder
    // and worldsDir its worlds folder.
    EXPECT_EQ(result["places"], json({{"packsRoot", game.shared(channel).string()},
                                      {"worldsDir", game.worlds(channel).string()}}));
    EXPECT_EQ(result["gameRunning"], false);
    EXPECT_EQ(result["channel"], name);

    // Detection is cached between unforced calls, yet gameRunning follows the platform flag set
    // after the first call, so that field is read again on every call.
    app.platform.game_running = true;
    EXPECT_EQ(ok_json(app.call("detect", {{"force", false}}))["gameRunning"], true);
  }
}

// A user folder added after the first detection stays invisible to unforced calls. Only force:true
// rescans, and its result becomes the new cache.
TEST(DetectCommand, CachedUntilForced) {
  FixtureGame game;
  FixtureApp app;
  ok_json(app.call("detect", {{"force", false}}));
  fs::create_directories(game.user(Channel::Release, "carol"));
  auto cached = ok_json(app.call("detect", {{"force", false}}));
  EXPECT_EQ(users(cached["detection"]["data"][0]),
            (std::vector<std::string>{"Shared", "alice", "bob"}));
  auto fresh = ok_json(app.call("detect", {{"force", true}}));
  EXPECT_EQ(users(fresh["detection"]["data"][0]),
            (std::vector<std::string>{"Shared", "alice", "bob", "carol"}));
  // The forced detection replaced the cache.
  EXPECT_EQ(ok_json(app.call("detect", {{"force", false}}))["detection"], fresh["detection"]);
}

// With an empty package list and the Release data folder removed, no install is found. One data
// entry remains (the Preview root is untouched), both places are null, and versions_check answers
// an empty array even though a version cache exists.
TEST(DetectCommand, NoGameNoData) {
  FixtureGame game;
  orv::testing::write_file(game.packages_file(), "[]");
  fs::remove_all(game.root(Channel::Release));
  game.write_version_cache("1.21.60", "1.21.60.20");
  FixtureApp app;
  auto result = ok_json(app.call("detect", {{"force", false}}));
  EXPECT_EQ(result["detection"]["installs"], json::array());
  EXPECT_EQ(result["detection"]["data"].size(), 1u);
  EXPECT_EQ(result["places"], json({{"packsRoot", nullptr}, {"worldsDir", nullptr}}));
  EXPECT_EQ(ok_json(app.call("versions_check", {{"force", false}})), json::array());
}

// A missing force, a null force and a string force each get a Plain refusal that names the key. An
// extra key is ignored, and with no settings written the channel answered is "release".
TEST(DetectCommand, ArgumentsAreCheckedFirst) {
  FixtureGame game;
  FixtureApp app;
  for (const char* args : {"{}", R"({"force":null})", R"({"force":"yes"})"}) {
    auto answer = app.call_text("detect", args);
    EXPECT_EQ(answer.kind, Answer::Kind::Plain) << args;
    EXPECT_NE(answer.text.find("force"), std::string::npos) << answer.text;
  }
  EXPECT_EQ(app.call_text("versions_check", "{}").kind, Answer::Kind::Plain);
  EXPECT_EQ(ok_json(app.call_text("detect", R"({"force":false,"extra":1})"))["channel"], "release");
}

TEST(VersionsCheck, EachInstallAgainstTheCachedFeed) {
  FixtureGame game;
  game.write_version_cache("1.21.60", "1.21.60.20");
  FixtureApp app;
  EXPECT_EQ(
      ok_json(app.call("versions_check", {{"force", false}})),
      json::parse(
          R"([{"channel":"release","installed":"1.21.51","latest":"1.21.60","updateAvailable":true},)"
          R"({"channel":"preview","installed":"1.21.60.20","latest":"1.21.60.20","updateAvailable":false}])"));
}

// The feed itself, served on this machine.
class VersionsFeed : public ::testing::Test {
 protected:
  FixtureGame game;
  FixtureApp app;
  testnet::HttpServer server;
  // Counts hits on the feed route. It is atomic because the handler runs on the server's thread
  // while the test reads it.
  std::atomic<int> requests{0};
  // When set, the route answers 404 and no body, which makes the feed fail.
  std::atomic<bool> broken{false};
  bedrock::VersionFeed feed;

  void SetUp() override {
    server.routes().Get("/g/ver.json", [this](const httplib::Request&, httplib::Response& res) {
      ++requests;
      if (broken) {
        res.status = 404;
        return;
      }
      res.set_content(R"({"bedrock":{"latest":{"retail":"1.21.70","preview":"1.21.80.3"}}})",
                      "application/json");
    });
    // Points the feed at the local route, so versions_check_blocking fetches from this server.
    feed.url = server.url("/g/ver.json");
  }
  // Turns a result into one comparable list: the latest version of each row, with "null" for a row
  // without one, or a single entry holding the error message when the check failed.
  std::vector<std::string> latest(const Result<std::vector<bedrock::VersionsCheck>>& rows) {
    std::vector<std::string> out;
    if (!rows) return {rows.error().message};
    for (const auto& row : *rows) out.push_back(row.latest.value_or("null"));
    return out;
  }
};

// An unforced call on a fresh cache makes no request. A forced call fetches once and rewrites the
// cache, so the next unforced call shows the fetched versions and the count stays at 1.
TEST_F(VersionsFeed, ForceFetchesEvenWithAFreshCache) {
  game.write_version_cache("1.21.60", "1.21.60.20");
  auto& state = *app.app->state();
  EXPECT_EQ(latest(versions_check_blocking(state, false, feed)),
            (std::vector<std::string>{"1.21.60", "1.21.60.20"}));
  EXPECT_EQ(requests, 0);
  EXPECT_EQ(latest(versions_check_blocking(state, true, feed)),
            (std::vector<std::string>{"1.21.70", "1.21.80.3"}));
  EXPECT_EQ(requests, 1);
  // The cache was rewritten.
  EXPECT_EQ(latest(versions_check_blocking(state, false, feed)),
            (std::vector<std::string>{"1.21.70", "1.21.80.3"}));
  EXPECT_EQ(requests, 1);
}

// With the feed broken and no cache, the check fails with an Http error after one request. Once a
// cache with an old "at" exists, even a forced call that fails falls back on it, and its null
// preview shows as "null".
TEST_F(VersionsFeed, AFailingFeedFallsBackOnAnyCache) {
  broken = true;
  auto& state = *app.app->state();
  auto none = versions_check_blocking(state, false, feed);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, ErrorKind::Http) << none.error().message;

  // A cache six hours old or more is still the fallback.
  orv::testing::write_file(game.home() / "cache/ver.json",
                           R"({"at":1,"latest":{"retail":"1.21.60","preview":null,"built":null}})");
  EXPECT_EQ(latest(versions_check_blocking(state, true, feed)),
            (std::vector<std::string>{"1.21.60", "null"}));
  EXPECT_EQ(requests, 2);
}

}  // namespace
}  // namespace orv::app
