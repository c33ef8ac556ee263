/*
 * Parses dotted version texts into a VersionQuad, renders them for display and compares an
 * installed game against the feed. compare_installed splits the Store package version's third
 * number into patch and build. It picks the retail or preview text by channel and sets
 * update_available only when both sides parse.
 */
#include <charconv>
#include <vector>

#include "orv/bedrock/versions.h"
#include "orv/net/text.h"

namespace orv::bedrock {

namespace {

std::optional<std::uint32_t> parse_part(std::string_view part) {
  return text::parse_int<std::uint32_t>(part);
}

}  // namespace

std::optional<VersionQuad> parse_version_quad(std::string_view text) {
  const std::string trimmed = text::trim(text);
  std::vector<std::string_view> parts;
  std::string_view rest(trimmed);
  // Splits at every dot: text without a dot gives one part, and "1.2." gives three, the last one
  // empty.
  for (;;) {
    const auto dot = rest.find('.');
    parts.push_back(rest.substr(0, dot));
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  // Two to four parts are allowed; missing parts stay 0, so "1.21" becomes {1,21,0,0}.
  if (parts.size() < 2 || parts.size() > 4) return std::nullopt;
  VersionQuad quad{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    auto value = parse_part(parts[i]);
    if (!value) return std::nullopt;
    quad[i] = *value;
  }
  return quad;
}

std::string display_version(const VersionQuad& quad, bool preview) {
  // From 1.26 on the game names its versions by the second and third numbers.
  const bool short_form = quad[0] == 1 && quad[1] >= 26;
  std::string out;
  for (std::size_t i = short_form ? 1 : 0; i < (preview ? 4u : 3u); ++i) {
    if (!out.empty()) out.push_back('.');
    out.append(std::to_string(quad[i]));
  }
  return out;
}

VersionsCheck compare_installed(const Install& install, const Latest& latest) {
  const bool preview = install.channel == Channel::Preview;
  VersionsCheck row;
  row.channel = install.channel;

  // The Store package version's third number holds patch × 100 + build.
  std::optional<VersionQuad> installed;
  if (auto pkg = parse_version_quad(install.package_version)) {
    // Package "1.21.5003.0" becomes {1,21,50,3}; the package's fourth number is dropped.
    installed = VersionQuad{(*pkg)[0], (*pkg)[1], (*pkg)[2] / 100, (*pkg)[2] % 100};
    row.installed = display_version(*installed, preview);
  } else {
    // Shown as given, and `installed` stays empty, so no update is reported.
    row.installed = install.game_version;
  }

  const auto& text = preview ? latest.preview : latest.retail;
  std::optional<VersionQuad> newest = text ? parse_version_quad(*text) : std::nullopt;
  if (newest) row.latest = display_version(*newest, preview);

  if (installed && newest) {
    VersionQuad have = *installed;
    // A release feed without a build number says nothing about builds.
    if (!preview && (*newest)[3] == 0) have[3] = 0;
    row.update_available = *newest > have;
  }
  return row;
}

const json::Record<VersionsCheck>& json_record(json::Tag<VersionsCheck>) {
  static const json::Record<VersionsCheck> record{
      "VersionsCheck",
      {json::field("channel", &VersionsCheck::channel, json::required),
       json::field("installed", &VersionsCheck::installed, json::required),
       json::field("latest", &VersionsCheck::latest, json::optional),
       json::field("updateAvailable", &VersionsCheck::update_available, json::required)}};
  return record;
}

}  // namespace orv::bedrock
