// The catalogue client: the catalogue's base URL, this installation's device
// identity and the process's one HTTP client object; and the exchange every
// catalogue JSON request goes through.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "orv/content/hub_query.h"
#include "orv/content/hub_records.h"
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
// it with the base URL (`ORV_HUB_URL` when set, valid UTF-8 and not blank,
// else the built-in catalogue; trailing '/' removed) and the device identity
// of `data_dir`. Fails only when the HTTP client cannot be built.
Result<HubClient> hub_client_new(const std::filesystem::path& data_dir);

// The identity in `data_dir`/device-id when that file holds 8 to 64 ASCII
// letters, digits, '-' or '_' (white space around them allowed, and left
// alone); otherwise a new "orv-" and 24 hex digits from the system's secure
// random source, stored by replacing the file, never by opening it, so that
// nothing at the name holds the call up (a failure to store is ignored).
// Never fails; never logged.
std::string load_or_create_device_id(const std::filesystem::path& data_dir);

// Network "<message>" with `url` and reason `hubUnreachable`.
AppError hub_unreachable_error(std::string message, std::string_view url);

// The body as UTF-8 (invalid sequences replaced), cut after 300 characters.
std::string body_snippet(std::string_view body);

// Sends `request` (its URL is `request.url`) with no download permit, the
// connection, the response and the whole body under one `timeout`, and maps
// the answer: the body of a 2xx answer, or the catalogue's errors (404
// NotFound `hubNotFound`, 410 Http `hubGone`, 429 Http `hubRateLimited` with
// `body`, other statuses below 500 Http with `body`, 500 and above or a
// transport failure or the time-out Network `hubUnreachable`), each with
// `url`. The body's length is added to the client's byte counter.
Result<std::string> hub_send_checked(const HubClient& client, HttpRequest request, std::chrono::seconds timeout);

// A general search: GET base + "/search?" + the query string under a 4 s
// time-out, the body read as a `HubSearch` (a Parse error with `source` = the
// URL when it does not read); hits without `source_url` get their `url`.
Result<HubSearch> hub_get_json(const HubClient& client, const SearchQuery& query);

}  // namespace orv::content
