// The page's "auto" language follows the system: the preferred languages
// handed to the web view.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orv::shell {

// Languages from LANGUAGE (colon-separated) then LANG, most wanted first:
// encoding and modifier dropped ("de_DE.UTF-8@euro" → "de-DE"), "C" and
// "POSIX" skipped, no repeats.
std::vector<std::string> preferred_languages(std::string_view language_env, std::string_view lang_env);

}  // namespace orv::shell
