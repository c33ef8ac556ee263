// Reading the store's two files (shared by the profile operations).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "orv/bedrock/profiles.h"

namespace orv::bedrock::profiles_detail {

// The most of profiles.json or switch.json that is read: profiles and folder
// names take kilobytes; a larger file counts as unreadable.
inline constexpr std::uint64_t kStoreFileCap = 1ull << 20;

// The records as stored; nothing when the text does not parse or an id or
// item name is not a single path component.
std::optional<State> parse_state(std::string_view text);
std::optional<Journal> parse_journal(std::string_view text);

// Metadata readable, links not followed: files count as well as folders.
bool path_exists(const std::filesystem::path& path);

// The folder of every profile's stash: `profile_data_dir` without the id.
std::filesystem::path stash_folder(const std::filesystem::path& store);

}  // namespace orv::bedrock::profiles_detail
