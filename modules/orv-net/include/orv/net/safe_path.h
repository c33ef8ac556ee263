// Validation of relative paths that come from outside the program.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "orv/net/error.h"

namespace orv {

// A clean, '/'-separated relative path, or UnsafePath with the reason.
Result<std::string> safe_relative_path(std::string_view text);

AppError unsafe_path_error(std::string_view input, std::string_view reason);

// `base` with each '/'-separated piece of a normalised path appended.
std::filesystem::path push_relative(const std::filesystem::path& base, std::string_view normalized);

}  // namespace orv
