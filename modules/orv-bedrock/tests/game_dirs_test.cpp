/*
 * Tests how data and worlds folders are chosen from a Detection, that install_folders covers every
 * folder an install can write to, and how profile_context builds a channel's store and item list.
 * The helpers user and with_root build detections from paths under /d alone, so each case is fully
 * described by its arguments.
 */
#include "orv/bedrock/game_dirs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace orv::bedrock {
namespace {

// The last field is 1 when the user has worlds and 0 otherwise; the path is
// /d/Users/<name>/games/com.mojang.
UserDir user(std::string name, bool worlds) {
  return UserDir{name, fs::path("/d/Users") / name / "games/com.mojang", worlds, worlds ? 1u : 0u};
}

// Builds one data root at "/d" with logs at "/d/logs"; the shared folder is set only when asked
// for.
Detection with_root(Channel channel, bool shared, std::vector<UserDir> users) {
  DataRoot root{channel, "/d", std::nullopt, std::move(users), "/d/logs"};
  if (shared) root.shared = fs::path("/d/Users/Shared/games/com.mojang");
  Detection d;
  d.data.push_back(std::move(root));
  return d;
}

// The data folder is the root's shared folder. Worlds come from the first named user with worlds,
// in list order (alice before bob); otherwise they fall back to the shared folder's
// minecraftWorlds. Worlds can be found even when there is no data folder, and a root of the other
// channel yields nothing at all.
TEST(GameDataDirTest, PicksTheWorldsOfTheFirstUserWithWorlds) {
  const fs::path shared = "/d/Users/Shared/games/com.mojang";
  struct Case {
    const char* what;
    Detection detection;
    std::optional<fs::path> data, worlds;
  };
  const Case cases[] = {
      {"no root", Detection{}, std::nullopt, std::nullopt},
      {"a named user with worlds wins over Shared",
       with_root(Channel::Release, true, {user("Shared", true), user("alice", true), user("bob", true)}), shared,
       "/d/Users/alice/games/com.mojang/minecraftWorlds"},
      {"named users without worlds: Shared's worlds",
       with_root(Channel::Release, true, {user("Shared", true), user("alice", false)}), shared,
       shared / "minecraftWorlds"},
      {"nobody has worlds: the Shared folder all the same",
       with_root(Channel::Release, true, {user("Shared", false), user("alice", false)}), shared,
       shared / "minecraftWorlds"},
      {"no Shared user and no worlds", with_root(Channel::Release, false, {user("alice", false)}), std::nullopt,
       std::nullopt},
      {"worlds without a shared data folder", with_root(Channel::Release, false, {user("bob", true)}),
       std::nullopt, "/d/Users/bob/games/com.mojang/minecraftWorlds"},
      {"only the other channel", with_root(Channel::Preview, true, {user("Shared", true)}), std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // false asks for the Release channel, as the "only the other channel" case shows, where a
    // Preview-only detection gives nothing.
    auto dirs = game_data_dir(c.detection, false);
    EXPECT_EQ(dirs.data, c.data);
    EXPECT_EQ(dirs.worlds, c.worlds);
  }
}

// Every folder an install of either channel can put a copy into (the pack
// folders of its data folder, and its worlds folder or the data folder's
// own minecraftWorlds) is among the install folders of the whole detection,
// under its own location, and no folder is named twice.
TEST(InstallFoldersTest, HoldEveryFolderAnInstallCanWriteInto) {
  // Two roots, one for each channel; the Preview one at /p has its own shared folder and one user
  // with worlds.
  Detection both = with_root(Channel::Release, true,
                             {user("Shared", true), user("alice", true), user("bob", false)});
  both.data.push_back(DataRoot{Channel::Preview,
                               "/p",
                               fs::path("/p/Users/Shared/games/com.mojang"),
                               {UserDir{"carol", "/p/Users/carol/games/com.mojang", true, 1}},
                               "/p/logs"});
  const Detection detections[] = {
      both,
      with_root(Channel::Release, true, {user("Shared", false), user("alice", false)}),
      with_root(Channel::Release, true, {}),
      with_root(Channel::Release, false, {user("bob", true)}),
  };
  for (const auto& detection : detections) {
    const auto all = install_folders(detection);
    std::set<fs::path> named;
    // insert returns false for a path seen before, so this flags any folder that is named twice.
    for (const auto& folder : all) EXPECT_TRUE(named.insert(folder.path).second) << folder.path;
    for (bool preview : {false, true}) {
      const auto dirs = game_data_dir(detection, preview);
      // A channel without a data folder has nothing to install into, so it is skipped.
      if (!dirs.data) continue;
      // Worlds fall back to the data folder's minecraftWorlds, the same fallback profile_context
      // uses; the trash and ledger paths are placeholders.
      const InstallPaths paths{*dirs.data,
                               dirs.worlds ? *dirs.worlds : *dirs.data / "minecraftWorlds",
                               "/app/trash", "/app/installed.json"};
      for (const auto& folder : install_folders(paths))
        EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const InstallFolder& f) {
          return f.path == folder.path && f.location == folder.location;
        })) << folder.path;
    }
  }
}

TEST(ProfileContextTest, GivesTheChannelStoreAndItsFiveFolders) {
  auto d = with_root(Channel::Preview, true, {user("Shared", false)});
  auto ctx = profile_context("/app", d, Channel::Preview);
  ASSERT_TRUE(ctx) << ctx.error().message;
  // The store is /app/profiles/ followed by the channel in lower case.
  EXPECT_EQ(ctx->store, fs::path("/app/profiles/preview"));
  const fs::path data = "/d/Users/Shared/games/com.mojang";
  ASSERT_EQ(ctx->items.size(), 5u);
  // The five items come in this fixed order, all directly under the data folder, worlds included,
  // because the Shared user has no worlds.
  const char* names[] = {"resource_packs", "behavior_packs", "skin_packs", "world_templates", "minecraftWorlds"};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(ctx->items[i].name, names[i]);
    EXPECT_EQ(ctx->items[i].path, data / names[i]);
  }
}

TEST(ProfileContextTest, WorldsFallBackToTheDataFolderAndNoDataFails) {
  auto d = with_root(Channel::Release, true, {});
  auto ctx = profile_context("/app", d, Channel::Release);
  ASSERT_TRUE(ctx);
  EXPECT_EQ(ctx->store, fs::path("/app/profiles/release"));
  EXPECT_EQ(ctx->items.back().path, fs::path("/d/Users/Shared/games/com.mojang/minecraftWorlds"));

  // Without a shared data folder the context fails with NotFound and reason "noData", even though
  // bob has worlds.
  auto none = profile_context("/app", with_root(Channel::Release, false, {user("bob", true)}), Channel::Release);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, ErrorKind::NotFound);
  EXPECT_EQ(none.error().message, "Minecraft data folder not found");
  EXPECT_EQ(none.error().reason(), "noData");
  // Asking for Preview from a Release-only detection also fails.
  EXPECT_FALSE(profile_context("/app", d, Channel::Preview));
}

}  // namespace
}  // namespace orv::bedrock
