/*
 * Sends one request and collects the body of any status in memory.
 */
#include "http_transfer.h"

namespace orv {

std::expected<HttpResponse, TransportFailure> http_send(const NetClient& client, const HttpRequest& request,
                                                        std::uint64_t max_body) {
  BufferSink sink(max_body, /*success_only=*/false);
  auto head = http_transfer(client, request, sink);
  if (!head) return head;
  // A body longer than max_body fails the whole call, even though its head arrived.
  if (sink.too_large) return std::unexpected(body_too_large(max_body));
  head->body = std::move(sink.body);
  return head;
}

}  // namespace orv
