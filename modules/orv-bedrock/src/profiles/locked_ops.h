// Profile operations for callers that already hold the store's lock, so that
// one locked stretch can finish a switch and go on with what follows it.
#pragma once

#include <filesystem>
#include <span>
#include <vector>

#include "orv/bedrock/profiles.h"

namespace orv::bedrock::profiles_detail {

// `resume_switch` under the lock; `fallback` gives the folders when the
// journal has none recorded, and is called only then.
Result<bool> resume_locked(const Platform& platform, const std::filesystem::path& store,
                           const ResolveItems& fallback);

// `list_profiles` under the lock.
std::vector<ProfileRow> list_locked(const std::filesystem::path& store, std::span<const ProfileItem> items);

}  // namespace orv::bedrock::profiles_detail
