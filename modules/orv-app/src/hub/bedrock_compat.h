// The compatibility label of a Bedrock catalogue hit against the installed
// game: "ok", "newer", "experimental" or "unknown".
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "orv/bedrock/detection.h"
#include "orv/content/bedrock_search.h"

namespace orv::app {

// First match wins: no details "unknown"; a readable `minEngine` above a
// known game "newer" (a first number of 2 or more counts as 1.<a>.<b>);
// experimental "experimental"; no `minEngine` "unknown"; a known game "ok",
// else "unknown".
std::string_view hub_compat(const std::optional<content::BedrockMeta>& meta,
                            const std::optional<content::EngineVersion>& engine);

// Replaces every hit's `compat`, in place and in order.
void set_hit_compat(std::vector<content::BedrockHit>& hits, const std::optional<content::EngineVersion>& engine);

// The engine version of the installed game of `channel`, if there is one.
std::optional<content::EngineVersion> installed_engine(const bedrock::Detection& detection, bedrock::Channel channel);

}  // namespace orv::app
