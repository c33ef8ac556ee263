// nbt [FILE] [ITERATIONS]: parses a level.dat (by default a generated one of
// typical shape) many times, then a forged one of 1 MiB whose lists claim far
// more elements than they hold, and reports the time and the peak memory.
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "bench_cases.h"
#include "orv/bedrock/nbt.h"

namespace {

struct Writer {
  std::string b;
  Writer& u8(int v) { b.push_back(static_cast<char>(v)); return *this; }
  Writer& i32(std::int64_t v) {
    for (int i = 0; i < 4; ++i) u8(static_cast<int>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xff));
    return *this;
  }
  Writer& str(const std::string& s) {
    u8(static_cast<int>(s.size() & 0xff)).u8(static_cast<int>(s.size() >> 8));
    b += s;
    return *this;
  }
  Writer& entry(int id, const std::string& name) { return u8(id).str(name); }
};

std::string container(const std::string& body) {
  return Writer{}.i32(10).i32(static_cast<std::int64_t>(body.size())).b + body;
}

// About the size and shape of a game's level.dat: ~150 settings, a few lists.
std::string typical() {
  Writer w;
  w.entry(10, "");
  w.entry(8, "LevelName").str("Benchmark World");
  for (int i = 0; i < 120; ++i) w.entry(1, "gamerule_" + std::to_string(i)).u8(i & 1);
  for (int i = 0; i < 20; ++i) w.entry(3, "int_" + std::to_string(i)).i32(i * 1000);
  w.entry(9, "lastOpenedWithVersion").u8(3).i32(5).i32(1).i32(21).i32(50).i32(0).i32(1);
  w.entry(10, "abilities");
  for (int i = 0; i < 15; ++i) w.entry(5, "ability_" + std::to_string(i)).i32(0x3d4ccccd);
  w.u8(0);
  w.entry(10, "experiments").entry(1, "experiments_ever_used").u8(1).u8(0);
  w.u8(0);
  return container(w.b);
}

// 1 MiB: 200k lists of 5 bytes each that claim 4096 elements (a byte array
// after them keeps every count within the length rule).
std::string forged() {
  Writer w;
  const int lists = 200'000;
  w.entry(10, "").entry(9, "l").u8(9).i32(lists);
  for (int i = 0; i < lists; ++i) w.u8(0).i32(4096);
  w.entry(7, "pad").i32(8192);
  w.b.append(8192, '\0');
  w.u8(0);
  return container(w.b);
}

long peak_rss_kb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

int run_nbt(int argc, char** argv) {
  std::string bytes = typical();
  if (argc >= 1) {
    std::ifstream in(argv[0], std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  long iterations = argc >= 2 ? std::stol(argv[1]) : 20000;

  auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < iterations; ++i) {
    if (!orv::bedrock::read_level_dat(bytes)) {
      std::fprintf(stderr, "parse failed\n");
      return 1;
    }
  }
  double secs = orv::bench::seconds_since(start);

  long rss_before = peak_rss_kb();
  auto hostile = forged();
  auto hostile_start = std::chrono::steady_clock::now();
  bool hostile_ok = orv::bedrock::read_level_dat(hostile).has_value();
  double hostile_secs = orv::bench::seconds_since(hostile_start);

  nlohmann::ordered_json line = {{"case", "nbt"},
                                 {"bytes", bytes.size()},
                                 {"iterations", iterations},
                                 {"seconds", secs},
                                 {"us_per_parse", secs * 1e6 / static_cast<double>(iterations)},
                                 {"forged_bytes", hostile.size()},
                                 {"forged_parsed", hostile_ok},
                                 {"forged_seconds", hostile_secs},
                                 {"peak_rss_kb_before_forged", rss_before},
                                 {"peak_rss_kb_after_forged", peak_rss_kb()}};
  std::printf("%s\n", line.dump().c_str());
  return 0;
}

orv::bench::Register reg("nbt", run_nbt);

}  // namespace
