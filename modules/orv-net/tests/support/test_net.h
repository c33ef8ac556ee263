// A client with short times for tests against the loopback server.
#pragma once

#include <chrono>
#include <cstdlib>

#include "orv/net/net_client.h"

namespace orv::testing {

// Back-off of 10 ms (then 20, 40, 80). The connect and read time-outs are
// generous, so that a loaded machine (CI shares its machines) never trips
// them where they are not what a test checks.
inline NetConfig fast_config() {
  NetConfig c;
  c.retry_base = std::chrono::milliseconds(10);
  c.connect_timeout = std::chrono::milliseconds(30'000);
  c.read_timeout = std::chrono::milliseconds(30'000);
  return c;
}

// For the tests of the read time-out itself: 1 s.
inline NetConfig short_read_timeout_config() {
  NetConfig c = fast_config();
  c.read_timeout = std::chrono::milliseconds(1000);
  return c;
}

inline NetClient test_client(const NetConfig& config = fast_config()) {
  auto client = net_client_new(config);
  if (!client) std::abort();
  return *client;
}

}  // namespace orv::testing
