// detect [RUNS]: game detection over a data folder with 5,000 worlds in 4
// users (made in a temporary folder and removed afterwards); prints the
// detection and the fastest and first run's time.
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "bench_cases.h"
#include "orv/bedrock/detection.h"

namespace {

namespace fs = std::filesystem;

// The world folders are dealt round-robin over the user names. With 5,000 worlds and 4 users, each
// user holds 1,250 worlds.
constexpr int kUsers = 4;
constexpr int kWorlds = 5000;

// This text is written to packages.json in the temporary folder. The platform table hands its path
// over under ORVB_FIXTURE_PACKAGES.
constexpr const char* kPackages =
    R"([{"Name":"Microsoft.MinecraftUWP","PackageFamilyName":"Microsoft.MinecraftUWP_8wekyb3d8bbwe",)"
    R"("PackageFullName":"Microsoft.MinecraftUWP_1.21.4402.0_x64__8wekyb3d8bbwe","Version":"1.21.4402.0",)"
    R"("InstallLocation":"C:\\Program Files\\WindowsApps\\Microsoft.MinecraftUWP","SignatureKind":"Store",)"
    R"("IsDevelopmentMode":false},{"Name":"Microsoft.MinecraftEducationEdition","Version":"1.0.0.0"}])";

// The environment of the detection, from a table instead of the process's.
class BenchPlatform : public orv::bedrock::Platform {
 public:
  // Keyed with std::less<> so find can look up a string_view without building a std::string.
  std::map<std::string, std::string, std::less<>> vars;
  std::optional<std::string> env(std::string_view name) const override {
    auto it = vars.find(name);
    // Names missing from the table read as unset. Nothing falls back to the process environment.
    if (it == vars.end()) return std::nullopt;
    return it->second;
  }
};

// Returns false at the first world folder that cannot be made. World w goes to user names[w % 4],
// so world 6 lands under names[2].
bool make_data(const fs::path& base) {
  std::error_code ec;
  const char* names[kUsers] = {"Shared", "2535412345678901", "Alice", "bob"};
  for (int w = 0; w < kWorlds; ++w) {
    const fs::path user = base / "data" / "Users" / names[w % kUsers] / "games" / "com.mojang";
    fs::create_directories(user / "minecraftWorlds" / ("world" + std::to_string(w)), ec);
    if (ec) return false;
  }
  fs::create_directories(base / "data" / "logs", ec);
  std::ofstream(base / "packages.json") << kPackages;
  return !ec;
}

int run_detect(int argc, char** argv) {
  // An argument that is below 1 or unparsable (atoi gives 0) is raised to 1 run. With no argument
  // there are 5 runs.
  const int runs = argc >= 1 ? std::max(1, std::atoi(argv[0])) : 5;
  std::string pattern = (fs::temp_directory_path() / "orvb-bench-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, so afterwards pattern holds the path of the created
  // folder.
  if (!::mkdtemp(pattern.data())) return 1;
  const fs::path base = pattern;
  if (!make_data(base)) {
    std::fprintf(stderr, "could not create the data folder in %s\n", base.c_str());
    return 1;
  }
  BenchPlatform platform;
  platform.vars["ORVB_BEDROCK_DATA"] = (base / "data").string();
  platform.vars["ORVB_FIXTURE_PACKAGES"] = (base / "packages.json").string();

  orv::bedrock::Detection detection;
  // best starts far above any real time, so the first run always replaces it. first keeps the cold
  // run's time apart from the warm best.
  double first = 0, best = 1e9;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    // Only the last run's detection is kept for the printed line.
    detection = orv::bedrock::detect_game(platform);
    const double secs = orv::bench::seconds_since(start);
    if (i == 0) first = secs;
    best = std::min(best, secs);
  }
  std::error_code ec;
  // The folder is removed before printing. Errors are ignored, so a failed cleanup does not change
  // the exit status.
  fs::remove_all(base, ec);

  // seconds is the fastest run, set against the 0.2 s goal. The detection is written out and
  // parsed again so it nests as JSON rather than as a string.
  nlohmann::ordered_json line = {{"case", "detect"},         {"worlds", kWorlds},
                                 {"users", kUsers},          {"runs", runs},
                                 {"seconds", best},          {"firstSeconds", first},
                                 {"goalSeconds", 0.2},
                                 {"detection", nlohmann::ordered_json::parse(orv::json::write_compact(detection))}};
  std::printf("%s\n", line.dump().c_str());
  return 0;
}

orv::bench::Register reg("detect", run_detect);

}  // namespace
