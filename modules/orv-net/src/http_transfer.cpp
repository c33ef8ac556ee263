#include "http_transfer.h"

#include <chrono>
#include <cstring>

#include "http_client.h"
#include "orv/net/text.h"

namespace orv {

namespace {

using Clock = std::chrono::steady_clock;

// Bodies of redirect answers are read and dropped, so that the connection
// can serve the next hop; a longer one ends the hop at once.
constexpr std::uint64_t kMaxRedirectBody = 64 * 1024;
constexpr long kBufferSize = 128 * 1024;

struct Transfer {
  CURL* handle = nullptr;
  ResponseSink* sink = nullptr;
  HttpResponse head;
  // The first Location of the current response, as sent: curl itself only
  // works out the redirect target once the whole transfer is over.
  std::string location;
  bool head_done = false;
  bool redirecting = false;
  bool stopped = false;
  std::uint64_t drained = 0;
  Clock::time_point last_activity = Clock::now();
  Millis read_timeout{0};
  bool read_timed_out = false;
};

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The code of a status line such as "HTTP/1.1 302 Found" or "HTTP/2 200".
long status_of(std::string_view line) {
  const auto space = line.find(' ');
  if (space == std::string_view::npos) return 0;
  line.remove_prefix(space + 1);
  long status = 0;
  for (std::size_t i = 0; i < 3 && i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
    status = status * 10 + (line[i] - '0');
  return status;
}

// Settles what the response is as soon as its head is complete, so that the
// sink learns of an answer even when its body never arrives.
void settle_head(Transfer& t) {
  if (is_redirect(t.head.status) && !t.location.empty()) {
    t.redirecting = true;
    return;
  }
  t.head_done = true;
  if (t.sink->on_head(t.head) == Verdict::Stop) t.stopped = true;
}

std::string trim_header(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return std::string(s);
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  t.last_activity = Clock::now();
  // Trailers, or the rest of a head whose hop is over.
  if (t.head_done || t.redirecting) return n;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // A new response begins (an interim one may have come before).
    t.head.status = status_of(line);
    t.head.headers.clear();
    t.location.clear();
  } else if (line == "\r\n" || line == "\n") {
    // The end of a head; an interim (1xx) answer is followed by another.
    if (t.head.status >= 200) settle_head(t);
    if (t.stopped) return 0;
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    auto& [name, value] =
        t.head.headers.emplace_back(trim_header(line.substr(0, colon)), trim_header(line.substr(colon + 1)));
    if (t.location.empty() && text::iequals_ascii(name, "location")) t.location = value;
  }
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  t.last_activity = Clock::now();
  if (!t.head_done && !t.redirecting) settle_head(t);  // a head curl did not end with a blank line
  if (t.redirecting) {
    t.drained += n;
    return t.drained > kMaxRedirectBody ? 0 : n;
  }
  if (t.stopped) return 0;
  if (t.sink->on_piece(std::span<const char>(data, n)) == Verdict::Stop) {
    t.stopped = true;
    return 0;
  }
  return n;
}

// Enforces the read time-out, which curl has no option for: it restarts with
// every piece received and only runs once the request has been sent.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  const auto now = Clock::now();
  curl_off_t pretransfer = 0;
  curl_easy_getinfo(t.handle, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
  if (pretransfer <= 0) {
    t.last_activity = now;
    return 0;
  }
  if (now - t.last_activity > t.read_timeout) {
    t.read_timed_out = true;
    return 1;
  }
  return 0;
}

TransportFailure::Class classify(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return TransportFailure::Class::Timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return TransportFailure::Class::Connect;
    default:
      return TransportFailure::Class::Other;
  }
}

TransportFailure curl_failure(CURLcode code, const char* detail) {
  TransportFailure f{classify(code), curl_easy_strerror(code), {}};
  if (detail && *detail && f.text != detail) f.causes.emplace_back(detail);
  return f;
}

struct Hop {
  std::string url;
  std::string method;
  const std::string* body;
  // Set once a redirect has led away from the request's own scheme, host
  // and port; it stays set for the rest of the chain.
  bool foreign = false;
};

// Headers that only shape the transfer itself, and so still go along once a
// redirect has left the caller's origin; every other caller header (device
// identities, credentials) stays with the origin it was meant for.
bool describes_transfer(std::string_view name) {
  return text::iequals_ascii(name, "Range") || text::iequals_ascii(name, "Content-Type");
}

// The address without its query and fragment, for failure texts: signed
// download addresses carry their tokens there.
std::string without_query(std::string_view url) { return std::string(url.substr(0, url.find_first_of("?#"))); }

CURLcode perform_hop(CURL* h, const NetConfig& config, const HttpRequest& request, const Hop& hop,
                     std::optional<Clock::time_point> deadline, Transfer& t, char* errbuf) {
  curl_easy_reset(h);
  curl_slist* headers = curl_slist_append(nullptr, "Accept-Encoding: identity");
  for (const auto& [name, value] : request.headers) {
    if (hop.foreign && !describes_transfer(name)) continue;
    std::string line = name + ": " + value;
    if (auto* next = curl_slist_append(headers, line.c_str())) headers = next;
  }
  curl_easy_setopt(h, CURLOPT_URL, hop.url.c_str());
  // The path goes out as given: "./" in a catalogue id is part of its name.
  curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  // A proxy's answer to CONNECT is not the server's head.
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kBufferSize);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(config.connect_timeout.count()));
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  if (deadline) {
    auto left = std::chrono::duration_cast<Millis>(*deadline - Clock::now()).count();
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left < 1 ? 1 : left));
  }
  if (hop.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    if (hop.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body->size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, hop.body->data());
  }
  errbuf[0] = '\0';
  CURLcode rc = curl_easy_perform(h);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);
  return rc;
}

}  // namespace

std::expected<HttpResponse, TransportFailure> http_transfer(const NetClient& client, const HttpRequest& request,
                                                            ResponseSink& sink) {
  PooledHandle pooled(*client.http);
  CURL* h = pooled.get();
  if (!h) return std::unexpected(TransportFailure{TransportFailure::Class::Other, "Out of memory", {}});
  const NetConfig& config = *client.config;
  std::optional<Clock::time_point> deadline;
  if (request.timeout) deadline = Clock::now() + *request.timeout;

  std::string body = request.body;
  Hop hop{request.url, request.method, &body};
  char errbuf[CURL_ERROR_SIZE];
  for (long followed = 0;; ++followed) {
    Transfer t;
    t.handle = h;
    t.sink = &sink;
    t.read_timeout = config.read_timeout;
    CURLcode rc = perform_hop(h, config, request, hop, deadline, t, errbuf);
    if (rc == CURLE_OK && !t.head_done && !t.redirecting) {
      curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &t.head.status);
      settle_head(t);
    }
    // The redirect's own body is of no interest: however its transfer ended,
    // the next hop is known.
    if (t.redirecting) {
      if (followed == kMaxRedirects) {
        return std::unexpected(TransportFailure{TransportFailure::Class::Other,
                                                curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS),
                                                {"Maximum (10) redirects followed"}});
      }
      auto next = redirect_target(hop.url, t.location);
      if (!next || !redirect_allowed(hop.url, *next) ||
          (request.https_redirects_only && !https_or_loopback_url(*next))) {
        return std::unexpected(TransportFailure{TransportFailure::Class::Other, "chuyển hướng bị từ chối",
                                                {without_query(next.value_or(t.location))}});
      }
      hop.foreign = hop.foreign || !same_origin(request.url, *next);
      const long status = t.head.status;
      if (status == 303 || ((status == 301 || status == 302) && hop.method == "POST")) {
        hop.method = "GET";
        body.clear();
      }
      hop.url = std::move(*next);
      continue;
    }
    if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && t.stopped)) return std::move(t.head);
    if (rc == CURLE_ABORTED_BY_CALLBACK && t.read_timed_out) {
      return std::unexpected(TransportFailure{
          TransportFailure::Class::Timeout, curl_easy_strerror(CURLE_OPERATION_TIMEDOUT),
          {"không nhận được dữ liệu trong " + std::to_string(config.read_timeout.count()) + " ms"}});
    }
    return std::unexpected(curl_failure(rc, errbuf));
  }
}

}  // namespace orv
