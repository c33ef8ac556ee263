// The font stacks of the page's style sheet, and the same stacks without the
// families a machine does not have.
//
// The web view looks up every family of a stack in order, for every size and
// weight the page uses, until one is installed; a family that is missing is a
// search that finds nothing. Families named for another system ("Segoe UI" on
// Linux) cost such a search each, and change nothing of what is drawn, since
// the first installed family of the stack is drawn either way.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orv::shell {

struct PageTable;

// One font token of the style sheet: a custom property named "--f-…" whose
// value is a font-family list.
struct FontStack {
  std::string property;               // "--f-ui"
  std::vector<std::string> families;  // as written, quotes included: "\"Segoe UI\"", "system-ui"
  bool operator==(const FontStack&) const = default;
};

// The "--f-…" declarations of a style sheet, in order, each property once
// (the first declaration counts).
std::vector<FontStack> font_stacks(std::string_view css);

// The font stacks of every style sheet of the page, in the table's order.
std::vector<FontStack> page_font_stacks(const PageTable& pages);

// A family's name as the font system sees it: quotes and escapes removed,
// runs of blanks in an unquoted name made one space.
std::string family_name(std::string_view written);

// The generic family of the desktop's own interface font.
inline constexpr std::string_view kSystemUi = "system-ui";

// True for the generic families the web view resolves itself: serif,
// sans-serif, monospace, cursive, fantasy and system-ui (the desktop's own
// interface font). Every other name, -apple-system included, is looked up as
// a family.
bool is_generic_family(std::string_view name);

// A user style sheet that gives every stack from which `installed` drops a
// family the remaining families, in their order, as an important declaration
// on the root. Generic families stay, except a system-ui that sans-serif
// follows when `installed("system-ui")` says the machine has no interface
// font of its own (the web view then searches every name of the interface
// fonts and of sans-serif for each size and weight, to draw what sans-serif
// draws). A stack that would lose every family stays as it is. Empty when
// nothing is dropped.
std::string pruned_font_sheet(std::span<const FontStack> stacks,
                              const std::function<bool(std::string_view name)>& installed);

// pruned_font_sheet for this machine: a family counts as installed when the
// font fontconfig's current configuration matches for it carries the name, or
// a name the configuration binds to it firmly, as the web view's own lookup
// accepts it. system-ui counts as installed unless the configuration makes it
// exactly sans-serif here: none of the interface fonts it puts before
// system-ui is installed and the names after it are sans-serif's own. Each
// family is looked up once. (installed_fonts.cpp)
std::string installed_font_sheet(std::span<const FontStack> stacks);

}  // namespace orv::shell
