// A switch killed after each of its file-system steps in turn, then finished
// in a fresh process, by a resume or by a switch to a third profile: every
// file of every profile and user must be present exactly once, in its place,
// byte for byte.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include "orv/bedrock/profiles.h"
#include "profiles_fixture.h"
#include "support/kill_at_step.h"

namespace orv::bedrock {
namespace {

using namespace profiles_test;

using TempDir = MemoryTempDir;

constexpr int kCrashed = 42;
constexpr int kResumedNothing = 10;

// Ends the process at once with kCrashed, skipping every clean-up.
class CrashPlatform : public StepPlatform {
 public:
  CrashPlatform(int at, When when) : StepPlatform(at, when, [] { ::_exit(kCrashed); }) {}
};

// The game tree with the profiles "survival" and "creative", whose stashes
// fill every item.
GameTree prepared_tree(const fs::path& base, Channel channel) {
  auto t = make_game_tree(base, channel);
  auto ctx = t.context();
  if (!create_profile(ctx.store, "Survival", false, ctx.items)) std::abort();
  if (!create_profile(ctx.store, "Creative", false, ctx.items)) std::abort();
  fill_stash(t, "survival", "B");
  fill_stash(t, "creative", "C");
  return t;
}

// As a command does it: the folders are resolved by the switch itself.
int switch_in_this_process(const GameTree& t, const Platform& platform, std::string_view target = "survival") {
  auto r = switch_profile(platform, t.store(), target, t.resolver(), false);
  if (!r) std::fprintf(stderr, "switch failed: %s\n", r.error().message.c_str());
  return r ? 0 : 1;
}

// As the start-up does it: detect afresh, then resume.
int resume_in_this_process(const GameTree& t) {
  auto ctx = t.context();
  auto resumed = resume_switch(system_platform(), ctx.store, ctx.items);
  if (!resumed) {
    std::fprintf(stderr, "resume failed: %s\n", resumed.error().message.c_str());
    return 1;
  }
  return *resumed ? 0 : kResumedNothing;
}

// Per channel, and killed before or after each step's own call.
class ProfileCrashTest : public ::testing::TestWithParam<std::tuple<Channel, When>> {};

TEST_P(ProfileCrashTest, ResumeFinishesASwitchKilledAtEveryStep) {
  const auto [channel, when] = GetParam();
  const std::string root = std::string("appdata/") +
                           std::string(channel == Channel::Preview ? kPreviewDataFolder : kReleaseDataFolder) +
                           "/Users/";
  const std::string stash = std::string("app/profiles/") + std::string(channel_name(channel)) + "/data/";

  // The uninterrupted switch gives the tree every interrupted one must reach.
  TempDir reference_dir;
  auto reference = prepared_tree(reference_dir.path(), channel);
  CrashPlatform counter(-1, When::Before);
  ASSERT_EQ(switch_in_this_process(reference, counter), 0);
  const int steps = counter.calls();
  const auto expected = snapshot(reference_dir.path());
  ASSERT_GE(steps, 20);  // ten renames at least, and the folder steps
  EXPECT_EQ(expected.at(root + "alice/games/com.mojang/minecraftWorlds/worldB/level.dat"), "world B");
  EXPECT_EQ(expected.at(root + "Shared/games/com.mojang/resource_packs/rpB/manifest.json"), "{\"rp\":\"B\"}");
  EXPECT_EQ(expected.at(stash + "main/minecraftWorlds/aliceW1/level.dat"), "alice 1");
  EXPECT_EQ(expected.at(stash + "main/resource_packs/rpA/textures/a.png"), std::string("\x89PNG\0\1", 6));
  EXPECT_EQ(expected.at(root + "bob/games/com.mojang/minecraftWorlds/bobW/level.dat"), "bob world");
  EXPECT_EQ(expected.at(root + "Shared/games/com.mojang/minecraftWorlds/sharedWorld/level.dat"), "shared world");
  EXPECT_FALSE(expected.contains(root + "alice/games/com.mojang/minecraftWorlds/aliceW1/level.dat"));

  for (int at = 0; at < steps; ++at) {
    {
      SCOPED_TRACE("step " + std::to_string(at));
      TempDir dir;
      auto tree = prepared_tree(dir.path(), channel);
      const auto original = snapshot(dir.path());

      ASSERT_EQ(in_child([&] { return switch_in_this_process(tree, CrashPlatform(at, when)); }), kCrashed);
      const bool journaled = fs::exists(tree.store() / kJournalFile);
      const int resumed = in_child([&] { return resume_in_this_process(tree); });

      if (journaled) {
        ASSERT_EQ(resumed, 0);
      } else {
        // Killed before the journal existed: nothing moved, and the switch
        // simply runs again.
        ASSERT_EQ(resumed, kResumedNothing);
        EXPECT_EQ(snapshot(dir.path()), original);
        EXPECT_EQ(load_state(tree.store()).active, "main");
        ASSERT_EQ(in_child([&] { return switch_in_this_process(tree, NoEnvPlatform{}); }), 0);
      }
      EXPECT_EQ(snapshot(dir.path()), expected);
      EXPECT_FALSE(fs::exists(tree.store() / kJournalFile));
      EXPECT_EQ(load_state(tree.store()).active, "survival");
      for (const auto& item : tree.context().items) EXPECT_TRUE(is_dir(item.path)) << item.path;
      auto rows = list_profiles(tree.store(), tree.context().items);
      ASSERT_EQ(rows.size(), 3u);
      EXPECT_FALSE(rows[0].active);
      EXPECT_TRUE(rows[1].active);
      EXPECT_EQ(rows[1].worlds, 1u);
      if (::testing::Test::HasFatalFailure() || ::testing::Test::HasNonfatalFailure()) return;
    }
  }
}

// The files below one folder of a snapshot, keyed relative to that folder.
std::map<std::string, std::string> below(const std::map<std::string, std::string>& files, const std::string& folder) {
  std::map<std::string, std::string> out;
  for (const auto& [path, bytes] : files)
    if (path.starts_with(folder + "/")) out[path.substr(folder.size() + 1)] = bytes;
  return out;
}

// The next switch, to a profile that is not the interrupted switch's target,
// finishes the journal first and then works on the folders as they are after
// it: a worlds folder moved out before the kill must not make it stash
// another user's worlds.
TEST_P(ProfileCrashTest, ASwitchToAThirdProfileAfterAKillAtEveryStepKeepsEveryUsersWorlds) {
  const auto [channel, when] = GetParam();
  const std::string users = std::string("appdata/") +
                            std::string(channel == Channel::Preview ? kPreviewDataFolder : kReleaseDataFolder) +
                            "/Users/";
  const std::string stash = std::string("app/profiles/") + std::string(channel_name(channel)) + "/data/";
  auto worlds_of = [&](const std::string& user) { return users + user + "/games/com.mojang/minecraftWorlds"; };

  // Where everything must end: the two switches uninterrupted, or, when the
  // kill came before the journal, only the second.
  TempDir both_dir, direct_dir;
  auto both = prepared_tree(both_dir.path(), channel);
  CrashPlatform counter(-1, When::Before);
  ASSERT_EQ(switch_in_this_process(both, counter), 0);
  ASSERT_EQ(switch_in_this_process(both, NoEnvPlatform{}, "creative"), 0);
  const int steps = counter.calls();
  auto direct = prepared_tree(direct_dir.path(), channel);
  ASSERT_EQ(switch_in_this_process(direct, NoEnvPlatform{}, "creative"), 0);
  const auto after_both = snapshot(both_dir.path());
  const auto after_direct = snapshot(direct_dir.path());

  for (int at = 0; at < steps; ++at) {
    SCOPED_TRACE("step " + std::to_string(at));
    TempDir dir;
    auto tree = prepared_tree(dir.path(), channel);
    const auto original = snapshot(dir.path());

    ASSERT_EQ(in_child([&] { return switch_in_this_process(tree, CrashPlatform(at, when)); }), kCrashed);
    const bool journaled = fs::exists(tree.store() / kJournalFile);
    ASSERT_EQ(in_child([&] { return switch_in_this_process(tree, NoEnvPlatform{}, "creative"); }), 0);

    const auto now = snapshot(dir.path());
    EXPECT_EQ(now, journaled ? after_both : after_direct);
    // Each user's own worlds in that user's folder; the live worlds folder
    // (alice's) holds the active profile's, the stashes the others'.
    EXPECT_EQ(below(now, worlds_of("bob")), below(original, worlds_of("bob")));
    EXPECT_EQ(below(now, worlds_of("Shared")), below(original, worlds_of("Shared")));
    EXPECT_EQ(below(now, worlds_of("alice")), below(original, stash + "creative/minecraftWorlds"));
    EXPECT_EQ(below(now, stash + "main/minecraftWorlds"), below(original, worlds_of("alice")));
    EXPECT_EQ(below(now, stash + "survival/minecraftWorlds"), below(original, stash + "survival/minecraftWorlds"));
    EXPECT_FALSE(fs::exists(tree.store() / kJournalFile));
    EXPECT_EQ(load_state(tree.store()).active, "creative");

    auto rows = resume_and_list_profiles(NoEnvPlatform{}, tree.store(), tree.resolver());
    ASSERT_TRUE(rows) << rows.error().message;
    ASSERT_EQ(rows->size(), 3u);
    EXPECT_TRUE((*rows)[2].active);
    EXPECT_EQ((*rows)[2].worlds, 1u);
    EXPECT_EQ((*rows)[0].worlds, 2u);
    if (::testing::Test::HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Channels, ProfileCrashTest,
                         ::testing::Combine(::testing::Values(Channel::Release, Channel::Preview),
                                            ::testing::Values(When::Before, When::After)),
                         [](const auto& info) {
                           return std::string(channel_name(std::get<0>(info.param))) +
                                  (std::get<1>(info.param) == When::Before ? "_before" : "_after");
                         });

}  // namespace
}  // namespace orv::bedrock
