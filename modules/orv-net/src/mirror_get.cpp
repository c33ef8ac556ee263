/*
 * Fetches one body from a list of mirror URLs, cycling through them over config.retries + 1
 * attempts with a backoff before each retry; every request holds a permit from the client's shared
 * semaphore. With a deadline, the time left bounds the wait for a permit, the backoff and the
 * request, and the loop ends once that time runs out. When no attempt succeeds, the last failure
 * seen is returned.
 */
#include "orv/net/mirror_get.h"

#include <optional>
#include <thread>

#include "http_transfer.h"

namespace orv {

namespace {

using Clock = std::chrono::steady_clock;

bool is_retryable_status(long status) { return status == 408 || status == 429 || (status >= 500 && status <= 599); }

AppError too_large_error(std::string_view url) { return net_error(body_too_large(kMaxMirrorBody), url); }

// The fetch ran out of its time before a request could be sent.
AppError deadline_error(std::string_view url) {
  const TransportFailure failure{TransportFailure::Class::Timeout, "quá thời hạn", {"không còn thời gian cho yêu cầu"}};
  return net_error(failure, url);
}

Result<std::string> mirror_get(const NetClient& client, const std::vector<std::string>& urls,
                               std::optional<Clock::time_point> deadline) {
  if (urls.empty()) return fail(error_new(ErrorKind::Other, "không có URL"));
  const auto& config = *client.config;
  AppError last;
  for (std::uint32_t attempt = 0; attempt <= config.retries; ++attempt) {
    // Round robin: with two URLs and three retries, the attempts go to a, b, a, b.
    const std::string& url = urls[attempt % urls.size()];
    if (attempt > 0) {
      const Millis wait = retry_backoff(client, attempt - 1);
      // A wait that would reach the deadline ends the loop and returns the previous failure.
      if (deadline && Clock::now() + wait >= *deadline) break;
      std::this_thread::sleep_for(wait);
    }
    Permit permit = deadline ? Permit(*client.semaphore, *deadline) : Permit(*client.semaphore);
    HttpRequest request = get_request(url);
    if (deadline) {
      const auto left = std::chrono::duration_cast<Millis>(*deadline - Clock::now());
      if (!permit.held() || left <= Millis(0)) {
        // Only the first attempt has no earlier failure to report.
        if (attempt == 0) last = deadline_error(url);
        break;
      }
      request.timeout = left;
    }
    client.counters->requests.fetch_add(1, std::memory_order_relaxed);
    // success_only drops the body of a non-2xx answer unread.
    BufferSink sink(kMaxMirrorBody, /*success_only=*/true);
    auto head = http_transfer(client, request, sink);
    if (!head) {
      last = net_error(head.error(), url);
      continue;
    }
    if (!is_success(head->status)) {
      last = http_status_error(head->status, url);
      // With one URL, a status such as 404 ends the fetch at once; with several, the next mirror
      // gets its turn.
      if (is_retryable_status(head->status) || urls.size() >= 2) continue;
      return fail(std::move(last));
    }
    if (sink.too_large) {
      last = too_large_error(url);
      continue;
    }
    // Bytes are counted only for bodies returned, while requests are counted for every attempt
    // sent.
    client.counters->bytes.fetch_add(sink.body.size(), std::memory_order_relaxed);
    return std::move(sink.body);
  }
  return fail(std::move(last));
}

}  // namespace

Result<std::string> net_get_bytes(const NetClient& client, const std::vector<std::string>& urls) {
  return mirror_get(client, urls, std::nullopt);
}

Result<std::string> net_get_bytes(const NetClient& client, const std::vector<std::string>& urls, Millis deadline) {
  return mirror_get(client, urls, Clock::now() + deadline);
}

}  // namespace orv
