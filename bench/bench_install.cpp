// install PACKAGE DATA: checks and installs a package into the data folder DATA
// (worlds in DATA/minecraftWorlds, trash and ledger beside DATA).
#include <cstdio>
#include <nlohmann/json.hpp>

#include "bench_cases.h"
#include "orv/bedrock/install.h"

namespace {

// Needs the package and the data folder DATA, in that order.
int run_install(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: orv_bench install PACKAGE DATA\n");
    return 2;
  }
  std::filesystem::path data = argv[1];
  // Trash and the installed.json ledger sit in DATA's parent. DATA=/tmp/x/data gives /tmp/x/trash
  // and /tmp/x/installed.json, with worlds in /tmp/x/data/minecraftWorlds.
  orv::bedrock::InstallPaths paths{data, data / "minecraftWorlds", data.parent_path() / "trash",
                                   data.parent_path() / "installed.json"};
  auto start = std::chrono::steady_clock::now();
  auto result = orv::bedrock::install_package_files(argv[0], paths, std::nullopt, {"bench", false});
  double secs = orv::bench::seconds_since(start);
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().message.c_str());
    return 1;
  }
  std::size_t replaced = 0;
  // Counts the installed items marked as replacing something already present.
  for (const auto& item : result->items) replaced += item.replaced ? 1 : 0;
  nlohmann::ordered_json line = {{"case", "install"},
                                 {"seconds", secs},
                                 {"installable", result->check.installable},
                                 {"items", result->items.size()},
                                 {"replaced", replaced}};
  std::printf("%s\n", line.dump().c_str());
  return 0;
}

orv::bench::Register reg("install", run_install);

}  // namespace
