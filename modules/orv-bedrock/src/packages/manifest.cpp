// Reading a pack manifest into PackManifest, and the facts derived from it.
#include "orv/bedrock/manifest.h"

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "orv/bedrock/names.h"
#include "orv/net/text.h"

namespace orv::bedrock {

namespace {

using nlohmann::json;

// Counted up by enter() on each object or array opening and back down on each closing, so only the
// current depth matters, not how many containers the document holds.
constexpr int kMaxNesting = 128;  // the outermost value is level 1; 129 levels are refused

// Builds the document while refusing deep nesting; the parser reads only
// the first value and never looks at what follows it.
class DepthLimitedDom {
 public:
  // The false passed to the wrapped DOM builder turns off its exceptions, so its own failures come
  // back as false returns and through parse_error instead of being thrown.
  explicit DepthLimitedDom(json& root) : dom_(root, false) {}

  // Scalar and key events pass straight to the DOM builder; only container openings and closings
  // touch the depth count.
  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(json::number_float_t v, const json::string_t& s) { return dom_.number_float(v, s); }
  bool string(json::string_t& v) { return dom_.string(v); }
  bool binary(json::binary_t& v) { return dom_.binary(v); }
  bool key(json::string_t& v) { return dom_.key(v); }
  bool start_object(std::size_t n) { return enter() && dom_.start_object(n); }
  bool end_object() {
    // Lowering the depth on close keeps siblings from adding up: [[1],[2]] never gets past depth
    // 2.
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return enter() && dom_.start_array(n); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  // Keeps whichever message was stored first, so a "recursion limit exceeded" set by enter() is
  // not replaced; returning false ends the parse.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    if (error_.empty()) error_ = ex.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  // The depth is raised before the test, so with kMaxNesting at 128 the 128th nested opening
  // passes and the 129th fails; the failing opening leaves depth_ raised, which does not matter
  // because the parse stops there.
  bool enter() {
    if (++depth_ > kMaxNesting) {
      error_ = "recursion limit exceeded";
      return false;
    }
    return true;
  }

  nlohmann::detail::json_sax_dom_parser<json> dom_;
  int depth_ = 0;
  std::string error_;
};

// Every failure in this file goes through here: a Parse-kind error carrying the manifest's source
// as a detail and a reason code for the caller to match on.
AppError manifest_error(std::string message, std::string_view source, std::string_view reason) {
  return with_reason(with_detail(error_new(ErrorKind::Parse, std::move(message)), "source", source), reason);
}

// Text made only of JSON white space is refused up front so it gets its own "empty manifest"
// message; passing strict as false lets sax_parse stop after the first complete value without
// demanding the end of the input.
Result<json> read_first_value(const std::string& text, std::string_view source) {
  auto start = text.find_first_not_of(" \t\n\r");
  if (start == std::string::npos) return fail(manifest_error("empty manifest", source, "manifestJson"));
  json root;
  DepthLimitedDom sax(root);
  bool ok = false;
  try {
    ok = json::sax_parse(text, &sax, json::input_format_t::json, /*strict=*/false);
  } catch (const std::exception& e) {
    return fail(manifest_error(e.what(), source, "manifestJson"));
  }
  if (!ok) {
    // A false return with no stored message falls back to a generic text.
    auto message = sax.error().empty() ? std::string("invalid JSON") : sax.error();
    return fail(manifest_error(std::move(message), source, "manifestJson"));
  }
  return root;
}

// Returns null for any value that is not an object, so callers can pass a header that turned out
// to be an array or a string without checking first.
const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A null object, a missing key and a non-string value all give an empty string, so a numeric
// "name" reads as "".
std::string string_member(const json* object, const char* key) {
  const json* v = object ? member(*object, key) : nullptr;
  return (v && v->is_string()) ? v->get<std::string>() : std::string();
}

// A key that is present but cannot be read as a version gives nullopt, the same as a missing key.
std::optional<ManifestVersion> version_member(const json* object, const char* key) {
  const json* v = object ? member(*object, key) : nullptr;
  return v ? parse_manifest_version(*v) : std::nullopt;
}

// The type is lower-cased so that "Resources" matches the lower-case names pack_kind and
// has_script test; a missing type or uuid gives an empty string.
PackModule read_module(const json& element) {
  PackModule m;
  m.type = text::ascii_lower(string_member(&element, "type"));
  m.uuid = normalize_uuid(string_member(&element, "uuid"));
  m.version = version_member(&element, "version");
  return m;
}

// The uuid is only set when something remains after normalization, so an all-blank uuid leaves the
// field at its default; module_name is kept exactly as written.
PackDependency read_dependency(const json& element) {
  PackDependency d;
  if (const json* u = member(element, "uuid"); u && u->is_string()) {
    auto normalized = normalize_uuid(u->get<std::string>());
    if (!normalized.empty()) d.uuid = std::move(normalized);
  }
  if (const json* name = member(element, "module_name"); name && name->is_string())
    d.module_name = name->get<std::string>();
  d.version = version_member(&element, "version");
  return d;
}

// Non-string elements are dropped rather than failing: ["a", 1, "b"] gives {"a", "b"}.
std::vector<std::string> strings_of(const json* array) {
  std::vector<std::string> out;
  if (!array || !array->is_array()) return out;
  for (const auto& e : *array)
    if (e.is_string()) out.push_back(e.get<std::string>());
  return out;
}

// Only a non-negative integer counts, and the cast keeps its low 32 bits: 2 gives 2, 4294967298
// gives 2, and "2", 2.0, -1 or a missing key give 1.
std::uint32_t format_version_of(const json* v) {
  if (v && v->is_number_unsigned()) return static_cast<std::uint32_t>(v->get<std::uint64_t>());
  return 1;
}

// Reached from parse_manifest only after header.uuid checked out, so header is an object here; a
// missing or unreadable header.version falls back to a default-constructed ManifestVersion.
void fill_fields(const json& root, const json* header, PackManifest& m) {
  m.version = version_member(header, "version").value_or(ManifestVersion{});
  if (const json* modules = member(root, "modules"); modules && modules->is_array())
    for (const auto& e : *modules) m.modules.push_back(read_module(e));
  if (const json* deps = member(root, "dependencies"); deps && deps->is_array())
    for (const auto& e : *deps) m.dependencies.push_back(read_dependency(e));
  m.capabilities = strings_of(member(root, "capabilities"));
  // authors is only read when metadata is an object; member returns null for anything else and
  // strings_of then gives an empty list.
  if (const json* meta = member(root, "metadata")) m.authors = strings_of(member(*meta, "authors"));
  m.format_version = format_version_of(member(root, "format_version"));
  m.name = strip_format_codes(string_member(header, "name"));
  m.description = strip_format_codes(string_member(header, "description"));
  m.min_engine_version = version_member(header, "min_engine_version");
}

// Compares exactly, which relies on read_module having lower-cased each type already.
bool has_module_type(const PackManifest& m, std::initializer_list<std::string_view> types) {
  for (const auto& mod : m.modules)
    for (auto t : types)
      if (mod.type == t) return true;
  return false;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

// The bytes are decoded lossily and passed through the lenient prepass before the JSON read. A
// header that exists but is not an object leaves header_object null, so its uuid reads as empty
// and the failure is manifestBadUuid, not manifestNoHeader.
Result<PackManifest> parse_manifest(std::string_view bytes, std::string_view source) {
  auto text = manifest_prepass(text::lossy(bytes));
  auto root = read_first_value(text, source);
  if (!root) return fail(std::move(root.error()));
  const json* header = member(*root, "header");
  if (!header) return fail(manifest_error("manifest has no header", source, "manifestNoHeader"));
  const json* header_object = header->is_object() ? header : nullptr;

  PackManifest m;
  m.uuid = normalize_uuid(string_member(header_object, "uuid"));
  if (!is_uuid(m.uuid)) {
    auto e = manifest_error("manifest header.uuid is missing or not a UUID", source, "manifestBadUuid");
    // The normalized uuid, possibly empty, goes into the error so the message shows what was
    // found.
    return fail(with_detail(std::move(e), "uuid", m.uuid));
  }
  fill_fields(*root, header_object, m);
  return m;
}

// Trims and lower-cases; exactly 32 hex digits then get hyphens in 8-4-4-4-12 form, so
// "ABCDEF00112233445566778899AABBCC" becomes "abcdef00-1122-3344-5566-778899aabbcc". Any other
// input comes back trimmed and lower-cased but otherwise unchanged.
std::string normalize_uuid(std::string_view input) {
  auto s = text::ascii_lower(text::trim(input));
  if (s.size() != 32) return s;
  for (char c : s)
    if (!is_hex(c)) return s;
  return s.substr(0, 8) + "-" + s.substr(8, 4) + "-" + s.substr(12, 4) + "-" + s.substr(16, 4) + "-" +
         s.substr(20);
}

// Trims but does not lower-case, so upper-case hex passes; it needs 36 characters with hyphens at
// offsets 8, 13, 18 and 23.
bool is_uuid(std::string_view input) {
  auto s = text::trim(input);
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    bool hyphen_slot = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen_slot ? s[i] != '-' : !is_hex(s[i])) return false;
  }
  return true;
}

// The checks run in a fixed order of precedence, so any skin_pack module wins over all others, and
// a pack with both data and resources modules counts as Behavior.
PackKind pack_kind(const PackManifest& m) {
  if (m.modules.empty()) return PackKind::Unknown;
  if (has_module_type(m, {"skin_pack"})) return PackKind::SkinPack;
  if (has_module_type(m, {"world_template"})) return PackKind::WorldTemplate;
  if (has_module_type(m, {"data", "script", "javascript", "client_data"})) return PackKind::Behavior;
  if (has_module_type(m, {"resources", "interface"})) return PackKind::Resources;
  return PackKind::Unknown;
}

bool has_script(const PackManifest& m) { return has_module_type(m, {"script", "javascript"}); }

// A dependency counts only when it has both a module_name and a version whose pre-release text
// says beta or preview; a dependency given by uuid alone never counts. The capability prefix test
// is case-sensitive.
bool is_experimental(const PackManifest& m) {
  for (const auto& d : m.dependencies)
    if (d.module_name && d.version && is_prerelease_beta(*d.version)) return true;
  for (const auto& c : m.capabilities)
    if (c.starts_with("experimental")) return true;
  return false;
}

// These texts are the JSON form read and written below; Unknown leaves the switch and takes the
// final return.
std::string_view pack_kind_text(PackKind kind) {
  switch (kind) {
    case PackKind::Resources: return "resources";
    case PackKind::Behavior: return "behavior";
    case PackKind::SkinPack: return "skinPack";
    case PackKind::WorldTemplate: return "worldTemplate";
    case PackKind::Unknown: break;
  }
  return "unknown";
}

}  // namespace orv::bedrock

namespace orv::json {

// Matching is exact and case-sensitive, so "Behavior" gives a value fault and a non-string gives a
// type fault; every kind that write emits reads back unchanged.
Read<bedrock::PackKind> Value<bedrock::PackKind>::read(const Node& n) {
  if (n.type != Node::Type::String) return type_fault(n, "a pack kind");
  for (auto k : {bedrock::PackKind::Resources, bedrock::PackKind::Behavior, bedrock::PackKind::SkinPack,
                 bedrock::PackKind::WorldTemplate, bedrock::PackKind::Unknown})
    if (bedrock::pack_kind_text(k) == n.string) return k;
  return value_fault(n, "a pack kind");
}

Ordered Value<bedrock::PackKind>::write(bedrock::PackKind v) { return std::string(bedrock::pack_kind_text(v)); }

}  // namespace orv::json
