// hash FILE: all four digests of FILE in one pass.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "bench_cases.h"
#include "orv/net/digests.h"

namespace {

int run_hash(int argc, char** argv) {
  if (argc < 1) {
    std::fprintf(stderr, "usage: orv_bench hash FILE\n");
    return 2;
  }
  // Any expected value switches an algorithm on; the values are not compared.
  orv::Digests all{"", "", "", ""};
  auto start = std::chrono::steady_clock::now();
  auto hashed = orv::hash_file(argv[0], all);
  double secs = orv::bench::seconds_since(start);
  if (!hashed) {
    std::fprintf(stderr, "%s\n", hashed.error().message.c_str());
    return 1;
  }
  nlohmann::ordered_json line = {{"case", "hash"},
                                 {"bytes", hashed->size},
                                 {"seconds", secs},
                                 {"sha1", *hashed->digests.sha1},
                                 {"sha512", *hashed->digests.sha512},
                                 {"md5", *hashed->digests.md5},
                                 {"sha256", *hashed->digests.sha256}};
  std::printf("%s\n", line.dump().c_str());
  return 0;
}

orv::bench::Register reg("hash", run_hash);

}  // namespace
