// The update feed document `latest.json`: the rollout fields the application
// reads itself (`Manifest`) and the signed release entry the updater reads.
//
//   {"version": "1.2.0", "rollout": 30, "notes": "…",
//    "platforms": {"windows-x86_64": {"url": "https://…/setup.exe",
//                                     "signature": "<Base64 of the whole .minisig file>"}}}
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "orv/net/error.h"
#include "orv/net/json_record.h"

namespace orv::app {

struct Manifest {
  std::string version;
  std::uint32_t rollout = 100;  // percent of installations admitted
  std::optional<std::string> notes;
};
const json::Record<Manifest>& json_record(json::Tag<Manifest>);

// Parse error naming "latest.json" when the body is not a `Manifest`.
Result<Manifest> read_manifest(std::string_view body);

// One platform's installer in the release entry.
struct ReleasePlatform {
  std::string url;        // http(s) address of the installer
  std::string signature;  // standard Base64 of the whole .minisig file
};
const json::Record<ReleasePlatform>& json_record(json::Tag<ReleasePlatform>);

struct ReleaseEntry {
  std::string version;  // SemVer
  std::uint32_t rollout = 100;
  std::optional<std::string> notes;
  std::map<std::string, ReleasePlatform> platforms;
};
const json::Record<ReleaseEntry>& json_record(json::Tag<ReleaseEntry>);

// Parse error naming "latest.json" when the body is not a `ReleaseEntry`.
Result<ReleaseEntry> read_release_entry(std::string_view body);

// The key of this build's platform under "platforms".
std::string_view release_platform_key();

}  // namespace orv::app
