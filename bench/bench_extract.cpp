// extract PACKAGE PREFIX DEST: unpacks one folder of a package into DEST.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "bench_cases.h"
#include "orv/bedrock/archive.h"

namespace {

// Needs the package, the folder prefix inside it and the destination, in that order. Only
// extract_prefix is timed, and its byte count is printed.
int run_extract(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: orv_bench extract PACKAGE PREFIX DEST\n");
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  auto written = orv::bedrock::extract_prefix(argv[0], argv[1], argv[2]);
  double secs = orv::bench::seconds_since(start);
  // On failure only the error message reaches stderr, with exit status 1.
  if (!written) {
    std::fprintf(stderr, "%s\n", written.error().message.c_str());
    return 1;
  }
  nlohmann::ordered_json line = {{"case", "extract"}, {"bytes", *written}, {"seconds", secs}};
  std::printf("%s\n", line.dump().c_str());
  return 0;
}

orv::bench::Register reg("extract", run_extract);

}  // namespace
