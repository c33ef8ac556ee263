// The application's own updater: reads the signed release entry of the
// update feed, decides whether it is newer than the running version, and
// downloads and verifies the installer it names. It makes its requests with an
// HTTP client of its own (no download permit of the shared one).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orv/net/error.h"
#include "orv/net/net_client.h"
#include "updater/minisign.h"

namespace orv::app {

// A newer release found by the check: everything the install needs.
struct Release {
  std::string version;
  std::optional<std::string> notes;
  std::string url;        // the installer for this platform
  std::string signature;  // Base64 of the .minisig file
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // the feed addresses; the first that answers is used
  std::string current_version;         // the running application's SemVer
  MinisignKey public_key;
  std::string platform_key;                    // the release entry's platform name
  std::uint64_t max_installer_bytes = 512u << 20;
  NetConfig net;                               // settings of the updater's own client
  // How long each request may take in all, however slowly the server answers.
  Millis release_timeout{30'000};    // the release entry
  Millis installer_timeout{900'000};  // the installer
};

// Only the characters kept from a version for file and folder names: ASCII
// letters, digits, "." and "-" ("1.2.3-beta+7" -> "1.2.3-beta7").
std::string filtered_version(std::string_view version);

// "orvanta-bedrock_<filtered version>_x64-setup.exe": the name the installer
// of that version is written under, and the file its signature must name.
std::string installer_file_name(std::string_view version);

class Updater {
 public:
  // Fails when no endpoint is given, an endpoint is not an http(s) address,
  // the running version is not SemVer, or the HTTP client cannot be built.
  static Result<Updater> build(UpdaterConfig config);

  // None when the feed's release is not newer than the running version
  // (SemVer precedence, build metadata ignored). A newer release without an
  // installer for this platform, an unreadable feed or a failed request fail.
  Result<std::optional<Release>> check() const;

  // The installer's bytes, verified against the release's signature. A
  // download that did not happen is the failure it is, with reason
  // `updateDownload`: `net_error` for no answer (Offline for a time-out or no
  // connection), Http "HTTP <status>" with `url` and `status` for an answer
  // outside 2xx. Bytes that do not verify are a `signature_error`.
  Result<std::string> download(const Release& release) const;

  // Verifies bytes against the release's signature and installer file name.
  Status verify(const Release& release, std::string_view bytes) const;

 private:
  Updater(UpdaterConfig config, NetClient client) : config_(std::move(config)), client_(std::move(client)) {}
  UpdaterConfig config_;
  NetClient client_;
};

}  // namespace orv::app
