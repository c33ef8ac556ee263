// The window background that goes with the page's theme.
#include "orv/shell/theme_background.h"

#include <nlohmann/json.hpp>

namespace orv::shell {

Rgba theme_background(std::string_view theme) { return theme == "light" ? kLightBackground : kDarkBackground; }

std::optional<Rgba> background_for_call(std::string_view command, std::string_view args_json) {
  if (command != "set_settings") return std::nullopt;
  // Parses without exceptions: malformed text gives a discarded value that fails is_object, so a
  // bad call yields none instead of throwing.
  const nlohmann::json args = nlohmann::json::parse(args_json, nullptr, false);
  if (!args.is_object()) return std::nullopt;
  const auto patch = args.find("patch");
  if (patch == args.end() || !patch->is_object()) return std::nullopt;
  const auto theme = patch->find("theme");
  if (theme == patch->end() || !theme->is_string()) return std::nullopt;
  // Only a string theme counts: {"patch":{"theme":"light"}} gives the light background, and any
  // other string, such as "system", gives the dark one.
  return theme_background(theme->get<std::string>());
}

}  // namespace orv::shell
