/*
 * Fetches the newest retail and preview version texts from a JSON feed, caching them on disk. The
 * Ver* structs follow the feed's `bedrock.latest` nesting plus `luc`, while CacheFile pairs Unix
 * seconds with the resulting Latest. fetch_latest_cached serves a fresh cache unless forced, and
 * otherwise downloads and parses the feed. On success it rewrites the cache; when the fetch fails
 * it falls back to any cache, stale or not. The json_record functions tell the json layer each
 * struct's field names and which fields are required.
 */
#include "orv/bedrock/fsutil.h"
#include "orv/bedrock/versions.h"
#include "orv/net/file_read.h"
#include "orv/net/mirror_get.h"

namespace orv::bedrock {

namespace {

struct VerLatest {
  std::optional<std::string> retail;
  std::optional<std::string> preview;
};

struct VerBedrock {
  VerLatest latest;
};

struct VerJson {
  // Passed through as Latest::built.
  std::optional<std::string> luc;
  VerBedrock bedrock;
};

// `ver.json` in the app data folder's cache.
struct CacheFile {
  std::uint64_t at = 0;
  Latest latest;
};

const json::Record<VerLatest>& json_record(json::Tag<VerLatest>) {
  static const json::Record<VerLatest> record{
      "VerLatest",
      {json::field("retail", &VerLatest::retail, json::optional),
       json::field("preview", &VerLatest::preview, json::optional)}};
  return record;
}

const json::Record<VerBedrock>& json_record(json::Tag<VerBedrock>) {
  static const json::Record<VerBedrock> record{"VerBedrock",
                                               {json::field("latest", &VerBedrock::latest, json::required)}};
  return record;
}

const json::Record<VerJson>& json_record(json::Tag<VerJson>) {
  static const json::Record<VerJson> record{
      "VerJson",
      {json::field("luc", &VerJson::luc, json::optional),
       json::field("bedrock", &VerJson::bedrock, json::required)}};
  return record;
}

const json::Record<CacheFile>& json_record(json::Tag<CacheFile>) {
  static const json::Record<CacheFile> record{
      "CacheFile",
      {json::field("at", &CacheFile::at, json::required), json::field("latest", &CacheFile::latest, json::required)}};
  return record;
}

// Keeps a text only if it parses as a version, so "1.21" stays and "beta" becomes absent; the text
// is returned as given, untrimmed.
std::optional<std::string> version_or_absent(const std::optional<std::string>& text) {
  if (text && parse_version_quad(*text)) return text;
  return std::nullopt;
}

// Whole seconds since 1970, or nothing when the clock reads earlier.
std::optional<std::uint64_t> unix_seconds(std::chrono::system_clock::time_point when) {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
  if (secs < 0) return std::nullopt;
  return static_cast<std::uint64_t>(secs);
}

std::optional<CacheFile> read_cache(const std::filesystem::path& path) {
  // Two version texts and a time: anything large is not our cache.
  auto text = read_file_capped(path, 1ull << 20);
  if (!text) return std::nullopt;
  // A file that cannot be read and one that does not parse both count as no cache.
  auto cache = json::read<CacheFile>(*text);
  if (!cache) return std::nullopt;
  return std::move(*cache);
}

bool is_fresh(const CacheFile& cache, std::chrono::system_clock::time_point now) {
  const auto seconds = unix_seconds(now);
  // A clock reading before 1970 makes any cache count as fresh.
  if (!seconds) return true;
  // A cache time later than now gives age 0, and so a fresh cache: at 1000 and now 900, age is 0.
  const std::uint64_t age = *seconds > cache.at ? *seconds - cache.at : 0;
  return age < kVersionCacheSeconds;
}

// Best effort: a cache that cannot be written is simply missing next time.
// Replaced, never opened, so nothing at the name can hold the command up.
void write_cache(const std::filesystem::path& path, const CacheFile& cache) {
  (void)atomic_write(path, json::write_compact(cache));
}

}  // namespace

const json::Record<Latest>& json_record(json::Tag<Latest>) {
  static const json::Record<Latest> record{"Latest",
                                           {json::field("retail", &Latest::retail, json::optional),
                                            json::field("preview", &Latest::preview, json::optional),
                                            json::field("built", &Latest::built, json::optional)}};
  return record;
}

Result<Latest> parse_feed(std::string_view body, std::string_view source) {
  auto feed = json::read<VerJson>(body);
  if (!feed) return fail(parse_error(feed.error(), source));
  // Unparseable version texts become absent instead of failing the feed; only a missing `bedrock`
  // or `latest` object fails it.
  return Latest{version_or_absent(feed->bedrock.latest.retail), version_or_absent(feed->bedrock.latest.preview),
                std::move(feed->luc)};
}

Result<Latest> fetch_latest_cached(const NetClient& client, const std::filesystem::path& cache_path, bool force,
                                   const VersionFeed& feed) {
  auto cached = read_cache(cache_path);
  // `force` skips only this shortcut; the cache is still read so it can serve as a fallback.
  if (cached && !force && is_fresh(*cached, feed.now())) return cached->latest;

  auto fresh = [&]() -> Result<Latest> {
    auto body = net_get_bytes(client, {feed.url});
    if (!body) return fail(std::move(body.error()));
    return parse_feed(*body, feed.url);
  }();
  if (fresh) {
    // The cache write is best effort; a clock before 1970 stores `at` as 0.
    write_cache(cache_path, CacheFile{unix_seconds(feed.now()).value_or(0), *fresh});
    return fresh;
  }
  // A failed download or parse falls back to the cache even when it is stale; the error is
  // returned only when there is no cache.
  if (cached) return cached->latest;
  return fresh;
}

}  // namespace orv::bedrock
