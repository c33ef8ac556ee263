// The blocking steps of the profile commands, on the settings channel's
// profile store.
#pragma once

#include <string_view>

#include "orv/app/state.h"
#include "orv/bedrock/profiles.h"
#include "orv/net/error.h"

namespace orv::app {

// Finishes an interrupted switch first, then lists the profiles with the
// folders of a fresh detection (a resume moves folders), which replaces the
// cached one.
Result<orv::bedrock::ProfilesList> profiles_list_blocking(const AppState& state);
Result<orv::bedrock::Profile> profile_create_blocking(const AppState& state, std::string_view name,
                                                      bool copy_packs);
Status profile_rename_blocking(const AppState& state, std::string_view id, std::string_view name);
Status profile_delete_blocking(const AppState& state, std::string_view id);
// Unless the game runs: finishes an interrupted switch and detects again, so
// the switch acts on the folders as they are then. Whatever its outcome,
// unless refused for the running game, the cached detection is emptied: a
// switch that fails part-way has moved folders too.
Status profile_switch_blocking(const AppState& state, std::string_view id);

}  // namespace orv::app
