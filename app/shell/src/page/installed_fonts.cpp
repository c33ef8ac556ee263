// Which families of the page's font stacks this machine has, decided the way
// the web view's font lookup decides it (fontconfig's current configuration).
#include <fontconfig/fontconfig.h>

#include <map>
#include <string>
#include <vector>

#include "orv/shell/font_stacks.h"

namespace orv::shell {

namespace {

bool same_name(const FcChar8* a, const FcChar8* b) {
  return FcStrCmpIgnoreCase(a, b) == 0;
}

// The family names the web view accepts for `family`: the first name after
// the machine's configuration (the name itself, or what the configuration
// puts in its place, as for system-ui), and every name the configuration
// binds to it as firmly as the name itself (a strong alias). Adds them to `out`.
FcPattern* configured(const char* family, std::vector<std::string>& out) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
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

}  // namespace

std::string installed_font_sheet(std::span<const FontStack> stacks) {
  if (stacks.empty()) return {};
  std::map<std::string, bool, std::less<>> known;
  return pruned_font_sheet(stacks, [&](std::string_view name) {
    auto it = known.find(name);
    if (it == known.end()) it = known.emplace(std::string(name), installed_family(std::string(name))).first;
    return it->second;
  });
}

}  // namespace orv::shell
