// The automatic report of a failed command against a local intake: what the
// `reports` setting decides, the upload in the background, the queue when it
// fails, and what the report may carry.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "orv/app/state.h"
#include "orv/bedrock/report_queue.h"
#include "orv_testing/temp_dir.h"
#include "reports/auto_report.h"
#include "support/net_intake.h"

namespace orv::app {
namespace {

using nlohmann::json;

class Reports : public testnet::ReportsTest {
 protected:
  // Runs the uploads; ended before the intake and the data folder go.
  Runtime runtime_{1};

  // Waits (at most 20 s) until `done` holds: the upload runs as a detached job.
  template <class F>
  bool eventually(F done) {
    for (int i = 0; i < 2000; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  }
};

TEST(AutoReportText, UrlDetailsLoseTheirQueryAndFragment) {
  AppError error = error_new(ErrorKind::Http, "HTTP 403 Forbidden");
  error = with_detail(error, "url", "https://cdn.example/a.mcpack?token=eyJhbGciOi.eyJzdWIi.c2lnbmF0dXJl");
  error = with_detail(error, "file", "https://m.example/b.zip?sig=1#f");
  EXPECT_EQ(auto_report_text(error),
            "[Http] HTTP 403 Forbidden | file=https://m.example/b.zip | url=https://cdn.example/a.mcpack");
}

TEST_F(Reports, AutomaticReportsFollowTheSetting) {
  const AppError failure = with_detail(error_new(ErrorKind::Io, "disk full"), "path", "/x");
  // "off" files nothing; "ask" queues without sending.
  auto_report_failure(*state("off"), runtime_, "install_fail", failure);
  EXPECT_TRUE(queued_ids().empty());
  auto_report_failure(*state("ask"), runtime_, "install_fail", failure);
  EXPECT_EQ(queued_ids().size(), 1u);
  EXPECT_TRUE(intake_.received().empty());
  bedrock::delete_pending_report(folder(), queued_ids().front());

  // "always" sends at once and queues nothing when the intake takes it.
  intake_.plan({{201, ""}});
  auto_report_failure(*state("always"), runtime_, "install_fail", failure);
  ASSERT_TRUE(eventually([&] { return intake_.received().size() == 1; }));
  const auto sent = json::parse(intake_.received().front().body);
  EXPECT_EQ(sent["consent"], "always");
  EXPECT_EQ(sent["kind"], "install_fail");
  EXPECT_EQ(sent["signature"], "[Io] disk full | path=/x");
  runtime_.wait_idle();  // the upload has ended
  EXPECT_TRUE(queued_ids().empty());

  // A failed send, rejected or not, leaves the report queued as built.
  for (int status : {503, 400}) {
    intake_.plan({{status, ""}});
    const AppError other = error_new(ErrorKind::Parse, "bad manifest " + std::to_string(status));
    auto_report_failure(*state("always"), runtime_, "import_fail", other);
    ASSERT_TRUE(eventually([&] { return queued_ids().size() == 1; })) << status;
    const auto queued = bedrock::list_pending_reports(folder()).front();
    EXPECT_EQ(queued.payload.consent, "once");
    EXPECT_EQ(queued.payload.kind, "import_fail");
    bedrock::delete_pending_report(folder(), queued.id);
  }

  // Network and offline failures and the user's own doing file nothing.
  const std::size_t before = intake_.received().size();
  for (const auto& skipped : {error_new(ErrorKind::Network, "reset"), error_new(ErrorKind::Offline, "offline"),
                              with_reason(error_new(ErrorKind::Other, "x"), "gameRunning"),
                              with_reason(error_new(ErrorKind::Other, "x"), "badExtension"),
                              with_reason(error_new(ErrorKind::Other, "x"), "cancelled")})
    auto_report_failure(*state("always"), runtime_, "install_fail", skipped);
  runtime_.wait_idle();
  EXPECT_EQ(intake_.received().size(), before);
  EXPECT_TRUE(queued_ids().empty());
}

TEST_F(Reports, SignedDownloadAddressesLeaveTheMachineWithoutTheirQuery) {
  intake_.plan({{200, ""}});
  AppError failure = error_new(ErrorKind::Http, "HTTP 403 Forbidden");
  failure = with_detail(failure, "url", "https://cdn.example/a.mcpack?X-Amz-Signature=0a1b.2c3d&X-Amz-Credential=me");
  auto_report_failure(*state("always"), runtime_, "install_fail", failure);
  ASSERT_TRUE(eventually([&] { return intake_.received().size() == 1; }));
  const std::string signature = json::parse(intake_.received().front().body)["signature"];
  EXPECT_EQ(signature, "[Http] HTTP 403 Forbidden | url=https://cdn.example/a.mcpack");
}

}  // namespace
}  // namespace orv::app
