/*
 * Checks which window background the shell picks for a theme and when a settings call from the
 * page changes it. Only set_settings with a JSON object whose patch is an object holding a string
 * theme names a background: light for exactly "light", dark for any other string. Every other call
 * gives nothing, leaving the window as it is.
 */
#include <gtest/gtest.h>

#include "orv/shell/theme_background.h"

namespace orv::shell {
namespace {

TEST(ThemeBackgroundTest, LightOnlyForExactlyLight) {
  EXPECT_EQ(theme_background("light"), kLightBackground);
  for (const char* theme : {"dark", "", "Light", "light ", "blue"}) EXPECT_EQ(theme_background(theme), kDarkBackground) << theme;
}

TEST(ThemeBackgroundTest, ASettingsCallThatSetsTheThemeNamesItsBackground) {
  struct Case {
    const char* command;
    const char* args;
    std::optional<Rgba> expected;
  } cases[] = {
      {"set_settings", R"({"patch":{"theme":"light"}})", kLightBackground},
      {"set_settings", R"({"patch":{"theme":"dark"}})", kDarkBackground},
      {"set_settings", R"({"patch":{"lowSpec":true,"theme":"sepia"}})", kDarkBackground},
      {"set_settings", R"({"patch":{"language":"de"}})", std::nullopt},  // no theme: the window stays as it is
      {"set_settings", R"({"patch":{"theme":null}})", std::nullopt},
      {"set_settings", R"({"patch":{"theme":1}})", std::nullopt},
      {"set_settings", R"({"patch":"light"})", std::nullopt},
      {"set_settings", R"({"theme":"light"})", std::nullopt},
      {"set_settings", R"([])", std::nullopt},
      {"set_settings", R"({"patch":{"theme":"light")", std::nullopt},  // not JSON
      {"get_settings", R"({"patch":{"theme":"light"}})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(background_for_call(c.command, c.args), c.expected) << c.command << " " << c.args;
}

}  // namespace
}  // namespace orv::shell
