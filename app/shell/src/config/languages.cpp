// Preferred page languages from the environment.
#include "orv/shell/languages.h"

#include <algorithm>

namespace orv::shell {

namespace {

// "de_DE.UTF-8@euro" → "de-DE"; empty for C/POSIX and nonsense.
std::string tag_of(std::string_view locale) {
  // Cuts at the first '.' or '@', which drops encoding and modifier: "en_US.UTF-8" keeps "en_US".
  // When neither character is present, npos keeps the whole text.
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale.empty() || locale == "C" || locale == "POSIX") return {};
  std::string tag;
  for (char c : locale) {
    if (c == '_') c = '-';
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    // Any other character, such as a space or '+', discards the whole locale rather than just that
    // character.
    if (!ok) return {};
    tag.push_back(c);
  }
  return tag;
}

}  // namespace

std::vector<std::string> preferred_languages(std::string_view language_env, std::string_view lang_env) {
  std::vector<std::string> out;
  auto add = [&](std::string_view locale) {
    std::string tag = tag_of(locale);
    if (!tag.empty() && std::find(out.begin(), out.end(), tag) == out.end()) out.push_back(std::move(tag));
  };
  // Splits on ':'. Empty pieces ("de::fr") give empty tags, which add skips. LANG comes last, so
  // LANGUAGE "fr:de" with LANG "de_DE.UTF-8" gives fr, de, de-DE.
  while (!language_env.empty()) {
    const auto colon = language_env.find(':');
    add(language_env.substr(0, colon));
    if (colon == std::string_view::npos) break;
    language_env.remove_prefix(colon + 1);
  }
  add(lang_env);
  return out;
}

}  // namespace orv::shell
