// A real App over a temporary app data folder, with a platform that reads
// its environment from a table and records what it would open or start, and
// a host that records events. `call` answers a dispatched command
// synchronously.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "orv/app/app.h"
#include "orv_testing/temp_dir.h"

namespace orv::app {
// Readable answers in test failures.
inline void PrintTo(const Answer& a, std::ostream* os) {
  static constexpr const char* kKinds[] = {"Ok", "Error", "Plain"};
  *os << kKinds[static_cast<int>(a.kind)] << " " << a.text;
}
}  // namespace orv::app

namespace orv::app::harness {

class RecordingPlatform : public orv::bedrock::Platform {
 public:
  std::map<std::string, std::string, std::less<>> vars;
  mutable std::mutex lock;
  mutable std::vector<std::string> actions;  // "open <target>" / "start <program> <args...>"
  bool fail_start = false;

  std::optional<std::string> env(std::string_view name) const override {
    auto it = vars.find(name);
    if (it == vars.end() || it->second.empty()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> run_captured(const orv::bedrock::CapturedCommand&) const override {
    return std::nullopt;
  }
  std::int64_t shell_execute(std::string_view target, const std::optional<std::string>& parameters) const override {
    std::lock_guard hold(lock);
    actions.push_back("open " + std::string(target) + (parameters ? " " + *parameters : ""));
    return orv::bedrock::kShellOpenOk;
  }
  std::error_code start_program(const std::string& program, const std::vector<std::string>& arguments) const override {
    if (fail_start) return std::make_error_code(std::errc::no_such_file_or_directory);
    std::lock_guard hold(lock);
    std::string line = "start " + program;
    for (const auto& a : arguments) line += " " + a;
    actions.push_back(line);
    return {};
  }
  std::vector<orv::bedrock::ProcessEntry> process_snapshot() const override { return {}; }
  std::vector<std::string> recorded() const {
    std::lock_guard hold(lock);
    return actions;
  }
};

class RecordingHost : public Host {
 public:
  std::mutex lock;
  std::vector<std::pair<std::string, std::string>> events;
  void emit(std::string_view event, std::string payload) override {
    std::lock_guard hold(lock);
    events.emplace_back(std::string(event), std::move(payload));
  }
  std::optional<std::filesystem::path> pick_file(const FileFilter&) override { return std::nullopt; }
  void exit_app(int) override {}
};

// Answers one call and waits for its answer.
inline Answer call(App& app, std::string_view name, std::string_view args = "{}") {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  app.dispatch(name, args, Responder([promise](Answer a) { promise->set_value(std::move(a)); }));
  if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return plain_answer("(no answer)");
  return future.get();
}

// The App over `home` (ORVB_HOME) with `platform`.
inline std::shared_ptr<App> make_app(const std::filesystem::path& home, RecordingPlatform& platform,
                                     RecordingHost& host) {
  ::setenv("ORVB_HOME", home.c_str(), 1);
  return App::create(platform, host);
}

}  // namespace orv::app::harness
