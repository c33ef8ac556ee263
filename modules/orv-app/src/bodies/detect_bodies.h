// The blocking steps of `detect`, `versions_check` and `doctor_run`.
#pragma once

#include <optional>
#include <vector>

#include "orv/app/records.h"
#include "orv/app/state.h"
#include "orv/bedrock/doctor.h"
#include "orv/bedrock/versions.h"
#include "orv/net/error.h"

namespace orv::app {

// The detection (fresh when `force`, else the cached one), the content places
// of the settings channel (while a profile switch of it has not finished, the
// worlds folder its journal records), whether the game runs, and that
// channel. Never fails.
DetectResult detect_blocking(const AppState& state, bool force);

// One row per installed copy, in the detection's order, compared with the
// latest versions from `cache/ver.json` or the feed. Fails when the shared
// client cannot be had, or the feed fails with no cache to fall back on.
// Blocks while the feed is fetched.
Result<std::vector<orv::bedrock::VersionsCheck>> versions_check_blocking(
    const AppState& state, bool force, const orv::bedrock::VersionFeed& feed = {});

// The latest versions for the doctor, through the version cache; none when
// the client or the feed fails (the doctor runs without them).
std::optional<orv::bedrock::Latest> doctor_latest(const AppState& state,
                                                  const orv::bedrock::VersionFeed& feed = {});

// The doctor over a fresh detection of the settings channel: its packs and
// free disk space when the data folder is known. Never fails.
std::vector<orv::bedrock::Finding> doctor_run_blocking(
    const AppState& state, const std::optional<orv::bedrock::Latest>& latest);

}  // namespace orv::app
