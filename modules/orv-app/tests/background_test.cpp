// What the window's set-up hook starts, as the settings say.
#include <gtest/gtest.h>

#include "app_harness.h"

namespace orv::app {
namespace {

using orv::testing::write_file;

struct BackgroundTest : ::testing::Test {
  orv::testing::TempDir dir;
  harness::RecordingPlatform platform;
  harness::RecordingHost host;

  std::shared_ptr<App> start(std::string_view settings) {
    write_file(dir / "home" / "settings.json", settings);
    // Nothing answers on this loopback port: the check ends in its error state.
    platform.vars = {{"ORVB_UPDATE_ENDPOINT", "http://127.0.0.1:9/latest.json"},
                     {"ORVB_UPDATE_DELAY_MS", "0"},
                     {"ORVB_REPORT_URL", "http://127.0.0.1:9"}};
    auto app = harness::make_app(dir / "home", platform, host);
    app->start_background();
    app->wait_idle();
    return app;
  }
};

TEST_F(BackgroundTest, DetectionAlwaysRunsTheUpdateCheckOnlyWhenOn) {
  start(R"({"autoUpdate":false})");
  EXPECT_TRUE(host.events.empty());

  auto app = start(R"({"autoUpdate":true})");
  ASSERT_EQ(host.events.size(), 1u);
  EXPECT_EQ(host.events[0].first, "orvb-app-update");
  EXPECT_TRUE(host.events[0].second.starts_with(R"({"state":"error","current":"0.2.0")")) << host.events[0].second;
  // The check stored what it found as the last status.
  EXPECT_EQ(harness::call(*app, "last_app_update").text, host.events[0].second);
}

}  // namespace
}  // namespace orv::app
