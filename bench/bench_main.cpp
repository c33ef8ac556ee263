// orv_bench CASE [ARGS...]: runs one benchmark case and prints one JSON line.
#include <cstdio>
#include <cstring>
#include <string>

#include "bench_cases.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: orv_bench CASE [ARGS...]\ncases:");
    for (const auto& c : orv::bench::cases()) std::fprintf(stderr, " %s", c.name);
    std::fprintf(stderr, "\n");
    return 2;
  }
  for (const auto& c : orv::bench::cases()) {
    if (std::strcmp(c.name, argv[1]) == 0) return c.run(argc - 2, argv + 2);
  }
  std::fprintf(stderr, "unknown case %s\n", argv[1]);
  return 2;
}
