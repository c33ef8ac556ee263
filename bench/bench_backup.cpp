// backup WORLDS_FOLDER ID [BACKUPS_FOLDER]: backs one world up and reports
// the time and the archive's size.
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "bench_cases.h"
#include "orv/bedrock/fsutil.h"
#include "orv/bedrock/worlds.h"

namespace {

// argv holds only this case's arguments: the worlds folder, the world's ID and an optional backups
// folder, which defaults to a backups folder beside the worlds folder. Only backup_world is timed;
// exit code 2 means bad usage and 1 a failed backup.
int run_backup(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: orv_bench backup WORLDS_FOLDER ID [BACKUPS_FOLDER]\n");
    return 2;
  }
  std::filesystem::path worlds = argv[0];
  std::filesystem::path backups = argc >= 3 ? std::filesystem::path(argv[2]) : worlds / ".." / "backups";
  auto start = std::chrono::steady_clock::now();
  auto file = orv::bedrock::backup_world(worlds, argv[1], backups);
  double secs = orv::bench::seconds_since(start);
  if (!file) {
    std::fprintf(stderr, "%s\n", file.error().message.c_str());
    return 1;
  }
  std::error_code ec;
  // Sizes are taken after timing so they don't count; file_size reports failure through ec,
  // returning the largest uintmax_t rather than throwing.
  nlohmann::ordered_json line = {{"case", "backup"},
                                 {"bytes_in", orv::bedrock::folder_size(worlds / argv[1])},
                                 {"bytes_out", std::filesystem::file_size(*file, ec)},
                                 {"seconds", secs},
                                 {"file", file->string()}};
  std::printf("%s\n", line.dump().c_str());
  return 0;
}

orv::bench::Register reg("backup", run_backup);

}  // namespace
