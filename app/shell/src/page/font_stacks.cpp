// Reading the page's font tokens and dropping the families a machine lacks.
#include "orv/shell/font_stacks.h"

#include "orv/shell/page_table.h"

#include <algorithm>
#include <cctype>

namespace orv::shell {

namespace {

// Custom properties whose names begin with this prefix are read as font stacks, so "--f-body:
// Inter, sans-serif" yields the property "--f-body".
constexpr std::string_view kStackPrefix = "--f-";

// The CSS whitespace set; a vertical tab is not blank here.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool is_name_char(char c) {
  // The cast avoids undefined behaviour for negative chars, and every byte from 0x80 up counts, so
  // UTF-8 names stay whole.
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// An all-blank input becomes an empty view.
std::string_view trim(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// The style sheet without its comments; strings are kept whole.
std::string without_comments(std::string_view css) {
  std::string out;
  // The output is never longer than the input, because each comment shrinks to one space.
  out.reserve(css.size());
  char quote = 0;
  for (std::size_t i = 0; i < css.size(); ++i) {
    const char c = css[i];
    if (quote) {
      out.push_back(c);
      // An escaped character is copied with its backslash, so an escaped quote does not end the
      // string.
      if (c == '\\' && i + 1 < css.size()) out.push_back(css[++i]);
      else if (c == quote) quote = 0;
    } else if (c == '/' && i + 1 < css.size() && css[i + 1] == '*') {
      const auto end = css.find("*/", i + 2);
      i = end == std::string_view::npos ? css.size() : end + 1;
      // The single space keeps the tokens on either side of a comment from joining.
      out.push_back(' ');
    } else {
      if (c == '"' || c == '\'') quote = c;
      out.push_back(c);
    }
  }
  return out;
}

// The text with the inside of every string blanked (same length), so that
// searching it finds only what stands outside strings.
std::string blank_strings(std::string_view css) {
  // The length stays the same so that an index found in this copy points at the same character in
  // the original.
  std::string out(css);
  char quote = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    if (!quote) {
      if (c == '"' || c == '\'') quote = c;
    } else if (c == quote) {
      quote = 0;
    } else {
      out[i] = ' ';
      // The quotes stay and only what lies between them is blanked, including an escaped
      // character.
      if (c == '\\' && i + 1 < out.size()) out[++i] = ' ';
    }
  }
  return out;
}

// Splits at the top-level `separator`s (not inside quotes or brackets). With
// `end`, stops at the first top-level ';' or '}' (the end of a declaration's
// value) and reports its position there.
std::vector<std::string_view> split_top_level(std::string_view text, char separator, std::size_t* end = nullptr) {
  std::vector<std::string_view> parts;
  char quote = 0;
  int depth = 0;
  std::size_t start = 0, i = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      // Skipping after a backslash keeps an escaped quote from closing the string.
      if (c == '\\') ++i;
      else if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '(' || c == '[') {
      ++depth;
    } else if ((c == ')' || c == ']') && depth > 0) {
      --depth;
    } else if (depth == 0 && end && (c == ';' || c == '}')) {
      break;
    } else if (depth == 0 && c == separator) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  // The last part is always pushed, so empty text gives one empty part and "a,b" gives "a" and
  // "b".
  parts.push_back(text.substr(start, i - start));
  // The position is relative to `text`: the terminator's index, or text.size() when none was
  // found.
  if (end) *end = i;
  return parts;
}

}  // namespace

std::vector<FontStack> font_stacks(std::string_view css_text) {
  const std::string css = without_comments(css_text);
  // Searches run on `outside`, so a prefix inside a string is never matched. Names and values are
  // read from `css` at the same indices, so strings in values stay intact.
  const std::string outside = blank_strings(css);
  std::vector<FontStack> stacks;
  std::size_t at = 0;
  while ((at = outside.find(kStackPrefix, at)) != std::string::npos) {
    // A declaration starts a block or follows another one.
    std::size_t before = at;
    while (before > 0 && is_blank(outside[before - 1])) --before;
    // Only a match at the start, or after '{' or ';' (blanks skipped), is a declaration. This
    // skips "var(--f-body)" and "a--f-x".
    const bool declaration = before == 0 || outside[before - 1] == '{' || outside[before - 1] == ';';
    std::size_t name_end = at + kStackPrefix.size();
    while (name_end < css.size() && is_name_char(css[name_end])) ++name_end;
    std::size_t colon = name_end;
    while (colon < css.size() && is_blank(css[colon])) ++colon;
    // A rejected match resumes past its name, and a bare "--f-" with no name after it is rejected.
    if (!declaration || name_end == at + kStackPrefix.size() || colon >= css.size() || css[colon] != ':') {
      at = name_end;
      continue;
    }
    std::size_t value_end = 0;
    // The value runs to the end of the sheet; split_top_level cuts it at the first top-level ';'
    // or '}'.
    const std::string_view value = std::string_view(css).substr(colon + 1);
    FontStack stack{css.substr(at, name_end - at), {}};
    for (std::string_view family : split_top_level(value, ',', &value_end)) {
      family = trim(family);
      if (!family.empty()) stack.families.emplace_back(family);
    }
    // value_end counts from just after the colon, so the next search starts at the terminator.
    at = colon + 1 + value_end;
    // Within one sheet the first declaration of a property wins, and a stack whose families are
    // all empty is dropped.
    const bool seen = std::any_of(stacks.begin(), stacks.end(),
                                  [&](const FontStack& s) { return s.property == stack.property; });
    if (!seen && !stack.families.empty()) stacks.push_back(std::move(stack));
  }
  return stacks;
}

// Stacks from different CSS files are not merged, so one property may appear once per file. An
// entry that fails to decompress is skipped.
std::vector<FontStack> page_font_stacks(const PageTable& pages) {
  std::vector<FontStack> stacks;
  for (const PageEntry& entry : pages.entries) {
    if (mime_type_for(entry.path) != "text/css") continue;
    if (auto css = decompress_entry(entry)) {
      auto found = font_stacks(*css);
      stacks.insert(stacks.end(), found.begin(), found.end());
    }
  }
  return stacks;
}

// A quoted name yields the text up to the closing quote, with backslashes removed; an unclosed
// quote takes the rest. Unquoted runs of blanks shrink to one space: "  Noto   Sans " becomes
// "Noto Sans".
std::string family_name(std::string_view written) {
  written = trim(written);
  std::string name;
  if (!written.empty() && (written.front() == '"' || written.front() == '\'')) {
    const char quote = written.front();
    for (std::size_t i = 1; i < written.size() && written[i] != quote; ++i) {
      if (written[i] == '\\' && i + 1 < written.size()) ++i;
      name.push_back(written[i]);
    }
    return name;
  }
  bool blank = false;
  for (char c : written) {
    if (is_blank(c)) {
      blank = true;
      continue;
    }
    // After the trim no blank can come first; the empty check keeps the name from starting with a
    // space.
    if (blank && !name.empty()) name.push_back(' ');
    blank = false;
    name.push_back(c);
  }
  return name;
}

bool is_generic_family(std::string_view name) {
  static constexpr std::string_view kGeneric[] = {"serif", "sans-serif", "monospace", "cursive", "fantasy", kSystemUi};
  std::string lower(name);
  // The lowercased name is compared with the list entries exactly as they are written.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return std::find(std::begin(kGeneric), std::end(kGeneric), lower) != std::end(kGeneric);
}

namespace {

bool same_family(std::string_view a, std::string_view b) {
  // The comparison is case-insensitive for ASCII only, and the lengths must be equal.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// The families of one stack that stay. A system-ui followed by sans-serif
// goes when the machine has no interface font of its own: the font system
// then resolves it through sans-serif, the family after it.
std::vector<std::string_view> kept_families(const FontStack& stack,
                                            const std::function<bool(std::string_view name)>& installed) {
  std::vector<std::string_view> kept;
  for (const std::string& family : stack.families) {
    const std::string name = family_name(family);
    // Generic names are always kept. The kept entries are the written forms, quotes included, and
    // the views point into `stack`.
    if (is_generic_family(name) || installed(name)) kept.push_back(family);
  }
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    // system-ui passes the first filter as a generic, so only this pass can drop it, and only when
    // sans-serif comes right after it. For [Inter, system-ui, sans-serif] with neither Inter nor
    // an interface font present, the result is [sans-serif].
    const bool through_next = i + 1 < kept.size() && same_family(family_name(kept[i]), kSystemUi) &&
                              same_family(family_name(kept[i + 1]), "sans-serif") && !installed(kSystemUi);
    if (!through_next) out.push_back(kept[i]);
  }
  return out;
}

}  // namespace

std::string pruned_font_sheet(std::span<const FontStack> stacks,
                              const std::function<bool(std::string_view name)>& installed) {
  std::string declarations;
  for (const FontStack& stack : stacks) {
    const std::vector<std::string_view> kept = kept_families(stack, installed);
    // Nothing is written when no family was dropped, or when every family was, since that would
    // leave the property with no value.
    if (kept.empty() || kept.size() == stack.families.size()) continue;
    declarations += stack.property;
    declarations += ':';
    for (std::size_t i = 0; i < kept.size(); ++i) {
      if (i) declarations += ", ";
      declarations += kept[i];
    }
    // !important lets this override the page's own declaration of the property.
    declarations += " !important;";
  }
  // For example ":root{--f-body:sans-serif !important;}", or an empty string when nothing needs
  // overriding.
  return declarations.empty() ? std::string() : ":root{" + declarations + "}";
}

}  // namespace orv::shell
