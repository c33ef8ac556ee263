#include "http_transfer.h"

namespace orv {

namespace {

class BufferSink : public ResponseSink {
 public:
  explicit BufferSink(std::uint64_t limit) : limit_(limit) {}
  Verdict on_head(const HttpResponse&) override { return Verdict::Continue; }
  Verdict on_piece(std::span<const char> piece) override {
    if (body_.size() + piece.size() > limit_) {
      too_large_ = true;
      return Verdict::Stop;
    }
    body_.append(piece.data(), piece.size());
    return Verdict::Continue;
  }
  std::string body_;
  bool too_large_ = false;

 private:
  std::uint64_t limit_;
};

}  // namespace

std::expected<HttpResponse, TransportFailure> http_send(const NetClient& client, const HttpRequest& request,
                                                        std::uint64_t max_body) {
  BufferSink sink(max_body);
  auto head = http_transfer(client, request, sink);
  if (!head) return head;
  if (sink.too_large_) {
    return std::unexpected(TransportFailure{TransportFailure::Class::Other,
                                            "phản hồi quá lớn",
                                            {"vượt quá " + std::to_string(max_body) + " byte"}});
  }
  head->body = std::move(sink.body_);
  return head;
}

}  // namespace orv
