// An install and a profile creation killed at each of their file-system
// steps in turn, before or after the step. What they leave must never be
// taken for content: the next operation removes their temporary folders, no
// count or copy includes them, and doing the interrupted work again ends in
// the state an uninterrupted run reaches.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "orv/bedrock/install.h"
#include "orv/bedrock/packs.h"
#include "orv/bedrock/profiles.h"
#include "profiles_fixture.h"
#include "support/kill_at_step.h"
#include "support/zip_builder.h"

namespace orv::bedrock {
namespace {

using namespace profiles_test;
using orv::testing::manifest_json;
using orv::testing::read_file;
using orv::testing::stored;
using orv::testing::TempDir;
using orv::testing::write_zip;

constexpr const char* kRp = "a1b2c3d4-0000-4000-8000-000000000001";
constexpr const char* kBp = "b1b2c3d4-0000-4000-8000-000000000002";
constexpr int kKilled = -SIGKILL;

// Killed outright, as by a crash or the task manager.
class KillingPlatform : public StepPlatform {
 public:
  KillingPlatform(int at, When when) : StepPlatform(at, when, [] { ::kill(::getpid(), SIGKILL); }) {}
};

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    out.insert(it->path().filename().string());
  return out;
}

bool holds_temporary(const fs::path& dir) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->path().filename().string().starts_with(".orvb-")) return true;
  return false;
}

class CrashTest : public ::testing::TestWithParam<When> {};

struct InstallTree {
  TempDir dir;
  InstallPaths paths{dir / "com.mojang", dir / "com.mojang" / "minecraftWorlds", dir / "app" / "trash",
                     dir / "app" / "installed.json"};
  fs::path v2 = dir / "v2.mcaddon";
  std::vector<ProfileItem> items = profile_items(paths.data, paths.worlds);
  fs::path store = dir / "app" / "profiles" / "release";

  InstallTree() {
    write_zip(dir / "v1.mcaddon", {stored("rp/manifest.json", manifest_json("Res", kRp)),
                                   stored("bp/manifest.json", manifest_json("Beh", kBp, "[1,0,0]", "data"))});
    if (!install_package_files(dir / "v1.mcaddon", paths, std::nullopt, {"v1", false})) std::abort();
    write_zip(v2, {stored("rp/MANIFEST.JSON", manifest_json("Res", kRp, "[2,0,0]")),
                   stored("rp/textures/a.png", "png"),
                   stored("bp/manifest.json", manifest_json("Beh", kBp, "[2,0,0]", "data")),
                   stored("w/LEVEL.DAT", "nbt")});
  }
  int install(const Platform& platform) const {
    auto r = install_package_files(v2, paths, std::nullopt, {"v2", false}, platform);
    if (!r) std::fprintf(stderr, "install failed: %s\n", r.error().message.c_str());
    return r ? 0 : 1;
  }
};

// A reinstall of an add-on (two packs, replacing their earlier copies, and a
// world) killed at every step. A new profile copied right after holds no
// temporary folder, the packs count only real folders, and installing again
// leaves one whole copy of each pack, recorded, and no temporary folder.
TEST_P(CrashTest, AnInstallKilledAtEveryStep) {
  const When when = GetParam();
  int steps = 0;
  {
    InstallTree reference;
    KillingPlatform counter(-1, when);
    ASSERT_EQ(reference.install(counter), 0);
    steps = counter.calls();
    ASSERT_GE(steps, 6);
  }
  for (int at = 0; at < steps; ++at) {
    SCOPED_TRACE("step " + std::to_string(at));
    InstallTree t;
    ASSERT_EQ(in_child([&] { return t.install(KillingPlatform(at, when)); }), kKilled);

    for (const auto& location : {"resource_packs", "behavior_packs"}) {
      std::size_t real = 0;
      for (const auto& name : names_in(t.paths.data / location)) real += name.starts_with(".orvb-") ? 0 : 1;
      EXPECT_EQ(count_subfolders(t.paths.data / location), real) << location;
    }
    auto copy = create_profile(t.store, "Copy", true, t.items);
    ASSERT_TRUE(copy) << copy.error().message;
    EXPECT_FALSE(holds_temporary(profile_data_dir(t.store, copy->id)));

    ASSERT_EQ(t.install(NoEnvPlatform{}), 0);
    auto ledger = read_ledger(t.paths.ledger);
    for (const auto& location : {"resource_packs", "behavior_packs"}) {
      const auto dir = t.paths.data / location;
      const auto names = names_in(dir);
      ASSERT_EQ(names.size(), 1u) << location;
      const auto pack = dir / *names.begin();
      EXPECT_NE(read_file(pack / "manifest.json").find("[2,0,0]"), std::string::npos) << pack;
      std::vector<std::string> rows;
      for (const auto& row : ledger)
        if (row.location == location) rows.push_back(row.folder);
      EXPECT_EQ(rows, std::vector<std::string>{*names.begin()}) << location;
    }
    EXPECT_FALSE(holds_temporary(t.paths.data));
    for (const auto& row : ledger)
      if (row.kind == "world") {
        EXPECT_TRUE(fs::exists(t.paths.worlds / row.folder / "level.dat")) << row.folder;
      }
    if (::testing::Test::HasFailure()) return;
  }
}

// A profile creation copying the pack folders, killed at every step: the
// next look at the store finds the profile not listed and no trace of it, or
// listed with its whole stash or none; the live folders are untouched; and
// creating it again (when it is not listed) makes the whole copy.
TEST_P(CrashTest, AProfileCreationKilledAtEveryStep) {
  const When when = GetParam();
  int steps = 0;
  std::map<std::string, std::string> whole;
  {
    TempDir dir;
    auto t = make_game_tree(dir.path(), Channel::Release);
    auto ctx = t.context();
    KillingPlatform counter(-1, when);
    auto made = create_profile(ctx.store, "Copy", true, ctx.items, counter);
    ASSERT_TRUE(made) << made.error().message;
    steps = counter.calls();
    whole = snapshot(profile_data_dir(ctx.store, made->id));
    ASSERT_GE(steps, 7);
    ASSERT_EQ(whole.at("resource_packs/rpA/manifest.json"), "{\"rp\":\"A\"}");
  }
  for (int at = 0; at < steps; ++at) {
    SCOPED_TRACE("step " + std::to_string(at));
    TempDir dir;
    auto t = make_game_tree(dir.path(), Channel::Release);
    auto ctx = t.context();
    const auto live = snapshot(t.appdata());
    ASSERT_EQ(in_child([&] {
                return create_profile(ctx.store, "Copy", true, ctx.items, KillingPlatform(at, when)) ? 0 : 1;
              }),
              kKilled);

    auto rows = list_profiles(ctx.store, ctx.items);
    EXPECT_EQ(snapshot(t.appdata()), live);
    const auto data = ctx.store / "data";
    EXPECT_FALSE(holds_temporary(data));
    if (rows.size() == 2) {
      const auto stash = profile_data_dir(ctx.store, rows[1].profile.id);
      if (fs::exists(stash)) {
        EXPECT_EQ(snapshot(stash), whole);
      }
      EXPECT_EQ(create_profile(ctx.store, "Copy", true, ctx.items).error().reason(), "profileExists");
    } else {
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_TRUE(names_in(data).empty());
      auto again = create_profile(ctx.store, "Copy", true, ctx.items);
      ASSERT_TRUE(again) << again.error().message;
      EXPECT_EQ(again->id, "copy");
      EXPECT_EQ(snapshot(profile_data_dir(ctx.store, "copy")), whole);
    }
    if (::testing::Test::HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Kills, CrashTest, ::testing::Values(When::Before, When::After),
                         [](const auto& info) { return info.param == When::Before ? "before" : "after"; });

}  // namespace
}  // namespace orv::bedrock
