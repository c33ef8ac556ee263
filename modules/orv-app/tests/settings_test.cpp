/*
 * Tests how settings are loaded from settings.json and how AppState changes, stores and caches
 * them. load_settings accepts an object or a positional array and ignores unknown keys, but a
 * wrong-typed or null value, a duplicate key, trailing text, a bare scalar or an unreadable file
 * gives the defaults as a whole. AppState::set_settings merges a JSON patch onto the current
 * settings, rewrites the pretty file, and on a bad value or a failed write keeps both memory and
 * file as they were. The update slots and the detection cache are checked through a counting
 * platform stub.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "orv/app/settings.h"
#include "orv/app/state.h"
#include "orv_testing/temp_dir.h"

namespace orv::app {
namespace {

using orv::testing::read_file;
using orv::testing::TempDir;
using orv::testing::write_file;

// The exact bytes of the defaults on disk: two-space indent, keys in field order, and no newline
// after the closing brace.
constexpr std::string_view kDefaultsFile =
    "{\n  \"theme\": \"dark\",\n  \"language\": \"auto\",\n  \"firstRunDone\": false,\n  \"channel\": \"release\",\n"
    "  \"lowSpec\": false,\n  \"reports\": \"ask\",\n  \"autoUpdate\": true\n}";

// Applies change to default-constructed settings, so each case names only the fields that differ
// from the defaults.
Settings with(auto change) {
  Settings s;
  change(s);
  return s;
}

// The lambdas chain assignments with the comma operator, so every assignment in them runs.
TEST(SettingsTest, LoadsLenientlyAndFallsBackToDefaultsAsAWhole) {
  struct Case {
    const char* file;
    Settings expected;
  } cases[] = {
      {R"({"theme":"light","beta":[1,{"x":null}],"lowSpec":true})",
       with([](Settings& s) { s.theme = "light", s.low_spec = true; })},
      {R"({"theme":"blue"})", with([](Settings& s) { s.theme = "blue"; })},  // kept until the next write
      {R"({"theme":"light","lowSpec":"yes"})", Settings{}},                  // one bad value voids the file
      {R"(["light","vi"])", with([](Settings& s) { s.theme = "light", s.language = "vi"; })},
      {R"(["light","vi",true,"preview",true,"off",false,"extra"])", Settings{}},
      {R"({"theme":"light","theme":"dark"})", Settings{}},
      {R"({"theme":"light"} x)", Settings{}},
      {R"({"theme":null})", Settings{}},
      {R"("dark")", Settings{}},
      {"", Settings{}},
  };
  // A fresh TempDir per case, so no file is left over from the one before.
  for (const auto& c : cases) {
    TempDir dir;
    write_file(dir / "settings.json", c.file);
    EXPECT_EQ(load_settings(dir.path()), c.expected) << c.file;
  }
  // A missing file and a folder standing in its place both end in the defaults, not an error.
  TempDir dir;
  EXPECT_EQ(load_settings(dir.path()), default_settings());
  std::filesystem::create_directories(dir / "settings.json");  // a folder in its place
  EXPECT_EQ(load_settings(dir.path()), default_settings());
}

// A bare number is neither an object nor an array, so the reader fails, and its message names the
// C++ record it tried to fill.
TEST(SettingsTest, ReaderNamesTheRecord) {
  auto read = read_settings("42");
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().find("struct Settings"), std::string::npos) << read.error();
}

// data is not created here; load_settings on the missing folder gives the defaults, and
// set_settings creates settings.json inside it.
struct StateFixture : ::testing::Test {
  TempDir dir;
  std::filesystem::path data = dir / "data";
  AppState state{data, load_settings(data), orv::bedrock::system_platform()};
};

// The cases run in order on one state, so each patch lands on what the previous one left. Values
// such as "Preview", "never" or "blue" are accepted without an error but leave the field at its
// default, and the key "unknown" is ignored.
TEST_F(StateFixture, SetSettingsMergesNormalisesAndWritesThePrettyFile) {
  struct Case {
    nlohmann::json patch;
    Settings expected;
  } cases[] = {
      {{{"channel", "Preview"}}, Settings{}},
      {{{"reports", "never"}}, Settings{}},
      {{{"theme", "blue"}}, Settings{}},
      {{{"theme", "light"}, {"language", "de"}, {"firstRunDone", true}, {"lowSpec", true}},
       with([](Settings& s) { s.theme = "light", s.language = "de", s.first_run_done = s.low_spec = true; })},
      {{{"channel", "preview"}, {"reports", "always"}, {"autoUpdate", false}, {"unknown", 1}},
       with([](Settings& s) {
         s.theme = "light", s.language = "de", s.first_run_done = s.low_spec = true;
         s.channel = "preview", s.reports = "always", s.auto_update = false;
       })},
      {nullptr, state.settings_snapshot()},  // placeholder, replaced below
  };
  // Starts at the defaults and follows each case's expected value, so the non-object patch can be
  // checked against it.
  Settings last;
  for (auto& c : cases) {
    if (c.patch.is_null()) c.expected = last;  // a patch that is not an object changes nothing
    auto stored = state.set_settings(c.patch);
    ASSERT_TRUE(stored) << c.patch.dump() << ": " << stored.error().message;
    EXPECT_EQ(*stored, c.expected) << c.patch.dump();
    EXPECT_EQ(state.settings_snapshot(), c.expected);
    // Every call rewrites the file, even when the settings did not change.
    EXPECT_EQ(read_file(data / "settings.json"), settings_pretty(c.expected));
    last = c.expected;
  }
  EXPECT_TRUE(state.settings_preview());
  EXPECT_EQ(state.settings_channel(), orv::bedrock::Channel::Preview);
  // Only settings.json is left: no temporary sibling.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(data)) ++entries;
  EXPECT_EQ(entries, 1u);
}

// An empty array is not an object, so nothing changes, yet the defaults are still written in their
// exact form.
TEST_F(StateFixture, DefaultsAreWrittenInTheExactFileForm) {
  ASSERT_TRUE(state.set_settings(nlohmann::json::array()));
  EXPECT_EQ(read_file(data / "settings.json"), kDefaultsFile);
}

// theme "blue" survives loading but not the write: an empty patch writes theme "dark" and drops
// "beta", giving exactly the defaults file.
TEST_F(StateFixture, UnknownKeysOfTheFileAreDroppedOnTheNextWrite) {
  write_file(data / "settings.json", R"({"theme":"blue","beta":true})");
  AppState loaded{data, load_settings(data), orv::bedrock::system_platform()};
  EXPECT_EQ(loaded.settings_snapshot().theme, "blue");
  ASSERT_TRUE(loaded.set_settings(nlohmann::json::object()));
  EXPECT_EQ(read_file(data / "settings.json"), kDefaultsFile);
}

// A null or wrong-typed value fails the whole call as a Parse error with source "settings",
// leaving the snapshot and the file bytes untouched.
TEST_F(StateFixture, ABadValueChangesNothing) {
  ASSERT_TRUE(state.set_settings({{"theme", "light"}}));
  const std::string before = read_file(data / "settings.json");
  for (const nlohmann::json& patch : {nlohmann::json{{"theme", nullptr}}, nlohmann::json{{"lowSpec", "yes"}},
                                      nlohmann::json{{"autoUpdate", 1}}}) {
    auto stored = state.set_settings(patch);
    ASSERT_FALSE(stored) << patch.dump();
    EXPECT_EQ(stored.error().kind, ErrorKind::Parse);
    EXPECT_EQ(stored.error().detail("source"), "settings");
    EXPECT_EQ(state.settings_snapshot().theme, "light");
    EXPECT_EQ(read_file(data / "settings.json"), before);
  }
}

// A plain file at the data path keeps the folder from being made; either error kind is accepted,
// and the error carries the settings.json path.
TEST_F(StateFixture, AFailedWriteKeepsTheSettingsAndNamesTheFile) {
  write_file(dir / "data", "a file where the folder belongs");
  auto stored = state.set_settings({{"theme", "light"}});
  ASSERT_FALSE(stored);
  EXPECT_TRUE(stored.error().kind == ErrorKind::Io || stored.error().kind == ErrorKind::NotFound);
  EXPECT_EQ(stored.error().detail("path"), (data / "settings.json").string());
  EXPECT_EQ(state.settings_snapshot(), Settings{});
}

// take_pending_update empties its slot, while last_update_status can be read any number of times.
TEST_F(StateFixture, SlotsStartEmptyAndHoldWhatIsStored) {
  EXPECT_FALSE(state.last_update_status());
  EXPECT_FALSE(state.take_pending_update());
  AppUpdateStatus status{"available", "0.2.0", "0.3.0", 50, 7, std::nullopt, std::nullopt};
  state.set_last_update_status(status);
  EXPECT_EQ(state.last_update_status(), status);
  state.set_pending_update(PendingUpdate{"0.3.0", {}});
  EXPECT_EQ(state.take_pending_update()->version, "0.3.0");
  EXPECT_FALSE(state.take_pending_update());  // taken once
}

// Counts detections by the first variable a detection reads.
struct CountingPlatform : orv::bedrock::Platform {
  // Each read of APPDATA counts as one detection; every variable reads as absent and run_captured
  // yields nothing.
  mutable std::atomic<int> detections{0};
  std::optional<std::string> env(std::string_view name) const override {
    if (name == "APPDATA") ++detections;
    return std::nullopt;
  }
  std::optional<std::string> run_captured(const orv::bedrock::CapturedCommand&) const override { return std::nullopt; }
};

TEST(DetectionCacheTest, DetectsOnceUntilForcedOrCleared) {
  TempDir dir;
  CountingPlatform platform;
  AppState state{dir.path(), Settings{}, platform};
  state.cached_detection(false);
  state.cached_detection(false);
  EXPECT_EQ(platform.detections, 1);
  // Forcing detects again even with a cached result, and clearing makes the next call detect once
  // more.
  state.cached_detection(true);
  EXPECT_EQ(platform.detections, 2);
  state.clear_detection();
  state.cached_detection(false);
  state.cached_detection(false);
  EXPECT_EQ(platform.detections, 3);
}

}  // namespace
}  // namespace orv::app
