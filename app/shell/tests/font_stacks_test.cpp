/*
 * Checks how the page's font tokens are read and then narrowed to the fonts a machine has.
 * font_stacks pulls each --f-* custom property out of a style sheet as a list of raw family
 * entries. family_name and is_generic_family normalise and classify one entry. pruned_font_sheet
 * turns the stacks and an installed-font predicate into an override :root block whose values carry
 * !important, or into an empty string when nothing would change. page_font_stacks feeds
 * font_stacks from a PageTable's compressed style sheets, and installed_font_sheet asks fontconfig
 * instead, which MachineFonts makes testable by making a private configuration current for each
 * case.
 */
#include <brotli/encode.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "orv/shell/font_stacks.h"
#include "orv/shell/page_table.h"
#include "orv_testing/temp_dir.h"

namespace orv::shell {
namespace {

// The page's tokens as its build writes them, among other declarations.
constexpr std::string_view kSheet =
    ":root{color-scheme:dark;--fg:#e8ecf1;--f-ui:\"Segoe UI Variable Text\", \"Segoe UI\", system-ui, -apple-system, "
    "\"Noto Sans\", sans-serif;--f-head:\"Segoe UI Variable Display\", \"Segoe UI\", system-ui, sans-serif;"
    "--f-mono:\"Cascadia Mono\", Consolas, \"SF Mono\", monospace}"
    "body{font:var(--t-m) / 1.45 var(--f-ui)}.mono{font-family:var(--f-mono)}";

// Entries keep their quotes and spelling, so family_name has to be applied before any lookup;
// stacks come out in declaration order, and the var(--f-ui) and var(--f-mono) uses in body and
// .mono add nothing.
TEST(FontStacksTest, ReadsTheFontTokensAsWritten) {
  const std::vector<FontStack> expected = {
      {"--f-ui", {"\"Segoe UI Variable Text\"", "\"Segoe UI\"", "system-ui", "-apple-system", "\"Noto Sans\"", "sans-serif"}},
      {"--f-head", {"\"Segoe UI Variable Display\"", "\"Segoe UI\"", "system-ui", "sans-serif"}},
      {"--f-mono", {"\"Cascadia Mono\"", "Consolas", "\"SF Mono\"", "monospace"}},
  };
  EXPECT_EQ(font_stacks(kSheet), expected);
}

// The cases pin down what counts as a declaration. Only a --f- property with a non-empty name
// after the prefix and a non-empty value is taken. Comments and string contents are skipped. A
// value ends at ';' or '}'. A later redeclaration of the same token is ignored.
TEST(FontStacksTest, OnlyDeclarationsCount) {
  struct Case {
    const char* name;
    std::string_view css;
    std::vector<FontStack> expected;
  } cases[] = {
      {"uses of a token are no declarations", ".a{font-family:var(--f-ui)}", {}},
      {"a comment is no declaration", "/* --f-ui: Gone; */:root{--f-ui:Kept, serif}", {{"--f-ui", {"Kept", "serif"}}}},
      {"a string is no declaration", ".a{content:\";--f-ui:x\"}", {}},
      {"blanks around the colon, the value ends at the block", ":root { --f-ui : 'A B' ,  C }", {{"--f-ui", {"'A B'", "C"}}}},
      {"the first declaration counts", ":root{--f-ui:A}:root[x]{--f-ui:B}", {{"--f-ui", {"A"}}}},
      {"a quoted comma stays in its family", ":root{--f-ui:\"A, B\", C;}", {{"--f-ui", {"\"A, B\"", "C"}}}},
      {"other tokens and empty values are left alone", ":root{--fg:#fff;--f-:x;--f-ui:;--f-x:A}", {{"--f-x", {"A"}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(font_stacks(c.css), c.expected) << c.name;
}

// family_name strips one pair of matching quotes, undoes a backslash escape and collapses runs of
// blanks, so '  Segoe   UI\tText ' becomes 'Segoe UI Text'; generic names match without regard to
// case, as Sans-Serif shows.
TEST(FontStacksTest, FamilyNamesAndGenericFamilies) {
  EXPECT_EQ(family_name("\"Segoe UI\""), "Segoe UI");
  EXPECT_EQ(family_name("'It\\'s'"), "It's");
  EXPECT_EQ(family_name("  Segoe   UI\tText "), "Segoe UI Text");
  EXPECT_EQ(family_name("-apple-system"), "-apple-system");
  for (const char* generic : {"serif", "sans-serif", "monospace", "cursive", "fantasy", "Sans-Serif", "system-ui"})
    EXPECT_TRUE(is_generic_family(generic)) << generic;
  // Looked up like any family: the web view finds these only where the machine has a font for them.
  for (const char* named : {"-apple-system", "ui-monospace", "sans"})
    EXPECT_FALSE(is_generic_family(named)) << named;
}

// The predicate stands for the machine's font list. Families it rejects are removed, generic
// families other than system-ui are kept without asking, and each stack keeps its order. system-ui
// is expected to survive when installed or when an installed named family follows it, as --f-ui
// with Noto Sans shows, while --f-head loses it in that same case.
TEST(FontStacksTest, PrunedSheetKeepsInstalledAndGenericFamiliesInOrder) {
  const auto stacks = font_stacks(kSheet);
  struct Case {
    const char* name;
    std::set<std::string_view> installed;
    std::string expected;
  } cases[] = {
      {"every family there: nothing to change",
       {"Segoe UI Variable Text", "Segoe UI", "system-ui", "-apple-system", "Noto Sans", "Segoe UI Variable Display",
        "Cascadia Mono", "Consolas", "SF Mono"},
       ""},
      {"a bare machine with an interface font: only the generic families",
       {"system-ui"},
       ":root{--f-ui:system-ui, sans-serif !important;--f-head:system-ui, sans-serif !important;"
       "--f-mono:monospace !important;}"},
      {"a bare machine whose interface font is sans-serif: system-ui goes too",
       {},
       ":root{--f-ui:sans-serif !important;--f-head:sans-serif !important;--f-mono:monospace !important;}"},
      {"a machine with Noto and Cascadia Mono: system-ui stays where Noto follows it",
       {"Noto Sans", "Cascadia Mono"},
       ":root{--f-ui:system-ui, \"Noto Sans\", sans-serif !important;--f-head:sans-serif !important;"
       "--f-mono:\"Cascadia Mono\", monospace !important;}"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> asked;
    // Records every name the predicate receives, so the loop below can check which families were
    // looked up at all.
    const std::string sheet = pruned_font_sheet(stacks, [&](std::string_view name) {
      asked.emplace_back(name);
      return c.installed.contains(name);
    });
    EXPECT_EQ(sheet, c.expected) << c.name;
    // Of the generic families only system-ui is asked about.
    for (const auto& name : asked)
      EXPECT_TRUE(!is_generic_family(name) || name == kSystemUi) << c.name << ": " << name;
  }
}

TEST(FontStacksTest, AStackThatWouldLoseEveryFamilyStays) {
  // --f-brand has no generic family behind its one font, so removing that font would leave
  // nothing; it is left out of the sheet, which keeps the page's own declaration in force, while
  // --f-ui shrinks to sans-serif.
  const auto stacks = font_stacks(":root{--f-brand:\"Only Font\";--f-ui:A, sans-serif}");
  EXPECT_EQ(pruned_font_sheet(stacks, [](std::string_view) { return false; }),
            ":root{--f-ui:sans-serif !important;}");
}

TEST(FontStacksTest, ThePageStacksComeFromItsStyleSheetsOnly) {
  // Compresses into a buffer of Brotli's worst-case size; BrotliEncoderCompress reads size as the
  // buffer's capacity and writes back the bytes used, which resize then keeps.
  auto compressed = [](std::string_view text) {
    std::string out(BrotliEncoderMaxCompressedSize(text.size()), '\0');
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                      reinterpret_cast<const uint8_t*>(text.data()), &size,
                                      reinterpret_cast<uint8_t*>(out.data())));
    out.resize(size);
    return out;
  };
  // The script holds text shaped like a :root declaration, and the expected result equals the CSS
  // alone, so only the .css entry may be parsed.
  const std::string css = compressed(kSheet), script = compressed("x=':root{--f-ui:Nope}'");
  auto entry = [](std::string_view path, const std::string& data, std::size_t plain) {
    return PageEntry{path, reinterpret_cast<const unsigned char*>(data.data()), data.size(), plain};
  };
  const PageEntry entries[] = {entry("/assets/index-1.css", css, kSheet.size()),
                               entry("/assets/index-1.js", script, 23)};
  EXPECT_EQ(page_font_stacks(PageTable{entries, {}, {}}), font_stacks(kSheet));
}

// fontconfig keeps the machine's configuration, loaded on first use, until
// FcFini; ending it after the tests lets the leak checker see only real leaks.
class FontconfigEnd : public ::testing::Environment {
 public:
  void TearDown() override { FcFini(); }
};
// Registered during static initialisation so it exists before any test runs; Google Test takes
// ownership of the environment and calls TearDown once after the last test.
[[maybe_unused]] const auto* const kFontconfigEnd = ::testing::AddGlobalTestEnvironment(new FontconfigEnd);

// A font configuration of its own: one font of this machine, which also
// answers to the family names given (as a machine that has those fonts), made
// fontconfig's current configuration for the test's life.
class MachineFonts {
 public:
  // The font file is picked before the new configuration is set, because a_font_file consults
  // whichever configuration is current. Each also_named entry becomes a scan-time rule that
  // appends that family name to the copied font, so one file answers to every listed name. rules
  // is pasted in verbatim before the closing tag.
  explicit MachineFonts(const std::vector<std::string>& also_named, std::string_view rules = {}) {
    const std::filesystem::path font = a_font_file();
    std::filesystem::create_directories(dir_ / "fonts");
    std::filesystem::copy_file(font, dir_ / "fonts" / font.filename());
    std::string conf = "<?xml version=\"1.0\"?>\n<fontconfig>\n<dir>" + (dir_ / "fonts").string() +
                       "</dir>\n<cachedir>" + (dir_ / "cache").string() + "</cachedir>\n";
    for (const auto& name : also_named)
      conf += "<match target=\"scan\"><edit name=\"family\" mode=\"append_last\"><string>" + name +
              "</string></edit></match>\n";
    conf += rules;
    conf += "</fontconfig>\n";
    orv::testing::write_file(dir_ / "fonts.conf", conf);
    // FcConfigReference with null takes a reference on the current configuration, which keeps it
    // alive while it is replaced so the destructor can put it back.
    previous_ = FcConfigReference(nullptr);
    FcConfig* config = FcConfigCreate();
    EXPECT_TRUE(FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>((dir_ / "fonts.conf").c_str()), FcTrue));
    EXPECT_TRUE(FcConfigBuildFonts(config));
    EXPECT_TRUE(FcConfigSetCurrent(config));
    FcConfigDestroy(config);  // the current configuration holds its own reference
  }
  ~MachineFonts() {
    // Restores the previous configuration, then drops the reference taken in the constructor; this
    // body runs before dir_ is destroyed, so fontconfig is switched away before the temporary
    // fonts and cache are removed.
    FcConfigSetCurrent(previous_);
    FcConfigDestroy(previous_);
  }
  MachineFonts(const MachineFonts&) = delete;
  MachineFonts& operator=(const MachineFonts&) = delete;

 private:
  // The file of the font this machine draws sans-serif with.
  static std::filesystem::path a_font_file() {
    // Asks fontconfig which file it would draw sans-serif with, applying the configuration's
    // substitutions and the defaults before matching, as a real lookup does.
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcChar8* file = nullptr;
    std::filesystem::path path;
    // The file string belongs to match, so it is copied into path before match is destroyed.
    if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) path = reinterpret_cast<char*>(file);
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    // An empty path means no font file matched; this expectation names that cause before the copy
    // in the constructor fails on it.
    EXPECT_FALSE(path.empty()) << "no font on this machine";
    return path;
  }

  orv::testing::TempDir dir_;
  FcConfig* previous_ = nullptr;
};

// The generic families as a desktop's configuration makes them: system-ui
// prefers interface fonts and falls back to sans-serif, which prefers a
// family of its own.
constexpr std::string_view kDesktopRules =
    "<alias><family>system-ui</family><prefer><family>Cantarell</family><family>Noto Sans UI</family></prefer>"
    "<default><family>sans-serif</family></default></alias>\n"
    "<alias><family>sans-serif</family><prefer><family>Test Sans</family></prefer></alias>\n";

// Same stacks as above, but installed_font_sheet asks fontconfig. The cases expect names to match
// regardless of case. They expect system-ui to be dropped only when the configuration resolves it
// through its sans-serif default, as with kDesktopRules and only Test Sans. A preferred interface
// font, a different fallback, or an installed named family after it keeps system-ui.
TEST(FontStacksTest, TheSheetForThisMachineDropsOnlyTheFamiliesItLacks) {
  const auto stacks = font_stacks(kSheet);
  struct Case {
    const char* name;
    std::vector<std::string> fonts;
    std::string_view rules;  // the configuration's own rules besides the fonts
    std::string expected;
  } cases[] = {
      {"a machine with every family of the stacks: the page's own stacks stay",
       {"Segoe UI Variable Text", "Segoe UI", "system-ui", "-apple-system", "Noto Sans", "Segoe UI Variable Display",
        "Cascadia Mono", "Consolas", "SF Mono"},
       {},
       ""},
      {"a machine with none of them: only the generic families, never searched for",
       {},
       {},
       ":root{--f-ui:system-ui, sans-serif !important;--f-head:system-ui, sans-serif !important;"
       "--f-mono:monospace !important;}"},
      {"a machine with some, whatever the case of their names",
       {"segoe ui", "Cascadia Mono"},
       {},
       ":root{--f-ui:\"Segoe UI\", system-ui, sans-serif !important;--f-head:\"Segoe UI\", system-ui, sans-serif !important;"
       "--f-mono:\"Cascadia Mono\", monospace !important;}"},
      {"no interface font: system-ui resolves through sans-serif, so it goes",
       {"Test Sans"},
       kDesktopRules,
       ":root{--f-ui:sans-serif !important;--f-head:sans-serif !important;--f-mono:monospace !important;}"},
      {"an interface font the configuration prefers: system-ui stays",
       {"Test Sans", "Noto Sans UI"},
       kDesktopRules,
       ":root{--f-ui:system-ui, sans-serif !important;--f-head:system-ui, sans-serif !important;"
       "--f-mono:monospace !important;}"},
      {"a fallback other than sans-serif's: system-ui stays",
       {"Test Sans"},
       "<alias><family>system-ui</family><prefer><family>Cantarell</family></prefer>"
       "<default><family>serif</family></default></alias>\n",
       ":root{--f-ui:system-ui, sans-serif !important;--f-head:system-ui, sans-serif !important;"
       "--f-mono:monospace !important;}"},
      {"Noto Sans between them: system-ui stays",
       {"Test Sans", "Noto Sans"},
       kDesktopRules,
       ":root{--f-ui:system-ui, \"Noto Sans\", sans-serif !important;--f-head:sans-serif !important;"
       "--f-mono:monospace !important;}"},
  };
  for (const auto& c : cases) {
    // A fresh configuration per iteration: the one built for a case is current only until fonts
    // goes out of scope at the end of the loop body.
    MachineFonts fonts(c.fonts, c.rules);
    EXPECT_EQ(installed_font_sheet(stacks), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace orv::shell
