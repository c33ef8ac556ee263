#include "orv/net/mirror_get.h"

#include <thread>

#include "http_transfer.h"

namespace orv {

namespace {

bool is_retryable_status(long status) { return status == 408 || status == 429 || (status >= 500 && status <= 599); }

AppError too_large_error(std::string_view url) { return net_error(body_too_large(kMaxMirrorBody), url); }

}  // namespace

Result<std::string> net_get_bytes(const NetClient& client, const std::vector<std::string>& urls) {
  if (urls.empty()) return fail(error_new(ErrorKind::Other, "không có URL"));
  const auto& config = *client.config;
  AppError last;
  for (std::uint32_t attempt = 0; attempt <= config.retries; ++attempt) {
    const std::string& url = urls[attempt % urls.size()];
    if (attempt > 0) std::this_thread::sleep_for(retry_backoff(client, attempt - 1));
    Permit permit(*client.semaphore);
    client.counters->requests.fetch_add(1, std::memory_order_relaxed);
    BufferSink sink(kMaxMirrorBody, /*success_only=*/true);
    auto head = http_transfer(client, get_request(url), sink);
    if (!head) {
      last = net_error(head.error(), url);
      continue;
    }
    if (!is_success(head->status)) {
      last = http_status_error(head->status, url);
      if (is_retryable_status(head->status) || urls.size() >= 2) continue;
      return fail(std::move(last));
    }
    if (sink.too_large) {
      last = too_large_error(url);
      continue;
    }
    client.counters->bytes.fetch_add(sink.body.size(), std::memory_order_relaxed);
    return std::move(sink.body);
  }
  return fail(std::move(last));
}

}  // namespace orv
