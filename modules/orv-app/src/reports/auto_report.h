// The automatic problem report of a failed install or world import.
#pragma once

#include <string>
#include <string_view>

#include "orv/app/state.h"
#include "orv/net/error.h"
#include "runtime/runtime.h"

namespace orv::app {

// The report kinds of the commands that file one.
inline constexpr std::string_view kInstallFailKind = "install_fail";
inline constexpr std::string_view kImportFailKind = "import_fail";

// True when `error` files no report under these settings: reports "off",
// kind Network or Offline, or a reason the user caused (badExtension,
// gameRunning, cancelled).
bool auto_report_skipped(const Settings& settings, const AppError& error);

// "[<Kind>] <message> | key=value | key=value", details in key order, URL
// values without their query and fragment; an error without details ends
// in " | ".
std::string auto_report_text(const AppError& error);

// Files a report of `kind` for `error` unless it is skipped: built with the
// settings channel's game version and the install id; with reports "always"
// uploaded by a detached job of `runtime` (queued when that fails), otherwise
// queued in the app data folder's `reports`. Called before the failed command
// answers. Never fails and never changes the answer; may run the first
// detection.
void auto_report_failure(const AppState& state, Runtime& runtime, std::string_view kind, const AppError& error);

}  // namespace orv::app
