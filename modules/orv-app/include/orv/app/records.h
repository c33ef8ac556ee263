// The records the application core sends to the page, and the error record.
//
// Every record is written through its field table (orv/net/json_record.h):
// camelCase keys in declaration order, an absent optional value as null.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "orv/bedrock/detection.h"
#include "orv/bedrock/json_path.h"
#include "orv/net/error.h"
#include "orv/net/json_record.h"
#include "orv/version.h"

namespace orv::app {

// The application's fixed identity. The version is the project version of
// the build; the update check compares the feed's offer with it.
inline constexpr std::string_view kProductName = "orvanta Bedrock";
inline constexpr std::string_view kAppVersion = kProgramVersion;

// The answer of `app_info`.
struct AppInfo {
  std::string product_name;      // "productName"
  std::string version;
  std::filesystem::path data_dir;  // "dataDir"
};
const json::Record<AppInfo>& json_record(json::Tag<AppInfo>);

// The content folders of the settings channel's data folder.
struct Places {
  std::optional<std::filesystem::path> packs_root;  // "packsRoot"
  std::optional<std::filesystem::path> worlds_dir;  // "worldsDir"; no fall-back
};
const json::Record<Places>& json_record(json::Tag<Places>);

// The answer of `detect`.
struct DetectResult {
  orv::bedrock::Detection detection;
  Places places;
  bool game_running = false;  // "gameRunning"
  orv::bedrock::Channel channel = orv::bedrock::Channel::Release;
};
const json::Record<DetectResult>& json_record(json::Tag<DetectResult>);

// The answer of an update check, also stored as the last status.
struct AppUpdateStatus {
  std::string state;  // "upToDate", "available", "notYet", "paused", "noReleases", "error"
  std::string current;
  std::optional<std::string> latest;
  std::optional<std::uint32_t> rollout;
  std::uint32_t bucket = 0;
  std::optional<std::string> notes;
  std::optional<std::string> error;

  bool operator==(const AppUpdateStatus&) const = default;
};
const json::Record<AppUpdateStatus>& json_record(json::Tag<AppUpdateStatus>);

// The error record's `code`: the kind in camelCase ("network" ... "other").
std::string_view error_code(ErrorKind kind);

// The error record {"code","message","context"} as compact JSON; `context`
// holds the details in key order and is {} when there are none.
std::string error_record_json(const AppError& error);

// The text a call is refused with when its answer holds a path whose name is
// not valid UTF-8 (such a path cannot be written as JSON text).
inline constexpr std::string_view kInvalidUtf8PathText = "path contains invalid UTF-8 characters";

// Whether a path can be written as JSON text unchanged.
bool path_is_utf8(const std::filesystem::path& path);

}  // namespace orv::app
