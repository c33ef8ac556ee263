// Streaming requests through the shared client: the final response's head,
// then the body piece by piece, with the caller able to stop at any point.
#pragma once

#include <expected>
#include <span>

#include "orv/net/net_client.h"

namespace orv {

inline HttpRequest get_request(std::string url, HeaderList headers = {}) {
  HttpRequest request;
  request.url = std::move(url);
  request.headers = std::move(headers);
  return request;
}

enum class Verdict { Continue, Stop };

class ResponseSink {
 public:
  virtual ~ResponseSink() = default;
  // The final response (after redirects); Stop drops the body.
  virtual Verdict on_head(const HttpResponse& head) = 0;
  // One piece of the body; Stop ends the transfer at once.
  virtual Verdict on_piece(std::span<const char> piece) = 0;
};

// The head of the final response when the body was read to its end or the
// sink stopped it; a transport failure otherwise. The head is delivered to
// the sink exactly once when there is a final response.
std::expected<HttpResponse, TransportFailure> http_transfer(const NetClient& client, const HttpRequest& request,
                                                            ResponseSink& sink);

}  // namespace orv
