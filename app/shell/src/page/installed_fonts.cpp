// Which families of the page's font stacks this machine has, decided the way
// the web view's font lookup decides it (fontconfig's current configuration).
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "orv/shell/font_stacks.h"

namespace orv::shell {

namespace {

bool same_name(const FcChar8* a, const FcChar8* b) {
  return FcStrCmpIgnoreCase(a, b) == 0;
}

// A scalable font of `family` as the machine's configuration asks for it
// (every family name it adds, in order); the caller destroys the pattern.
FcPattern* substituted(const char* family) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  return pattern;
}

// The family names the web view accepts for `family`: the first name after
// the machine's configuration (the name itself, or what the configuration
// puts in its place, as for system-ui), and every name the configuration
// binds to it as firmly as the name itself (a strong alias). Adds them to `out`.
FcPattern* configured(const char* family, std::vector<std::string>& out) {
  FcPattern* pattern = substituted(family);
  FcValue value;
  FcValueBinding binding;
  for (int i = 0; FcPatternGetWithBinding(pattern, FC_FAMILY, i, &value, &binding) == FcResultMatch; ++i) {
    if (value.type != FcTypeString) continue;
    if (i == 0 || binding != FcValueBindingWeak) out.emplace_back(reinterpret_cast<const char*>(value.u.s));
  }
  return pattern;
}

// Whether the web view would find `family` here: the font fontconfig matches
// for it carries one of the accepted names. Errs towards "installed" (a
// family kept in vain costs a search; one dropped wrongly would change the
// drawing).
bool installed_family(const std::string& family) {
  std::vector<std::string> accepted;
  FcPattern* pattern = configured(family.c_str(), accepted);
  if (!accepted.empty() && accepted.front() != family) FcPatternDestroy(configured(accepted.front().c_str(), accepted));
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return false;
  bool found = false;
  FcChar8* name = nullptr;
  for (int i = 0; !found && FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i)
    for (const std::string& want : accepted)
      if (same_name(name, reinterpret_cast<const FcChar8*>(want.c_str()))) found = true;
  FcPatternDestroy(match);
  return found;
}

// Every family name of `family` after the machine's configuration, in order.
std::vector<std::string> configured_names(std::string_view family) {
  FcPattern* pattern = substituted(std::string(family).c_str());
  std::vector<std::string> names;
  FcChar8* name = nullptr;
  for (int i = 0; FcPatternGetString(pattern, FC_FAMILY, i, &name) == FcResultMatch; ++i)
    names.emplace_back(reinterpret_cast<const char*>(name));
  FcPatternDestroy(pattern);
  return names;
}

bool same_text(const std::string& a, const std::string& b) {
  return same_name(reinterpret_cast<const FcChar8*>(a.c_str()), reinterpret_cast<const FcChar8*>(b.c_str()));
}

// Whether system-ui may draw something other than sans-serif here: the
// configuration puts interface fonts before system-ui itself and falls back
// after it; when none of those fonts is installed and the fallback is
// exactly sans-serif's list, it is sans-serif under another name.
bool own_interface_font() {
  const std::vector<std::string> names = configured_names(kSystemUi);
  const auto self = std::find_if(names.begin(), names.end(), [](const std::string& n) {
    return same_text(n, std::string(kSystemUi));
  });
  if (self == names.end()) return true;
  const std::vector<std::string> sans = configured_names("sans-serif");
  if (!std::equal(self + 1, names.end(), sans.begin(), sans.end(), same_text)) return true;
  return std::any_of(names.begin(), self, installed_family);
}

}  // namespace

std::string installed_font_sheet(std::span<const FontStack> stacks) {
  if (stacks.empty()) return {};
  std::map<std::string, bool, std::less<>> known;
  return pruned_font_sheet(stacks, [&](std::string_view name) {
    auto it = known.find(name);
    if (it == known.end()) {
      const bool there = name == kSystemUi ? own_interface_font() : installed_family(std::string(name));
      it = known.emplace(std::string(name), there).first;
    }
    return it->second;
  });
}

}  // namespace orv::shell
