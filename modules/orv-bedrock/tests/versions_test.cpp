/*
 * Tests the version helpers: parsing version text of two to four parts, the short display form,
 * reading the feed document, comparing an installed package with the feed, and the on-disk cache
 * of fetch_latest_cached. The FeedCache fixture serves a fixed feed from a local test server and
 * freezes the feed's clock, so cache ages and written timestamps are exact. Server hit counts show
 * whether a call fetched or answered from the cache.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <string>

#include "orv/bedrock/versions.h"
#include "orv_testing/planted.h"
#include "orv_testing/temp_dir.h"
#include "support/http_test_server.h"
#include "support/test_net.h"

namespace orv::bedrock {
namespace {

using orv::testing::TempDir;
using orv::testing::TestServer;
using std::chrono::system_clock;

// Missing parts become 0, and outer whitespace, including no-break and ideographic spaces, is
// trimmed. One leading plus per part is accepted, but not a minus, a doubled sign or an inner
// space. Each part must fit 32 bits, so 4294967295 parses and 4294967296 does not.
TEST(ParseVersionQuad, AcceptsTwoToFourPlainNumbers) {
  struct Case {
    const char* text;
    std::optional<VersionQuad> quad;
  } cases[] = {
      {"1.21.50", VersionQuad{1, 21, 50, 0}},
      {"1.21", VersionQuad{1, 21, 0, 0}},
      {"1.21.60.21", VersionQuad{1, 21, 60, 21}},
      {" 1.21.50\t", VersionQuad{1, 21, 50, 0}},
      {"\u00a01.2\u3000", VersionQuad{1, 2, 0, 0}},
      {"+1.+2", VersionQuad{1, 2, 0, 0}},
      {"1.4294967295", VersionQuad{1, 4294967295u, 0, 0}},
      {"1.4294967296", std::nullopt},
      {"1.21.50.7.1", std::nullopt},
      {"1.21.x", std::nullopt},
      {"1", std::nullopt},
      {"", std::nullopt},
      {"1..2", std::nullopt},
      {"1.2.", std::nullopt},
      {"1.-2", std::nullopt},
      {"1.+", std::nullopt},
      {"1.++2", std::nullopt},
      {"1. 2", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_version_quad(c.text), c.quad) << "'" << c.text << "'";
}

// Below minor 26 the form is major.minor.patch. From 1.26 the leading 1 is dropped, so {1,26,3,2}
// shows as 26.3. The build is appended only for preview. {2,30,1,0} keeps three parts, so the
// short form is tied to major 1.
TEST(DisplayVersion, ShortFormFromOneTwentySixAndBuildOnlyForPreview) {
  EXPECT_EQ(display_version({1, 21, 50, 7}, false), "1.21.50");
  EXPECT_EQ(display_version({1, 21, 60, 20}, true), "1.21.60.20");
  EXPECT_EQ(display_version({1, 26, 3, 2}, false), "26.3");
  EXPECT_EQ(display_version({1, 26, 3, 2}, true), "26.3.2");
  EXPECT_EQ(display_version({2, 30, 1, 0}, false), "2.30.1");
}

// Retail text is kept as written, spaces included. A preview that fails to parse as a quad, or a
// five-part retail, becomes null. Unknown keys are ignored, luc fills the third field, and a null
// preview with no luc gives a default Latest.
TEST(ParseFeed, KeepsVersionTextsAsWrittenAndDropsOthers) {
  auto r = parse_feed(R"({"luc":"2025-01-01","x":1,"bedrock":{"latest":{"retail":" 1.21.50 ","preview":"1.21.x","y":[]}}})");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, (Latest{" 1.21.50 ", std::nullopt, "2025-01-01"}));
  auto five = parse_feed(R"({"bedrock":{"latest":{"retail":"1.21.50.7.1","preview":null}}})");
  ASSERT_TRUE(five);
  EXPECT_EQ(*five, Latest{});
}

// A missing bedrock or latest, text after the document, a non-string retail, a repeated key and
// non-JSON each fail as Parse errors. Their source detail is the URL passed in; when none is
// passed, it is kVersionFeedUrl.
TEST(ParseFeed, RefusesDocumentsThatCannotBeRead) {
  for (const char* body : {R"({"luc":"x"})", R"({"bedrock":{}})", R"({"bedrock":{"latest":{}}} x)",
                           R"({"bedrock":{"latest":{"retail":1}}})",
                           R"({"bedrock":{"latest":{}},"bedrock":{"latest":{}}})", "not json"}) {
    auto r = parse_feed(body, "http://feed/");
    ASSERT_FALSE(r) << body;
    EXPECT_EQ(r.error().kind, ErrorKind::Parse);
    EXPECT_EQ(r.error().detail("source"), "http://feed/");
  }
  auto r = parse_feed(R"({"bedrock":{}})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().detail("source"), kVersionFeedUrl);
}

// Sets only the channel and the two version texts. The default game_version is what the installed
// column shows when the package version is empty.
Install install(Channel channel, std::string package_version, std::string game_version = "1.0") {
  Install i;
  i.channel = channel;
  i.package_version = std::move(package_version);
  i.game_version = std::move(game_version);
  return i;
}

TEST(CompareInstalled, FollowsTheStoreVersionLayout) {
  struct Case {
    Channel channel;
    const char* package;
    std::optional<std::string> feed;
    VersionsCheck row;
  } cases[] = {
      {Channel::Release, "1.21.5101.0", "1.21.51.1", {Channel::Release, "1.21.51", "1.21.51", false}},
      {Channel::Release, "1.21.5101.0", "1.21.60", {Channel::Release, "1.21.51", "1.21.60", true}},
      {Channel::Release, "1.21.5101.0", "1.21.51", {Channel::Release, "1.21.51", "1.21.51", false}},
      {Channel::Release, "1.21.5101.0", "1.21.51.2", {Channel::Release, "1.21.51", "1.21.51", true}},
      {Channel::Release, "1.21.6000.0", "1.21.51.9", {Channel::Release, "1.21.60", "1.21.51", false}},
      {Channel::Preview, "1.21.6020.0", "1.21.60.21", {Channel::Preview, "1.21.60.20", "1.21.60.21", true}},
      {Channel::Preview, "1.21.6020.0", "1.21.60", {Channel::Preview, "1.21.60.20", "1.21.60.0", false}},
      {Channel::Release, "1.26.300.0", std::nullopt, {Channel::Release, "26.3", std::nullopt, false}},
      {Channel::Preview, "1.26.300.0", std::nullopt, {Channel::Preview, "26.3.0", std::nullopt, false}},
      {Channel::Release, "", "1.21.60", {Channel::Release, "1.0", "1.21.60", false}},
      {Channel::Release, "1.21.5101.0", "bad", {Channel::Release, "1.21.51", std::nullopt, false}},
  };
  for (const auto& c : cases) {
    // Only the case's channel gets the feed text; the other stays null, so each row can draw only
    // on its own channel.
    Latest latest;
    (c.channel == Channel::Preview ? latest.preview : latest.retail) = c.feed;
    EXPECT_EQ(compare_installed(install(c.channel, c.package), latest), c.row) << c.package << " vs "
                                                                                  << c.feed.value_or("-");
  }
}

// Keys are camelCase, the channel is lower case, and an absent latest is written as null.
TEST(CompareInstalled, RowIsWrittenWithCamelCaseKeys) {
  auto row = compare_installed(install(Channel::Preview, "1.21.6020.0"), Latest{});
  EXPECT_EQ(json::write_compact(row), R"({"channel":"preview","installed":"1.21.60.20","latest":null,"updateAvailable":false})");
}

// cached is exactly what write_cache stores and fetched is what the server serves, so comparing an
// answer with either one tells which source replied.
class FeedCache : public ::testing::Test {
 protected:
  FeedCache() {
    server.route("/g/ver.json", orv::testing::serve_content(
                                    R"({"luc":"b7","bedrock":{"latest":{"retail":"1.21.60","preview":"1.21.70.22"}}})"));
    feed.url = server.url("/g/ver.json");
    feed.now = [this] { return now; };
  }
  // Writes a cache stamped at `at` seconds that holds retail 1.20.0 with a null preview and a null
  // built.
  void write_cache(std::uint64_t at) {
    orv::testing::write_file(cache, R"({"at":)" + std::to_string(at) +
                                        R"(,"latest":{"retail":"1.20.0","preview":null,"built":null}})");
  }
  std::uint64_t now_seconds() const {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
  }
  // Points at a path on the same server with no route; WithoutACacheTheFailureIsTheAnswer shows
  // this fails as HTTP 404.
  VersionFeed failing_feed() const {
    VersionFeed f = feed;
    f.url = server.url("/down");
    return f;
  }

  TestServer server;
  TempDir dir;
  std::filesystem::path cache = dir / "cache" / "ver.json";
  NetClient client = orv::testing::test_client();
  system_clock::time_point now = system_clock::time_point(std::chrono::seconds(1'700'000'000));
  VersionFeed feed;
  const Latest cached{"1.20.0", std::nullopt, std::nullopt};
  const Latest fetched{"1.21.60", "1.21.70.22", "b7"};
};

// The cache is written compactly, with the frozen clock's seconds as at and luc stored as built.
TEST_F(FeedCache, FetchesAndWritesACompactCache) {
  auto r = fetch_latest_cached(client, cache, false, feed);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, fetched);
  EXPECT_EQ(orv::testing::read_file(cache),
            R"({"at":1700000000,"latest":{"retail":"1.21.60","preview":"1.21.70.22","built":"b7"}})");
  // The second call is answered from the cache.
  ASSERT_TRUE(fetch_latest_cached(client, cache, false, feed));
  EXPECT_EQ(server.hits("/g/ver.json"), 1u);
}

TEST_F(FeedCache, VersionTextIsCachedWithItsSpaces) {
  server.route("/spaced", orv::testing::serve_content(R"({"bedrock":{"latest":{"retail":" 1.21.50 "}}})"));
  feed.url = server.url("/spaced");
  auto r = fetch_latest_cached(client, cache, false, feed);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, (Latest{" 1.21.50 ", std::nullopt, std::nullopt}));
  EXPECT_EQ(orv::testing::read_file(cache),
            R"({"at":1700000000,"latest":{"retail":" 1.21.50 ","preview":null,"built":null}})");
}

// A cache is fresh only while younger than 21600 seconds: at 21599 seconds it answers with no
// server hit, while at exactly 21600 it is refetched.
TEST_F(FeedCache, SixHoursIsTheLimitOfFreshness) {
  write_cache(now_seconds() - 21599);
  EXPECT_EQ(fetch_latest_cached(client, cache, false, feed).value(), cached);
  EXPECT_EQ(server.hits("/g/ver.json"), 0u);
  write_cache(now_seconds() - 21600);
  EXPECT_EQ(fetch_latest_cached(client, cache, false, feed).value(), fetched);
  EXPECT_EQ(server.hits("/g/ver.json"), 1u);
}

// A cache dated in the future has a negative age, which does not count as stale, so no fetch
// happens.
TEST_F(FeedCache, CacheFromTheFutureIsFresh) {
  write_cache(now_seconds() + 1'000'000);
  EXPECT_EQ(fetch_latest_cached(client, cache, false, feed).value(), cached);
  EXPECT_EQ(server.hits("/g/ver.json"), 0u);
}

// With the clock five seconds before the epoch, a cache stamped 123 is still served, and a forced
// fetch records the time as 0 instead of a negative number.
TEST_F(FeedCache, ClockBefore1970TrustsTheCacheAndWritesZero) {
  now = system_clock::time_point(-std::chrono::seconds(5));
  write_cache(123);
  EXPECT_EQ(fetch_latest_cached(client, cache, false, feed).value(), cached);
  ASSERT_TRUE(fetch_latest_cached(client, cache, true, feed));
  EXPECT_TRUE(orv::testing::read_file(cache).starts_with(R"({"at":0,)"));
}

TEST_F(FeedCache, ForcedCheckFetchesEvenWithAFreshCache) {
  write_cache(now_seconds());
  EXPECT_EQ(fetch_latest_cached(client, cache, true, feed).value(), fetched);
}

// A week-old cache answers both a forced fetch that gets an HTTP error and an unforced one that
// gets unparsable JSON. The cache file stays byte for byte as it was.
TEST_F(FeedCache, FailedFetchFallsBackToAnyCache) {
  write_cache(now_seconds() - 7 * 24 * 3600);
  const auto before = orv::testing::read_file(cache);
  EXPECT_EQ(fetch_latest_cached(client, cache, true, failing_feed()).value(), cached);
  server.route("/bad", orv::testing::serve_content("{oops"));
  VersionFeed bad = feed;
  bad.url = server.url("/bad");
  EXPECT_EQ(fetch_latest_cached(client, cache, false, bad).value(), cached);
  EXPECT_EQ(orv::testing::read_file(cache), before);
}

// With no cache, the fetch error is returned unchanged: Http with status 404, or Parse with the
// feed URL as source. No cache file is created.
TEST_F(FeedCache, WithoutACacheTheFailureIsTheAnswer) {
  auto down = fetch_latest_cached(client, cache, false, failing_feed());
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().kind, ErrorKind::Http);
  EXPECT_EQ(down.error().detail("status"), "404");
  server.route("/bad", orv::testing::serve_content(R"({"bedrock":{}})"));
  VersionFeed bad = feed;
  bad.url = server.url("/bad");
  auto unreadable = fetch_latest_cached(client, cache, false, bad);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().kind, ErrorKind::Parse);
  EXPECT_EQ(unreadable.error().detail("source"), bad.url);
  EXPECT_FALSE(std::filesystem::exists(cache));
}

// The server is destroyed at the end of its scope, so nothing serves its URL afterwards. A
// week-old cache still answers a forced check; without one, the error is Offline, carrying the
// URL.
TEST_F(FeedCache, NoNetworkServesLastWeeksCacheElseTheFetchError) {
  VersionFeed offline = feed;
  {
    TestServer gone;
    offline.url = gone.url("/g/ver.json");
  }
  write_cache(now_seconds() - 7 * 24 * 3600);
  EXPECT_EQ(fetch_latest_cached(client, cache, true, offline).value(), cached);
  std::filesystem::remove(cache);
  auto r = fetch_latest_cached(client, cache, false, offline);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Offline);
  EXPECT_EQ(r.error().detail("url"), offline.url);
}

// Non-JSON text, a missing latest, a missing at and a negative at each count as no cache, so the
// feed is fetched.
TEST_F(FeedCache, UnreadableCacheCountsAsNone) {
  for (const char* text : {"garbage", R"({"at":1})", R"({"latest":{}})", R"({"at":-1,"latest":{}})"}) {
    orv::testing::write_file(cache, text);
    EXPECT_EQ(fetch_latest_cached(client, cache, false, feed).value(), fetched) << text;
  }
  // So does one of 100 GiB (a sparse file), which is never read whole.
  orv::testing::write_sparse_file(cache, 100ull << 30);
  EXPECT_EQ(fetch_latest_cached(client, cache, false, feed).value(), fetched);
  // Missing texts inside `latest` count as null.
  orv::testing::write_file(cache, R"({"at":)" + std::to_string(now_seconds()) + R"(,"latest":{"retail":"1.1"}})");
  EXPECT_EQ(fetch_latest_cached(client, cache, false, feed).value(), (Latest{"1.1", std::nullopt, std::nullopt}));
}

// A file sitting where the cache folder belongs makes writing fail, yet the fetched answer is
// still returned.
TEST_F(FeedCache, CacheThatCannotBeWrittenStillAnswers) {
  orv::testing::write_file(dir / "cache", "a file where the folder belongs");
  EXPECT_EQ(fetch_latest_cached(client, cache, false, feed).value(), fetched);
}

// What sits at the cache's name is replaced, never opened for writing: a FIFO
// would hold the check until a reader came, and a link would have the cache
// written wherever it points.
TEST_F(FeedCache, WhatSitsAtTheCachesNameIsReplacedNotWrittenThrough) {
  namespace fs = std::filesystem;
  // Each kind starts from an empty cache folder, so leftovers from one kind cannot affect the
  // next.
  for (const auto& kind : orv::testing::planted_kinds()) {
    fs::remove_all(dir / "cache");
    fs::create_directories(dir / "cache");
    orv::testing::plant_at(kind, cache, dir.path());
    auto r = orv::testing::unless_held_by_fifo(cache, [&] { return fetch_latest_cached(client, cache, true, feed); });
    ASSERT_TRUE(r) << kind.name;
    EXPECT_EQ(*r, fetched) << kind.name;
    if (kind.type == fs::file_type::directory) {
      EXPECT_TRUE(fs::is_directory(cache / "inner")) << kind.name << ": a folder cannot be replaced";
    } else {
      // Every other kind ends up replaced by a regular file, which the next unforced call reads
      // back as the fetched value.
      ASSERT_EQ(fs::symlink_status(cache).type(), fs::file_type::regular) << kind.name;
      EXPECT_EQ(fetch_latest_cached(client, cache, false, feed).value(), fetched) << kind.name << ": read back";
    }
    EXPECT_EQ(orv::testing::read_file(dir / "elsewhere"), orv::testing::kElsewhereText) << kind.name;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "cache"), fs::directory_iterator()), 1)
        << kind.name << ": no temporary left";
  }
}

}  // namespace
}  // namespace orv::bedrock
