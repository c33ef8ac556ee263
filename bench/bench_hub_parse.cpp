// hub-parse FILE [ROUNDS]: reads a catalogue search reply into records and
// writes it back for the page; the best of ROUNDS (3) for each half.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "bench_cases.h"
#include "orv/content/hub_records.h"

namespace {

// Needs FILE. ROUNDS is optional and defaults to 3.
int run_hub_parse(int argc, char** argv) {
  if (argc < 1) {
    std::fprintf(stderr, "usage: orv_bench hub-parse FILE [ROUNDS]\n");
    return 2;
  }
  std::ifstream in(argv[0], std::ios::binary);
  // Reads the whole file as bytes. An unreadable file gives an empty body, which still goes to the
  // parser.
  const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // std::stoi throws on non-numeric text; values below 1 become 1 round.
  const int rounds = argc > 1 ? std::max(1, std::stoi(argv[1])) : 3;
  double best_read = 1e9, best_write = 1e9;
  std::size_t hits = 0, written = 0;
  // Each round times the read and the write separately and keeps the best of each. hits and
  // written come from the last round.
  for (int i = 0; i < rounds; ++i) {
    auto start = std::chrono::steady_clock::now();
    auto search = orv::content::parse_hub_search(body);
    best_read = std::min(best_read, orv::bench::seconds_since(start));
    if (!search) {
      std::fprintf(stderr, "hub-parse: %s\n", search.error().c_str());
      return 1;
    }
    hits = search->hits.size();
    start = std::chrono::steady_clock::now();
    const std::string out = orv::content::write_hub_search(*search);
    best_write = std::min(best_write, orv::bench::seconds_since(start));
    written = out.size();
  }
  // seconds is the sum of the two bests, which may come from different rounds.
  nlohmann::ordered_json line = {{"case", "hub-parse"},     {"bytes", body.size()},       {"hits", hits},
                                 {"written", written},      {"read_seconds", best_read},  {"write_seconds", best_write},
                                 {"seconds", best_read + best_write}};
  std::printf("%s\n", line.dump().c_str());
  return 0;
}

orv::bench::Register reg("hub-parse", run_hub_parse);

}  // namespace
