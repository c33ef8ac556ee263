// worlds [COUNT] [FILES]: lists a worlds folder of COUNT generated worlds
// (default 200), each with a level.dat, a name, an icon and FILES files in db.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "bench_cases.h"
#include "orv/bedrock/worlds.h"

namespace {

namespace fs = std::filesystem;

void put(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A small valid level.dat holding LastPlayed.
std::string level_dat(long long played) {
  std::string body = std::string("\x0a\x00\x00", 3) + "\x04\x0a\x00LastPlayed";
  // Writes `played` in little-endian order, eight bytes, lowest byte first.
  for (int i = 0; i < 8; ++i) body.push_back(static_cast<char>((played >> (8 * i)) & 0xff));
  body.push_back('\0');
  std::string head(8, '\0');
  head[0] = 10;
  // Stores only the low byte of the body length, here 3+13+8+1 = 25, so the body must stay under
  // 256 bytes.
  head[4] = static_cast<char>(body.size());
  return head + body + std::string(3000, '\0');  // real files are a few KB
}

int run_worlds(int argc, char** argv) {
  // argv[0] is COUNT; std::stoi throws on text that is not a number.
  int count = argc >= 1 ? std::stoi(argv[0]) : 200;
  int files = argc >= 2 ? std::stoi(argv[1]) : 20;
  std::string pattern = (fs::temp_directory_path() / "orvb-bench-worlds-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in `pattern` in place, so `root` below names the folder it made.
  if (!::mkdtemp(pattern.data())) return 1;
  fs::path root = pattern;
  for (int w = 0; w < count; ++w) {
    auto dir = root / ("world" + std::to_string(w));
    fs::create_directories(dir / "db");
    // Each world gets its own LastPlayed value: world 3 gets 1700000003.
    put(dir / "level.dat", level_dat(1700000000 + w));
    put(dir / "levelname.txt", "World " + std::to_string(w));
    put(dir / "world_icon.jpeg", std::string(20000, 'j'));
    for (int f = 0; f < files; ++f) put(dir / "db" / (std::to_string(f) + ".ldb"), std::string(1000, 'x'));
  }
  // Only list_worlds is timed, not building or removing the worlds.
  auto start = std::chrono::steady_clock::now();
  auto list = orv::bedrock::list_worlds(root);
  double secs = orv::bench::seconds_since(start);
  std::error_code ec;
  fs::remove_all(root, ec);

  // files + 3 adds level.dat, levelname.txt and the icon to the db files.
  nlohmann::ordered_json line = {{"case", "worlds"}, {"worlds", list.size()}, {"files_per_world", files + 3},
                                 {"seconds", secs}, {"goal_seconds", 0.1}};
  std::printf("%s\n", line.dump().c_str());
  // Fails when the listing found a different number of worlds than were made.
  return list.size() == static_cast<std::size_t>(count) ? 0 : 1;
}

orv::bench::Register reg("worlds", run_worlds);

}  // namespace
