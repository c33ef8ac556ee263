// Reading a whole small file without exceptions (a folder or an unreadable
// file is simply no content).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace orv::bedrock {

std::optional<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace orv::bedrock
