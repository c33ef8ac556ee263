/*
 * Applies redirect and URL rules using libcurl's URL parser. It resolves a Location against the
 * current URL, refuses redirects to schemes other than http and https, and refuses https-to-http
 * moves unless the target host is loopback. url_parts lowercases scheme and host and fills in the
 * default port, so origins compare equal however they are written.
 */
#include <curl/curl.h>

#include <optional>
#include <string>

#include "http_transfer.h"
#include "orv/net/net_client.h"
#include "orv/net/text.h"

namespace orv {

namespace {

struct UrlParts {
  std::string scheme;
  std::string host;
  std::string port;  // the scheme's own when the address names none

  bool operator==(const UrlParts&) const = default;
};

// Any parse failure gives nullopt; the strings curl returned are freed on both paths.
std::optional<UrlParts> url_parts(std::string_view url) {
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  std::optional<UrlParts> out;
  char* scheme = nullptr;
  char* host = nullptr;
  char* port = nullptr;
  const std::string text(url);
  if (curl_url_set(u, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    out = UrlParts{text::ascii_lower(scheme), text::ascii_lower(host), port};
  }
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  curl_url_cleanup(u);
  return out;
}

bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  // 127.0.0.0/8 written as a dotted address.
  if (!host.starts_with("127.")) return false;
  for (char c : host)
    if (c != '.' && (c < '0' || c > '9')) return false;
  return true;
}

}  // namespace

std::optional<std::string> redirect_target(std::string_view from, std::string_view location) {
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  std::optional<std::string> out;
  char* url = nullptr;
  const std::string base(from), next(location);
  // As curl resolves a Location itself; other schemes are kept so that the
  // policy, not the parser, refuses them.
  const unsigned flags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE;
  if (curl_url_set(u, CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
      curl_url_set(u, CURLUPART_URL, next.c_str(), flags) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_URL, &url, 0) == CURLUE_OK) {
    out = std::string(url);
  }
  curl_free(url);
  curl_url_cleanup(u);
  return out;
}

bool redirect_allowed(std::string_view from, std::string_view to) {
  const auto target = url_parts(to);
  if (!target || (target->scheme != "http" && target->scheme != "https")) return false;
  const auto source = url_parts(from);
  if (!source) return false;
  // The only refused pair is an https source with an http target whose host is not localhost,
  // [::1] or a 127. address.
  return !(source->scheme == "https" && target->scheme == "http" && !is_loopback_host(target->host));
}

bool https_or_loopback_url(std::string_view url) {
  // The scheme as written: the parser would read "HTTPS://" as https too.
  if (!url.starts_with("https://") && !url.starts_with("http://")) return false;
  const auto parts = url_parts(url);
  if (!parts) return false;
  return parts->scheme == "https" || (parts->scheme == "http" && parts->host == "127.0.0.1");
}

bool same_origin(std::string_view a, std::string_view b) {
  const auto first = url_parts(a);
  const auto second = url_parts(b);
  // If either URL fails to parse, the two count as different origins.
  return first && second && *first == *second;
}

}  // namespace orv
