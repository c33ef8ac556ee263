// The user's settings and their file `settings.json` in the app data folder.
#pragma once

#include <filesystem>
#include <string>

#include "orv/net/json_record.h"

namespace orv::app {

// The four texts are free text as read; `set_settings` normalises them.
struct Settings {
  std::string theme = "dark";      // "light" or anything else (dark)
  std::string language = "auto";   // the page's choice; never read here
  bool first_run_done = false;     // "firstRunDone"
  std::string channel = "release";  // "preview" selects the Preview
  bool low_spec = false;           // "lowSpec"
  std::string reports = "ask";     // "off", "ask" or "always"
  bool auto_update = true;         // "autoUpdate"

  bool operator==(const Settings&) const = default;
};
const json::Record<Settings>& json_record(json::Tag<Settings>);

inline constexpr std::string_view kSettingsFile = "settings.json";

Settings default_settings();

// Reads settings.json's text under the record rules (unknown keys skipped,
// missing keys defaulted, wrong types refused); the reader's text on failure.
std::expected<Settings, std::string> read_settings(std::string_view text);

// The settings of `data_dir`'s settings.json, or the defaults when the file is
// missing, unreadable or not a valid record. Never fails, never writes.
Settings load_settings(const std::filesystem::path& data_dir);

// theme "light" else "dark"; channel "release"/"preview" else "release";
// reports "off"/"ask"/"always" else "ask". The other four stay.
Settings normalise_settings(Settings settings);

// The file form: two-space indent, no line break after the closing brace.
std::string settings_pretty(const Settings& settings);

}  // namespace orv::app
