// The local-file scheme's scope: which files the page may show.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orv::shell {

// The real path of a file that may be served: `requested` (an absolute,
// already decoded path) with every link resolved must be a regular file lying
// strictly inside the real path of one of `roots`, compared by whole path
// components (so "Minecraft BedrockX" is not inside "Minecraft Bedrock").
// None for relative paths, NUL bytes, missing files, folders, and anything
// that resolves outside.
std::optional<std::filesystem::path> scoped_file(std::string_view requested,
                                                 std::span<const std::filesystem::path> roots);

// The absolute path a local-file URL names: the part after
// "orvb-file://localhost/" (query and fragment dropped), percent-decoded
// once. None for another host or an empty path.
std::optional<std::string> file_url_path(std::string_view url);

}  // namespace orv::shell
