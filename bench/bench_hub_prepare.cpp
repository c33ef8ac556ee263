// hub_prepare HOME HUB_URL ID: one `hub_prepare` of catalogue item ID through
// the dispatcher (project, ticket, download, check), with the app data folder
// HOME and the catalogue at HUB_URL (a loopback server the script runs). The
// update check and reports are off, so nothing else is asked of the network.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "bench_cases.h"
#include "orv/app/app.h"

namespace {

namespace fs = std::filesystem;

class BenchHost : public orv::app::Host {
 public:
  void emit(std::string_view, std::string) override {}
  std::optional<fs::path> pick_file(const orv::app::FileFilter&) override { return std::nullopt; }
  void exit_app(int) override {}
};

int run_hub_prepare(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: hub_prepare HOME HUB_URL ID\n");
    return 2;
  }
  const fs::path home = argv[0];
  fs::create_directories(home);
  std::ofstream(home / "settings.json") << R"({"autoUpdate": false, "reports": "off"})";
  ::setenv("ORVB_HOME", home.c_str(), 1);
  ::setenv("ORV_HUB_URL", argv[1], 1);
  ::setenv("ORVB_REPORT_URL", "http://127.0.0.1:9", 1);
  ::setenv("ORVB_UPDATE_ENDPOINT", "http://127.0.0.1:9/latest.json", 1);

  BenchHost host;
  auto app = orv::app::App::create(orv::bedrock::system_platform(), host);
  auto promise = std::make_shared<std::promise<orv::app::Answer>>();
  auto answered = promise->get_future();
  const auto start = std::chrono::steady_clock::now();
  app->dispatch(
      "hub_prepare", nlohmann::json{{"id", argv[2]}}.dump(),
      orv::app::Responder([promise](orv::app::Answer a) { promise->set_value(std::move(a)); }));
  const auto answer = answered.get();
  const double seconds = orv::bench::seconds_since(start);
  if (answer.kind != orv::app::Answer::Kind::Ok) {
    std::fprintf(stderr, "hub_prepare: %s\n", answer.text.c_str());
    return 1;
  }
  const auto check = nlohmann::json::parse(answer.text);
  const auto path = check["path"].get<std::string>();
  nlohmann::ordered_json line = {{"case", "hub_prepare"},
                                 {"bytes", fs::file_size(path)},
                                 {"installable", check["report"]["installable"]},
                                 {"seconds", seconds}};
  std::printf("%s\n", line.dump().c_str());
  return 0;
}

orv::bench::Register reg("hub_prepare", run_hub_prepare);

}  // namespace
