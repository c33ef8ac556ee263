/*
 * Reads, writes and normalises the user settings. The JSON record maps each field to its key,
 * `load_settings` reads the file and falls back to the defaults, and `normalise_settings` forces
 * the enumerated fields onto known values.
 */
#include "orv/app/settings.h"

#include "orv/net/file_read.h"

namespace orv::app {

const json::Record<Settings>& json_record(json::Tag<Settings>) {
  static const json::Record<Settings> r{"Settings",
                                        {json::field("theme", &Settings::theme, json::defaulted),
                                         json::field("language", &Settings::language, json::defaulted),
                                         json::field("firstRunDone", &Settings::first_run_done, json::defaulted),
                                         json::field("channel", &Settings::channel, json::defaulted),
                                         json::field("lowSpec", &Settings::low_spec, json::defaulted),
                                         json::field("reports", &Settings::reports, json::defaulted),
                                         json::field("autoUpdate", &Settings::auto_update, json::defaulted)}};
  return r;
}

Settings default_settings() { return Settings{}; }

std::expected<Settings, std::string> read_settings(std::string_view text) { return json::read<Settings>(text); }

Settings load_settings(const std::filesystem::path& data_dir) {
  // A settings file is a few hundred bytes; anything huge is not ours.
  constexpr std::uint64_t kCap = 1 << 20;
  auto bytes = read_file_capped(data_dir / kSettingsFile, kCap);
  if (!bytes) return default_settings();
  auto settings = read_settings(*bytes);
  return settings ? std::move(*settings) : default_settings();
}

// Comparisons are exact and case-sensitive: a theme of "Light" becomes "dark", a channel of "beta"
// becomes "release", and an empty reports value becomes "ask".
Settings normalise_settings(Settings s) {
  if (s.theme != "light") s.theme = "dark";
  if (s.channel != "release" && s.channel != "preview") s.channel = "release";
  if (s.reports != "off" && s.reports != "ask" && s.reports != "always") s.reports = "ask";
  return s;
}

std::string settings_pretty(const Settings& settings) { return json::write_pretty(settings); }

}  // namespace orv::app
