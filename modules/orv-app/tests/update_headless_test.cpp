// The ping, report and update commands through the headless driver
// (testing/orvb-headless) over JSON lines, against a RakNet peer, a local
// update feed and a local report intake: what the page would get, and the
// installer start and the exit the recording platform prints.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "orv_testing/temp_dir.h"
#include "support/net_http.h"
#include "support/net_minisign.h"
#include "support/net_process.h"
#include "support/net_raknet.h"
#include "updater/release_feed.h"
#include "updater/updater.h"

namespace orv::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace testnet;

fs::path headless_driver() {
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path() / "testing" / "orvb-headless";
}

TEST(Headless, PingReportAndUpdateOverJsonLines) {
  const fs::path driver = headless_driver();
  if (!fs::exists(driver)) GTEST_SKIP() << "orvb-headless is not built: " << driver;
  auto trusted = trusted_test_pair();
  if (!trusted) GTEST_SKIP() << "configure with -DORVB_UPDATE_TEST_PUBKEY=<minisign.pub> to sign trusted test updates";

  testing::TempDir temp;
  RakNetPeers peers;
  ASSERT_TRUE(peers.running());

  // The feed offers 0.3.0 signed for its own file name; the intake takes reports.
  const std::string installer = "MZ installer 0.3.0";
  const fs::path signed_file = temp / installer_file_name("0.3.0");
  testing::write_file(signed_file, installer);
  HttpServer server;
  const json feed = {{"version", "0.3.0"},
                     {"platforms",
                      {{std::string(release_platform_key()),
                        {{"url", server.url("/setup.exe")}, {"signature", base64(minisign_sign(signed_file, *trusted))}}}}}};
  server.routes().Get("/latest.json", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(feed.dump(), "application/json");
  });
  server.routes().Get("/setup.exe", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(installer, "application/octet-stream");
  });
  std::mutex mutex;
  std::vector<json> reports;
  server.routes().Post("/api/v1/crash", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex);
    reports.push_back(json::parse(req.body));
    res.status = 201;
    res.set_content(R"({"known_issue":{"url":"https://orvanta.net/kb/1"}})", "application/json");
  });

  fs::create_directories(temp / "tmp");
  ChildProcess headless({driver.string()}, {{"ORVB_HOME", (temp / "data").string()},
                                            {"ORVB_UPDATE_ENDPOINT", server.url("/latest.json")},
                                            {"ORVB_REPORT_URL", server.url()},
                                            {"ORV_HUB_URL", server.url("/hub")},
                                            {"TMPDIR", (temp / "tmp").string()}});
  ASSERT_TRUE(headless.started());
  const std::vector<json> calls = {
      {{"id", 1}, {"cmd", "server_ping"}, {"args", {{"host", "127.0.0.1"}, {"port", peers.ports().junk_first}}}},
      {{"id", 2}, {"cmd", "server_ping"}, {"args", {{"host", "no/such host"}, {"port", 19132}}}},
      {{"id", 3}, {"cmd", "report_manual"}, {"args", {{"text", "the map list is empty"}}}},
      {{"id", 4}, {"cmd", "report_send"}, {"args", {{"id", "20240101-000000-00000000"}}}},
      {{"id", 5}, {"cmd", "check_app_update"}},
  };
  for (const auto& call : calls) ASSERT_TRUE(headless.write(call.dump() + "\n"));

  // Calls answer as their tasks end; the install goes last, after the check.
  std::map<int, json> answers;
  std::vector<json> shell;
  auto read_until_answered = [&](int id) {
    while (!answers.contains(id)) {
      auto line = headless.read_line();
      ASSERT_TRUE(line) << "the driver ended before answering " << id;
      auto record = json::parse(*line);
      if (record.contains("id")) {
        answers[record["id"].get<int>()] = record;
      } else if (record.contains("shell")) {
        shell.push_back(record);
      }
    }
  };
  for (int id = 1; id <= 5; ++id) read_until_answered(id);
  ASSERT_TRUE(headless.write(json({{"id", 6}, {"cmd", "install_app_update"}}).dump() + "\n"));
  ASSERT_TRUE(headless.write(json({{"id", 7}, {"cmd", "last_app_update"}}).dump() + "\n"));
  // Answered before the input ends, so the driver's bound at the end of its
  // input cannot cut the install short on a slow machine; the exit that
  // follows the install is still waited for.
  for (int id = 6; id <= 7; ++id) read_until_answered(id);
  headless.close_input();
  while (auto line = headless.read_line()) {
    auto record = json::parse(*line);
    if (record.contains("id")) answers[record["id"].get<int>()] = record;
    if (record.contains("shell")) shell.push_back(record);
  }
  EXPECT_EQ(headless.wait(), 0);

  EXPECT_EQ(answers[1]["ok"]["address"], "127.0.0.1:" + std::to_string(peers.ports().junk_first)) << answers[1];
  EXPECT_EQ(answers[1]["ok"]["edition"], "MCPE");
  EXPECT_EQ(answers[2]["err"], json::parse(R"({"code":"other","message":"bad server address",
                                               "context":{"host":"no/such host","reason":"badHost"}})"));
  EXPECT_EQ(answers[3]["ok"], json::parse(R"({"status":201,"knownIssueUrl":"https://orvanta.net/kb/1"})"));
  EXPECT_EQ(answers[4]["err"]["context"]["reason"], "reportNotFound");
  EXPECT_EQ(answers[5]["ok"]["state"], "available") << answers[5];
  EXPECT_EQ(answers[5]["ok"]["latest"], "0.3.0");
  EXPECT_EQ(answers[6]["ok"], nullptr) << answers[6];
  EXPECT_EQ(answers[7]["ok"], answers[5]["ok"]);
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]["signature"], "[user report] the map list is empty");
    EXPECT_EQ(reports[0]["consent"], "once");
  }

  // The recording platform prints the installer start, then the exit.
  ASSERT_EQ(shell.size(), 2u) << json(shell);
  EXPECT_EQ(shell[0]["shell"], "spawn");
  const auto argv = shell[0]["argv"];
  ASSERT_EQ(argv.size(), 3u);
  EXPECT_EQ(fs::path(argv[0].get<std::string>()).filename(), "orvanta-bedrock_0.3.0_x64-setup.exe");
  EXPECT_EQ(testing::read_file(argv[0].get<std::string>()), installer);
  EXPECT_EQ(argv[1], "/P");
  EXPECT_EQ(argv[2], "/UPDATE");
  EXPECT_EQ(shell[1], json::parse(R"({"shell":"exit","code":0})"));
}

}  // namespace
}  // namespace orv::app
