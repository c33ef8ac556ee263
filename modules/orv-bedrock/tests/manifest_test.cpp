/*
 * Tests the lenient manifest reader in stages. manifest_prepass first rewrites relaxed JSON (BOMs,
 * comments, trailing commas, raw control characters in strings, leading zeros) into text
 * nlohmann::json accepts. parse_manifest then reads the header and other fields, with a fallback
 * for each field. The version, UUID and pack-fact helpers are also checked on their own. Every
 * failure is a Parse error carrying a reason code and the source name, while most wrongly typed
 * field values are dropped or defaulted instead of failing the whole manifest.
 */
#include "orv/bedrock/manifest.h"

#include <gtest/gtest.h>

#include <string>

namespace orv::bedrock {
namespace {

using V = ManifestVersion;

// Canonical lower-case hyphenated form; upper-case or unhyphenated input is expected to normalise
// to exactly this.
constexpr const char* kUuid = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";

// header_body is spliced into the header object after the uuid, so it must start with a comma.
// rest goes after the header, just before the outer brace closes.
std::string with_header(const std::string& header_body, const std::string& rest = "") {
  return std::string(R"({"header": {"uuid": ")") + kUuid + "\"" + header_body + "}" + rest + "}";
}

TEST(ManifestPrepass, RewritesLenientSyntax) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"\xEF\xBB\xBF\xEF\xBB\xBF{}", "{}"},
      {"{}\xEF\xBB\xBF", "{}\xEF\xBB\xBF"},
      {"[1, 2, ]", "[1, 2 ]"},
      {"{\"a\": 1,\n\t}", "{\"a\": 1\n\t}"},
      {"[1,\xE3\x80\x80]", "[1\xE3\x80\x80]"},  // U+3000 is white space
      {"[1,\x0b\x0c\xC2\x85]", "[1\x0b\x0c\xC2\x85]"},  // VT, FF and U+0085 are white space
      {"[1,\x1f]", "[1,\x1f]"},                      // U+001F is not
      {"[1, // c\n]", "[1, \n]"},            // a comment is not skipped in the look-ahead
      {"[1, 2,", "[1, 2,"},
      {"a /* x */ b", "a  b"},
      {"a /*/ b */c", "a c"},
      {"a /* never closed", "a "},
      {"a // rest", "a "},
      {"a / b /", "a / b /"},
      {"\"a//b\"", "\"a//b\""},
      {"\"x\\\"//y\"", "\"x\\\"//y\""},
      {"\"a\tb\nc\rd\x0c" "e\x01\"", "\"a\\tb\\nc\\rd e \""},
      {"\"a\\\n\"", "\"a\\\n\""},  // an escaped character is never replaced
      {"\t\n", "\t\n"},
      {"[007, 00, -05, 000.5, 10, 1.05, 1e05, 0.5, 0]", "[7, 0, -5, 0.5, 10, 1.05, 1e05, 0.5, 0]"},
      {"00", "0"},
      {"x05", "x05"},
      {"\"05\"", "\"05\""},
      {"\"unterminated \\", "\"unterminated \\"},
  };
  for (const auto& c : cases) EXPECT_EQ(manifest_prepass(c.in), c.out) << c.in;
}

// Mixes the lenient forms in one document: a doubled BOM, line and block comments, trailing commas
// and a zero-padded version part. The name loses each two-byte marker and the letter after it,
// then is trimmed. format_version defaults to 1 when absent.
TEST(ParseManifest, ReadsLenientManifest) {
  std::string text = "\xEF\xBB\xBF\xEF\xBB\xBF{\"header\": // the header\n{\"name\": \"\xC2\xA7" "aMy \xC2\xA7lPack \","
                     " /* between */ \"uuid\": \"" + std::string(kUuid) +
                     "\", \"version\": [1, 02, 0],}, \"modules\": [{\"type\": \"Resources\"},],}";
  auto m = parse_manifest(text, "src");
  ASSERT_TRUE(m) << m.error().message;
  EXPECT_EQ(m->version, (V{1, 2, 0, {}}));
  EXPECT_EQ(m->name, "My Pack");
  EXPECT_EQ(m->uuid, kUuid);
  EXPECT_EQ(pack_kind(*m), PackKind::Resources);
  EXPECT_EQ(m->format_version, 1u);
}

// A non-object module is kept with an empty type, and a string dependency is kept with no uuid.
// Non-string capabilities and null authors are skipped. Text is trimmed, module types are
// lower-cased, a 32-digit hex uuid is hyphenated and lower-cased, a blank uuid becomes absent, and
// the short "ABC" is only lower-cased. A missing header version gives the zero version. 4294967298
// is 2^32 + 2, so format_version wraps to 2.
TEST(ParseManifest, FieldsByTheTable) {
  auto text = with_header(R"(, "description": "  d  ", "min_engine_version": [1, 20, 0])",
                          R"(, "modules": [5, {"type": "DATA", "uuid": " ABCDEF00112233445566778899AABBCC ", "version": "2.0.0"}],
       "dependencies": ["x", {"uuid": "  ", "module_name": "", "version": "1.9.0-Beta"}, {"uuid": "ABC"}],
       "capabilities": ["experimental_custom_ui", 3, "chemistry"],
       "metadata": {"authors": ["a", null, "b"]}, "format_version": 4294967298)");
  auto m = parse_manifest(text, "src");
  ASSERT_TRUE(m) << m.error().message;
  EXPECT_EQ(m->description, "d");
  EXPECT_EQ(m->version, V{});
  EXPECT_EQ(m->min_engine_version, (V{1, 20, 0, {}}));
  ASSERT_EQ(m->modules.size(), 2u);
  EXPECT_EQ(m->modules[0].type, "");
  EXPECT_EQ(m->modules[1].type, "data");
  EXPECT_EQ(m->modules[1].uuid, "abcdef00-1122-3344-5566-778899aabbcc");
  EXPECT_EQ(m->modules[1].version, (V{2, 0, 0, {}}));
  ASSERT_EQ(m->dependencies.size(), 3u);
  EXPECT_FALSE(m->dependencies[0].uuid);
  EXPECT_FALSE(m->dependencies[1].uuid);
  EXPECT_EQ(m->dependencies[1].module_name, "");
  EXPECT_EQ(m->dependencies[2].uuid, "abc");
  EXPECT_EQ(m->capabilities, (std::vector<std::string>{"experimental_custom_ui", "chemistry"}));
  EXPECT_EQ(m->authors, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(m->format_version, 2u);
  EXPECT_TRUE(is_experimental(*m));
}

// Only a non-negative integer is taken. A string, negative or fractional value falls back to 1,
// while an explicit 0 is kept.
TEST(ParseManifest, FormatVersion) {
  struct Case {
    const char* value;
    std::uint32_t expected;
  } cases[] = {{"2", 2}, {"\"2\"", 1}, {"-2", 1}, {"2.5", 1}, {"0", 0}};
  for (const auto& c : cases) {
    auto m = parse_manifest(with_header("", std::string(", \"format_version\": ") + c.value), "s");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->format_version, c.expected) << c.value;
  }
}

// Empty, unreadable or too-deep text gives manifestJson. A root without a header key gives
// manifestNoHeader. A non-object header or a bad uuid gives manifestBadUuid.
TEST(ParseManifest, Failures) {
  // The object and 127 arrays in it are 128 levels; one array more is 129.
  std::string deep_ok(127, '[');
  deep_ok = "{\"x\": " + deep_ok + std::string(127, ']') + ", \"header\": {\"uuid\": \"" + kUuid + "\"}}";
  std::string deep_bad = "{\"x\": " + std::string(128, '[') + std::string(128, ']') + "}";
  struct Case {
    std::string text;
    const char* reason;
    const char* message;  // empty: the reader's own
  } cases[] = {
      {" \t\r\n", "manifestJson", "empty manifest"},
      {"/* only a comment */", "manifestJson", "empty manifest"},
      {"  /* never closed {\"header\": {}}", "manifestJson", "empty manifest"},
      {"[1, // c\n]", "manifestJson", ""},
      {"{\"header\": {}, // c\n}", "manifestJson", ""},  // the comma stays before the brace
      {"{\"a\": }", "manifestJson", ""},
      {deep_bad, "manifestJson", ""},
      {"[{\"header\": {}}]", "manifestNoHeader", "manifest has no header"},
      {"{\"head\": 1}", "manifestNoHeader", "manifest has no header"},
      {"{\"header\": 5}", "manifestBadUuid", "manifest header.uuid is missing or not a UUID"},
      {"{\"header\": {\"uuid\": \" {ABC} \"}}", "manifestBadUuid", "manifest header.uuid is missing or not a UUID"},
  };
  for (const auto& c : cases) {
    auto m = parse_manifest(c.text, "pack/manifest.json");
    ASSERT_FALSE(m) << c.text;
    EXPECT_EQ(m.error().kind, ErrorKind::Parse);
    EXPECT_EQ(m.error().reason(), c.reason) << c.text;
    EXPECT_EQ(m.error().detail("source"), "pack/manifest.json");
    if (*c.message) {
      EXPECT_EQ(m.error().message, c.message);
    } else {
      EXPECT_FALSE(m.error().message.empty());
    }
  }
  // The depth limit is exactly 128 levels, counting the outer object.
  EXPECT_TRUE(parse_manifest(deep_ok, "s")) << "128 levels are accepted";
  // A missing uuid leaves the uuid detail empty. An invalid one is reported in its normalised
  // form, trimmed and lower-cased.
  auto no_uuid = parse_manifest("{\"header\": 5}", "s");
  EXPECT_EQ(no_uuid.error().detail("uuid"), "");
  auto braces = parse_manifest("{\"header\": {\"uuid\": \" {ABC} \"}}", "s");
  EXPECT_EQ(braces.error().detail("uuid"), "{abc}");
}

// An unreadable header version becomes the zero version, while an unreadable min_engine_version
// becomes absent; neither fails the manifest.
TEST(ParseManifest, HeaderVersionThatIsNotAVersionReadsAsZero) {
  for (const char* version : {"\"1.2.x\"", "\"4294967296.0.0\"", "1.5", "null"}) {
    auto m = parse_manifest(with_header(std::string(", \"version\": ") + version +
                                        ", \"min_engine_version\": " + version),
                            "s");
    ASSERT_TRUE(m) << version;
    EXPECT_EQ(m->version, V{}) << version;
    EXPECT_FALSE(m->min_engine_version) << version;
  }
}

// Anything after the first complete value is ignored, even an unclosed quote. An unhyphenated
// upper-case uuid is accepted and stored normalised.
TEST(ParseManifest, OnlyTheFirstValueIsRead) {
  EXPECT_TRUE(parse_manifest(with_header("") + " trailing {{ garbage", "s"));
  EXPECT_TRUE(parse_manifest(with_header("") + "\"", "s"));
  auto upper = parse_manifest(R"({"header": {"uuid": "0F1E2D3C4B5A69788796A5B4C3D2E1F0"}})", "s");
  ASSERT_TRUE(upper);
  EXPECT_EQ(upper->uuid, kUuid);
}

// Invalid UTF-8 is replaced with the three-byte sequence shown rather than failing the parse.
TEST(ParseManifest, InvalidUtf8IsReplaced) {
  auto m = parse_manifest(with_header(", \"name\": \"a\xFF" "b\""), "s");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->name, "a\xEF\xBF\xBD" "b");
}

// Up to three dot-separated numbers are read, with spaces and one leading plus allowed; missing
// parts become 0 and a fourth part is ignored even if it is not numeric. Text after the first "-"
// is the pre-release, with trailing spaces trimmed, leading ones kept, and empty kept as empty
// rather than absent. Empty parts, stray signs and values above 4294967295 fail.
TEST(VersionText, Cases) {
  struct Case {
    const char* text;
    std::optional<V> expected;
  } cases[] = {
      {"1.2.3-beta-2", V{1, 2, 3, "beta-2"}},
      {"1.2.3.4", V{1, 2, 3, {}}},
      {"1.2.3.x", V{1, 2, 3, {}}},
      {"1.2", V{1, 2, 0, {}}},
      {"1", V{1, 0, 0, {}}},
      {" 1 . 2 . 3 ", V{1, 2, 3, {}}},
      {"+1.2.3", V{1, 2, 3, {}}},
      {"1.2.3-", V{1, 2, 3, ""}},
      {"1.2.3- x ", V{1, 2, 3, " x"}},
      {"4294967295.0.0", V{4294967295u, 0, 0, {}}},
      {"1.2.x", std::nullopt},
      {"4294967296.0.0", std::nullopt},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"1..2", std::nullopt},
      {"1.2.", std::nullopt},
      {"+", std::nullopt},
      {"1.+.3", std::nullopt},
      {"1.-2", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_version_text(c.text), c.expected) << c.text;
}

// Only the first three array elements are read. Integers wrap modulo 2^32, fractions truncate,
// negatives become 0, and floats or strings that are too large clamp to 4294967295. A bool or an
// empty or negative string fails the array. A scalar integer becomes the major part, a string goes
// through the text parser, and null, objects, bools, fractions and negatives fail.
TEST(ManifestVersionValue, JsonValues) {
  struct Case {
    const char* json;
    std::optional<V> expected;
  } cases[] = {
      {"[4294967297]", V{1, 0, 0, {}}},
      {"[1.9, -3]", V{1, 0, 0, {}}},
      {"[1, 2, 3, \"junk\"]", V{1, 2, 3, {}}},
      {"[\" +7 \", \"18446744073709551615\"]", V{7, 4294967295u, 0, {}}},
      {"[1e30]", V{4294967295u, 0, 0, {}}},
      {"[]", V{}},
      {"[\"1\", true]", std::nullopt},
      {"[\"\"]", std::nullopt},
      {"[\"-1\"]", std::nullopt},
      {"7", V{7, 0, 0, {}}},
      {"4294967298", V{2, 0, 0, {}}},
      {"1.5", std::nullopt},
      {"-1", std::nullopt},
      {"\"1.0.0-rc\"", V{1, 0, 0, "rc"}},
      {"null", std::nullopt},
      {"{}", std::nullopt},
      {"true", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_manifest_version(nlohmann::json::parse(c.json)), c.expected) << c.json;
}

// When the numeric parts are equal, any pre-release sorts below the release, and an empty
// pre-release is lowest. Pre-releases compare byte-wise, so "beta.10" sorts before "beta.2".
TEST(ManifestVersionOrder, PreReleasesSortBelowReleases) {
  std::vector<V> ascending = {
      V{0, 9, 9, {}}, V{1, 0, 0, ""}, V{1, 0, 0, "alpha"}, V{1, 0, 0, "beta"},
      V{1, 0, 0, "beta.10"}, V{1, 0, 0, "beta.2"}, V{1, 0, 0, {}}, V{1, 0, 1, "a"}, V{1, 1, 0, {}},
  };
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    EXPECT_LT(ascending[i], ascending[i + 1]) << ascending[i].display() << " < " << ascending[i + 1].display();
    EXPECT_GT(ascending[i + 1], ascending[i]);
  }
  EXPECT_EQ((V{1, 0, 0, "\xC3\xA9"} <=> V{1, 0, 0, "z"}), std::strong_ordering::greater) << "bytes are unsigned";
}

// display appends "-" and the pre-release even when it is empty. The JSON form holds the parts
// array and a pre that is null when absent, and it round-trips. PackKind serialises in camelCase.
TEST(ManifestVersionForms, DisplayAndJson) {
  EXPECT_EQ((V{1, 20, 10, {}}).display(), "1.20.10");
  EXPECT_EQ((V{1, 21, 0, "beta"}).display(), "1.21.0-beta");
  EXPECT_EQ((V{2, 0, 0, ""}).display(), "2.0.0-");
  EXPECT_EQ(json::write_compact(V{1, 20, 10, {}}), R"({"parts":[1,20,10],"pre":null})");
  EXPECT_EQ(json::write_compact(V{1, 0, 0, "b"}), R"({"parts":[1,0,0],"pre":"b"})");
  auto back = json::read<V>(R"({"parts":[1,0,0],"pre":"b"})");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, (V{1, 0, 0, "b"}));
  EXPECT_EQ(json::write_compact(PackKind::SkinPack), "\"skinPack\"");
}

// normalize_uuid trims and lower-cases any text, but adds hyphens only to 32 hex digits. is_uuid
// accepts trimmed hyphenated hex in either case and rejects short input, a wrong separator or a
// non-hex digit.
TEST(Uuids, NormaliseAndValidate) {
  EXPECT_EQ(normalize_uuid(" 0F1E2D3C4B5A69788796A5B4C3D2E1F0\t"), kUuid);
  EXPECT_EQ(normalize_uuid(" {ABC} "), "{abc}");
  EXPECT_EQ(normalize_uuid("0F1E2D3C4B5A69788796A5B4C3D2E1FG"), "0f1e2d3c4b5a69788796a5b4c3d2e1fg");
  EXPECT_TRUE(is_uuid(" 0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0 "));
  EXPECT_FALSE(is_uuid("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f"));
  EXPECT_FALSE(is_uuid("0f1e2d3c-4b5a-6978-8796_a5b4c3d2e1f0"));
  EXPECT_FALSE(is_uuid("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1fg"));
}

// Only the module types are set; uuid and version stay empty.
PackManifest with_modules(std::initializer_list<const char*> types) {
  PackManifest m;
  for (auto t : types) m.modules.push_back({t, "", {}});
  return m;
}

// skin_pack and world_template win over data. script and javascript give Behavior with a script,
// client_data gives Behavior without one, resources and interface give Resources, and anything
// else gives Unknown. The parsed case shows that a mixed-case type is lower-cased before it is
// matched.
TEST(PackFacts, KindAndScript) {
  struct Case {
    std::initializer_list<const char*> types;
    PackKind kind;
    bool script;
  } cases[] = {
      {{}, PackKind::Unknown, false},
      {{"resources"}, PackKind::Resources, false},
      {{"interface"}, PackKind::Resources, false},
      {{"data", "skin_pack"}, PackKind::SkinPack, false},
      {{"data", "world_template"}, PackKind::WorldTemplate, false},
      {{"script", "resources"}, PackKind::Behavior, true},
      {{"javascript"}, PackKind::Behavior, true},
      {{"client_data"}, PackKind::Behavior, false},
      {{"foo", ""}, PackKind::Unknown, false},
  };
  for (const auto& c : cases) {
    auto m = with_modules(c.types);
    EXPECT_EQ(pack_kind(m), c.kind);
    EXPECT_EQ(has_script(m), c.script);
  }
  auto parsed = parse_manifest(with_header("", R"(, "modules": [{"type": "Resources"}])"), "s");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(pack_kind(*parsed), PackKind::Resources);
}

// A "Beta" dependency version counts only when the dependency has a module_name. Lower-case
// "experimentalstuff" counts, but "Experimental_x" does not. is_prerelease_beta accepts upper-case
// "PREVIEW.1" but rejects "rc" and a missing pre-release.
TEST(PackFacts, Experimental) {
  PackManifest m;
  m.dependencies.push_back({std::nullopt, std::nullopt, V{1, 9, 0, "Beta"}});
  EXPECT_FALSE(is_experimental(m)) << "no module_name";
  m.dependencies.push_back({std::nullopt, "@minecraft/server", V{1, 9, 0, "Beta"}});
  EXPECT_TRUE(is_experimental(m));

  PackManifest caps;
  caps.capabilities = {"Experimental_x"};
  EXPECT_FALSE(is_experimental(caps));
  caps.capabilities.push_back("experimentalstuff");
  EXPECT_TRUE(is_experimental(caps));

  EXPECT_TRUE(is_prerelease_beta(V{1, 0, 0, "PREVIEW.1"}));
  EXPECT_FALSE(is_prerelease_beta(V{1, 0, 0, "rc"}));
  EXPECT_FALSE(is_prerelease_beta(V{1, 0, 0, {}}));
}

}  // namespace
}  // namespace orv::bedrock
