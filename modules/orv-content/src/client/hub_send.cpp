// The exchange every catalogue JSON request goes through, and the general
// search built on it.
#include <limits>

#include "orv/content/hub_client.h"
#include "orv/net/text.h"

namespace orv::content {

namespace {

// Replies are read whole; only the time-out bounds them.
constexpr std::uint64_t kNoBodyLimit = std::numeric_limits<std::uint64_t>::max();

// Maps a status outside 200–299 to an error. 404, 410 and 429 each get their own reason. Any
// status of 500 or above counts as Network with hubUnreachable, the same reason transport failures
// get. Every other status is a plain Http error. The body snippet is attached except for 404 and
// 410, and every error carries the URL.
AppError status_error(long status, std::string_view body, std::string_view url) {
  AppError e;
  switch (status) {
    case 404:
      e = with_reason(error_new(ErrorKind::NotFound, "not in the Orvanta catalog"), "hubNotFound");
      break;
    case 410:
      e = with_reason(error_new(ErrorKind::Http, "file is no longer available on Orvanta"), "hubGone");
      break;
    case 429:
      e = with_reason(error_new(ErrorKind::Http, "Orvanta download limit reached — try again later"), "hubRateLimited");
      e = with_detail_string(std::move(e), "body", body_snippet(body));
      break;
    default:
      if (status >= 500) {
        e = with_reason(error_new(ErrorKind::Network, "HTTP " + http_status_text(status)), "hubUnreachable");
      } else {
        e = error_new(ErrorKind::Http, "HTTP " + http_status_text(status));
      }
      e = with_detail_string(std::move(e), "body", body_snippet(body));
  }
  return with_detail(std::move(e), "url", url);
}

}  // namespace

AppError hub_unreachable_error(std::string message, std::string_view url) {
  return with_reason(with_detail(error_new(ErrorKind::Network, std::move(message)), "url", url), "hubUnreachable");
}

// Keeps at most the first 300 code points, written back as UTF-8. Counting code points rather than
// bytes keeps the cut from splitting a character.
std::string body_snippet(std::string_view body) {
  const auto cps = text::decode(body);
  std::string out;
  for (std::size_t i = 0; i < cps.size() && i < 300; ++i) text::append_utf8(out, cps[i]);
  return out;
}

// Sets the time-out on the request, sends it with no body cap and returns the body of a 2xx reply.
// A transport time-out becomes hubUnreachable with the seconds in its message. Any other transport
// failure becomes hubUnreachable with its text followed by each cause after ": ".
Result<std::string> hub_send_checked(const HubClient& client, HttpRequest request, std::chrono::seconds timeout) {
  request.timeout = timeout;
  auto reply = http_send(client.net, request, kNoBodyLimit);
  if (!reply) {
    // The request's own limit is far below the client's connect and read
    // time-outs, so a time-out is always this one.
    if (reply.error().kind == TransportFailure::Class::Timeout)
      return fail(hub_unreachable_error(
          "Orvanta catalog did not answer within " + std::to_string(timeout.count()) + " s", request.url));
    std::string message = reply.error().text;
    for (const auto& cause : reply.error().causes) message += ": " + cause;
    return fail(hub_unreachable_error(std::move(message), request.url));
  }
  // Bytes are counted for every reply that arrived, whatever its status.
  client.net.counters->bytes.fetch_add(reply->body.size());
  if (reply->status >= 200 && reply->status <= 299) return std::move(reply->body);
  return fail(status_error(reply->status, reply->body, request.url));
}

// A search gets 4 s. A parse failure names the request URL as its source.
Result<HubSearch> hub_get_json(const HubClient& client, const SearchQuery& query) {
  HttpRequest request;
  request.url = client.base + "/search?" + search_query_string(query);
  auto body = hub_send_checked(client, request, std::chrono::seconds(4));
  if (!body) return fail(std::move(body.error()));
  auto search = parse_hub_search(*body);
  if (!search) return fail(parse_error_string_source(search.error(), request.url));
  // A hit without source_url takes its url, so callers find a source URL wherever the item has a
  // url.
  for (auto& hit : search->hits)
    if (hit.source_url.empty()) hit.source_url = hit.url;
  return std::move(*search);
}

}  // namespace orv::content
