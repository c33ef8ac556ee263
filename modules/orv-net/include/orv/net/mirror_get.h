// The mirror GET: a small document fetched whole from a list of equivalent URLs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orv/net/error.h"
#include "orv/net/net_client.h"

namespace orv {

// Documents fetched this way are small; a longer body fails the attempt.
inline constexpr std::uint64_t kMaxMirrorBody = 8u << 20;

// The body of the first attempt that succeeds. Up to 1 + `retries` attempts,
// rotating through the URLs, each holding one download permit; blocks the
// calling thread, back-off waits included.
Result<std::string> net_get_bytes(const NetClient& client, const std::vector<std::string>& urls);

// The same within `deadline` for all attempts together, the waits for a
// permit and the back-off included: each request may take only the time that
// is left, and no attempt begins that would start after it. A server that
// keeps a request alive by trickling its answer ends there as an Offline
// time-out; otherwise the last attempt's error.
Result<std::string> net_get_bytes(const NetClient& client, const std::vector<std::string>& urls, Millis deadline);

}  // namespace orv
