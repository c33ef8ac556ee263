// dispatch [CALLS]: the round trip of `dispatch` (call in, answer out) for
// the immediate `app_info` and the task `profiles_list` on a small game (two
// users, two profiles), CALLS calls each (default 10,000), one at a time;
// p50 and p99 in microseconds. `profilesListBody` times the same work called
// directly, so the task frame's own share is the difference.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench_cases.h"
#include "orv/app/app.h"
#include "orv/bedrock/game_dirs.h"
#include "orv/bedrock/launch.h"
#include "orv/bedrock/profiles.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Written to packages.json in the temporary folder and found through ORVB_FIXTURE_PACKAGES in the
// platform table.
constexpr const char* kPackages =
    R"([{"Name":"Microsoft.MinecraftUWP","PackageFamilyName":"Microsoft.MinecraftUWP_8wekyb3d8bbwe",)"
    R"("PackageFullName":"Microsoft.MinecraftUWP_1.21.4402.0_x64__8wekyb3d8bbwe","Version":"1.21.4402.0",)"
    R"("InstallLocation":"C:\\Games\\UWP","SignatureKind":"Store","IsDevelopmentMode":false}])";

// The game's environment from a table; no processes, so the body's running-game
// test costs the same on every machine.
class BenchPlatform : public orv::bedrock::Platform {
 public:
  // Keyed with std::less<> so a string_view lookup needs no temporary std::string.
  std::map<std::string, std::string, std::less<>> vars;
  std::optional<std::string> env(std::string_view name) const override {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  }
  // An empty process list means no game is ever seen running.
  std::vector<orv::bedrock::ProcessEntry> process_snapshot() const override { return {}; }
};

// Drops every event, picks no file and ignores exit requests, so the host adds no work to the
// timed calls.
class QuietHost : public orv::app::Host {
 public:
  void emit(std::string_view, std::string) override {}
  std::optional<fs::path> pick_file(const orv::app::FileFilter&) override { return std::nullopt; }
  void exit_app(int) override {}
};

// Turns the callback form of dispatch into a blocking call. The responder fulfils the promise and
// future.get waits for it, so the function returns only once the answer has arrived. Capturing the
// promise by reference relies on that wait keeping this frame alive until set_value.
orv::app::Answer call(orv::app::App& app, std::string_view name, std::string_view args) {
  std::promise<orv::app::Answer> promise;
  auto future = promise.get_future();
  app.dispatch(name, args, orv::app::Responder([&promise](orv::app::Answer a) { promise.set_value(std::move(a)); }));
  return future.get();
}

struct Spread {
  double p50 = 0, p99 = 0;
};

// Takes the sorted sample at index floor(q·(n−1)). With 10,000 samples, p50 is index 4999 and p99
// is index 9899. It needs at least one sample, and run_dispatch always supplies at least 100.
Spread spread(std::vector<double> micros) {
  std::sort(micros.begin(), micros.end());
  auto at = [&](double q) { return micros[static_cast<std::size_t>(q * static_cast<double>(micros.size() - 1))]; };
  return {at(0.50), at(0.99)};
}

template <class F>
Spread time_calls(int calls, F&& one) {
  std::vector<double> micros;
  micros.reserve(static_cast<std::size_t>(calls));
  for (int i = 0; i < calls; ++i) {
    const auto start = Clock::now();
    one();
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  return spread(std::move(micros));
}

nlohmann::ordered_json json_of(Spread s) { return {{"p50Us", s.p50}, {"p99Us", s.p99}}; }

int run_dispatch(int argc, char** argv) {
  // Floored at 100 calls, with 10,000 as the default.
  const int calls = argc >= 1 ? std::max(100, std::atoi(argv[0])) : 10000;
  std::string pattern = (fs::temp_directory_path() / "orvb-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const fs::path base = pattern;
  const fs::path data = base / "data";
  // The small game is one user with a resource_packs folder and another with a single world. The
  // two profiles are added below.
  fs::create_directories(data / "Users" / "Shared" / "games" / "com.mojang" / "resource_packs");
  fs::create_directories(data / "Users" / "Alice" / "games" / "com.mojang" / "minecraftWorlds" / "w1");
  std::ofstream(base / "packages.json") << kPackages;

  BenchPlatform platform;
  platform.vars = {{"ORVB_FIXTURE_PACKAGES", (base / "packages.json").string()}, {"ORVB_BEDROCK_DATA", data.string()}};
  QuietHost host;
  ::setenv("ORVB_HOME", (base / "home").c_str(), 1);
  int status = 0;
  {
    auto app = orv::app::App::create(platform, host);
    // Any failed answer makes the exit status 1, but the timing still runs.
    for (const char* name : {"Survival", "Creative"})
      if (call(*app, "profile_create", nlohmann::json{{"name", name}, {"copyPacks", false}}.dump()).kind !=
          orv::app::Answer::Kind::Ok)
        status = 1;
    // One untimed profiles_list confirms the call succeeds before it is measured.
    const auto listed = call(*app, "profiles_list", "{}");
    if (listed.kind != orv::app::Answer::Kind::Ok) {
      std::fprintf(stderr, "profiles_list: %s\n", listed.text.c_str());
      status = 1;
    }

    const Spread info = time_calls(calls, [&] { call(*app, "app_info", "{}"); });
    // The same work without the dispatcher, the task and the pool, timed in
    // turn with the dispatched calls so both see the same machine load.
    const auto state = app->state();
    // Repeats, without dispatch, the steps compared against profiles_list: cached detection,
    // profile context, listing and the running-game test. It stops early when there is no context.
    auto body_once = [&] {
      auto detection = state->cached_detection(false);
      auto context = orv::bedrock::profile_context(state->data_dir, detection, state->settings_channel());
      if (!context) return;
      auto rows = orv::bedrock::resume_and_list_profiles(
          platform, context->store, [&] { return orv::Result<std::vector<orv::bedrock::ProfileItem>>(context->items); });
      (void)rows;
      (void)orv::bedrock::running_game_pids(platform);
    };
    // Each iteration times one dispatched call and then one direct body, so both series share the
    // same moment's machine load.
    std::vector<double> dispatched, direct;
    for (int i = 0; i < calls; ++i) {
      auto start = Clock::now();
      call(*app, "profiles_list", "{}");
      auto mid = Clock::now();
      body_once();
      auto end = Clock::now();
      dispatched.push_back(std::chrono::duration<double, std::micro>(mid - start).count());
      direct.push_back(std::chrono::duration<double, std::micro>(end - mid).count());
    }
    const Spread profiles = spread(dispatched);
    const Spread body = spread(direct);
    nlohmann::ordered_json line = {{"case", "dispatch"},
                                   {"calls", calls},
                                   {"appInfo", json_of(info)},
                                   {"profilesList", json_of(profiles)},
                                   {"profilesListBody", json_of(body)},
                                   {"frameOverheadP50Us", profiles.p50 - body.p50},
                                   {"goalAppInfoP99Us", 1000},
                                   {"goalFrameOverheadP99Us", 2000}};
    std::printf("%s\n", line.dump().c_str());
    // Lets outstanding work finish before the app is destroyed at the end of the block.
    app->wait_idle();
  }
  std::error_code ignored;
  fs::remove_all(base, ignored);
  return status;
}

orv::bench::Register reg("dispatch", run_dispatch);

}  // namespace
