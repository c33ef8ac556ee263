// ManifestVersion: reading from manifest values and texts, ordering, display
// and JSON form.
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "orv/bedrock/manifest.h"
#include "orv/net/text.h"

namespace orv::bedrock {

namespace {

// One number piece: trimmed, one optional "+", then ASCII digits, at most `max`.
std::optional<std::uint64_t> read_digits(std::string_view piece, std::uint64_t max) {
  // A value above max is refused, not clamped: with the 32-bit limit, "4294967296" gives nullopt.
  auto value = text::parse_int<std::uint64_t>(text::trim(piece));
  if (!value || *value > max) return std::nullopt;
  return value;
}

// An array element: digits text (wrapping to 32 bits) or a number.
std::optional<std::uint32_t> array_element(const nlohmann::json& v) {
  if (v.is_string()) {
    // The string is checked only against the 64-bit limit and then cut to its low 32 bits, so
    // "4294967297" reads as 1.
    auto n = read_digits(v.get_ref<const std::string&>(), std::numeric_limits<std::uint64_t>::max());
    if (!n) return std::nullopt;
    return static_cast<std::uint32_t>(*n);
  }
  if (v.is_number_unsigned()) return static_cast<std::uint32_t>(v.get<std::uint64_t>());
  if (v.is_number_integer()) return 0;  // negative: saturates at 0
  // NaN and values at or below zero give 0; values at or above 2^64 give 4294967295; anything else
  // is truncated toward zero and then wrapped, so 1.9 gives 1 and 4294967296.5 gives 0.
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (std::isnan(d) || d <= 0) return 0;
    if (d >= 18446744073709551616.0) return static_cast<std::uint32_t>(~0ull);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(d));
  }
  return std::nullopt;
}

}  // namespace

// For example 1.2.3 with pre "beta" shows as "1.2.3-beta".
std::string ManifestVersion::display() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (pre) out += "-" + *pre;
  return out;
}

// The numeric parts decide first; with equal parts a version without pre sorts after one with pre
// (1.0.0 above 1.0.0-beta), and two pre texts compare byte by byte, so "beta.10" sorts below
// "beta.9".
std::strong_ordering ManifestVersion::operator<=>(const ManifestVersion& other) const {
  if (auto c = major <=> other.major; c != 0) return c;
  if (auto c = minor <=> other.minor; c != 0) return c;
  if (auto c = patch <=> other.patch; c != 0) return c;
  if (!pre && !other.pre) return std::strong_ordering::equal;
  if (!pre) return std::strong_ordering::greater;
  if (!other.pre) return std::strong_ordering::less;
  // std::string compares bytes as unsigned char.
  int c = pre->compare(*other.pre);
  return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

std::optional<ManifestVersion> parse_version_text(std::string_view input) {
  auto trimmed = text::trim(input);
  std::string_view s = trimmed;
  ManifestVersion v;
  if (auto dash = s.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(s.substr(dash + 1));
    s = s.substr(0, dash);
  }
  std::uint32_t* slots[3] = {&v.major, &v.minor, &v.patch};
  std::size_t start = 0;
  for (int piece = 0; piece < 3; ++piece) {
    auto dot = s.find('.', start);
    auto text_piece = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    auto n = read_digits(text_piece, std::numeric_limits<std::uint32_t>::max());
    if (!n) return std::nullopt;
    *slots[piece] = static_cast<std::uint32_t>(*n);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return v;
}

std::optional<ManifestVersion> parse_manifest_version(const nlohmann::json& value) {
  // A bare unsigned number sets only major, wrapped to 32 bits: 5 gives 5.0.0. Negative or
  // fractional numbers are neither string nor array and give nullopt.
  if (value.is_number_unsigned()) return ManifestVersion{static_cast<std::uint32_t>(value.get<std::uint64_t>()), 0, 0, {}};
  if (value.is_string()) return parse_version_text(value.get_ref<const std::string&>());
  if (!value.is_array()) return std::nullopt;
  ManifestVersion v;
  std::uint32_t* slots[3] = {&v.major, &v.minor, &v.patch};
  // Only the first three elements are read: [1] gives 1.0.0, [] gives 0.0.0 and extra elements are
  // ignored, but one unreadable element among the three fails the whole version.
  for (std::size_t i = 0; i < 3 && i < value.size(); ++i) {
    auto n = array_element(value[i]);
    if (!n) return std::nullopt;
    *slots[i] = *n;
  }
  return v;
}

// The substring test is case-insensitive, so "Beta1" and "PREVIEW" both count while "rc1" does
// not.
bool is_prerelease_beta(const ManifestVersion& version) {
  if (!version.pre) return false;
  auto lower = text::ascii_lower(*version.pre);
  return lower.find("beta") != std::string::npos || lower.find("preview") != std::string::npos;
}

}  // namespace orv::bedrock

namespace orv::json {

Read<bedrock::ManifestVersion> Value<bedrock::ManifestVersion>::read(const Node& n) {
  if (n.type != Node::Type::Object) return type_fault(n, "struct ManifestVersion");
  bedrock::ManifestVersion v;
  bool have_parts = false;
  // Keys other than parts and pre are ignored; when a key repeats, the later value wins. A pre of
  // null leaves the version without a pre-release.
  for (const auto& [key, member] : n.members) {
    if (key == "parts") {
      auto parts = read_value<std::vector<std::uint32_t>>(member);
      if (!parts) return std::unexpected(parts.error());
      if (parts->size() != 3) return value_fault(member, "an array of 3 numbers");
      v.major = (*parts)[0];
      v.minor = (*parts)[1];
      v.patch = (*parts)[2];
      have_parts = true;
    } else if (key == "pre") {
      auto pre = read_value<std::optional<std::string>>(member);
      if (!pre) return std::unexpected(pre.error());
      v.pre = std::move(*pre);
    }
  }
  if (!have_parts) return std::unexpected(Fault{"missing field `parts`", n.end});
  return v;
}

// pre is always written, as null when absent, matching what read accepts.
Ordered Value<bedrock::ManifestVersion>::write(const bedrock::ManifestVersion& v) {
  Ordered out = Ordered::object();
  out["parts"] = Ordered::array({v.major, v.minor, v.patch});
  out["pre"] = v.pre ? Ordered(*v.pre) : Ordered(nullptr);
  return out;
}

}  // namespace orv::json
