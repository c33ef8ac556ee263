// The real App for the ping, report and update command tests: its app data
// folder in a test folder, an environment from a table, the installer start
// recorded instead of made, and a host that records events and exits.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "orv/app/app.h"

namespace orv::app::testnet {

class NetPlatform : public bedrock::Platform {
 public:
  std::map<std::string, std::string> vars;
  bool refuse_start = false;
  mutable std::mutex mutex;
  mutable std::vector<std::vector<std::string>> started;

  std::optional<std::string> env(std::string_view name) const override {
    auto it = vars.find(std::string(name));
    if (it == vars.end() || it->second.empty()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> run_captured(const bedrock::CapturedCommand&) const override { return std::nullopt; }
  std::vector<bedrock::ProcessEntry> process_snapshot() const override { return {}; }
  std::optional<std::string> home_folder() const override { return std::nullopt; }
  std::optional<std::string> user_name() const override { return std::nullopt; }
  Status start_installer(const std::vector<std::string>& argv) const override {
    if (refuse_start) return bedrock::Platform::start_installer(argv);
    std::lock_guard lock(mutex);
    started.push_back(argv);
    return {};
  }
  std::vector<std::vector<std::string>> starts() const {
    std::lock_guard lock(mutex);
    return started;
  }
};

class NetHost : public Host {
 public:
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> events;
  std::vector<int> exits;

  void emit(std::string_view event, std::string payload) override {
    std::lock_guard lock(mutex);
    events.emplace_back(std::string(event), std::move(payload));
  }
  std::optional<std::filesystem::path> pick_file(const FileFilter&) override { return std::nullopt; }
  void exit_app(int code) override {
    std::lock_guard lock(mutex);
    exits.push_back(code);
  }
  std::vector<std::pair<std::string, std::string>> emitted() {
    std::lock_guard lock(mutex);
    return events;
  }
  std::vector<int> exit_codes() {
    std::lock_guard lock(mutex);
    return exits;
  }
};

// The App over `data_dir` (ORVB_HOME).
inline std::shared_ptr<App> make_net_app(const std::filesystem::path& data_dir, NetPlatform& platform, NetHost& host) {
  ::setenv("ORVB_HOME", data_dir.c_str(), 1);
  return App::create(platform, host);
}

// Dispatches one call and waits (at most 60 s) for its answer.
inline Answer dispatch_call(App& app, std::string_view name, const nlohmann::json& args = nlohmann::json::object()) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  app.dispatch(name, args.dump(), Responder([promise](Answer a) { promise->set_value(std::move(a)); }));
  if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return plain_answer("(no answer)");
  return future.get();
}

// The answer's JSON (the value, or the error record).
inline nlohmann::json answer_json(const Answer& answer) { return nlohmann::json::parse(answer.text, nullptr, false); }

}  // namespace orv::app::testnet
