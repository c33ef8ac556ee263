/*
 * Builds the network client and the small helpers around it: retry delays, errors for transport
 * failures and size mismatches, and header lookup. net_client_new puts one HTTP client together
 * with a download semaphore, the config, counters and a part-name registry. Those four are held by
 * shared pointers, so copies of the client share them.
 */
#include "orv/net/net_client.h"

#include <algorithm>

#include "http_client.h"
#include "part_file.h"
#include "orv/net/text.h"

namespace orv {

Result<NetClient> net_client_new(const NetConfig& config) {
  auto http = HttpClient::create();
  if (!http) return fail(error_new(ErrorKind::Network, "không tạo được HTTP client: " + http.error()));
  // max_parallel is clamped to at least one permit and at most the semaphore's maximum, so a
  // configured 0 gives 1.
  const auto permits = static_cast<std::ptrdiff_t>(
      std::min<std::uint64_t>(std::max<std::uint64_t>(config.max_parallel, 1), DownloadSemaphore::max()));
  return NetClient{std::move(*http), std::make_shared<DownloadSemaphore>(permits),
                   std::make_shared<const NetConfig>(config), std::make_shared<NetCounters>(),
                   std::make_shared<PartNames>()};
}

Millis retry_backoff(const NetClient& client, std::uint32_t n) {
  // The shift stops at 6: n=0 gives the base delay, n=3 eight times it, and every n from 6 up
  // sixty-four times it.
  return client.config->retry_base * (1LL << std::min<std::uint32_t>(n, 6));
}

AppError net_error(const TransportFailure& failure, std::string_view url) {
  std::string message = failure.text;
  for (const auto& cause : failure.causes) message += ": " + cause;
  // Any named transport class counts as offline; only Other becomes a plain network error.
  const bool offline = failure.kind != TransportFailure::Class::Other;
  auto e = error_new(offline ? ErrorKind::Offline : ErrorKind::Network, std::move(message));
  return with_detail(std::move(e), "url", url);
}

AppError size_mismatch(std::string_view url, std::uint64_t expected, std::uint64_t actual) {
  auto e = error_new(ErrorKind::SizeMismatch, "cỡ tệp không khớp");
  e = with_detail(std::move(e), "url", url);
  e = with_detail_u64(std::move(e), "expected", expected);
  return with_detail_u64(std::move(e), "actual", actual);
}

std::string_view HttpResponse::header(std::string_view name) const {
  // Names match without regard to ASCII case and the first match wins; an absent header reads as
  // an empty view, the same as an empty value.
  for (const auto& [key, value] : headers)
    if (text::iequals_ascii(key, name)) return value;
  return {};
}

}  // namespace orv
