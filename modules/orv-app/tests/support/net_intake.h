// The report intake of the report tests: a local HTTP server that answers
// each upload with the next planned status and keeps what it received, a
// platform whose environment is a map, and a test fixture whose application
// state sends its reports to the intake.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orv/app/state.h"
#include "orv/bedrock/platform/platform.h"
#include "orv/bedrock/report_queue.h"
#include "orv_testing/temp_dir.h"
#include "support/net_http.h"

namespace orv::app::testnet {

class EnvPlatform : public bedrock::Platform {
 public:
  std::map<std::string, std::string> vars;
  std::optional<std::string> env(std::string_view name) const override {
    auto it = vars.find(std::string(name));
    if (it == vars.end() || it->second.empty()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> home_folder() const override { return std::nullopt; }
  std::optional<std::string> user_name() const override { return std::nullopt; }
};

struct Received {
  std::string path, content_type, user_agent, body;
};

// The intake: answers each upload with the next planned status and body
// (the last one repeats), and keeps what it received.
class Intake {
 public:
  Intake() {
    server_.routes().Post(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      received_.push_back({req.path, req.get_header_value("Content-Type"), req.get_header_value("User-Agent"), req.body});
      const auto& [status, body] = plan_.at(std::min(received_.size() - 1, plan_.size() - 1));
      res.status = status;
      res.set_content(body, "application/json");
    });
  }
  void plan(std::vector<std::pair<int, std::string>> answers) {
    std::lock_guard lock(mutex_);
    plan_ = std::move(answers);
  }
  std::vector<Received> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }
  std::string url(std::string_view path = "") const { return server_.url(path); }

 private:
  HttpServer server_;
  std::mutex mutex_;
  std::vector<std::pair<int, std::string>> plan_{{200, ""}};
  std::vector<Received> received_;
};

// An application state (made per call, with the given `reports` setting) in a
// fresh data folder whose reports go to the intake.
class ReportsTest : public ::testing::Test {
 protected:
  void SetUp() override { platform_.vars["ORVB_REPORT_URL"] = intake_.url("/"); }
  std::shared_ptr<AppState> state(std::string reports) {
    Settings settings;
    settings.reports = std::move(reports);
    return std::make_shared<AppState>(temp_.path(), settings, platform_);
  }
  std::filesystem::path folder() const { return temp_.path() / "reports"; }
  // The ids of the queued reports.
  std::vector<std::string> queued_ids() {
    std::vector<std::string> ids;
    for (const auto& p : bedrock::list_pending_reports(folder())) ids.push_back(p.id);
    return ids;
  }

  orv::testing::TempDir temp_;
  EnvPlatform platform_;
  Intake intake_;
};

}  // namespace orv::app::testnet
