// A client with short times for tests against the loopback server.
#pragma once

#include <chrono>
#include <cstdlib>

#include "orv/net/net_client.h"

namespace orv::testing {

// Back-off of 10 ms (then 20, 40, 80) and a 1 s read time-out.
inline NetConfig fast_config() {
  NetConfig c;
  c.retry_base = std::chrono::milliseconds(10);
  c.connect_timeout = std::chrono::milliseconds(2000);
  c.read_timeout = std::chrono::milliseconds(1000);
  return c;
}

inline NetClient test_client(const NetConfig& config = fast_config()) {
  auto client = net_client_new(config);
  if (!client) std::abort();
  return *client;
}

}  // namespace orv::testing
