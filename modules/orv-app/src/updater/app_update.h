// The application's self-update as the commands and the start-up task use it:
// the feed endpoint, the rollout bucket, the check that yields an
// `AppUpdateStatus`, and the install of the update the check found.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "orv/app/records.h"
#include "orv/app/state.h"
#include "orv/bedrock/platform/platform.h"
#include "orv/net/error.h"
#include "updater/updater.h"

namespace orv::app {

inline constexpr std::string_view kUpdateEvent = "orvb-app-update";
inline constexpr std::string_view kBuiltInUpdateEndpoint = "https://updates.orvanta.net/beta/latest.json";
inline constexpr std::chrono::milliseconds kDefaultUpdateDelay{5000};
inline constexpr std::chrono::milliseconds kExitAfterInstaller{300};

// ORVB_UPDATE_ENDPOINT when set, valid UTF-8 and not empty, else the built-in feed.
std::string update_endpoint(const bedrock::Platform& platform);

// The first 8 characters of the install id read as hexadecimal (a leading
// "+" allowed), modulo 100; 0 for a shorter id or anything unreadable.
std::uint32_t rollout_bucket(std::string_view install_id);

// ORVB_UPDATE_DELAY_MS read as an unsigned decimal number (a leading "+"
// allowed, nothing else); 5000 ms when absent or not such a number.
std::chrono::milliseconds update_delay(const bedrock::Platform& platform);

// How long the update's requests may take in all, however slowly a server
// answers: the feed (every attempt of its mirror GET, the waits for a
// download permit included), the release entry, and the installer.
struct UpdateDeadlines {
  Millis feed{30'000};
  Millis release{30'000};
  Millis installer{900'000};
};

// The updater as this build configures it: the one endpoint, the running
// version, the compiled-in public key, this platform's release entry and the
// deadlines of its requests.
Result<Updater> build_updater(std::string endpoint, const UpdateDeadlines& deadlines = {});

// Runs the whole check (blocking: it makes the feed and release requests),
// stores the status as the last one and, for "available", the release as the
// pending update, and returns the status. Never fails: failures are the
// state "error" (or "noReleases" for a feed answering 404 or 410). One check
// runs at a time: a call made while another runs waits for it and answers
// its status.
AppUpdateStatus check_app_update(const AppState& state, const UpdateDeadlines& deadlines = {});

// The release kept as the pending update, and back.
PendingUpdate pending_from_release(const Release& release);
std::optional<Release> release_from_pending(const PendingUpdate& pending);

// Takes the pending update (NotFound "no update to install — check for
// updates first" when there is none), downloads it (a download that did not
// happen fails as `Updater::download` says, reason `updateDownload`),
// verifies it (HashMismatch, reason `updateSignature`, when the signature
// does not verify), verifies the bytes once more and starts the installer
// with `launch_installer`. Blocking. On success the caller ends the
// application `kExitAfterInstaller` later.
Status install_app_update(const AppState& state, const UpdateDeadlines& deadlines = {});

// Writes the installer into a new private folder ("orvb-update-<version>-…",
// mode 0700, created exclusively) in the system's temporary folder, as
// `installer_file_name(version)` opened with O_EXCL|O_NOFOLLOW, and asks the
// platform to start it with the argument vector (path, "/P", "/UPDATE").
Status launch_installer(const bedrock::Platform& platform, std::string_view version, std::string_view bytes);

}  // namespace orv::app
