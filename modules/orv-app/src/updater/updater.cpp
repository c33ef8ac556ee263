/*
 * Implements the updater's steps. build validates the configuration and creates a dedicated HTTP
 * client. check reads the release entry from the endpoints in order and returns a Release only for
 * a newer version with an http(s) installer for this platform. download fetches that installer
 * within a byte limit and returns it only after verify checks its minisign signature against the
 * configured key and the file name derived from the version.
 */
#include "updater/updater.h"

#include <span>

#include "orv/net/text.h"
#include "updater/release_feed.h"
#include "updater/semver.h"

namespace orv::app {

namespace {

// The release entry response is capped at 1 MiB (1 << 20 bytes).
constexpr std::uint64_t kMaxFeedBytes = 1u << 20;

bool is_http_url(std::string_view url) {
  const std::string lower = text::ascii_lower(url.substr(0, 8));
  std::string_view rest;
  if (lower.starts_with("https://")) {
    rest = url.substr(8);
  } else if (lower.starts_with("http://")) {
    rest = url.substr(7);
  } else {
    return false;
  }
  const auto host_end = rest.find_first_of("/?#");
  return host_end != 0 && !rest.empty() &&
         rest.find_first_of(" \t\r\n") == std::string_view::npos;
}

HttpRequest get(std::string_view url, Millis timeout) {
  HttpRequest request;
  request.url = std::string(url);
  request.timeout = timeout;
  return request;
}

AppError download_error(AppError error) { return with_reason(std::move(error), "updateDownload"); }

AppError updater_error(std::string message) { return error_new(ErrorKind::Other, std::move(message)); }

std::string transport_text(const TransportFailure& failure) {
  std::string text = failure.text;
  for (const auto& cause : failure.causes) text += ": " + cause;
  return text;
}

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

std::string filtered_version(std::string_view version) {
  std::string out;
  for (char c : version)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-')
      out.push_back(c);
  return out;
}

std::string installer_file_name(std::string_view version) {
  return "orvanta-bedrock_" + filtered_version(version) + "_x64-setup.exe";
}

Result<Updater> Updater::build(UpdaterConfig config) {
  if (config.endpoints.empty()) return fail(updater_error("no update endpoint configured"));
  for (const auto& endpoint : config.endpoints)
    if (!is_http_url(endpoint)) return fail(updater_error("update endpoint is not an http(s) address"));
  // Checked here so that check() can dereference parse_semver of the running version without
  // testing it again.
  if (!parse_semver(config.current_version))
    return fail(updater_error("running version " + config.current_version + " is not a semantic version"));
  auto client = net_client_new(config.net);
  if (!client) return fail(std::move(client.error()));
  return Updater(std::move(config), std::move(*client));
}

Result<std::optional<Release>> Updater::check() const {
  AppError last = updater_error("no update endpoint answered");
  for (const auto& endpoint : config_.endpoints) {
    auto response = http_send(client_, get(endpoint, config_.release_timeout), kMaxFeedBytes);
    // A transport failure or non-2xx answer only records its message and moves on to the next
    // endpoint; the last such message is returned when none answers.
    if (!response) {
      last = updater_error("update feed request failed: " + transport_text(response.error()));
      continue;
    }
    if (response->status < 200 || response->status > 299) {
      last = updater_error("update feed answered HTTP " + http_status_text(response->status));
      continue;
    }
    auto entry = read_release_entry(response->body);
    // A 2xx body that is not a valid entry fails at once, without trying later endpoints.
    if (!entry) return fail(std::move(entry.error()));
    auto offered = parse_semver(entry->version);
    if (!offered) return fail(updater_error("release version " + entry->version + " is not a semantic version"));
    // An equal or older version is not an update and comes back as an empty optional, not a
    // failure; the platform is looked up only for a newer release.
    if (semver_compare(*offered, *parse_semver(config_.current_version)) <= 0) return std::optional<Release>{};
    auto platform = entry->platforms.find(config_.platform_key);
    if (platform == entry->platforms.end())
      return fail(updater_error("release " + entry->version + " has no installer for " + config_.platform_key));
    if (!is_http_url(platform->second.url))
      return fail(updater_error("release " + entry->version + " names an installer that is not an http(s) address"));
    return std::optional<Release>(Release{entry->version, entry->notes, platform->second.url,
                                          platform->second.signature});
  }
  return fail(std::move(last));
}

Result<std::string> Updater::download(const Release& release) const {
  auto response = http_send(client_, get(release.url, config_.installer_timeout), config_.max_installer_bytes);
  if (!response) return fail(download_error(net_error(response.error(), release.url)));
  if (response->status < 200 || response->status > 299)
    return fail(download_error(http_status_error(response->status, release.url)));
  // A verification failure is passed on unchanged, without the updateDownload reason.
  if (auto verified = verify(release, response->body); !verified) return fail(std::move(verified.error()));
  return std::move(response->body);
}

Status Updater::verify(const Release& release, std::string_view bytes) const {
  // The expected name comes from the release's version, so a signature whose trusted comment names
  // another version's installer is refused.
  return verify_minisign_base64(bytes_of(bytes), release.signature, config_.public_key,
                                installer_file_name(release.version));
}

}  // namespace orv::app
