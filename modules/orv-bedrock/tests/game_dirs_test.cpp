#include "orv/bedrock/game_dirs.h"

#include <gtest/gtest.h>

namespace orv::bedrock {
namespace {

UserDir user(std::string name, bool worlds) {
  return UserDir{name, fs::path("/d/Users") / name / "games/com.mojang", worlds, worlds ? 1u : 0u};
}

Detection with_root(Channel channel, bool shared, std::vector<UserDir> users) {
  DataRoot root{channel, "/d", std::nullopt, std::move(users), "/d/logs"};
  if (shared) root.shared = fs::path("/d/Users/Shared/games/com.mojang");
  Detection d;
  d.data.push_back(std::move(root));
  return d;
}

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
    auto dirs = game_data_dir(c.detection, false);
    EXPECT_EQ(dirs.data, c.data);
    EXPECT_EQ(dirs.worlds, c.worlds);
  }
}

TEST(ProfileContextTest, GivesTheChannelStoreAndItsFiveFolders) {
  auto d = with_root(Channel::Preview, true, {user("Shared", false)});
  auto ctx = profile_context("/app", d, Channel::Preview);
  ASSERT_TRUE(ctx) << ctx.error().message;
  EXPECT_EQ(ctx->store, fs::path("/app/profiles/preview"));
  const fs::path data = "/d/Users/Shared/games/com.mojang";
  ASSERT_EQ(ctx->items.size(), 5u);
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

  auto none = profile_context("/app", with_root(Channel::Release, false, {user("bob", true)}), Channel::Release);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, ErrorKind::NotFound);
  EXPECT_EQ(none.error().message, "Minecraft data folder not found");
  EXPECT_EQ(none.error().reason(), "noData");
  EXPECT_FALSE(profile_context("/app", d, Channel::Preview));
}

}  // namespace
}  // namespace orv::bedrock
