// The table of benchmark cases; each case lives in its own bench_<name>.cpp.
#pragma once

#include <chrono>
#include <vector>

namespace orv::bench {

struct Case {
  const char* name;
  int (*run)(int argc, char** argv);
};

// Registered by each case file through a static `Register`.
std::vector<Case>& cases();

struct Register {
  Register(const char* name, int (*run)(int, char**)) { cases().push_back({name, run}); }
};

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace orv::bench
