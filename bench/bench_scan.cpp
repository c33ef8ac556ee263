// scan PACKAGE: the safety scan of one package.
// check PACKAGE [DATA]: the pre-install check of one package (its scan, the
// packs installed in the data folder DATA, none without it, and the report).
// installed_packs [COUNT]: lists COUNT generated installed packs (default 1000).
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "bench_cases.h"
#include "orv/bedrock/archive.h"
#include "orv/bedrock/check.h"
#include "orv/bedrock/packs.h"

namespace {

namespace fs = std::filesystem;

// Prints how many packs, worlds and bad manifests the scan found.
int run_scan(int argc, char** argv) {
  if (argc < 1) {
    std::fprintf(stderr, "usage: orv_bench scan PACKAGE\n");
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  auto scan = orv::bedrock::scan_package(argv[0]);
  double secs = orv::bench::seconds_since(start);
  if (!scan) {
    std::fprintf(stderr, "%s\n", scan.error().message.c_str());
    return 1;
  }
  nlohmann::ordered_json line = {{"case", "scan"},
                                 {"packs", scan->packs.size()},
                                 {"worlds", scan->worlds.size()},
                                 {"badManifests", scan->bad_manifests.size()},
                                 {"seconds", secs}};
  std::printf("%s\n", line.dump().c_str());
  return 0;
}

// Unlike scan, this timing covers the scan, the installed-pack listing and the report together.
int run_check(int argc, char** argv) {
  if (argc < 1) {
    std::fprintf(stderr, "usage: orv_bench check PACKAGE [DATA]\n");
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  auto scan = orv::bedrock::scan_package(argv[0]);
  if (!scan) {
    std::fprintf(stderr, "%s\n", scan.error().message.c_str());
    return 1;
  }
  std::vector<orv::bedrock::InstalledPack> installed;
  // Without DATA the list stays empty and the report is built against no installed packs.
  if (argc >= 2) installed = orv::bedrock::scan_installed_packs(argv[1]);
  auto report = orv::bedrock::build_check_report(*scan, std::nullopt, installed);
  double secs = orv::bench::seconds_since(start);
  nlohmann::ordered_json line = {{"case", "check"},
                                 {"packs", scan->packs.size()},
                                 {"issues", report.issues.size()},
                                 {"installable", report.installable},
                                 {"seconds", secs}};
  std::printf("%s\n", line.dump().c_str());
  return 0;
}

// Packs are dealt round-robin over four folders, so pack 5 goes to behavior_packs. The manifest
// has a line comment and trailing commas, so the listing is timed on that relaxed syntax.
// Even-numbered packs also get a small pack_icon.png.
void make_packs(const fs::path& data, int count) {
  const char* locations[] = {"resource_packs", "behavior_packs", "skin_packs", "development_resource_packs"};
  for (int i = 0; i < count; ++i) {
    auto dir = data / locations[i % 4] / ("pack " + std::to_string(i));
    fs::create_directories(dir);
    char uuid[40];
    // i fills both hex fields: i=26 gives "0000001a-0000-4000-8000-00000000001a", 36 characters
    // within the 40-byte buffer.
    std::snprintf(uuid, sizeof uuid, "%08x-0000-4000-8000-%012x", i, i);
    std::ofstream(dir / "manifest.json")
        << "{\n  // generated\n  \"format_version\": 2,\n  \"header\": {\"name\": \"\xC2\xA7" "aPack " << i
        << "\", \"description\": \"A pack for the benchmark\", \"uuid\": \"" << uuid
        << "\", \"version\": [1, 0, " << i << "], \"min_engine_version\": [1, 20, 0]},\n"
        << "  \"modules\": [{\"type\": \"resources\", \"uuid\": \"" << uuid << "\", \"version\": [1, 0, 0]}],\n"
        << "  \"dependencies\": [{\"module_name\": \"@minecraft/server\", \"version\": \"1.9.0-beta\"},],\n}\n";
    if (i % 2 == 0) std::ofstream(dir / "pack_icon.png") << "png";
  }
}

int run_installed(int argc, char** argv) {
  // std::stoi throws on non-numeric text; default 1000 packs.
  int count = argc >= 1 ? std::stoi(argv[0]) : 1000;
  // A fixed folder under /tmp, unlike the other cases, which ask for the system's temporary
  // directory.
  char pattern[] = "/tmp/orv-bench-packs-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  fs::path data = pattern;
  make_packs(data, count);
  orv::bedrock::scan_installed_packs(data);  // warm the cache
  // The best of five runs: the listing is short enough for scheduling noise to count.
  double secs = 1e9;
  std::size_t listed = 0;
  for (int run = 0; run < 5; ++run) {
    auto start = std::chrono::steady_clock::now();
    // listed keeps the count from the last run.
    listed = orv::bedrock::scan_installed_packs(data).size();
    secs = std::min(secs, orv::bench::seconds_since(start));
  }
  std::error_code ec;
  // The folder is removed before printing. Errors are ignored, so cleanup cannot change the exit
  // status.
  fs::remove_all(data, ec);
  nlohmann::ordered_json line = {{"case", "installed_packs"}, {"packs", listed}, {"seconds", secs}};
  std::printf("%s\n", line.dump().c_str());
  return 0;
}

orv::bench::Register reg_scan("scan", run_scan);
orv::bench::Register reg_check("check", run_check);
orv::bench::Register reg_installed("installed_packs", run_installed);

}  // namespace
