// content_log LOGS_FOLDER: the doctor's scan of the newest content log.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "bench_cases.h"
#include "orv/bedrock/doctor.h"

namespace {

// Takes the logs folder as its only argument and returns 2 without it. Only the scan is timed, not
// the printing of the line.
int run_content_log(int argc, char** argv) {
  if (argc < 1) {
    std::fprintf(stderr, "usage: orv_bench content_log LOGS_FOLDER\n");
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  auto findings = orv::bedrock::scan_content_log(argv[0]);
  double secs = orv::bench::seconds_since(start);
  // The match count comes from the first finding's "count" parameter, so an empty result prints 0
  // matches. std::stoull throws if that text is not a number.
  std::string count = findings.empty() ? "0" : findings[0].params.at("count");
  nlohmann::ordered_json line = {
      {"case", "content_log"}, {"matches", std::stoull(count)}, {"seconds", secs}};
  std::printf("%s\n", line.dump().c_str());
  return 0;
}

orv::bench::Register reg("content_log", run_content_log);

}  // namespace
