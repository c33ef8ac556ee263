// Report sending against a local intake: the upload and its answers, the two
// commands, the start-up flush and the automatic report of a failed command.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "orv/app/state.h"
#include "orv/bedrock/report_queue.h"
#include "orv_testing/temp_dir.h"
#include "reports/report_sending.h"
#include "support/net_app.h"
#include "support/net_http.h"
#include "support/net_intake.h"

namespace orv::app {
namespace {

using bedrock::Payload;
using nlohmann::json;
using testnet::EnvPlatform;
using testnet::HttpServer;
using testnet::Intake;

// Consent starts as "once" so the tests can see that post_report sends "always" only for that
// mode. The install id is 32 characters.
Payload sample_payload(std::string signature = "it broke") {
  Payload p;
  p.app_version = "0.2.0";
  p.os = "windows";
  p.arch = "x64";
  p.channel = "beta";
  p.kind = "install_fail";
  p.signature = std::move(signature);
  p.install_id = std::string(32, 'a');
  p.consent = "once";
  return p;
}

// The short connect and read time-outs keep a test against a dead port from hanging. The result of
// net_client_new is dereferenced without a check, so this config must be accepted.
NetClient client() {
  NetConfig config;
  config.connect_timeout = std::chrono::milliseconds(2000);
  config.read_timeout = std::chrono::milliseconds(2000);
  return *net_client_new(config);
}

// Any 2xx counts as accepted, 429 and 5xx count as worth retrying, and the other 4xx count as
// rejected. A known-issue URL is taken only from a known_issue object whose url is a string, so
// plain text, a number or a bare string give none.
TEST(PostReport, StatusesSplitIntoAcceptedRetryAndRejected) {
  Intake intake;
  struct Case {
    int status;
    std::string body;
    std::optional<std::string> known_issue;  // for 2xx
    const char* reason;                      // for the rest
  };
  const std::vector<Case> cases = {
      {200, "", std::nullopt, nullptr},
      {201, R"({"known_issue":{"url":"https://orvanta.net/kb/42"}})", "https://orvanta.net/kb/42", nullptr},
      {200, "thanks", std::nullopt, nullptr},
      {200, R"({"known_issue":{"url":5}})", std::nullopt, nullptr},
      {202, R"({"known_issue":"https://x"})", std::nullopt, nullptr},
      {400, "bad", std::nullopt, "reportRejected"},
      {401, "", std::nullopt, "reportRejected"},
      {404, "nope", std::nullopt, "reportRejected"},
      {410, "", std::nullopt, "reportRejected"},
      {429, "slow down", std::nullopt, "reportRetry"},
      {500, "oops", std::nullopt, "reportRetry"},
      {503, "", std::nullopt, "reportRetry"},
  };
  for (const auto& c : cases) {
    intake.plan({{c.status, c.body}});
    auto result = post_report(client(), intake.url(), sample_payload(), "always");
    if (!c.reason) {
      ASSERT_TRUE(result) << c.status << " " << result.error().message;
      EXPECT_EQ(result->status, c.status);
      EXPECT_EQ(result->knownIssueUrl, c.known_issue) << c.body;
      continue;
    }
    ASSERT_FALSE(result) << c.status;
    EXPECT_EQ(result.error().kind, ErrorKind::Http);
    // A failure keeps the status in its message and the server's body in the "body" detail.
    EXPECT_EQ(result.error().message, "report server answered HTTP " + std::to_string(c.status));
    EXPECT_EQ(result.error().reason(), c.reason) << c.status;
    EXPECT_EQ(result.error().detail("body"), c.body);
  }
  // The send result writes camel-case keys, with null when there is no known issue. Both sides are
  // parsed, so key order does not matter.
  EXPECT_EQ(json::parse(orv::json::write_compact(ReportSendResult{201, std::nullopt})),
            json::parse(R"({"status":201,"knownIssueUrl":null})"));
}

TEST(PostReport, TheBodyDetailKeepsThreeHundredCharacters) {
  Intake intake;
  std::string long_body;
  // 400 two-byte characters make 800 bytes. The detail keeps the first 300 characters, which is
  // 600 bytes, so the stray 0xff past the cut never shows.
  for (int i = 0; i < 400; ++i) long_body += "\xc3\xa9";  // é
  intake.plan({{500, long_body + "\xff"}});
  auto result = post_report(client(), intake.url(), sample_payload(), "once");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().detail("body"), long_body.substr(0, 600));
  intake.plan({{400, "ok\xff"}});
  // A stray byte inside the kept part is replaced by the UTF-8 replacement character EF BF BD.
  EXPECT_EQ(post_report(client(), intake.url(), sample_payload(), "once").error().detail("body"), "ok\xef\xbf\xbd");
}

TEST(PostReport, SendsOneCompactReportWithTheModesConsent) {
  Intake intake;
  const Payload payload = sample_payload();
  // Only "always" is sent as such; every other mode, even an empty one, goes out as "once". The
  // base ends in three slashes and the upload still reaches /api/v1/crash.
  for (std::string mode : {"always", "ask", "off", "once", ""}) {
    ASSERT_TRUE(post_report(client(), intake.url("///"), payload, mode));
    const auto sent = intake.received().back();
    EXPECT_EQ(sent.path, "/api/v1/crash");
    EXPECT_EQ(sent.content_type, "application/json");
    // The user agent is built from the payload's app version, os and arch.
    EXPECT_EQ(sent.user_agent, "orvanta-Bedrock/0.2.0 (windows; x64)");
    Payload expected = payload;
    expected.consent = mode == "always" ? "always" : "once";
    EXPECT_EQ(sent.body, orv::json::write_compact(expected)) << mode;
  }
  // The caller's payload keeps its consent; the mode changes only what goes over the wire.
  EXPECT_EQ(payload.consent, "once");
  // Trailing slashes of the base are dropped before the intake path is added.
  EXPECT_EQ(report_intake_url("http://h/base//"), "http://h/base/api/v1/crash");
}

TEST(PostReport, NoAnswerIsWorthRetrying) {
  testnet::ClosingTcpPort closing;
  // These bases are a port that closes the connection, a port nothing listens on, a string that is
  // not a URL, and an empty base. Each gets no answer, and each gives an Http error with reason
  // reportRetry and a non-empty message, the same as a busy intake.
  for (std::string base : {closing.url(), std::string("http://127.0.0.1:1"), std::string("not a url"), std::string()}) {
    auto result = post_report(client(), base, sample_payload(), "always");
    ASSERT_FALSE(result) << base;
    EXPECT_EQ(result.error().kind, ErrorKind::Http);
    EXPECT_EQ(result.error().reason(), "reportRetry") << base;
    EXPECT_FALSE(result.error().message.empty());
  }
  // At least one connection reached the closing port, so that case really was a closed connection
  // and not a refused one.
  EXPECT_GE(closing.accepted(), 1);
}

// Only a string with a scheme before "://" loses what follows ? or #. A Windows path, a bare file
// name or "://x" is left as given even when it holds a ?.
TEST(ReportUrls, QueryAndFragmentLeaveUrlDetails) {
  EXPECT_EQ(without_url_query("https://cdn.example/f.mcpack?X-Sig=abc.def&t=1#x"), "https://cdn.example/f.mcpack");
  EXPECT_EQ(without_url_query("https://cdn.example/f.mcpack#part"), "https://cdn.example/f.mcpack");
  EXPECT_EQ(without_url_query("http://h"), "http://h");
  EXPECT_EQ(without_url_query("C:\\Users\\x?y"), "C:\\Users\\x?y");
  EXPECT_EQ(without_url_query("pack.mcpack?x"), "pack.mcpack?x");
  EXPECT_EQ(without_url_query("://x?y"), "://x?y");
}

// The intake's application state, with reports queued from a sample.
class Reports : public testnet::ReportsTest {
 protected:
  // Saves a sample payload with this signature in the pending queue under folder() and gives back
  // its id. The result is dereferenced unchecked, so saving must succeed.
  std::string queue(std::string signature) {
    auto pending = bedrock::save_pending_report(folder(), sample_payload(std::move(signature)));
    return pending->id;
  }
};

TEST_F(Reports, SendingAQueuedReportDeletesItUnlessItIsWorthRetrying) {
  auto s = state("ask");
  struct Case {
    int status;
    bool kept;
  };
  // Statuses worth retrying keep the queued report, and rejected or accepted ones remove it. The
  // result has a value only below 300. The delete at the end of each case clears a kept report, so
  // every case starts with an empty queue.
  for (const auto& c : std::vector<Case>{{429, true}, {503, true}, {400, false}, {201, false}}) {
    const std::string id = queue("report for " + std::to_string(c.status));
    intake_.plan({{c.status, ""}});
    auto result = report_send(*s, id);
    EXPECT_EQ(result.has_value(), c.status < 300) << c.status;
    EXPECT_EQ(bedrock::find_pending_report(folder(), id).has_value(), c.kept) << c.status;
    // With mode "ask" the consent that goes out is "once".
    EXPECT_EQ(json::parse(intake_.received().back().body)["consent"], "once");
    bedrock::delete_pending_report(folder(), id);
  }
  // An id that matches no queued report fails with NotFound and reason reportNotFound.
  auto missing = report_send(*s, "20240101-000000-00000000");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
  EXPECT_EQ(missing.error().message, "report not found");
  EXPECT_EQ(missing.error().reason(), "reportNotFound");
  // "always" sends the consent it names.
  const std::string id = queue("always");
  intake_.plan({{200, ""}});
  ASSERT_TRUE(report_send(*state("always"), id));
  EXPECT_EQ(json::parse(intake_.received().back().body)["consent"], "always");
}

TEST_F(Reports, AManualReportIsCutByCharactersAndQueuedWhenItMustWait) {
  auto s = state("always");
  // 3999 letters, then a two-byte character as the 4000th, then more.
  const std::string text = std::string(3999, 'a') + "\xc3\xa9" + std::string(1000, 'b');
  intake_.plan({{503, ""}});
  auto result = report_manual(*s, text);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().reason(), "reportRetry");
  const auto sent = json::parse(intake_.received().back().body);
  EXPECT_EQ(sent["kind"], "launcher_error");
  EXPECT_EQ(sent["consent"], "once");
  // The prefix is followed by the first 4001 bytes: 3999 letters plus the two-byte é make 4000
  // characters. So the cut counts characters and never splits the é.
  EXPECT_TRUE(sent["signature"] == "[user report] " + text.substr(0, 4001));
  const auto queued = bedrock::list_pending_reports(folder());
  ASSERT_EQ(queued.size(), 1u);
  // The queued payload writes to exactly the bytes that were sent, so a later send repeats the
  // same report.
  EXPECT_EQ(orv::json::write_compact(queued[0].payload), intake_.received().back().body);
}

// "The report is saved and will be sent later" must be true: a manual report
// whose upload is worth retrying waits in the queue as it was sent; one that
// was sent or refused does not.
TEST_F(Reports, AManualReportThatMustWaitIsQueuedAsSent) {
  testnet::ClosingTcpPort closing;
  struct Case {
    const char* name;
    std::string base;  // the intake, or a peer that never answers
    int status;
    const char* reason;  // nullptr: sent
    bool queued;
  };
  const std::vector<Case> cases = {
      {"intake busy", intake_.url("/"), 503, "reportRetry", true},
      {"intake slowing down", intake_.url("/"), 429, "reportRetry", true},
      {"intake unreachable", "http://127.0.0.1:1", 0, "reportRetry", true},
      {"connection closed", closing.url(), 0, "reportRetry", true},
      {"intake refuses", intake_.url("/"), 400, "reportRejected", false},
      {"intake accepts", intake_.url("/"), 201, nullptr, false},
  };
  for (const auto& c : cases) {
    // Each case points the report URL variable at its base. The planned status matters only for
    // the cases that reach the intake.
    platform_.vars["ORVB_REPORT_URL"] = c.base;
    intake_.plan({{c.status, ""}});
    const std::string text = std::string("the worlds list is empty: ") + c.name;
    auto result = report_manual(*state("ask"), text);
    EXPECT_EQ(result.has_value(), c.reason == nullptr) << c.name;
    if (!result) {
      EXPECT_EQ(result.error().reason(), c.reason) << c.name;
    }
    const auto queued = bedrock::list_pending_reports(folder());
    ASSERT_EQ(queued.size(), c.queued ? 1u : 0u) << c.name;
    if (c.queued) {
      const auto& payload = queued[0].payload;
      EXPECT_EQ(payload.kind, "launcher_error") << c.name;
      EXPECT_EQ(payload.consent, "once") << c.name;
      EXPECT_EQ(payload.signature, "[user report] " + text) << c.name;
      bedrock::delete_pending_report(folder(), queued[0].id);
    }
  }
  // Where the report cannot be queued, the failure no longer says it was.
  platform_.vars["ORVB_REPORT_URL"] = intake_.url("/");
  intake_.plan({{503, ""}});
  // With the data folder replaced by a plain file, the queue cannot be written. The 503 error then
  // keeps its kind and message, but its reason is empty instead of reportRetry.
  std::filesystem::remove_all(folder());
  testing::write_file(folder(), "not a folder");
  auto unsaved = report_manual(*state("ask"), "nowhere to keep this");
  ASSERT_FALSE(unsaved);
  EXPECT_EQ(unsaved.error().kind, ErrorKind::Http);
  EXPECT_EQ(unsaved.error().reason(), "");
  EXPECT_EQ(unsaved.error().message, "report server answered HTTP 503");
}

TEST_F(Reports, TheFlushStopsAtTheFirstReportWorthRetrying) {
  auto s = state("always");
  queue("first");
  queue("second");
  queue("third");
  // With answers 200, 503 and 200, the flush sends the first report and stops at the second. It
  // never reaches the third, which leaves ids[1] and ids[2].
  const auto ids = queued_ids();  // the order the flush goes in
  ASSERT_EQ(ids.size(), 3u);
  intake_.plan({{200, ""}, {503, ""}, {200, ""}});
  flush_pending_reports(*s);
  EXPECT_EQ(intake_.received().size(), 2u);
  EXPECT_EQ(queued_ids(), (std::vector<std::string>{ids[1], ids[2]}));
  // The flush sends with the state's mode, so the stored "once" goes out as "always".
  EXPECT_EQ(json::parse(intake_.received().front().body)["consent"], "always");

  // A rejected report is dropped and the flush goes on.
  intake_.plan({{400, ""}, {201, ""}});
  flush_pending_reports(*s);
  EXPECT_TRUE(queued_ids().empty());
  // The second flush sends both remaining reports, four uploads in all.
  EXPECT_EQ(intake_.received().size(), 4u);
}

TEST_F(Reports, TheFlushWithAnUnusableBaseStopsAtOnce) {
  // A base that is not a URL makes the first send worth retrying, so the flush stops there and
  // both reports stay.
  platform_.vars["ORVB_REPORT_URL"] = "not a url";
  queue("one");
  queue("two");
  flush_pending_reports(*state("always"));
  EXPECT_EQ(queued_ids().size(), 2u);
}

// An intake that takes the upload and then answers one byte every 100 ms of a
// long body, or nothing at all, until the test ends; and a runner that gives
// up on a call still running after 30 s, failing the test instead of hanging.
class SlowIntake : public Reports {
 protected:
  enum class Way { Trickle, Silent };

  void SetUp() override {
    Reports::SetUp();
    // Every POST counts a hit. A silent answer sleeps up to 1200 × 100 ms, which is 120 s, unless
    // the test has ended. A trickling answer promises 100 000 bytes and writes one every 100 ms,
    // about 2.8 hours in all. So only a deadline ends either one.
    slow_.routes().Post(R"(/.*)", [this](const httplib::Request&, httplib::Response& res) {
      ++hits_;
      if (way_ == Way::Silent) {
        for (int i = 0; i < 1200 && !ended_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return;
      }
      res.set_content_provider(100'000, "application/json", [this](std::size_t, std::size_t, httplib::DataSink& sink) {
        if (ended_) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return sink.write("x", 1);
      });
    });
    platform_.vars["ORVB_REPORT_URL"] = slow_.url("/");
  }
  // Setting ended_ releases any handler still sleeping or writing.
  void TearDown() override { ended_ = true; }

  template <class F>
  void guarded(F fn) {
    // Runs fn on its own thread. After 30 s it records a failure and sets ended_ so the intake
    // lets go and fn can return. It then waits for fn and clears ended_ for the next call.
    auto running = std::async(std::launch::async, std::move(fn));
    if (running.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << "still sending after 30 s";
      ended_ = true;
      running.wait();
      ended_ = false;
    }
  }

  // Short, so that the test does not wait long; what it shows holds for any.
  const Millis deadline_{1000};
  // These are atomics because the server's handler threads and the test thread both read and write
  // them.
  std::atomic<Way> way_{Way::Trickle};
  std::atomic<int> hits_{0};
  std::atomic<bool> ended_{false};
  HttpServer slow_;
};

// The read time-out restarts with every byte, so only an overall deadline
// ends these uploads. Each path then does what it does with a report worth
// retrying; the real client's settings are used throughout.
TEST_F(SlowIntake, EveryUploadEndsAtItsDeadlineAsOneWorthRetrying) {
  struct Path {
    const char* name;
    // Sends (queueing reports first where the path needs them) and gives the
    // upload's outcome, when the path has one to give.
    std::function<std::optional<Result<ReportSendResult>>()> send;
    std::size_t queued_after;
  };
  using Outcome = std::optional<Result<ReportSendResult>>;
  // The manual send and the send by id each keep their one report. The automatic send queues the
  // report it could not send. The flush keeps both reports because it stops at the first.
  const std::vector<Path> paths = {
      {"manual report", [this]() -> Outcome { return report_manual(*state("ask"), "the map is blank", deadline_); }, 1},
      {"queued report sent by id",
       [this]() -> Outcome { return report_send(*state("ask"), queue("waiting"), deadline_); }, 1},
      {"automatic send",
       [this]() -> Outcome {
         auto client = state("always")->shared_net_client();
         EXPECT_TRUE(client);
         // auto_send_report is called directly here with temp_.path() and the slow intake's URL.
         // It gives no outcome, so only the queue shows what it did.
         if (client) auto_send_report(sample_payload("sent at once"), temp_.path(), *client, slow_.url("/"), deadline_);
         return std::nullopt;
       },
       1},
      {"start-up flush",
       [this]() -> Outcome {
         queue("first");
         queue("second");
         flush_pending_reports(*state("always"), deadline_);
         return std::nullopt;
       },
       2},
  };
  for (Way way : {Way::Trickle, Way::Silent}) {
    way_ = way;
    for (const auto& path : paths) {
      const std::string name = std::string(path.name) + (way == Way::Trickle ? ", trickling" : ", silent");
      hits_ = 0;
      std::optional<Result<ReportSendResult>> outcome;
      guarded([&] { outcome = path.send(); });
      // The intake may not have taken the request yet when the deadline ends it.
      EXPECT_LE(hits_.load(), 1) << name << ": no upload after the first one's deadline";
      if (outcome) {
        ASSERT_FALSE(*outcome) << name;
        EXPECT_EQ(outcome->error().kind, ErrorKind::Http) << name;
        EXPECT_EQ(outcome->error().reason(), "reportRetry") << name;
      }
      EXPECT_EQ(queued_ids().size(), path.queued_after) << name << ": kept for a later try";
      // Removing the folder empties the queue before the next path runs.
      std::filesystem::remove_all(folder());
    }
  }
}

// The manual report as the page sends it, through the dispatcher: one that
// could not be sent is listed with the queued reports and sent from there.
class ManualReportCommand : public ::testing::Test {
 protected:
  // The app keeps its data under temp_/data and uses the test's platform, so ORVB_REPORT_URL set
  // on platform_ decides where its uploads go.
  void SetUp() override { app_ = testnet::make_net_app(temp_.path() / "data", platform_, host_); }
  void TearDown() override {
    // Background jobs of the app end before the temporary folder and the intake are torn down.
    if (app_) app_->wait_idle();
  }
  json call(std::string_view name, const json& args = json::object()) {
    // Dispatches the named command with its arguments and parses the answer as JSON.
    return testnet::answer_json(testnet::dispatch_call(*app_, name, args));
  }

  orv::testing::TempDir temp_;
  Intake intake_;
  testnet::NetPlatform platform_;
  testnet::NetHost host_;
  std::shared_ptr<App> app_;
};

TEST_F(ManualReportCommand, AReportThatCouldNotBeSentWaitsInTheQueueAndIsSentLater) {
  struct Case {
    const char* name;
    std::string base;
  };
  const std::vector<Case> cases = {
      {"intake answers 503", intake_.url("/")},
      {"intake unreachable", "http://127.0.0.1:1"},
  };
  // A 503 and an unreachable intake must both leave the manual report in reports_pending as
  // launcher_error with consent "once". report_send by that id then reaches the working intake,
  // answers with the send result and empties the queue.
  for (const auto& c : cases) {
    platform_.vars["ORVB_REPORT_URL"] = c.base;
    intake_.plan({{503, ""}});
    const std::string text = std::string("the servers list stays empty (") + c.name + ")";
    const json failed = call("report_manual", {{"text", text}});
    EXPECT_EQ(failed["code"], "http") << c.name;
    EXPECT_EQ(failed["context"]["reason"], "reportRetry") << c.name;

    const json pending = call("reports_pending");
    ASSERT_EQ(pending.size(), 1u) << c.name << ": " << pending;
    EXPECT_EQ(pending[0]["payload"]["kind"], "launcher_error");
    EXPECT_EQ(pending[0]["payload"]["signature"], "[user report] " + text);
    EXPECT_EQ(pending[0]["payload"]["consent"], "once");

    platform_.vars["ORVB_REPORT_URL"] = intake_.url("/");
    intake_.plan({{201, ""}});
    EXPECT_EQ(call("report_send", {{"id", pending[0]["id"]}}), json::parse(R"({"status":201,"knownIssueUrl":null})"));
    EXPECT_EQ(json::parse(intake_.received().back().body)["signature"], "[user report] " + text);
    EXPECT_EQ(call("reports_pending"), json::array()) << c.name;
  }
}

}  // namespace
}  // namespace orv::app
