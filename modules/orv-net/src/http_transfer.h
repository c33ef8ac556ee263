// Streaming requests through the shared client: the final response's head,
// then the body piece by piece, with the caller able to stop at any point.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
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
  // The final response's head (after redirects), before any of its body;
  // Stop drops the body.
  virtual Verdict on_head(const HttpResponse& head) = 0;
  // One piece of the body; Stop ends the transfer at once.
  virtual Verdict on_piece(std::span<const char> piece) = 0;
};

inline bool is_success(long status) { return status >= 200 && status <= 299; }

// Keeps the body in memory up to `limit` bytes; a longer one stops the
// transfer and sets `too_large`. With `success_only`, the body of an answer
// outside 2xx is dropped unread.
class BufferSink : public ResponseSink {
 public:
  BufferSink(std::uint64_t limit, bool success_only) : limit_(limit), success_only_(success_only) {}
  Verdict on_head(const HttpResponse& head) override {
    return !success_only_ || is_success(head.status) ? Verdict::Continue : Verdict::Stop;
  }
  Verdict on_piece(std::span<const char> piece) override {
    if (body.size() + piece.size() > limit_) {
      too_large = true;
      return Verdict::Stop;
    }
    body.append(piece.data(), piece.size());
    return Verdict::Continue;
  }
  std::string body;
  bool too_large = false;

 private:
  std::uint64_t limit_;
  bool success_only_;
};

// The failure of a body longer than a sink's limit.
inline TransportFailure body_too_large(std::uint64_t limit) {
  return TransportFailure{TransportFailure::Class::Other, "phản hồi quá lớn",
                          {"vượt quá " + std::to_string(limit) + " byte"}};
}

// A redirect's Location resolved against the URL that answered it; nothing
// when either cannot be read as a URL.
std::optional<std::string> redirect_target(std::string_view from, std::string_view location);

// The head of the final response when the body was read to its end or the
// sink stopped it; a transport failure otherwise. The head is delivered to
// the sink exactly once, as soon as the final response's head is complete,
// so a sink sees the status even of an answer whose body breaks off.
std::expected<HttpResponse, TransportFailure> http_transfer(const NetClient& client, const HttpRequest& request,
                                                            ResponseSink& sink);

}  // namespace orv
