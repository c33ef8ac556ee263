// A small game data tree with several users and a shared folder, and a
// snapshot of every file below a folder, for the profile tests.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "orv/bedrock/detection.h"
#include "orv/bedrock/game_dirs.h"
#include "orv/bedrock/platform/platform.h"
#include "orv/bedrock/profiles.h"
#include "orv_testing/temp_dir.h"

namespace orv::bedrock::profiles_test {

namespace fs = std::filesystem;

// Sees no environment, so the data roots come only from the test's folder.
class NoEnvPlatform : public Platform {
 public:
  std::optional<std::string> env(std::string_view) const override { return std::nullopt; }
};

// The tree of one test: `appdata` holds the game's data roots, `app` is the
// application's data folder.
struct GameTree {
  fs::path base;
  Channel channel = Channel::Release;

  fs::path appdata() const { return base / "appdata"; }
  fs::path app() const { return base / "app"; }
  fs::path root() const {
    return appdata() / (channel == Channel::Preview ? kPreviewDataFolder : kReleaseDataFolder);
  }
  fs::path user(std::string_view name) const { return root() / "Users" / name / "games" / "com.mojang"; }
  fs::path store() const { return profiles_path(app(), channel == Channel::Preview); }

  // Detection as the application would make it now.
  Detection detect() const {
    Detection d;
    if (auto r = data_root(appdata(), channel, NoEnvPlatform{})) d.data.push_back(std::move(*r));
    return d;
  }
  ProfileContext context() const {
    auto ctx = profile_context(app(), detect(), channel);
    if (!ctx) std::abort();
    return std::move(*ctx);
  }
  // The folders as a command resolves them: detection afresh at every call.
  ResolveItems resolver() const {
    return [tree = *this]() -> Result<std::vector<ProfileItem>> { return tree.context().items; };
  }
};

// For a layout whose folders are fixed by the test.
inline ResolveItems fixed_items(std::vector<ProfileItem> items) {
  return [items = std::move(items)]() -> Result<std::vector<ProfileItem>> { return items; };
}

// Shared holds the packs; alice and bob each have worlds (alice's are chosen,
// as the first user by name with worlds).
inline GameTree make_game_tree(const fs::path& base, Channel channel) {
  using orv::testing::write_file;
  GameTree t{base, channel};
  auto shared = t.user("Shared");
  write_file(shared / "resource_packs/rpA/manifest.json", "{\"rp\":\"A\"}");
  write_file(shared / "resource_packs/rpA/textures/a.png", std::string("\x89PNG\0\1", 6));
  write_file(shared / "behavior_packs/bpA/manifest.json", "{\"bp\":\"A\"}");
  write_file(shared / "skin_packs/spA/skins.json", "skins A");
  write_file(shared / "world_templates/wtA/level.dat", "template A");
  write_file(shared / "minecraftWorlds/sharedWorld/level.dat", "shared world");
  write_file(t.user("alice") / "minecraftWorlds/aliceW1/level.dat", "alice 1");
  write_file(t.user("alice") / "minecraftWorlds/aliceW2/db/000001.ldb", std::string(3000, 'a'));
  write_file(t.user("bob") / "minecraftWorlds/bobW/level.dat", "bob world");
  write_file(t.user("bob") / "minecraftWorlds/bobW/levelname.txt", "Bob");
  return t;
}

// Fills every item of a stashed profile, so that every move of a switch
// renames; `tag` tells the profiles' files apart ("world B", "world C").
inline void fill_stash(const GameTree& t, std::string_view id, std::string_view tag = "B") {
  using orv::testing::write_file;
  const std::string x(tag);
  auto stash = profile_data_dir(t.store(), id);
  write_file(stash / ("resource_packs/rp" + x + "/manifest.json"), "{\"rp\":\"" + x + "\"}");
  write_file(stash / ("behavior_packs/bp" + x + "/manifest.json"), "{\"bp\":\"" + x + "\"}");
  write_file(stash / ("behavior_packs/bp" + x + "2/scripts/main.js"), "export {}");
  write_file(stash / ("skin_packs/sp" + x + "/skins.json"), "skins " + x);
  write_file(stash / ("world_templates/wt" + x + "/level.dat"), "template " + x);
  write_file(stash / ("minecraftWorlds/world" + x + "/level.dat"), "world " + x);
  write_file(stash / ("minecraftWorlds/world" + x + "/db/CURRENT"), "MANIFEST-000001\n");
}

// Every file and link below `dir` (links not followed) with its bytes, keyed
// by relative path; the list file is left out, its content is checked apart.
inline std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    auto rel = fs::relative(it->path(), dir).string();
    if (it->is_symlink()) {
      files[rel] = "link:" + fs::read_symlink(it->path()).string();
    } else if (it->is_regular_file() && it->path().filename() != kProfilesFile) {
      files[rel] = orv::testing::read_file(it->path());
    }
  }
  return files;
}

inline bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(p, ec));
}

}  // namespace orv::bedrock::profiles_test
