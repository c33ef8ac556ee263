// The self-update commands through the dispatcher: the check and the status
// it leaves, the install that starts a verified installer and ends the
// application 300 ms later, and every refusal before that.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "orv_testing/temp_dir.h"
#include "support/net_app.h"
#include "support/net_http.h"
#include "support/net_minisign.h"
#include "updater/release_feed.h"
#include "updater/updater.h"

namespace orv::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace testnet;

// The default feed offers 0.2.0 with no platforms, which a check finds up to date. TMPDIR points
// into the test folder.
class UpdateCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.routes().Get("/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      res.set_content(feed_, "application/json");
    });
    server_.routes().Get("/setup.exe", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      res.status = installer_status_;
      res.set_content(installer_, "application/octet-stream");
    });
    platform_.vars["ORVB_UPDATE_ENDPOINT"] = server_.url("/latest.json");
    ::setenv("TMPDIR", temp_.path().c_str(), 1);
    app_ = make_net_app(temp_.path() / "data", platform_, host_);
  }
  void TearDown() override {
    // Waits for the app's background work to finish before the environment it may read is removed.
    if (app_) app_->wait_idle();
    ::unsetenv("TMPDIR");
    ::unsetenv("ORV_HUB_URL");
  }
  // Offers `version` signed (as the file of `signed_version`) with `key`.
  void offer(const std::string& version, const std::string& content, const std::string& signed_version,
             const MinisignPair& key, std::string served) {
    // The file name carries signed_version, so signing one version's name and offering another
    // version is a mismatch.
    const fs::path file = temp_.path() / "sign" / installer_file_name(signed_version);
    std::filesystem::create_directories(file.parent_path());
    testing::write_file(file, content);
    // The signature covers `content`, while `served` is what the route sends, so the two can
    // differ to test tampering.
    json entry = {{"version", version},
                  {"platforms",
                   {{std::string(release_platform_key()),
                     {{"url", server_.url("/setup.exe")}, {"signature", base64(minisign_sign(file, key))}}}}}};
    std::lock_guard lock(mutex_);
    feed_ = entry.dump();
    installer_ = std::move(served);
    installer_status_ = 200;
  }
  void installer_status(int status) {
    std::lock_guard lock(mutex_);
    installer_status_ = status;
  }
  json call(std::string_view name) { return answer_json(dispatch_call(*app_, name)); }

  testing::TempDir temp_;
  HttpServer server_;
  NetPlatform platform_;
  NetHost host_;
  std::shared_ptr<App> app_;
  std::mutex mutex_;
  std::string feed_ = R"({"version":"0.2.0","platforms":{}})", installer_;
  int installer_status_ = 200;
};

TEST_F(UpdateCommands, CheckStoresTheStatusThatLastUpdateAnswers) {
  EXPECT_EQ(dispatch_call(*app_, "last_app_update").text, "null");
  const auto answer = dispatch_call(*app_, "check_app_update");
  ASSERT_EQ(answer.kind, Answer::Kind::Ok);
  // ordered_json keeps the keys in the order they were sent, so the exact field order can be
  // compared.
  auto status = nlohmann::ordered_json::parse(answer.text);
  std::vector<std::string> keys;
  for (auto& [key, value] : status.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"state", "current", "latest", "rollout", "bucket", "notes", "error"}));
  EXPECT_EQ(status["state"], "upToDate");
  EXPECT_EQ(status["current"], "0.2.0");
  EXPECT_EQ(dispatch_call(*app_, "last_app_update").text, answer.text);
  // An up-to-date check leaves nothing pending, so the install is refused as notFound.
  const auto install = call("install_app_update");
  EXPECT_EQ(install["code"], "notFound");
  EXPECT_EQ(install["message"], "no update to install — check for updates first");
}

TEST_F(UpdateCommands, AVerifiedInstallerStartsAndTheApplicationEnds) {
  auto trusted = trusted_test_pair();
  if (!trusted) GTEST_SKIP() << "configure with -DORVB_UPDATE_TEST_PUBKEY=<minisign.pub> to sign trusted test updates";
  offer("0.3.0", "MZ new version", "0.3.0", *trusted, "MZ new version");
  EXPECT_EQ(call("check_app_update")["state"], "available");
  const auto answer = dispatch_call(*app_, "install_app_update");
  EXPECT_EQ(answer.kind, Answer::Kind::Ok);
  // The install answers null at once; the installer start and the exit come afterwards as
  // background work.
  EXPECT_EQ(answer.text, "null");
  app_->wait_idle();
  const auto starts = platform_.starts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(fs::path(starts[0][0]).filename(), "orvanta-bedrock_0.3.0_x64-setup.exe");
  EXPECT_EQ((std::vector<std::string>(starts[0].begin() + 1, starts[0].end())), (std::vector<std::string>{"/P", "/UPDATE"}));
  // One exit, with code 0, follows the start.
  EXPECT_EQ(host_.exit_codes(), std::vector<int>{0});
}

TEST_F(UpdateCommands, RefusalsStartNothingAndKeepTheApplicationRunning) {
  auto trusted = trusted_test_pair();
  const auto other = make_minisign_pair(temp_.path() / "keys", "other");
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* code;
  };
  std::vector<Case> cases = {
      {"another key", [&] { offer("0.3.0", "MZ", "0.3.0", other, "MZ"); }, "hashMismatch"},
      {"installer missing", [&] {
         offer("0.3.0", "MZ", "0.3.0", other, "MZ");
         installer_status(404);
       },
       "http"},
  };
  // These cases need a signature that the build trusts, so they run only when the test key pair
  // exists.
  if (trusted) {
    cases.push_back({"tampered", [&] { offer("0.3.0", "MZ", "0.3.0", *trusted, "MZ!"); }, "hashMismatch"});
    cases.push_back({"older offered as newer", [&] { offer("0.9.0", "MZ", "0.1.0", *trusted, "MZ"); }, "hashMismatch"});
    cases.push_back({"linux", [&] {
                       // refuse_start stays true after this case, so it is added last.
                       platform_.refuse_start = true;
                       offer("0.3.0", "MZ", "0.3.0", *trusted, "MZ");
                     },
                     "unsupported"});
  }
  // Each case starts from a fresh check, because a failed install takes the pending update.
  for (const auto& c : cases) {
    c.arrange();
    EXPECT_EQ(call("check_app_update")["state"], "available") << c.name;
    const auto error = call("install_app_update");
    EXPECT_EQ(error["code"], c.code) << c.name;
    if (std::string(c.code) == "hashMismatch") {
      EXPECT_EQ(error["context"]["reason"], "updateSignature") << c.name;
    }
    if (std::string(c.code) == "http") {
      EXPECT_EQ(error["context"].value("reason", ""), "updateDownload") << c.name;
      EXPECT_EQ(error["context"].value("status", ""), "404") << c.name;
    }
  }
  app_->wait_idle();
  // No refusal started an installer or ended the application.
  EXPECT_TRUE(platform_.starts().empty());
  EXPECT_TRUE(host_.exit_codes().empty());
}

// A feed that keeps its answer until the test lets it go (at the latest when
// the test ends). The route shares its state, so it outlives the test body.
class HeldFeed {
 public:
  explicit HeldFeed(HttpServer& server) : held_(std::make_shared<Held>()) {
    // The route keeps its own shared_ptr, so a request still held when HeldFeed goes away still
    // finds valid state.
    server.routes().Get("/held/latest.json", [held = held_](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(held->mutex);
      ++held->requests;
      // Each request waits for release for two minutes at most, then answers with a paused feed.
      held->changed.wait_for(lock, std::chrono::minutes(2), [&] { return held->released; });
      res.set_content(R"({"version":"9.0.0","rollout":0})", "application/json");
    });
  }
  // Releasing on destruction frees any server threads still held.
  ~HeldFeed() { release(); }
  void release() {
    std::lock_guard lock(held_->mutex);
    held_->released = true;
    held_->changed.notify_all();
  }
  int requests() {
    std::lock_guard lock(held_->mutex);
    return held_->requests;
  }

 private:
  struct Held {
    std::mutex mutex;
    std::condition_variable changed;
    int requests = 0;
    bool released = false;
  };
  std::shared_ptr<Held> held_;
};

// Dispatches one call; its answer arrives through the future.
std::future<Answer> start(App& app, std::string_view name, const json& args = json::object()) {
  // The promise is shared so the Responder's callable can be copied; it is set once, with the
  // answer.
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  app.dispatch(name, args.dump(), Responder([promise](Answer a) { promise->set_value(std::move(a)); }));
  return future;
}

// Waits (two minutes at most) until `done` holds.
template <class F>
bool eventually(F done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!done()) {
    // Gives up after two minutes, checking every 10 ms.
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST_F(UpdateCommands, ChecksMadeTogetherShareOneFeedRequestAndLeaveThePermitsFree) {
  server_.routes().Get("/hub/v1/search", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"total":0,"hits":[]})", "application/json");
  });
  ::setenv("ORV_HUB_URL", server_.url("/hub/v1").c_str(), 1);
  // The endpoint is changed after the app was made, and the checks below use the held feed.
  platform_.vars["ORVB_UPDATE_ENDPOINT"] = server_.url("/held/latest.json");
  HeldFeed feed(server_);

  std::vector<std::future<Answer>> checks;
  for (int i = 0; i < 6; ++i) checks.push_back(start(*app_, "check_app_update"));
  // One check makes the feed request while the other five wait for its result.
  ASSERT_TRUE(eventually([&] { return feed.requests() >= 1 && app_->state()->update_check_waiters() == 5; }))
      << feed.requests() << " feed requests, " << app_->state()->update_check_waiters() << " checks waiting";

  // While the feed keeps the checks waiting, a catalogue search still gets a permit.
  const auto search = dispatch_call(*app_, "hub_bedrock", {{"q", ""}, {"kind", "all"}, {"sort", nullptr}, {"page", 1}});
  // The search answers while all six checks are still waiting, so waiting checks do not hold the
  // permits the search needs.
  EXPECT_EQ(search.kind, Answer::Kind::Ok) << search.text;
  EXPECT_EQ(feed.requests(), 1);

  feed.release();
  std::vector<std::string> answers;
  for (auto& check : checks) {
    ASSERT_EQ(check.wait_for(std::chrono::minutes(2)), std::future_status::ready);
    const auto answer = check.get();
    ASSERT_EQ(answer.kind, Answer::Kind::Ok) << answer.text;
    answers.push_back(answer.text);
  }
  EXPECT_EQ(json::parse(answers[0])["state"], "paused");
  // All six get the same text, from the one request. A rollout of 0 makes it paused.
  EXPECT_EQ(answers, std::vector<std::string>(6, answers[0]));
  EXPECT_EQ(feed.requests(), 1);
  // Once the shared result is given out, no check is left waiting.
  EXPECT_EQ(app_->state()->update_check_waiters(), 0u);

  // The next check is a new one.
  EXPECT_EQ(call("check_app_update")["state"], "paused");
  // A check made after the shared one finished sends its own request.
  EXPECT_EQ(feed.requests(), 2);
}

}  // namespace
}  // namespace orv::app
