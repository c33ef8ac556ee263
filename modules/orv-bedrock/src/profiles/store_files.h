// Reading the store's two files (shared by the profile operations).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "orv/bedrock/profiles.h"

namespace orv::bedrock::profiles_detail {

// The whole file, or nothing when it cannot be read (missing included).

// The records as stored; nothing when the text does not parse or an id or
// item name is not a single path component.
std::optional<State> parse_state(std::string_view text);
std::optional<Journal> parse_journal(std::string_view text);

// Metadata readable, links not followed: files count as well as folders.
bool path_exists(const std::filesystem::path& path);

}  // namespace orv::bedrock::profiles_detail
