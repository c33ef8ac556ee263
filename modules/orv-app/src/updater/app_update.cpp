/*
 * Implements the update check and the install. A check turns the install id into a rollout bucket
 * and fetches the feed manifest. Only when the rollout covers that bucket does it ask the updater
 * for a release, which it keeps in `AppState` as the pending update. An install takes that pending
 * update, downloads and verifies it, writes it into a fresh private temporary folder and asks the
 * platform to start it. `AppState::shared_update_check` makes concurrent checks share one run.
 */
#include "updater/app_update.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>

#include "orv/bedrock/report.h"
#include "orv/net/mirror_get.h"
#include "orv/net/text.h"
#include "updater/release_feed.h"
#include "updater/update_key.h"

namespace orv::app {

namespace {

namespace fs = std::filesystem;

// scheme "://" host: what a feed address must look like before the updater
// is asked at all.
bool is_url(std::string_view text) {
  const auto sep = text.find("://");
  if (sep == std::string_view::npos || sep == 0) return false;
  for (std::size_t i = 0; i < sep; ++i) {
    const char c = text[i];
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!(alpha || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))) return false;
  }
  const auto rest = text.substr(sep + 3);
  const auto host_end = rest.find_first_of("/?#");
  return host_end != 0 && !rest.empty() && rest.find_first_of(" \t\r\n") == std::string_view::npos;
}

AppUpdateStatus fresh_status(std::uint32_t bucket) {
  AppUpdateStatus status;
  status.current = std::string(kAppVersion);
  status.bucket = bucket;
  return status;
}

AppUpdateStatus errored(AppUpdateStatus status, std::string message) {
  status.state = "error";
  status.error = std::move(message);
  return status;
}

// Steps from the shared client to the updater's answer; the first step that
// settles the state returns.
AppUpdateStatus decide(const AppState& state, AppUpdateStatus status, const std::string& endpoint,
                       const UpdateDeadlines& deadlines) {
  auto client = state.shared_net_client();
  if (!client) return errored(std::move(status), client.error().message);

  auto body = net_get_bytes(*client, {endpoint}, deadlines.feed);
  if (!body) {
    const auto code = body.error().detail("status");
    if (code == "404" || code == "410") {
      status.state = "noReleases";
      return status;
    }
    return errored(std::move(status), body.error().message);
  }
  auto manifest = read_manifest(*body);
  if (!manifest) return errored(std::move(status), manifest.error().message);
  status.latest = manifest->version;
  status.rollout = manifest->rollout;
  status.notes = manifest->notes;

  // Rollout is read as a percentage capped at 100. With rollout 25, bucket 30 is "notYet" and
  // bucket 10 goes on; rollout 0 pauses everyone, and 150 admits every bucket from 0 to 99.
  if (manifest->rollout == 0) {
    status.state = "paused";
    return status;
  }
  if (status.bucket >= std::min<std::uint32_t>(manifest->rollout, 100)) {
    status.state = "notYet";
    return status;
  }
  // The endpoint's shape is checked only here, before the updater is built from it; the feed fetch
  // above used it as given.
  if (!is_url(endpoint)) return errored(std::move(status), "bad update endpoint");

  auto updater = build_updater(endpoint, deadlines);
  if (!updater) return errored(std::move(status), updater.error().message);
  auto release = updater->check();
  if (!release) return errored(std::move(status), release.error().message);
  if (!*release) {
    status.state = "upToDate";
    return status;
  }
  status.state = "available";
  status.latest = (*release)->version;
  // Only an "available" status stores a pending update; other states leave an earlier one in
  // place.
  state.set_pending_update(pending_from_release(**release));
  return status;
}

// A new folder only this user can enter; it cannot exist before (mkdtemp).
Result<fs::path> private_folder(std::string_view version) {
  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  if (ec) return fail(io_error(ec, "temp"));
  std::string pattern = (temp / ("orvb-update-" + filtered_version(version) + "-XXXXXX")).string();
  // mkdtemp replaces the trailing XXXXXX in place and creates the folder with mode 0700, failing
  // rather than reusing an existing folder.
  if (!::mkdtemp(pattern.data())) return fail(io_error_errno(pattern));
  return fs::path(pattern);
}

Status write_new_file(const fs::path& path, std::string_view bytes) {
  // O_EXCL and O_NOFOLLOW make the open fail if anything, a symbolic link included, already exists
  // at the path.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) return fail(io_error_errno(path));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A short write loops for the rest and EINTR retries. The error is built before `close`, which
    // could change errno.
    if (n <= 0) {
      auto error = io_error_errno(path);
      ::close(fd);
      return fail(std::move(error));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return fail(io_error_errno(path));
  return {};
}

}  // namespace

std::string update_endpoint(const bedrock::Platform& platform) {
  auto configured = platform.env("ORVB_UPDATE_ENDPOINT");
  if (configured && text::is_valid_utf8(*configured)) return *configured;
  return std::string(kBuiltInUpdateEndpoint);
}

std::uint32_t rollout_bucket(std::string_view install_id) {
  std::string_view head = "0";
  // The first 8 bytes, when they end on a character boundary.
  if (install_id.size() >= 8 && (install_id.size() == 8 || (static_cast<unsigned char>(install_id[8]) & 0xC0) != 0x80))
    head = install_id.substr(0, 8);
  if (!head.empty() && head.front() == '+') head.remove_prefix(1);
  std::uint32_t value = 0;
  if (head.empty()) return 0;
  // Example: "1a2b3c4d…" reads as 0x1a2b3c4d = 439041101, giving bucket 1. Eight hex digits always
  // fit in 32 bits, and any non-hex character gives 0.
  auto [end, ec] = std::from_chars(head.data(), head.data() + head.size(), value, 16);
  if (ec != std::errc{} || end != head.data() + head.size()) return 0;
  return value % 100;
}

std::chrono::milliseconds update_delay(const bedrock::Platform& platform) {
  auto text = platform.env("ORVB_UPDATE_DELAY_MS");
  if (!text || !text::is_valid_utf8(*text)) return kDefaultUpdateDelay;
  auto value = text::parse_int<std::uint64_t>(*text);
  if (!value) return kDefaultUpdateDelay;
  // Beyond what a duration holds, the wait is as long as it can be.
  constexpr auto most = static_cast<std::uint64_t>(std::chrono::milliseconds::max().count());
  // Example: a value of 2^64 − 1 is clamped to the largest millisecond count instead of wrapping
  // negative in the int64 cast.
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::min(*value, most)));
}

Result<Updater> build_updater(std::string endpoint, const UpdateDeadlines& deadlines) {
  auto key = parse_minisign_public_key(update_public_key_line());
  if (!key) return fail(std::move(key.error()));
  UpdaterConfig config;
  config.endpoints = {std::move(endpoint)};
  config.current_version = std::string(kAppVersion);
  config.public_key = *key;
  config.platform_key = std::string(release_platform_key());
  config.release_timeout = deadlines.release;
  config.installer_timeout = deadlines.installer;
  return Updater::build(std::move(config));
}

AppUpdateStatus check_app_update(const AppState& state, const UpdateDeadlines& deadlines) {
  // The status is stored as the last one inside the shared check, so callers that joined a running
  // check do not store it again.
  return state.shared_update_check([&] {
    const auto install_id = bedrock::load_or_create_install_id(state.data_dir);
    auto status =
        decide(state, fresh_status(rollout_bucket(install_id)), update_endpoint(state.platform()), deadlines);
    state.set_last_update_status(status);
    return status;
  });
}

PendingUpdate pending_from_release(const Release& release) {
  nlohmann::json entry = {{"version", release.version},
                          {"url", release.url},
                          {"signature", release.signature},
                          {"notes", release.notes ? nlohmann::json(*release.notes) : nlohmann::json(nullptr)}};
  return PendingUpdate{release.version, std::move(entry)};
}

std::optional<Release> release_from_pending(const PendingUpdate& pending) {
  const auto& r = pending.release;
  // Absent notes were stored as JSON null and are read back only when they are a string. An entry
  // without a string url and signature yields nullopt.
  if (!r.is_object() || !r.contains("url") || !r["url"].is_string() || !r.contains("signature") ||
      !r["signature"].is_string())
    return std::nullopt;
  Release release{pending.version, std::nullopt, r["url"].get<std::string>(), r["signature"].get<std::string>()};
  if (r.contains("notes") && r["notes"].is_string()) release.notes = r["notes"].get<std::string>();
  return release;
}

Status install_app_update(const AppState& state, const UpdateDeadlines& deadlines) {
  // The pending update is taken out before anything can fail, so after a failed download or
  // verification a new check is needed before installing again.
  auto pending = state.take_pending_update();
  std::optional<Release> release = pending ? release_from_pending(*pending) : std::nullopt;
  if (!release) return fail(error_new(ErrorKind::NotFound, "no update to install — check for updates first"));

  auto updater = build_updater(update_endpoint(state.platform()), deadlines);
  if (!updater) return fail(std::move(updater.error()));
  auto bytes = updater->download(*release);
  if (!bytes) return fail(std::move(bytes.error()));
  // Checked once more right before the bytes are handed on.
  if (auto verified = updater->verify(*release, *bytes); !verified) return fail(std::move(verified.error()));
  return launch_installer(state.platform(), release->version, *bytes);
}

Status launch_installer(const bedrock::Platform& platform, std::string_view version, std::string_view bytes) {
  auto folder = private_folder(version);
  if (!folder) return fail(std::move(folder.error()));
  const fs::path installer = *folder / installer_file_name(version);
  if (auto written = write_new_file(installer, bytes); !written) return written;
  return platform.start_installer({installer.string(), "/P", "/UPDATE"});
}

}  // namespace orv::app
