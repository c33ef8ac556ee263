// The one HTTP client of the process, its fixed settings, the download
// semaphore and the shared counters; transport failures as error values.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orv/net/error.h"

namespace orv {

using Millis = std::chrono::milliseconds;

// The defaults are the values the program runs with; tests shorten the times.
struct NetConfig {
  Millis retry_base{400};
  Millis connect_timeout{15'000};
  // Covers the response headers and each further piece of the body.
  Millis read_timeout{60'000};
  std::uint64_t max_parallel = 6;
  std::uint64_t segment_threshold = 33'554'432;
  std::uint64_t segment_count = 4;
  std::uint32_t retries = 4;
};

// Only ever grow; nobody in the common services reads them.
struct NetCounters {
  std::atomic<std::uint64_t> bytes{0};
  std::atomic<std::uint64_t> files{0};
  std::atomic<std::uint64_t> requests{0};
};

class HttpClient;
class PartNames;

using DownloadSemaphore = std::counting_semaphore<>;

// Copies share the HTTP client, the semaphore, the settings, the counters and
// the temporary download names that running jobs hold.
struct NetClient {
  std::shared_ptr<HttpClient> http;
  std::shared_ptr<DownloadSemaphore> semaphore;
  std::shared_ptr<const NetConfig> config;
  std::shared_ptr<NetCounters> counters;
  std::shared_ptr<PartNames> parts;
};

Result<NetClient> net_client_new(const NetConfig& config);

// Holds one permit of the download semaphore for its lifetime.
class Permit {
 public:
  explicit Permit(DownloadSemaphore& semaphore) : semaphore_(&semaphore) { semaphore_->acquire(); }
  // Waits for a permit until `deadline` at most; `held` says whether one came.
  Permit(DownloadSemaphore& semaphore, std::chrono::steady_clock::time_point deadline)
      : semaphore_(semaphore.try_acquire_until(deadline) ? &semaphore : nullptr) {}
  ~Permit() { release(); }
  bool held() const { return semaphore_ != nullptr; }
  Permit(const Permit&) = delete;
  Permit& operator=(const Permit&) = delete;
  void release() {
    if (semaphore_) semaphore_->release();
    semaphore_ = nullptr;
  }

 private:
  DownloadSemaphore* semaphore_;
};

// retry_base × 2^min(n, 6).
Millis retry_backoff(const NetClient& client, std::uint32_t n);

// A request that produced no usable response, or broke off in the body.
struct TransportFailure {
  enum class Class : std::uint8_t { Timeout, Connect, Other };
  Class kind = Class::Other;
  std::string text;
  std::vector<std::string> causes;
};

// Offline for time-outs and connection set-up failures, Network otherwise;
// the text and its causes joined by ": "; detail `url`.
AppError net_error(const TransportFailure& failure, std::string_view url);

// SizeMismatch "cỡ tệp không khớp" with `url`, `expected` and `actual`.
AppError size_mismatch(std::string_view url, std::uint64_t expected, std::uint64_t actual);

// "404 Not Found"; a code without a standard phrase gets "<unknown status code>".
std::string http_status_text(long status);

// Http "HTTP 404 Not Found" with `url` and `status`.
AppError http_status_error(long status, std::string_view url);

// Redirects stay on http or https, and never go from https down to plain
// http except to the loopback host.
bool redirect_allowed(std::string_view from, std::string_view to);

// True for an address that begins "https://", or "http://" with the host
// exactly 127.0.0.1 (any port), read by the same URL parser the transfers
// use: "http://127.0.0.1.evil.example/", "http://127.0.0.10/" and
// "http://127.0.0.1@evil.example/" are all false, and so is a scheme written
// in capitals.
bool https_or_loopback_url(std::string_view url);

// True when both addresses name the same scheme, host and port (a missing
// port counts as the scheme's own); false when either does not read.
bool same_origin(std::string_view a, std::string_view b);

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HeaderList headers;
  std::string body;
  // An overall limit for this one request; none by default.
  std::optional<Millis> timeout;
  // Every redirect must lead where `https_or_loopback_url` allows: for
  // addresses handed out as https ones, which must not be sent elsewhere.
  bool https_redirects_only = false;
};

struct HttpResponse {
  long status = 0;
  HeaderList headers;  // names as the server sent them
  std::string body;

  // The first header of that name (any case), or empty.
  std::string_view header(std::string_view name) const;
};

// One request through the shared client, body read whole (at most
// `max_body` bytes, more is a Network failure). Takes no permit and touches
// no counter: callers that count do so themselves.
std::expected<HttpResponse, TransportFailure> http_send(const NetClient& client, const HttpRequest& request,
                                                        std::uint64_t max_body = 8u << 20);

}  // namespace orv
