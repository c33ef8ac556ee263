// The catalogue client: the catalogue's base URL, this installation's device
// identity and the process's one HTTP client object.
#pragma once

#include <filesystem>
#include <string>

#include "orv/net/error.h"
#include "orv/net/net_client.h"

namespace orv::content {

// Nothing in it changes after it is built; copies share the one `NetClient`
// (its HTTP client, download semaphore, settings and counters).
struct HubClient {
  std::string base;    // the catalogue's base URL, never ending in '/'
  std::string device;  // the device identity, sent only with download tickets
  NetClient net;
};

// Builds the process's one HTTP client with the catalogue's settings and wraps
// it with the base URL (`ORV_HUB_URL` when set and not blank, else the
// built-in catalogue) and the device identity of `data_dir`. Fails only when
// the HTTP client cannot be built.
Result<HubClient> hub_client_new(const std::filesystem::path& data_dir);

}  // namespace orv::content
