// The version feed: the newest game versions, kept in a six-hour cache, and
// how an installed copy of the game compares with them.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "orv/bedrock/detection.h"
#include "orv/net/error.h"
#include "orv/net/json_record.h"
#include "orv/net/net_client.h"

namespace orv::bedrock {

// The feed on the maker's version host.
inline constexpr std::string_view kVersionFeedUrl = "https://ver.orvanta.net/g/ver.json";

// A cache younger than this many seconds is used without asking the feed.
inline constexpr std::uint64_t kVersionCacheSeconds = 21'600;

// The newest versions; each text kept exactly as the feed wrote it.
struct Latest {
  std::optional<std::string> retail;
  std::optional<std::string> preview;
  std::optional<std::string> built;
  bool operator==(const Latest&) const = default;
};

// major, minor, patch, build.
using VersionQuad = std::array<std::uint32_t, 4>;

// One row of the versions check for the page.
struct VersionsCheck {
  Channel channel = Channel::Release;
  std::string installed;
  std::optional<std::string> latest;
  bool update_available = false;
  bool operator==(const VersionsCheck&) const = default;
};

// Two to four dotted unsigned 32-bit numbers (each may carry one "+"),
// surrounding white space ignored; missing parts are 0.
std::optional<VersionQuad> parse_version_quad(std::string_view text);

// "1.21.50", or "26.3" from 1.26 on; the Preview adds the build.
std::string display_version(const VersionQuad& quad, bool preview);

// The feed document; a document that cannot be read is a Parse error from `source`.
Result<Latest> parse_feed(std::string_view body, std::string_view source = kVersionFeedUrl);

// Where the feed comes from and what time it is; tests replace both.
struct VersionFeed {
  std::string url = std::string(kVersionFeedUrl);
  std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
};

// The cached answer while it is fresh (and `force` is not set), else the
// feed, written to `cache_path`; when the feed fails, any readable cache,
// however old. Blocks the calling thread while the feed is fetched.
Result<Latest> fetch_latest_cached(const NetClient& client, const std::filesystem::path& cache_path, bool force,
                                   const VersionFeed& feed = {});

VersionsCheck compare_installed(const Install& install, const Latest& latest);

const json::Record<Latest>& json_record(json::Tag<Latest>);
const json::Record<VersionsCheck>& json_record(json::Tag<VersionsCheck>);

}  // namespace orv::bedrock
