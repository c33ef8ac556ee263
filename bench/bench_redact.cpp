// redact FILE: scrubs the text of FILE as a problem report would.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "bench_cases.h"
#include "orv/bedrock/report.h"

namespace {

int run_redact(int argc, char** argv) {
  if (argc < 1) {
    std::fprintf(stderr, "usage: orv_bench redact FILE\n");
    return 2;
  }
  // Reads the whole file as raw bytes, with no newline conversion.
  std::ifstream in(argv[0], std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto start = std::chrono::steady_clock::now();
  // A fixed user folder and user name are passed as the values to scrub; the input need not
  // contain them.
  auto out =
      orv::bedrock::redact(text, std::string("C:\\Users\\Benchmark"), std::string("Benchmark"));
  double secs = orv::bench::seconds_since(start);
  // bytes and outBytes show how much the scrubbing grew or shrank the text.
  nlohmann::ordered_json line = {
      {"case", "redact"}, {"bytes", text.size()}, {"outBytes", out.size()}, {"seconds", secs}};
  std::printf("%s\n", line.dump().c_str());
  return 0;
}

orv::bench::Register reg("redact", run_redact);

}  // namespace
