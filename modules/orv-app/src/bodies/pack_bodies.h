// The blocking steps of the pack commands, and the package check they share
// with the catalogue download.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orv/app/state.h"
#include "orv/bedrock/check.h"
#include "orv/bedrock/install.h"
#include "orv/bedrock/packs.h"
#include "orv/net/error.h"
#include "orv/net/json_record.h"

namespace orv::app {

// The pre-install check of one package as the page shows it. JSON keys: path,
// report, canInstall, gameRunning, title, source.
struct PackageCheck {
  std::string path;  // unchanged from the caller's
  orv::bedrock::CheckReport report;
  bool can_install = false;  // the settings channel has a data folder; the report is not consulted
  bool game_running = false;
  std::optional<std::string> title;  // a catalogue item's title
  std::string source;                // "file:<name>" or "hub:<id>"
};
const json::Record<PackageCheck>& json_record(json::Tag<PackageCheck>);

// Scans the package (its failure is the answer) and checks it against the
// packs installed for the settings channel (none without a data folder) and
// that channel's game version.
Result<PackageCheck> run_package_check(const AppState& state, const std::string& path,
                                       std::optional<std::string> title, std::string source);

// "file:" and the path's last name (invalid UTF-8 replaced); "file:" alone
// when the path ends in no name (a root, or a step up to the parent).
std::string file_source_label(const std::filesystem::path& path);

// Listing, uninstalling and installing refuse (reason switchUnfinished) while
// a profile switch of the settings channel has not finished: its pack folders
// are half moved, and its worlds folder may be found in another user's place.
Result<std::vector<orv::bedrock::PackRow>> list_packs_blocking(const AppState& state);
Status uninstall_pack_blocking(const AppState& state, std::string_view location,
                               std::string_view folder);
// The install refuses a path that does not lead to a regular file (a FIFO,
// say) as the archive does (reason notAFile), before it takes the
// game-folders lock, so a profile switch is never held up behind it.
Result<orv::bedrock::InstallResult> install_package_blocking(const AppState& state,
                                                             const std::string& path,
                                                             const std::string& source);
Result<PackageCheck> check_package_blocking(const AppState& state, const std::string& path);
// The catalogue download's final step: the check of the downloaded file.
Result<PackageCheck> hub_prepare_blocking(const AppState& state, const std::string& path,
                                          std::optional<std::string> title, std::string source);

}  // namespace orv::app
