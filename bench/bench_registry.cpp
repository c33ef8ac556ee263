/*
 * The case table lives in a function-local static built on first use.
 */
#include "bench_cases.h"

namespace orv::bench {
std::vector<Case>& cases() {
  // Made on first call, so registrations from static objects in other files do not depend on
  // initialisation order.
  static std::vector<Case> all;
  return all;
}
}  // namespace orv::bench
