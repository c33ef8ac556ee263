// The update check and install against a local update feed: the six states,
// the rollout bucket, the delay, and installers that must be verified before
// anything is started.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "orv/app/state.h"
#include "orv_testing/temp_dir.h"
#include "support/net_http.h"
#include "support/net_minisign.h"
#include "updater/app_update.h"
#include "updater/release_feed.h"
#include "updater/update_key.h"

namespace orv::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testnet::HttpServer;

// Environment from a map; the installer start is recorded instead of made.
class UpdatePlatform : public bedrock::Platform {
 public:
  // Looked up by env(); an empty value counts as unset.
  std::map<std::string, std::string> vars;
  // When true, the start is handed to the base Platform, which these tests expect to fail with
  // Unsupported.
  bool refuse_start = true;  // as Linux does
  mutable std::mutex mutex;
  // Mutable so that the const start_installer can record each argv; `mutex` guards it.
  mutable std::vector<std::vector<std::string>> started;

  std::optional<std::string> env(std::string_view name) const override {
    auto it = vars.find(std::string(name));
    if (it == vars.end() || it->second.empty()) return std::nullopt;
    return it->second;
  }
  Status start_installer(const std::vector<std::string>& argv) const override {
    {
      std::lock_guard lock(mutex);
      // Every start is recorded before it is refused, so a refused start still counts: the Linux
      // test expects one.
      started.push_back(argv);
    }
    if (refuse_start) return bedrock::Platform::start_installer(argv);
    return {};
  }
};

// The expectations fit the first eight characters read as hex, modulo 100. 0x0000002a is 42.
// 0xffffffff is 4294967295, which leaves 95. 0x64 is 100, which leaves 0. A leading '+' within the
// eight characters still reads "+000002a" as 42. Fewer than eight characters, or non-hex
// characters, give 0.
TEST(RolloutBucket, ReadsTheFirstEightHexDigits) {
  const std::vector<std::pair<std::string, std::uint32_t>> cases = {
      {"0000002a" + std::string(24, '0'), 42}, {"ffffffff" + std::string(24, 'f'), 95},
      {"FFFFFFFF", 95},                        {"+000002a9", 42},
      {"abc", 0},                              {"0000002", 0},
      {"zzzzzzzz", 0},                         {"0000002\xc3\xa9", 0},
      {"", 0},                                 {"00000064", 0}};
  for (const auto& [id, bucket] : cases) EXPECT_EQ(rollout_bucket(id), bucket) << id;
}

// With no variable the delay is 5000 ms. Only unsigned digits, with an optional single '+', are
// taken. Signs, spaces, exponents, trailing letters, empty text and values too big to fit all fall
// back to 5000.
TEST(UpdateSettings, DelayAndEndpointComeFromTheEnvironment) {
  UpdatePlatform platform;
  const std::vector<std::pair<std::string, long>> delays = {
      {"0", 0},        {"+250", 250},  {"-5", 5000},  {" 100", 5000}, {"1e3", 5000},
      {"", 5000},      {"12a", 5000},  {"99999999999999999999999", 5000}, {"++1", 5000}};
  EXPECT_EQ(update_delay(platform).count(), 5000);
  for (const auto& [text, ms] : delays) {
    platform.vars["ORVB_UPDATE_DELAY_MS"] = text;
    EXPECT_EQ(update_delay(platform).count(), ms) << text;
  }
  // The built-in endpoint is used only while ORVB_UPDATE_ENDPOINT is unset or empty.
  EXPECT_EQ(update_endpoint(platform), kBuiltInUpdateEndpoint);
  platform.vars["ORVB_UPDATE_ENDPOINT"] = "http://127.0.0.1:1/feed.json";
  EXPECT_EQ(update_endpoint(platform), "http://127.0.0.1:1/feed.json");
}

// A missing rollout defaults to 100, a null note counts as no note, and unknown keys are ignored.
// The three-element array form is read as version, rollout, notes.
TEST(ReleaseFeed, ReadsTheManifestAndTheReleaseEntry) {
  auto manifest = read_manifest(R"({"version":"1.0.0","notes":null,"extra":1})");
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->rollout, 100u);
  EXPECT_FALSE(manifest->notes);
  EXPECT_EQ(read_manifest(R"(["1.0.0",30,"n"])")->rollout, 30u);
  // Null fields, duplicate keys and a negative rollout are all rejected as Parse errors tagged
  // with the source "latest.json".
  for (std::string bad : {"", "[]", "{}", R"({"version":null})", R"({"version":"1","rollout":null})",
                          R"({"version":"1","version":"2"})", R"({"version":"1","rollout":-1})", "nope"}) {
    auto r = read_manifest(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().kind, ErrorKind::Parse);
    EXPECT_EQ(r.error().detail("source"), "latest.json");
  }
  auto entry = read_release_entry(
      R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"http://x/a","signature":"c2ln"}}})");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->platforms.at("linux-x86_64").url, "http://x/a");
  // A platform without a signature is rejected, and so is the same platform key given twice.
  EXPECT_FALSE(read_release_entry(R"({"version":"1.0.0","platforms":{"a":{"url":"u"}}})"));
  EXPECT_FALSE(read_release_entry(
      R"({"version":"1.0.0","platforms":{"a":{"url":"u","signature":"s"},"a":{"url":"u","signature":"s"}}})"));
}

// A feed on a local server and an application state that reads it.
class UpdateFeed : public ::testing::Test {
 protected:
  // TMPDIR points into the test folder so that downloaded installers land where the install tests
  // can inspect them. The routes run on server threads, so they read the feed fields only under
  // mutex_.
  void SetUp() override {
    platform_.vars["ORVB_UPDATE_ENDPOINT"] = server_.url("/beta/latest.json");
    setenv("TMPDIR", (temp_.path() / "tmp").c_str(), 1);
    fs::create_directories(temp_.path() / "tmp");
    state_ = std::make_shared<AppState>(temp_.path() / "data", Settings{}, platform_);
    server_.routes().Get("/beta/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      ++feed_hits_;
      res.status = feed_status_;
      res.set_content(feed_, "application/json");
    });
    server_.routes().Get("/files/setup.exe", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      res.status = installer_status_;
      res.set_content(installer_, "application/octet-stream");
    });
  }
  // Unset so that later tests in the same process do not inherit this folder.
  void TearDown() override { unsetenv("TMPDIR"); }

  void set_install_id(std::string_view first_eight) {
    // The id file holds eight chosen characters followed by 24 zeros. Only the first eight decide
    // the rollout bucket.
    testing::write_file(temp_.path() / "data" / "install-id", std::string(first_eight) + std::string(24, '0'));
  }
  // The status and body are swapped under the lock that the feed route reads them under.
  void serve_feed(int status, std::string body) {
    std::lock_guard lock(mutex_);
    feed_status_ = status;
    feed_ = std::move(body);
  }
  // A feed offering `version` with an installer for this platform.
  void offer(const std::string& version, const std::string& signature_base64, std::optional<int> rollout = {},
             const std::string& platform_key = std::string(release_platform_key())) {
    json doc = {{"version", version}, {"notes", "What is new"}};
    // Without `rollout` the key is left out of the feed, and that admits every bucket.
    if (rollout) doc["rollout"] = *rollout;
    doc["platforms"] = {{platform_key, {{"url", server_.url("/files/setup.exe")}, {"signature", signature_base64}}}};
    serve_feed(200, doc.dump());
  }
  void serve_installer(std::string bytes, int status = 200) {
    std::lock_guard lock(mutex_);
    installer_ = std::move(bytes);
    installer_status_ = status;
  }
  int feed_hits() {
    std::lock_guard lock(mutex_);
    return feed_hits_;
  }

  testing::TempDir temp_;
  UpdatePlatform platform_;
  HttpServer server_;
  std::shared_ptr<AppState> state_;
  std::mutex mutex_;
  // The feed starts as 404 until serve_feed or offer replaces it.
  int feed_status_ = 404, installer_status_ = 200, feed_hits_ = 0;
  std::string feed_, installer_;
};

TEST_F(UpdateFeed, SettledStatesBeforeTheReleaseEntryIsRead) {
  // 0x2d is 45. A rollout of 45 leaves bucket 45 out and a rollout of 46 lets it in, so a bucket
  // is admitted when it is below the rollout.
  set_install_id("0000002d");  // bucket 45
  struct Case {
    const char* name;
    int status;
    std::string body;
    const char* state;
    // The settled states stop after the manifest. Only admitted feeds fetch the release entry,
    // from the same URL, as a second request.
    int hits;  // feed requests: 2 when the release entry was read too
  };
  const std::vector<Case> cases = {
      {"404", 404, "", "noReleases", 1},
      {"410", 410, "", "noReleases", 1},
      {"not JSON", 200, "<html>", "error", 1},
      {"no version", 200, R"({"rollout":5})", "error", 1},
      {"paused", 200, R"({"version":"9.0.0","rollout":0,"notes":"soon"})", "paused", 1},
      {"bucket not admitted", 200, R"({"version":"9.0.0","rollout":45})", "notYet", 1},
      {"bucket admitted, same version", 200, R"({"version":"0.2.0","rollout":46,"platforms":{}})", "upToDate", 2},
      {"no rollout admits all", 200, R"({"version":"0.2.0+build.9","platforms":{}})", "upToDate", 2},
      {"older", 200, R"({"version":"0.1.0","platforms":{}})", "upToDate", 2},
      {"newer without this platform", 200, R"({"version":"0.3.0","platforms":{"other-os":{"url":"http://x/","signature":"eA=="}}})", "error", 2},
      {"newer pre-release of the running version", 200, R"({"version":"0.2.0-rc.1","platforms":{}})", "upToDate", 2},
  };
  // The cases share one state, so each one also shows that a later check replaces the stored
  // status.
  for (const auto& c : cases) {
    serve_feed(c.status, c.body);
    const int before = feed_hits();
    const auto status = check_app_update(*state_);
    EXPECT_EQ(status.state, c.state) << c.name;
    EXPECT_EQ(feed_hits() - before, c.hits) << c.name;
    EXPECT_EQ(status.current, "0.2.0");
    EXPECT_EQ(status.bucket, 45u);
    EXPECT_EQ(status.error.has_value(), std::string(c.state) == "error") << c.name;
    EXPECT_EQ(state_->last_update_status(), status) << c.name;
    // noReleases carries no latest version, rollout or notes.
    if (std::string(c.state) == "noReleases") {
      EXPECT_FALSE(status.latest || status.rollout || status.notes) << c.name;
    }
  }
  // A paused feed still reports its version, its rollout of 0 and its notes.
  serve_feed(200, R"({"version":"9.0.0","rollout":0,"notes":"soon"})");
  const auto paused = check_app_update(*state_);
  EXPECT_EQ(paused.latest, "9.0.0");
  EXPECT_EQ(paused.rollout, 0u);
  EXPECT_EQ(paused.notes, "soon");
  serve_feed(200, "<html>");
  // The error text is the manifest parser's message, unchanged.
  EXPECT_EQ(check_app_update(*state_).error, read_manifest("<html>").error().message);
  // None of the settled states left a pending update.
  EXPECT_FALSE(state_->take_pending_update());
}

// Buckets run from 0 to 99, so a rollout of 100 admits whatever install id the state has.
TEST_F(UpdateFeed, ANewerReleaseBecomesThePendingUpdate) {
  offer("1.4.0-beta+7", "c2ln", 100);
  const auto status = check_app_update(*state_);
  EXPECT_EQ(status.state, "available");
  EXPECT_EQ(status.latest, "1.4.0-beta+7");
  EXPECT_EQ(status.notes, "What is new");
  auto pending = state_->take_pending_update();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->version, "1.4.0-beta+7");
  auto release = release_from_pending(*pending);
  ASSERT_TRUE(release);
  EXPECT_EQ(release->url, server_.url("/files/setup.exe"));
  // A later check that finds nothing leaves a pending update alone.
  state_->set_pending_update(pending);
  serve_feed(404, "");
  EXPECT_EQ(check_app_update(*state_).state, "noReleases");
  EXPECT_TRUE(state_->take_pending_update());
}

TEST_F(UpdateFeed, AFailingFeedIsAnErrorWithTheFetchMessage) {
  serve_feed(500, "broken");
  const auto status = check_app_update(*state_);
  EXPECT_EQ(status.state, "error");
  // The fetch error names the HTTP status.
  EXPECT_NE(status.error->find("500"), std::string::npos) << *status.error;
}

TEST_F(UpdateFeed, InstallWithoutACheckedUpdateFails) {
  auto result = install_app_update(*state_);
  ASSERT_FALSE(result);
  // With no check made, there is nothing pending, and the install fails as NotFound.
  EXPECT_EQ(result.error().kind, ErrorKind::NotFound);
  EXPECT_EQ(result.error().message, "no update to install — check for updates first");
}

// Installers signed with the key this build trusts; only a test build has
// its secret half.
class UpdateInstall : public UpdateFeed {
 protected:
  void SetUp() override {
    UpdateFeed::SetUp();
    auto pair = testnet::trusted_test_pair();
    // GTEST_SKIP in SetUp skips the test body. Builds without the test public key cannot sign
    // installers that this build trusts.
    if (!pair) GTEST_SKIP() << "configure with -DORVB_UPDATE_TEST_PUBKEY=<minisign.pub> to sign trusted test updates";
    trusted_ = *pair;
    // A second key pair, which the build does not trust.
    other_ = testnet::make_minisign_pair(temp_.path() / "keys", "other");
  }
  // The signature of an installer `content` signed as the file for `signed_version`.
  std::string sign(const std::string& content, const std::string& signed_version, const testnet::MinisignPair& key,
                   bool legacy = false) {
    // The installer is signed under the file name for signed_version. The "older installer offered
    // as newer" case expects verification to fail when that version differs from the offered one.
    const fs::path file = temp_.path() / "sign" / signed_version / installer_file_name(signed_version);
    testing::write_file(file, content);
    return testnet::base64(testnet::minisign_sign(file, key, legacy));
  }
  Status check_then_install() {
    // Each install needs a fresh check first, because an install takes the pending update.
    const auto status = check_app_update(*state_);
    EXPECT_EQ(status.state, "available") << status.error.value_or("");
    return install_app_update(*state_);
  }
  std::size_t starts() {
    std::lock_guard lock(platform_.mutex);
    return platform_.started.size();
  }

  testnet::MinisignPair trusted_, other_;
};

TEST_F(UpdateInstall, AVerifiedInstallerIsWrittenPrivatelyAndStartedWithoutAShell) {
  // Starts are recorded and reported as successful, so the written installer can be inspected.
  platform_.refuse_start = false;
  // The same install is tested with a legacy signature and with a prehashed one.
  for (bool legacy : {false, true}) {
    const std::string content = std::string("MZ installer ") + (legacy ? "legacy" : "prehashed");
    offer("1.2.3", sign(content, "1.2.3", trusted_, legacy));
    serve_installer(content);
    ASSERT_TRUE(check_then_install());
    std::lock_guard lock(platform_.mutex);
    const auto& argv = platform_.started.back();
    ASSERT_EQ(argv.size(), 3u);
    EXPECT_EQ(argv[1], "/P");
    EXPECT_EQ(argv[2], "/UPDATE");
    // argv[0] is the installer path itself. The switches follow as separate arguments, with no
    // shell command line.
    const fs::path installer = argv[0];
    EXPECT_EQ(installer.filename(), "orvanta-bedrock_1.2.3_x64-setup.exe");
    EXPECT_EQ(installer.parent_path().parent_path(), temp_.path() / "tmp");
    // The installer sits in a fresh folder under TMPDIR whose name starts with the version.
    EXPECT_EQ(installer.parent_path().filename().string().rfind("orvb-update-1.2.3-", 0), 0u);
    struct stat info{};
    // lstat, so that a symlink in place of the folder would be seen as a link rather than
    // followed.
    ASSERT_EQ(lstat(installer.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(testing::read_file(installer), content);
  }
  EXPECT_FALSE(state_->take_pending_update()) << "the install takes the pending update";
}

TEST_F(UpdateInstall, LinuxRefusesToStartTheInstallerAfterVerifyingIt) {
  // refuse_start is left at true, so verification passes and then the start is refused.
  offer("1.2.3", sign("MZ", "1.2.3", trusted_));
  serve_installer("MZ");
  auto result = check_then_install();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::Unsupported);
  EXPECT_EQ(result.error().message, "installing updates is not available on this system");
  // The start was attempted once, after verification, and refused.
  EXPECT_EQ(starts(), 1u);
}

TEST_F(UpdateInstall, NoUnverifiedInstallerIsEverStarted) {
  platform_.refuse_start = false;
  const std::string good = "MZ good installer";
  const std::string good_sig = sign(good, "1.2.3", trusted_);
  // Half the Base64 text, so the signature is incomplete.
  const std::string truncated = good_sig.substr(0, good_sig.size() / 2);
  struct Case {
    const char* name;
    std::string offered_version, signature, served;
    int status = 200;
  };
  const std::vector<Case> cases = {
      {"tampered installer", "1.2.3", good_sig, good + "!"},
      {"another key", "1.2.3", sign(good, "1.2.3", other_), good},
      {"older installer offered as newer", "9.9.9", sign(good, "0.1.0", trusted_), good},
      {"truncated signature", "1.2.3", truncated, good},
      {"signature not Base64", "1.2.3", "***" + good_sig, good},
      {"installer missing", "1.2.3", good_sig, "", 404},
  };
  for (const auto& c : cases) {
    offer(c.offered_version, c.signature);
    serve_installer(c.served, c.status);
    auto result = check_then_install();
    ASSERT_FALSE(result) << c.name;
    // An installer that never came is no signature failure: it failed to download.
    const bool downloaded = c.status == 200;
    EXPECT_EQ(result.error().kind, downloaded ? ErrorKind::HashMismatch : ErrorKind::Http) << c.name;
    EXPECT_EQ(result.error().reason(), downloaded ? "updateSignature" : "updateDownload") << c.name;
  }
  // No case led to a start.
  EXPECT_EQ(starts(), 0u);
  // The tmp folder is either absent or empty, so a rejected installer left no file behind.
  EXPECT_FALSE(fs::exists(temp_.path() / "tmp") && !fs::is_empty(temp_.path() / "tmp"))
      << "nothing is written before the installer is verified";
}

// A feed and an installer under /slow/ that answer each request as the test
// planned: in full, one byte every 100 ms of a long body, or not at all.
// Slow answers go on until the test ends.
class SlowUpdate : public UpdateFeed {
 protected:
  // Answer sends the planned status and body, Trickle sends one byte every 100 ms, and Silent
  // sends nothing until the test ends.
  enum class Way { Answer, Trickle, Silent };

  void SetUp() override {
    UpdateFeed::SetUp();
    platform_.vars["ORVB_UPDATE_ENDPOINT"] = server_.url("/slow/latest.json");
    server_.routes().Get("/slow/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      Way way;
      std::string body;
      {
        std::lock_guard lock(mutex_);
        // Each feed request takes the next planned way, and the last way repeats once the plan
        // runs out. For example, with {Answer, Trickle} the first request is answered and every
        // later one trickles.
        way = feed_ways_.at(std::min(slow_feed_hits_++, feed_ways_.size() - 1));
        body = feed_;
      }
      // The answer is given outside the lock, so a slow answer does not block the test's helpers
      // or the other route.
      answer(res, way, 200, body);
    });
    server_.routes().Get("/slow/setup.exe", [this](const httplib::Request&, httplib::Response& res) {
      Way way;
      int status;
      std::string body;
      {
        std::lock_guard lock(mutex_);
        way = installer_way_;
        status = installer_status_;
        body = installer_;
      }
      answer(res, way, status, body);
    });
  }
  void TearDown() override {
    // ended_ is set first, so that silent handlers and trickling providers stop and the server can
    // shut down.
    ended_ = true;
    UpdateFeed::TearDown();
  }

  void answer(httplib::Response& res, Way way, int status, const std::string& body) {
    if (way == Way::Silent) {
      // Polls every 100 ms for at most 1200 rounds, which is 120 s, then returns without setting a
      // status or body.
      for (int i = 0; i < 1200 && !ended_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      return;
    }
    if (way == Way::Trickle) {
      // The declared 100,000 bytes would take 10,000 s at one byte per 100 ms. The provider
      // returns false once ended_ is set, which ends the body early.
      res.set_content_provider(100'000, "application/octet-stream",
                               [this](std::size_t, std::size_t, httplib::DataSink& sink) {
                                 if (ended_) return false;
                                 std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                 return sink.write("x", 1);
                               });
      return;
    }
    res.status = status;
    res.set_content(body, "application/octet-stream");
  }
  void plan_feed(std::vector<Way> ways) {
    std::lock_guard lock(mutex_);
    feed_ways_ = std::move(ways);
    slow_feed_hits_ = 0;
  }
  std::size_t slow_feed_hits() {
    std::lock_guard lock(mutex_);
    return slow_feed_hits_;
  }
  // A newer release whose installer is at `url`.
  void offer_at(const std::string& url) {
    serve_feed(200, json({{"version", "1.0.0"},
                          {"platforms", {{std::string(release_platform_key()), {{"url", url}, {"signature", "c2ln"}}}}}})
                        .dump());
  }
  // Runs `fn` and gives its result, unless it is still running after two
  // minutes: then the test fails and the slow answers stop, so that it ends.
  template <class F>
  auto guarded(F fn) -> std::optional<decltype(fn())> {
    // The call runs on its own thread so the test can stop waiting for it.
    auto running = std::async(std::launch::async, std::move(fn));
    if (running.wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
      ADD_FAILURE() << "still running after two minutes";
      // Stops the slow answers so the stuck call can return. running.wait() then makes sure it has
      // ended before the test goes on.
      ended_ = true;
      running.wait();
      return std::nullopt;
    }
    return running.get();
  }

  // Short, so that the tests do not wait long; what they show holds for any.
  const UpdateDeadlines deadlines_{std::chrono::milliseconds(1000), std::chrono::milliseconds(1000),
                                   std::chrono::milliseconds(1000)};
  std::atomic<bool> ended_{false};
  // One Answer: until plan_feed changes it, every feed request is answered in full.
  std::vector<Way> feed_ways_{Way::Answer};
  std::size_t slow_feed_hits_ = 0;
  Way installer_way_ = Way::Answer;
};

TEST_F(SlowUpdate, AFeedThatTricklesOrStaysSilentEndsTheCheckAtItsDeadline) {
  struct Case {
    const char* name;
    // Ways past the last one in a plan repeat that last way.
    std::vector<Way> ways;  // the manifest request, then the release entry's
    std::size_t hits;
  };
  const std::vector<Case> cases = {
      {"feed trickles", {Way::Trickle}, 1},
      {"feed silent", {Way::Silent}, 1},
      {"release entry trickles", {Way::Answer, Way::Trickle}, 2},
      {"release entry silent", {Way::Answer, Way::Silent}, 2},
  };
  offer_at(server_.url("/slow/setup.exe"));
  for (const auto& c : cases) {
    plan_feed(c.ways);
    auto status = guarded([&] { return check_app_update(*state_, deadlines_); });
    ASSERT_TRUE(status) << c.name;
    EXPECT_EQ(status->state, "error") << c.name;
    EXPECT_TRUE(status->error && !status->error->empty()) << c.name;
    // The hit count equals the planned requests, so no retry was made after the deadline ran out.
    EXPECT_EQ(slow_feed_hits(), c.hits) << c.name << ": no attempt after the deadline";
    // A check that hit its deadline still stores its error status.
    EXPECT_EQ(state_->last_update_status(), *status) << c.name;
  }
  EXPECT_FALSE(state_->take_pending_update());
}

TEST_F(SlowUpdate, AnInstallerThatCannotBeDownloadedFailsAsTheDownloadItIs) {
  testnet::ClosingTcpPort closing;
  struct Case {
    const char* name;
    std::string url;
    Way way;
    int status;
    ErrorKind kind;
    const char* status_detail;
  };
  const std::string slow = server_.url("/slow/setup.exe");
  // HTTP statuses fail as Http with the status in the details. A stalled body, no answer at all,
  // or a refused connection fail as Offline. A connection closed without an answer fails as
  // Network.
  const std::vector<Case> cases = {
      {"not found", slow, Way::Answer, 404, ErrorKind::Http, "404"},
      {"server error", slow, Way::Answer, 503, ErrorKind::Http, "503"},
      {"trickling", slow, Way::Trickle, 200, ErrorKind::Offline, ""},
      {"silent", slow, Way::Silent, 200, ErrorKind::Offline, ""},
      {"connection refused", "http://127.0.0.1:1/setup.exe", Way::Answer, 200, ErrorKind::Offline, ""},
      {"closed without an answer", closing.url("/setup.exe"), Way::Answer, 200, ErrorKind::Network, ""},
  };
  for (const auto& c : cases) {
    offer_at(c.url);
    {
      std::lock_guard lock(mutex_);
      installer_way_ = c.way;
      installer_status_ = c.status;
      installer_ = "MZ";
    }
    // Only the installer is slow; the feed keeps its default way of Answer, so each check finds
    // the update.
    ASSERT_EQ(check_app_update(*state_, deadlines_).state, "available") << c.name;
    auto result = guarded([&] { return install_app_update(*state_, deadlines_); });
    ASSERT_TRUE(result) << c.name;
    ASSERT_FALSE(*result) << c.name;
    const AppError& error = result->error();
    EXPECT_EQ(error.kind, c.kind) << c.name << ": " << error.message;
    EXPECT_EQ(error.reason(), "updateDownload") << c.name;
    EXPECT_EQ(error.detail("url"), c.url) << c.name;
    EXPECT_EQ(error.detail("status"), c.status_detail) << c.name;
    // The install takes the pending update even when the download fails.
    EXPECT_FALSE(state_->take_pending_update()) << c.name;
  }
  std::lock_guard lock(platform_.mutex);
  EXPECT_TRUE(platform_.started.empty());
}

}  // namespace
}  // namespace orv::app
