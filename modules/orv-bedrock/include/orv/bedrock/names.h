// Text helpers for folder names, display texts and links.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orv::bedrock {

// Display text made into a Windows-safe folder name of at most 48 characters;
// "pack" when nothing usable remains.
std::string safe_folder_name(std::string_view text);

// Removes the game's "§x" formatting codes, then surrounding white space.
std::string strip_format_codes(std::string_view text);

// Every byte but ASCII letters, digits and "-._~" as %XX.
std::string percent_encode(std::string_view text);

// Drops "|" and control characters, then keeps at most `limit` characters.
std::string sanitize_field(std::string_view text, std::size_t limit);

}  // namespace orv::bedrock
