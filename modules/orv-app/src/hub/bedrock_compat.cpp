/*
 * Labels Bedrock catalogue hits by comparing each minimum engine text with the installed game's
 * version for a channel.
 */
#include "hub/bedrock_compat.h"

#include <tuple>

#include "orv/bedrock/manifest.h"

namespace orv::app {

namespace {

// The catalogue writes some minimums in the game's newer short form
// ("21.0.3" for 1.21.0); those compare as 1.<a>.<b>.
content::EngineVersion normalised_minimum(const bedrock::ManifestVersion& v) {
  // For example 21.0.3 becomes 1.21.0, its patch dropped, while 1.20.80 stays as it is.
  if (v.major >= 2) return {1, v.major, v.minor};
  return {v.major, v.minor, v.patch};
}

bool lower(const content::EngineVersion& a, const content::EngineVersion& b) {
  // Compares field by field: 1.20.80 is lower than 1.21.0 because the minor decides before the
  // patch.
  return std::tie(a.major, a.minor, a.patch) < std::tie(b.major, b.minor, b.patch);
}

}  // namespace

std::string_view hub_compat(const std::optional<content::BedrockMeta>& meta,
                            const std::optional<content::EngineVersion>& engine) {
  if (!meta) return "unknown";
  if (meta->minEngine && engine) {
    // An unreadable minEngine skips the newer test and falls through to the later checks.
    if (auto min = bedrock::parse_version_text(*meta->minEngine); min && lower(*engine, normalised_minimum(*min)))
      return "newer";
  }
  if (meta->experimental) return "experimental";
  if (!meta->minEngine) return "unknown";
  return engine ? "ok" : "unknown";
}

void set_hit_compat(std::vector<content::BedrockHit>& hits, const std::optional<content::EngineVersion>& engine) {
  for (auto& hit : hits) hit.compat = hub_compat(hit.bedrock, engine);
}

std::optional<content::EngineVersion> installed_engine(const bedrock::Detection& detection, bedrock::Channel channel) {
  for (const auto& install : detection.installs)
    if (install.channel == channel) return content::EngineVersion{install.engine[0], install.engine[1], install.engine[2]};
  return std::nullopt;
}

}  // namespace orv::app
