// A game installation for the command tests: data folders of both channels
// with two users each, a package listing naming both games, and an app data
// folder, all in one temporary folder that the ORVB_ variables point at.
// Also the platform and host the tests build the App with, and the call
// helper that answers a dispatched command synchronously.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orv/app/answer.h"
#include "orv/app/app.h"
#include "orv/app/host.h"
#include "orv/bedrock/detection.h"
#include "orv/bedrock/platform/platform.h"
#include "orv_testing/temp_dir.h"

namespace orv::app::fixture {

// The command tests take these names with `using namespace fixture;`.
namespace fs = std::filesystem;
using bedrock::Channel;
using json = nlohmann::ordered_json;

// The machine as the tests want it: no roaming folders of its own (so only
// the ORVB_ overrides name data roots), a game process only while the test
// says the game runs, and a fixed amount of free disk space.
class FixturePlatform : public bedrock::Platform {
 public:
  std::optional<std::string> env(std::string_view name) const override;
  std::error_code rename_noreplace(const fs::path& from, const fs::path& to) const override;
  std::vector<bedrock::ProcessEntry> process_snapshot() const override;
  std::optional<std::uint64_t> free_disk_bytes(const fs::path& path) const override;
  std::optional<bedrock::FolderIdentity> folder_identity(const fs::path& path) const override;

  std::atomic<bool> game_running{false};

  std::atomic<std::uint64_t> free_bytes{64ull << 30};

  // A test's holds, set before the first call: `on_env` sees every variable
  // name before env() answers (detection reads the data roots' variables as it
  // reaches each root), `on_move` every folder move of a profile switch before
  // it is made.
  std::function<void(std::string_view name)> on_env;
  std::function<void(const fs::path& from, const fs::path& to)> on_move;
  // The folders it answers true for read without their marks (birth time,
  // generation), as on a file system that keeps none.
  std::function<bool(const fs::path& folder)> marks_unread;
  // The folders it answers true for read under another device number, as
  // on a volume mounted again since (btrfs, FUSE volumes, USB drives).
  std::function<bool(const fs::path& folder)> mounted_again;

  // Renames out of `source` fail with "permission denied" from now on, as
  // they do on Windows while another program holds the folder open (folder
  // modes do not stop root); std::nullopt lifts the refusal.
  void refuse_moves_from(std::optional<fs::path> source);

 private:
  mutable std::mutex refused_lock_;
  std::optional<fs::path> refused_;
};

// Records emitted events and picker filters; the picker answers `pick_answer`.
class FixtureHost : public Host {
 public:
  void emit(std::string_view event, std::string payload_json) override;
  std::optional<fs::path> pick_file(const FileFilter& filter) override;
  void exit_app(int code) override;

  std::vector<FileFilter> filters() const;

  std::optional<fs::path> pick_answer;

 private:
  mutable std::mutex mutex_;
  std::vector<FileFilter> filters_;
};

// Fixture packages: uuids used by the tests.
inline constexpr const char* kRpUuid = "a1b2c3d4-0000-4000-8000-000000000001";
inline constexpr const char* kBpUuid = "b1b2c3d4-0000-4000-8000-000000000002";
inline constexpr const char* kHandUuid = "c1b2c3d4-0000-4000-8000-000000000003";

// The folders of one test. Construction builds the tree and sets ORVB_HOME,
// ORVB_BEDROCK_DATA, ORVB_BEDROCK_DATA_PREVIEW and ORVB_FIXTURE_PACKAGES (and
// points the report and update endpoints at a closed loopback port); the
// destructor unsets them.
//
// Each channel's root holds the users "Shared" (the packs: one resource pack
// "Hand Pack" copied in by hand), "alice" (worlds "aliceW1" played last and
// "aliceW2") and "bob" (world "bobW"). The listing names the release game
// 1.21.51 and the Preview 1.21.60.20, both from the Store.
class FixtureGame {
 public:
  FixtureGame();
  ~FixtureGame();
  FixtureGame(const FixtureGame&) = delete;
  FixtureGame& operator=(const FixtureGame&) = delete;

  const fs::path& base() const { return dir_.path(); }
  fs::path home() const { return base() / "home"; }
  fs::path root(Channel channel) const;
  fs::path user(Channel channel, std::string_view name) const;
  fs::path shared(Channel channel) const { return user(channel, "Shared"); }
  // The worlds folder the commands use: alice's.
  fs::path worlds(Channel channel) const { return user(channel, "alice") / "minecraftWorlds"; }
  fs::path packages_file() const { return base() / "packages.json"; }
  fs::path downloads() const { return base() / "downloads"; }

  // Selects the channel in settings.json (before the App is created).
  void write_settings(std::string_view channel, std::string_view reports = "ask") const;
  // A fresh version cache naming these latest versions.
  void write_version_cache(std::string_view retail, std::string_view preview) const;

 private:
  orv::testing::TempDir dir_;
};

// A little-endian level.dat with LevelName and LastPlayed.
std::string level_dat(std::string_view name, std::int64_t last_played);
void make_world(const fs::path& folder, std::string_view name, std::int64_t last_played);
// A pack folder with a manifest (resources unless `module_type` says otherwise).
void make_pack(const fs::path& folder, std::string_view name, std::string_view uuid,
               std::string_view version = "[1, 0, 0]", std::string_view module_type = "resources",
               std::string_view extra = "");
// A .mcpack holding one resource pack, written to `path`.
fs::path write_mcpack(const fs::path& path, std::string_view name, std::string_view uuid,
                      std::string_view version = "[1, 0, 0]");
// A .mcworld holding one world, written to `path`.
fs::path write_mcworld(const fs::path& path, std::string_view name);

// Version 1 of "Cool Pack" (kRpUuid) installed into the release channel's
// shared data folder, then the install of version 2 killed just before its
// journal says it is committed: the new copy in place ("Cool Pack_a1b2c3d4-2"),
// the earlier one in the trash, no row for the new copy, and the journal
// left for a recovery. With `with_world`, version 2 comes with a world
// ("Cool World"), put in alice's worlds folder beside it. Fails the test
// when it comes out otherwise.
void install_then_kill_a_reinstall(const FixtureGame& game, bool with_world = false);

// An App over the fixture platform and host.
struct FixtureApp {
  FixturePlatform platform;
  FixtureHost host;
  std::shared_ptr<App> app;

  FixtureApp();
  // Dispatches and waits for the answer.
  Answer call(std::string_view name,
              const nlohmann::ordered_json& args = nlohmann::ordered_json::object());
  Answer call_text(std::string_view name, std::string_view args_json);
};

// The answer's JSON; an empty object when it is not Kind::Ok (the test has
// already failed through EXPECT).
nlohmann::ordered_json ok_json(const Answer& answer);
// The error record of a Kind::Error answer.
nlohmann::ordered_json error_json(const Answer& answer);

// The files below `folder` as relative generic paths, sorted.
std::vector<std::string> tree(const fs::path& folder);

}  // namespace orv::app::fixture
