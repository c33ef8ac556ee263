#include "orv/net/random_hex.h"

#include <cstdint>
#include <cstdio>
#include <random>

namespace orv {

// Two draws are joined, the first shifted into the high 32 bits, and printed as exactly 16
// zero-padded lower-case hex digits.
std::string random_hex16() {
  std::random_device device;
  const std::uint64_t value = (static_cast<std::uint64_t>(device()) << 32) | device();
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(value));
  return digits;
}

}  // namespace orv
