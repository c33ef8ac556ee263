// The window's own background follows the page's theme. It shows around the
// page (the resize frame) and before the page has painted, so it must match
// the page background of the theme the page shows.
#pragma once

#include <optional>
#include <string_view>

#include "orv/shell/app_config.h"

namespace orv::shell {

// The page background of `theme`: the light one for exactly "light", the dark
// one for anything else (the page's own rule).
Rgba theme_background(std::string_view theme);

// The background a page call asks for: a `set_settings` call whose patch sets
// the theme to a text names that theme's background (the page applies a new
// theme to itself at once and then stores it); every other call none.
std::optional<Rgba> background_for_call(std::string_view command, std::string_view args_json);

}  // namespace orv::shell
