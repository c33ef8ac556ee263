// The start-up work of the update and report tasks: the update check after
// ORVB_UPDATE_DELAY_MS with its event, nothing when autoUpdate is off, and the
// flush of the report queue when reports is "always".
#include <gtest/gtest.h>

#include "orv/bedrock/report_queue.h"
#include "orv_testing/temp_dir.h"
#include "support/net_app.h"
#include "support/net_intake.h"

namespace orv::app {
namespace {

using nlohmann::json;
using namespace testnet;

// Starts an App whose feed answers version 0.2.0 with no platforms, and whose report URL points at
// a local intake.
class StartUp : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.routes().Get("/latest.json", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"version":"0.2.0","rollout":100,"notes":"same","platforms":{}})", "application/json");
    });
    platform_.vars["ORVB_UPDATE_ENDPOINT"] = server_.url("/latest.json");
    platform_.vars["ORVB_REPORT_URL"] = intake_.url();
    // The leading plus is accepted as a number, so the update check runs with no delay.
    platform_.vars["ORVB_UPDATE_DELAY_MS"] = "+0";
  }
  // The settings file is written before the app is made. wait_idle lets the start-up work finish
  // before the test reads events or the intake.
  std::shared_ptr<App> start(const json& settings) {
    testing::write_file(temp_ / "data" / "settings.json", settings.dump());
    auto app = make_net_app(temp_ / "data", platform_, host_);
    app->start_background();
    app->wait_idle();
    return app;
  }

  testing::TempDir temp_;
  HttpServer server_;
  Intake intake_;
  NetPlatform platform_;
  NetHost host_;
};

TEST_F(StartUp, TheUpdateCheckEmitsItsStatus) {
  auto app = start({{"autoUpdate", true}, {"reports", "ask"}});
  const auto events = host_.emitted();
  // Exactly one event is expected: the single update check.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "orvb-app-update");
  const auto status = json::parse(events[0].second);
  EXPECT_EQ(status["state"], "upToDate");
  EXPECT_EQ(status["notes"], "same");
  // The stored status is answered with the same text that was emitted.
  EXPECT_EQ(dispatch_call(*app, "last_app_update").text, events[0].second);
}

TEST_F(StartUp, AutoUpdateOffChecksNothing) {
  // The delay is plain "0" here, so any check, if one did run, would not be held back.
  platform_.vars["ORVB_UPDATE_DELAY_MS"] = "0";
  auto app = start({{"autoUpdate", false}, {"reports", "ask"}});
  // With autoUpdate off, no event is emitted and no status is stored.
  EXPECT_TRUE(host_.emitted().empty());
  EXPECT_EQ(dispatch_call(*app, "last_app_update").text, "null");
}

TEST_F(StartUp, ReportsAlwaysFlushesTheQueue) {
  bedrock::Payload payload;
  payload.app_version = "0.2.0";
  payload.os = "windows";
  payload.arch = "x64";
  payload.channel = "beta";
  payload.kind = "install_fail";
  payload.signature = "queued earlier";
  // A 32-character install id made of one repeated hex digit.
  payload.install_id = std::string(32, 'b');
  payload.consent = "once";
  ASSERT_TRUE(bedrock::save_pending_report(temp_ / "data" / "reports", payload));
  auto app = start({{"autoUpdate", false}, {"reports", "always"}});
  const auto received = intake_.received();
  ASSERT_EQ(received.size(), 1u);
  // The flushed report carries the "always" consent from the settings, not the "once" it was
  // queued with.
  EXPECT_EQ(json::parse(received[0].body)["consent"], "always");
  // Sent reports are removed from the queue folder.
  EXPECT_TRUE(bedrock::list_pending_reports(temp_ / "data" / "reports").empty());
}

}  // namespace
}  // namespace orv::app
