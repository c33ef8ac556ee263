// An install and a profile creation killed at each of their file-system
// steps in turn, before or after the step. What they leave must never be
// taken for content: the next operation removes their temporary folders, no
// count or copy includes them, and doing the interrupted work again ends in
// the state an uninterrupted run reaches. An install killed so is undone or
// finished by the recovery that follows (itself killed at each of its steps
// too), never leaving a pack without its ledger row.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <tuple>

#include "orv/bedrock/archive.h"
#include "orv/bedrock/install.h"
#include "orv/bedrock/packs.h"
#include "orv/bedrock/profiles.h"
#include "profiles_fixture.h"
#include "support/image_volume.h"
#include "support/kill_at_step.h"
#include "support/zip_builder.h"

namespace orv::bedrock {
namespace {

using namespace profiles_test;
using orv::testing::entries_below;
using orv::testing::manifest_json;
using orv::testing::read_file;
using orv::testing::stored;
using orv::testing::write_zip;
using TempDir = MemoryTempDir;

constexpr const char* kRp = "a1b2c3d4-0000-4000-8000-000000000001";
constexpr const char* kBp = "b1b2c3d4-0000-4000-8000-000000000002";
constexpr int kKilled = -SIGKILL;

bool inside(const fs::path& path, const fs::path& folder) {
  auto rel = path.lexically_relative(folder);
  return !rel.empty() && *rel.begin() != "..";
}

// One of the two volumes a tree's folders lie on: the game's or the app's.
enum class Side { Neither, Game, App };

// How the volumes read: with `app` given, the app's folder is on another
// volume than the game's, one of which may keep no folder marks (neither a
// birth time nor an inode generation, as NTFS mounted through ntfs-3g keeps
// none); and one may have been mounted again `mounts` times since the
// install, each time under another device number (as btrfs, FUSE volumes
// and USB drives are at each mount).
struct VolumeLook {
  fs::path app;
  Side unmarked = Side::Neither;
  Side mounted_again = Side::Neither;
  int mounts = 0;
};

// Killed outright, as by a crash or the task manager; renames between the
// two volumes fail as the system fails them, and folders read as `look`
// says.
class KillingPlatform : public StepPlatform {
 public:
  KillingPlatform(int at, When when, VolumeLook look = {})
      : StepPlatform(at, when, [] { ::kill(::getpid(), SIGKILL); }), look_(std::move(look)) {}
  std::error_code rename_noreplace(const fs::path& from, const fs::path& to) const override {
    if (!look_.app.empty() && inside(from, look_.app) != inside(to, look_.app))
      return step([] { return std::make_error_code(std::errc::cross_device_link); });
    return StepPlatform::rename_noreplace(from, to);
  }
  std::optional<FolderIdentity> folder_identity(const fs::path& path) const override {
    auto identity = StepPlatform::folder_identity(path);
    if (!identity) return identity;
    if (on(look_.unmarked, path)) identity->marks = FolderMarks{};
    if (on(look_.mounted_again, path))
      identity->device += static_cast<std::uint64_t>(look_.mounts) * 1000;
    return identity;
  }

 private:
  bool on(Side side, const fs::path& path) const {
    if (side == Side::Neither || look_.app.empty()) return false;
    return inside(path, look_.app) == (side == Side::App);
  }
  VolumeLook look_;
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
  // The folder com.mojang lies in: `dir`, or one on a volume of its own.
  fs::path game;
  // The app's folder (journals, trash, ledger): "app" in `dir`, or one on a
  // volume of its own.
  fs::path app;
  InstallPaths paths{game / "com.mojang", game / "com.mojang" / "minecraftWorlds", app / "trash",
                     app / "installed.json"};
  fs::path v2 = dir / "v2.mcaddon";
  std::vector<ProfileItem> items = profile_items(paths.data, paths.worlds);
  fs::path store = app / "profiles" / "release";

  explicit InstallTree(const fs::path& game_folder = {}, const fs::path& app_folder = {})
      : game(game_folder.empty() ? dir.path() : game_folder),
        app(app_folder.empty() ? dir / "app" : app_folder) {
    write_zip(dir / "v1.mcaddon", {stored("rp/manifest.json", manifest_json("Res", kRp)),
                                   stored("bp/manifest.json", manifest_json("Beh", kBp, "[1,0,0]", "data"))});
    if (!install_package_files(dir / "v1.mcaddon", paths, std::nullopt, {"v1", false})) std::abort();
    fs::create_directories(paths.worlds);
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

constexpr const char* kPackLocations[] = {"resource_packs", "behavior_packs"};

// The entries of `seen` below `folder` ("a/b/"), relative to it.
std::map<std::string, std::string> entries_below_of(const std::map<std::string, std::string>& seen,
                                                    const std::string& folder) {
  std::map<std::string, std::string> out;
  for (const auto& [rel, bytes] : seen)
    if (rel.starts_with(folder) && rel.size() > folder.size()) out[rel.substr(folder.size())] = bytes;
  return out;
}

// The game's folders, the trash and the ledger as they are, and each pack's
// folder on its own.
struct Seen {
  std::map<std::string, std::string> data, trash;
  std::string ledger;
  std::multiset<std::map<std::string, std::string>> packs;
};

Seen seen(const InstallTree& t) {
  Seen out{entries_below(t.paths.data), entries_below(t.paths.trash), read_file(t.paths.ledger), {}};
  for (const auto& location : kPackLocations)
    for (const auto& name : names_in(t.paths.data / location))
      out.packs.insert(entries_below(t.paths.data / location / name));
  return out;
}

// How many rows of `ledger` record the folder `folder` at `location`.
std::ptrdiff_t rows_for(const std::vector<LedgerEntry>& ledger, std::string_view location,
                        const std::string& folder) {
  return std::count_if(ledger.begin(), ledger.end(), [&](const LedgerEntry& r) {
    return r.location == location && r.folder == folder;
  });
}

// What an install ended by a kill and a recovery leaves: nothing temporary
// anywhere, no journal, a row for every pack, and either the folders, trash
// and ledger as they were before the install, or the whole install: each
// pack once in its new version with its row, the world with its row, and
// the earlier copies whole in the trash.
void expect_settled(const InstallTree& t, const Seen& before) {
  for (const auto& folder : {t.dir.path(), t.game, t.app})
    for (const auto& [rel, bytes] : entries_below(folder)) {
      EXPECT_EQ(rel.find(".orvb-"), std::string::npos) << rel;
      EXPECT_FALSE(rel.ends_with(".tmp")) << rel;
    }
  EXPECT_TRUE(names_in(t.app / "installing").empty());
  const auto ledger = read_ledger(t.paths.ledger);
  for (const auto& location : kPackLocations)
    for (const auto& name : names_in(t.paths.data / location))
      EXPECT_EQ(rows_for(ledger, location, name), 1) << name;

  const auto now = seen(t);
  if (now.data == before.data) {
    EXPECT_EQ(now.ledger, before.ledger);
    EXPECT_EQ(now.trash, before.trash);
    return;
  }
  for (const auto& location : kPackLocations) {
    const auto names = names_in(t.paths.data / location);
    ASSERT_EQ(names.size(), 1u) << location;
    EXPECT_NE(read_file(t.paths.data / location / *names.begin() / "manifest.json").find("[2,0,0]"),
              std::string::npos);
  }
  std::multiset<std::map<std::string, std::string>> trashed;
  for (const auto& name : names_in(t.paths.trash)) trashed.insert(entries_below(t.paths.trash / name));
  EXPECT_EQ(trashed, before.packs) << "the earlier copies, whole in the trash";
  const auto worlds = names_in(t.paths.worlds);
  ASSERT_EQ(worlds.size(), 1u);
  EXPECT_EQ(read_file(t.paths.worlds / *worlds.begin() / "level.dat"), "nbt");
  EXPECT_EQ(rows_for(ledger, kWorldsLocation, *worlds.begin()), 1);
  EXPECT_EQ(ledger.size(), 3u);
}

// Installing once more leaves each pack once, recorded, and nothing temporary
// (in the game's folders only, with `game_only`: a copy into the trash that a
// kill cut short stays there, where nothing reads it, once a user gave up on
// its install).
void expect_clean_reinstall(const InstallTree& t, const Platform& platform,
                            bool game_only = false) {
  ASSERT_EQ(t.install(platform), 0);
  const auto ledger = read_ledger(t.paths.ledger);
  for (const auto& location : kPackLocations) {
    const auto names = names_in(t.paths.data / location);
    ASSERT_EQ(names.size(), 1u) << location;
    EXPECT_EQ(rows_for(ledger, location, *names.begin()), 1);
  }
  EXPECT_FALSE(holds_temporary(t.paths.data));
  if (game_only) return;
  EXPECT_FALSE(holds_temporary(t.dir.path()));
  EXPECT_FALSE(holds_temporary(t.game));
  EXPECT_FALSE(holds_temporary(t.app));
}

// The recovery at the next start, over the tree's install folders as the
// whole scope: its first failure, and a journal it set aside is one too.
Status recover(const InstallTree& t, const Platform& platform = system_platform()) {
  auto done =
      recover_installs({t.paths.ledger, t.paths.trash, install_folders(t.paths), true}, platform);
  if (done.failure) return fail(std::move(*done.failure));
  if (!done.set_aside.empty())
    return fail(error_new(ErrorKind::Other, "set aside: " + done.set_aside[0].why));
  return {};
}

// Which volumes the game's folders and the app's folder are on: one, or two,
// of which the game's or the app's may keep no folder marks, or may be
// mounted again under another device number after the install.
enum class Volumes {
  One,
  Two,
  GameWithoutMarks,
  AppWithoutMarks,
  GameMountedAgain,
  AppMountedAgain,
  GameWithoutMarksMountedAgain,
  AppWithoutMarksMountedAgain
};

// Killed at `at`, or only counting with -1; over two volumes when asked,
// the one mounted again read as it is after `mounts` mounts.
KillingPlatform platform(const InstallTree& t, int at, When when, Volumes volumes, int mounts = 0) {
  if (volumes == Volumes::One) return KillingPlatform(at, when);
  VolumeLook look{t.app};
  if (volumes == Volumes::GameWithoutMarks || volumes == Volumes::GameWithoutMarksMountedAgain)
    look.unmarked = Side::Game;
  if (volumes == Volumes::AppWithoutMarks || volumes == Volumes::AppWithoutMarksMountedAgain)
    look.unmarked = Side::App;
  if (volumes == Volumes::GameMountedAgain || volumes == Volumes::GameWithoutMarksMountedAgain)
    look.mounted_again = Side::Game;
  if (volumes == Volumes::AppMountedAgain || volumes == Volumes::AppWithoutMarksMountedAgain)
    look.mounted_again = Side::App;
  look.mounts = mounts;
  return KillingPlatform(at, when, std::move(look));
}

const auto kAllVolumes = ::testing::Values(Volumes::One, Volumes::Two, Volumes::GameWithoutMarks,
                                           Volumes::AppWithoutMarks, Volumes::GameMountedAgain,
                                           Volumes::AppMountedAgain);

std::string volumes_name(Volumes volumes) {
  switch (volumes) {
    case Volumes::One: return "one_volume";
    case Volumes::Two: return "two_volumes";
    case Volumes::GameWithoutMarks: return "game_without_marks";
    case Volumes::AppWithoutMarks: return "app_without_marks";
    case Volumes::GameMountedAgain: return "game_mounted_again";
    case Volumes::AppMountedAgain: return "app_mounted_again";
    case Volumes::GameWithoutMarksMountedAgain: return "game_without_marks_mounted_again";
    case Volumes::AppWithoutMarksMountedAgain:
      return "app_without_marks_mounted_again";
  }
  return {};
}

class InstallCrashTest : public ::testing::TestWithParam<std::tuple<When, Volumes>> {};

// A reinstall of an add-on (two packs replacing earlier copies, and a world)
// killed at every step: the unpack of each file, each rename into place,
// each move to the trash (across volumes: the copy, the removal of the
// original), every write of the journal and of the ledger. The recovery at
// the next start (its volume mounted again meanwhile where asked) undoes the
// install or finishes it, never leaving a pack without its row; and
// installing again leaves one copy of each pack.
TEST_P(InstallCrashTest, AnInstallKilledAtEveryStepIsUndoneOrFinishedByTheRecovery) {
  const auto [when, volumes] = GetParam();
  int steps = 0;
  {
    InstallTree reference;
    auto counter = platform(reference, -1, when, volumes);
    ASSERT_EQ(reference.install(counter), 0);
    steps = counter.calls();
    ASSERT_GE(steps, 12);
  }
  bool undone = false, finished = false;
  for (int at = 0; at < steps; ++at) {
    SCOPED_TRACE("step " + std::to_string(at));
    InstallTree t;
    const auto before = seen(t);
    ASSERT_EQ(in_child([&] { return t.install(platform(t, at, when, volumes)); }), kKilled);
    // The next start, the volume mounted again meanwhile where asked.
    auto recovered = recover(t, platform(t, -1, when, volumes, 1));
    ASSERT_TRUE(recovered) << recovered.error().message;
    expect_settled(t, before);
    (seen(t).data == before.data ? undone : finished) = true;
    expect_clean_reinstall(t, platform(t, -1, when, volumes, 1));
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_TRUE(undone);
  EXPECT_TRUE(finished);
}

// Every file below the tree's folder but the temporary files of journal
// writes a kill cut short (which any listing of the journals removes).
std::map<std::string, std::string> all_but_cut_writes(const InstallTree& t) {
  auto out = entries_below(t.dir.path());
  std::erase_if(out, [](const auto& entry) { return entry.first.ends_with(".tmp"); });
  return out;
}

// Whether the volume mounted again keeps no folder marks: there a start may
// hold an install back until the volume is back under its earlier number.
bool may_hold_back(Volumes volumes) {
  return volumes == Volumes::GameWithoutMarksMountedAgain ||
         volumes == Volumes::AppWithoutMarksMountedAgain;
}

// What a start that holds an install back says of the folder it cannot
// prove, on a volume mounted again.
constexpr const char* kCannotBeProven = "cannot be proven to be the ";
constexpr const char* kMountedAgain =
    ": its drive has been mounted again under another device number since";

class RecoveryCrashTest : public ::testing::TestWithParam<Volumes> {};

// The recovery itself killed after each of its steps, after an install killed
// after each of its steps: the next recovery ends it all the same. On a
// volume without marks mounted again, the killed recovery runs under the
// number the install saw and the next under another, where it may hold the
// install back, changing nothing; the one after, under the first number
// again, ends it.
TEST_P(RecoveryCrashTest, ARecoveryKilledAtEveryStepIsEndedByTheNextOne) {
  const auto volumes = GetParam();
  const bool holds = may_hold_back(volumes);
  const int killed_at = holds ? 0 : 1, next_at = holds ? 1 : 2;
  int steps = 0;
  {
    InstallTree reference;
    auto counter = platform(reference, -1, When::After, volumes);
    ASSERT_EQ(reference.install(counter), 0);
    steps = counter.calls();
  }
  bool held = false;
  for (int at = 0; at < steps; ++at) {
    for (int again = 0;; ++again) {
      SCOPED_TRACE("install step " + std::to_string(at) + ", recovery step " +
                   std::to_string(again));
      // What the kill left, made afresh for each recovery: a copy of it would
      // hold other folders than those the journal knows by their identity.
      InstallTree t;
      const auto before = seen(t);
      ASSERT_EQ(in_child([&] { return t.install(platform(t, at, When::After, volumes)); }),
                kKilled);
      // Each start after a mount of its own, where the volume is mounted again.
      const int cut = in_child(
          [&] { return recover(t, platform(t, again, When::After, volumes, killed_at)) ? 0 : 1; });
      ASSERT_TRUE(cut == kKilled || cut == 0) << cut;
      const auto cut_short = all_but_cut_writes(t);
      auto recovered = recover(t, platform(t, -1, When::After, volumes, next_at));
      if (!recovered && holds) {
        held = true;
        EXPECT_NE(recovered.error().message.find(kCannotBeProven), std::string::npos)
            << recovered.error().message;
        EXPECT_EQ(all_but_cut_writes(t), cut_short) << "nothing changed";
        recovered = recover(t, platform(t, -1, When::After, volumes, 0));
      }
      ASSERT_TRUE(recovered) << recovered.error().message;
      expect_settled(t, before);
      if (::testing::Test::HasFailure()) return;
      if (cut == 0) break;  // the recovery ran to its end before step `again`
    }
  }
  EXPECT_EQ(held, holds);
}

// Killing the recovery at each of its steps after each step of the install
// takes minutes across two volumes under the sanitizers: without marks, it
// runs with the game's volume keeping none, as a Windows drive mounted
// through ntfs-3g keeps none; mounted again, with each volume in turn, with
// and without marks.
INSTANTIATE_TEST_SUITE_P(Kills, RecoveryCrashTest,
                         ::testing::Values(Volumes::One, Volumes::Two, Volumes::GameWithoutMarks,
                                           Volumes::GameMountedAgain, Volumes::AppMountedAgain,
                                           Volumes::GameWithoutMarksMountedAgain,
                                           Volumes::AppWithoutMarksMountedAgain),
                         [](const auto& info) { return volumes_name(info.param); });

// How a held install is settled: by the volume back under its earlier
// number, or by a user who gives up on it and does as the message says.
enum class Settle { Remounted, GivenUp };

// Gives up on a held install as `remedy` tells it after "to give up ending
// that install, remove ": the journal removed, each earlier copy put back
// from the trash (in place of what is left of it), each new copy removed.
// Empty when done; else the step it does not know.
std::string give_up_as_told(const std::string& remedy) {
  const std::string give_up = "to give up ending that install, remove ";
  const std::string put_back = "put the earlier copy in the trash at ", back_at = " back at ";
  const std::string in_place = ", in place of the copy there, which may be only part of it";
  const std::string remove_new = "remove the new copy at ", no_row = ", which has no row";
  const auto from = remedy.find(give_up);
  if (from == std::string::npos) return "no way to give up in: " + remedy;
  std::vector<std::string> steps;
  for (std::size_t at = from + give_up.size(), next; at <= remedy.size(); at = next + 2) {
    next = std::min(remedy.find("; ", at), remedy.size());
    steps.push_back(remedy.substr(at, next - at));
  }
  fs::remove(steps[0]);
  for (std::size_t i = 1; i < steps.size(); ++i) {
    std::string step = steps[i];
    if (step.starts_with(put_back) && step.find(back_at) != std::string::npos) {
      const bool over = step.ends_with(in_place);
      if (over) step.resize(step.size() - in_place.size());
      const auto split = step.find(back_at);
      const fs::path trashed = step.substr(put_back.size(), split - put_back.size());
      const fs::path place = step.substr(split + back_at.size());
      if (over) fs::remove_all(place);
      fs::rename(trashed, place);
    } else if (step.starts_with(remove_new) && step.ends_with(no_row)) {
      fs::remove_all(
          step.substr(remove_new.size(), step.size() - remove_new.size() - no_row.size()));
    } else {
      return "a step not known: " + step;
    }
  }
  return {};
}

// What giving up on an install as told leaves: no journal, and each pack
// once, whole, with its row: as before the install (`before`), or, where
// the install was in and recorded, as after it (`after`).
void expect_given_up(const InstallTree& t, const Seen& before, const Seen& after) {
  EXPECT_TRUE(names_in(t.app / "installing").empty());
  const auto ledger = read_ledger(t.paths.ledger);
  std::multiset<std::map<std::string, std::string>> packs;
  for (const auto& location : kPackLocations) {
    std::vector<std::string> copies;
    for (const auto& name : names_in(t.paths.data / location))
      if (!name.starts_with(".orvb-")) copies.push_back(name);
    ASSERT_EQ(copies.size(), 1u) << location;
    EXPECT_EQ(rows_for(ledger, location, copies[0]), 1) << copies[0];
    packs.insert(entries_below(t.paths.data / location / copies[0]));
  }
  if (packs == before.packs) {
    EXPECT_EQ(read_file(t.paths.ledger), before.ledger);
  } else {
    EXPECT_EQ(packs, after.packs) << "each pack whole, in the one version or the other";
    EXPECT_EQ(ledger.size(), 3u);
  }
}

class HeldBackCrashTest : public ::testing::TestWithParam<std::tuple<When, Volumes, Settle>> {};

// A reinstall killed at every step, then a start with the game's volume or
// the app's (the trash, where the earlier copies go), which keeps no folder
// marks, mounted again under another device number: where the journal
// knows a folder by its identity, or the undo needs an earlier copy it knows
// by one, nothing proves them the install's own or others. The recovery
// holds the install back: it changes nothing and says why, and an install
// into those folders refuses, rather than change what a later start would
// undo, or end with half a pack. Once the volume is back under its earlier
// number, the next start ends the install as on any volume; or a user gives
// up as the message says, and the next start finds each pack once, whole,
// with its row.
TEST_P(HeldBackCrashTest, AnInstallOnAVolumeWithoutMarksMountedAgainWaitsForItsNumber) {
  const auto [when, volumes, settle] = GetParam();
  int steps = 0;
  Seen after;
  {
    InstallTree reference;
    auto counter = platform(reference, -1, when, volumes);
    ASSERT_EQ(reference.install(counter), 0);
    steps = counter.calls();
    after = seen(reference);
  }
  bool held = false;
  for (int at = 0; at < steps; ++at) {
    SCOPED_TRACE("step " + std::to_string(at));
    InstallTree t;
    const auto before = seen(t);
    ASSERT_EQ(in_child([&] { return t.install(platform(t, at, when, volumes)); }), kKilled);
    const auto cut_short = all_but_cut_writes(t);
    const RecoveryScope scope{t.paths.ledger, t.paths.trash, install_folders(t.paths), true};
    auto recovered = recover_installs(scope, platform(t, -1, when, volumes, 1));
    if (recovered.unsettled.empty()) {
      ASSERT_FALSE(recovered.failure) << recovered.failure->message;
      expect_settled(t, before);
      expect_clean_reinstall(t, platform(t, -1, when, volumes, 1));
      if (::testing::Test::HasFailure()) return;
      continue;
    }
    held = true;
    ASSERT_EQ(recovered.unsettled.size(), 1u);
    const auto& install = recovered.unsettled[0];
    EXPECT_NE(install.error.message.find(kCannotBeProven), std::string::npos)
        << install.error.message;
    EXPECT_NE(install.error.message.find(kMountedAgain), std::string::npos)
        << install.error.message;
    EXPECT_EQ(all_but_cut_writes(t), cut_short) << "nothing changed";
    EXPECT_NE(t.install(platform(t, -1, when, volumes, 1)), 0);
    EXPECT_EQ(all_but_cut_writes(t), cut_short) << "the install refused";
    if (settle == Settle::Remounted) {
      ASSERT_TRUE(recover(t, platform(t, -1, when, volumes, 0)));
      expect_settled(t, before);
      expect_clean_reinstall(t, platform(t, -1, when, volumes, 0));
    } else {
      ASSERT_EQ(give_up_as_told(install.remedy), "");
      const auto next = recover(t, platform(t, -1, when, volumes, 1));
      ASSERT_TRUE(next) << next.error().message;
      expect_given_up(t, before, after);
      expect_clean_reinstall(t, platform(t, -1, when, volumes, 1), true);
    }
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_TRUE(held);
}

INSTANTIATE_TEST_SUITE_P(Kills, HeldBackCrashTest,
                         ::testing::Combine(::testing::Values(When::Before, When::After),
                                            ::testing::Values(Volumes::GameWithoutMarksMountedAgain,
                                                              Volumes::AppWithoutMarksMountedAgain),
                                            ::testing::Values(Settle::Remounted, Settle::GivenUp)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) == When::Before ? "before_"
                                                                                      : "after_") +
                                  volumes_name(std::get<1>(info.param)) +
                                  (std::get<2>(info.param) == Settle::GivenUp ? "_given_up" : "");
                         });

INSTANTIATE_TEST_SUITE_P(Kills, InstallCrashTest,
                         ::testing::Combine(::testing::Values(When::Before, When::After), kAllVolumes),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) == When::Before ? "before_" : "after_") +
                                  volumes_name(std::get<1>(info.param));
                         });

// Which folders lie on a real volume of their own, of which kind, and
// whether the volume is mounted again under another device number between
// the kill and the next start, as a reboot after a power cut mounts it.
struct RealVolume {
  ImageVolume::Kind kind;
  Side side;  // the game's folders, or the app's (journals, trash, ledger)
  bool mounted_again;
};

class InstallCrashOnARealVolume : public ::testing::TestWithParam<RealVolume> {};

// The game's folders on a real volume, the app's folder on another: NTFS
// through ntfs-3g (as many Linux machines mount a Windows drive) or btrfs;
// or the app's folder on ext4 through fuse2fs, which gives no folder marks
// (as many FUSE volumes and network home folders), the game's on another.
// A reinstall killed at every step (its moves to the trash copy across the
// volumes) is undone or finished by the next recovery, as on any volume,
// never leaving a pack without its row or half an earlier copy. Where the
// volume without marks was mounted again, the next start may instead hold
// the install back, changing nothing, until the volume is back under the
// number it had.
TEST_P(InstallCrashOnARealVolume, AnInstallKilledAtEveryStepIsUndoneOrFinishedByTheRecovery) {
  const auto [kind, side, mounted_again] = GetParam();
  const auto volume = ImageVolume::mount(kind);
  if (!volume) {
    GTEST_SKIP() << "this machine cannot mount a " << ImageVolume::name(kind) << " image";
  }
  const auto tree_on_volume = [&, side = side](const std::string& name) {
    const auto folder = volume->root() / name;
    return side == Side::Game ? std::make_unique<InstallTree>(folder)
                              : std::make_unique<InstallTree>(fs::path(), folder);
  };
  int steps = 0;
  {
    const auto reference = tree_on_volume("reference");
    KillingPlatform counter(-1, When::After);
    ASSERT_EQ(reference->install(counter), 0);
    steps = counter.calls();
  }
  bool undone = false, finished = false, held = false;
  for (int at = 0; at < steps; ++at) {
    SCOPED_TRACE("step " + std::to_string(at));
    const auto tree = tree_on_volume("at-" + std::to_string(at));
    const auto& t = *tree;
    const auto before = seen(t);
    ASSERT_EQ(in_child([&] { return t.install(KillingPlatform(at, When::After)); }), kKilled);
    if (mounted_again) {
      ASSERT_TRUE(volume->mount_again());
    }
    const auto cut_short = all_but_cut_writes(t);
    auto recovered = recover(t);
    if (!recovered && kind == ImageVolume::Kind::Ext4Fuse && mounted_again) {
      held = true;
      EXPECT_NE(recovered.error().message.find(kMountedAgain), std::string::npos)
          << recovered.error().message;
      EXPECT_EQ(all_but_cut_writes(t), cut_short) << "nothing changed";
      ASSERT_TRUE(volume->mount_again(ImageVolume::Number::Before));
      recovered = recover(t);
    }
    ASSERT_TRUE(recovered) << recovered.error().message;
    expect_settled(t, before);
    (seen(t).data == before.data ? undone : finished) = true;
    expect_clean_reinstall(t, system_platform());
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_TRUE(undone);
  EXPECT_TRUE(finished);
  EXPECT_EQ(held, kind == ImageVolume::Kind::Ext4Fuse && mounted_again);
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, InstallCrashOnARealVolume,
    ::testing::Values(RealVolume{ImageVolume::Kind::Ntfs, Side::Game, false},
                      RealVolume{ImageVolume::Kind::Ntfs, Side::Game, true},
                      RealVolume{ImageVolume::Kind::Btrfs, Side::Game, false},
                      RealVolume{ImageVolume::Kind::Btrfs, Side::Game, true},
                      RealVolume{ImageVolume::Kind::Ext4Fuse, Side::App, false},
                      RealVolume{ImageVolume::Kind::Ext4Fuse, Side::App, true}),
    [](const auto& info) {
      return ImageVolume::name(info.param.kind) + (info.param.side == Side::App ? "_app" : "") +
             (info.param.mounted_again ? "_mounted_again" : "");
    });

// Killed once the original of the first earlier copy is removed, its whole
// copy already in the trash on the app's volume.
class KilledOnceRemoved : public NoEnvPlatform {
 public:
  explicit KilledOnceRemoved(fs::path game) : game_(std::move(game)) {}
  std::error_code remove_all(const fs::path& path) const override {
    auto ec = Platform::remove_all(path);
    if (inside(path, game_) && !is_unpack_temp_name(path.filename().string()))
      ::kill(::getpid(), SIGKILL);
    return ec;
  }

 private:
  fs::path game_;
};

std::uint64_t inode_of(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// NTFS through ntfs-3g hands a freed record, and its inode number, to the
// next folder made once the volume is mounted again. A reinstall with the
// game on NTFS killed once the original of an earlier copy is removed, the
// drive mounted again (under the number it had, or another), and a folder
// of the user's own made at that copy's path on the very inode: NTFS's
// creation time tells it from the earlier copy. It stays with what is in it,
// and the recovery says what is in the way and what to do; that done, the
// next recovery puts the earlier copy back whole.
class FreedNtfsRecord : public ::testing::TestWithParam<ImageVolume::Number> {};

TEST_P(FreedNtfsRecord, AFolderMadeOnItIsNotTakenForTheEarlierCopy) {
  const auto volume = ImageVolume::mount(ImageVolume::Kind::Ntfs);
  if (!volume) {
    GTEST_SKIP() << "this machine cannot mount an NTFS image through ntfs-3g";
  }
  InstallTree t(volume->root() / "game");
  const auto before = seen(t);
  ASSERT_EQ(in_child([&] { return t.install(KilledOnceRemoved(t.game)); }), kKilled);
  const auto journals = names_in(t.dir / "app" / "installing");
  ASSERT_EQ(journals.size(), 1u);
  const auto journal = t.dir / "app" / "installing" / *journals.begin();
  const auto move = nlohmann::json::parse(read_file(journal))["moves"][0];
  const fs::path earlier = move["from"].get<std::string>();
  ASSERT_FALSE(fs::exists(earlier));

  ASSERT_TRUE(volume->mount_again(GetParam()));
  fs::create_directory(earlier);
  if (inode_of(earlier) != move["identity"]["inode"].get<std::uint64_t>()) {
    GTEST_SKIP() << "NTFS gave the freed record to no folder made later";
  }
  orv::testing::write_file(earlier / "mine.txt", "the user's");

  auto recovered = recover(t);
  ASSERT_FALSE(recovered);
  EXPECT_NE(
      recovered.error().message.find("move " + earlier.string() + " elsewhere, then try again"),
      std::string::npos)
      << recovered.error().message;
  EXPECT_EQ(read_file(earlier / "mine.txt"), "the user's");
  EXPECT_TRUE(fs::exists(journal)) << "kept for the next try";

  fs::rename(earlier, volume->root() / "mine");
  ASSERT_TRUE(recover(t));
  expect_settled(t, before);
  EXPECT_EQ(seen(t).data, before.data) << "undone: the earlier copy back whole";
  EXPECT_EQ(read_file(volume->root() / "mine" / "mine.txt"), "the user's");
}

INSTANTIATE_TEST_SUITE_P(Mounts, FreedNtfsRecord,
                         ::testing::Values(ImageVolume::Number::Same, ImageVolume::Number::Other),
                         [](const auto& info) {
                           return info.param == ImageVolume::Number::Same ? "same_number"
                                                                          : "another_number";
                         });

// Killed as the journal is about to say the install is committed: every new
// copy is in place and every earlier copy in the trash, so the recovery
// undoes it all. Optionally refuses to put anything back at `refused`.
class KilledBeforeCommit : public NoEnvPlatform {
 public:
  std::error_code rename(const fs::path& from, const fs::path& to) const override {
    if (to.parent_path().filename() == "installing" && read_file(from).find("\"committed\":true") != std::string::npos)
      ::kill(::getpid(), SIGKILL);
    return Platform::rename(from, to);
  }
};

class NoWayBack : public NoEnvPlatform {
 public:
  explicit NoWayBack(std::set<fs::path> refused) : refused_(std::move(refused)) {}
  std::error_code rename_noreplace(const fs::path& from, const fs::path& to) const override {
    if (refused_.contains(to)) return std::make_error_code(std::errc::permission_denied);
    return Platform::rename_noreplace(from, to);
  }

 private:
  std::set<fs::path> refused_;
};

// A recovery that cannot put the earlier copies back says where they are,
// whole in the trash, and why; the new copies are gone, the ledger keeps its
// rows (rows without their packs, never packs without their rows) and the
// journal stays: the install is unfinished, and the next recovery that may
// move them puts the earlier copies back.
TEST(InstallRecovery, EarlierCopiesThatCannotBePutBackAreNamed) {
  InstallTree t;
  const auto before = seen(t);
  std::set<fs::path> earlier;
  for (const auto& location : kPackLocations)
    for (const auto& name : names_in(t.paths.data / location)) earlier.insert(t.paths.data / location / name);
  ASSERT_EQ(in_child([&] { return t.install(KilledBeforeCommit{}); }), kKilled);

  auto recovered = recover(t, NoWayBack(earlier));
  ASSERT_FALSE(recovered);
  EXPECT_NE(recovered.error().message.find("the earlier copy could not be put back"), std::string::npos);
  std::multiset<std::map<std::string, std::string>> named;
  std::string where(recovered.error().detail("earlierCopy"));
  for (std::size_t at = 0, next; at < where.size(); at = next + 1) {
    next = std::min(where.find('\n', at), where.size());
    const fs::path kept = where.substr(at, next - at);
    EXPECT_EQ(kept.parent_path(), t.paths.trash);
    named.insert(entries_below(kept));
  }
  EXPECT_EQ(named, before.packs);
  for (const auto& location : kPackLocations) EXPECT_TRUE(names_in(t.paths.data / location).empty()) << location;
  EXPECT_TRUE(names_in(t.paths.worlds).empty());
  EXPECT_EQ(read_file(t.paths.ledger), before.ledger);
  EXPECT_EQ(names_in(t.dir / "app" / "installing").size(), 1u) << "the journal stays";

  ASSERT_TRUE(recover(t));
  EXPECT_EQ(seen(t).data, before.data) << "the earlier copies back whole";
  EXPECT_TRUE(names_in(t.paths.trash).empty());
  EXPECT_EQ(read_file(t.paths.ledger), before.ledger);
  EXPECT_TRUE(names_in(t.dir / "app" / "installing").empty());
}

// An uninstall after an install cut short first ends that install, so the
// folder it is asked to move is the one the ledger records.
TEST(InstallRecovery, AnUninstallEndsAnInstallCutShortFirst) {
  InstallTree t;
  const auto before = seen(t);
  const auto rp = t.paths.data / "resource_packs";
  const auto earlier = *names_in(rp).begin();
  ASSERT_EQ(in_child([&] { return t.install(KilledBeforeCommit{}); }), kKilled);
  ASSERT_FALSE(fs::exists(rp / earlier));

  auto moved = uninstall_pack(t.paths, "resource_packs", earlier);
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(entries_below(*moved), entries_below_of(before.data, "resource_packs/" + earlier + "/"));
  EXPECT_TRUE(names_in(rp).empty());
  EXPECT_EQ(names_in(t.paths.data / "behavior_packs").size(), 1u);
  EXPECT_EQ(read_ledger(t.paths.ledger).size(), 1u);
  EXPECT_TRUE(names_in(t.dir / "app" / "installing").empty());
}

// Folder names are bytes, not always UTF-8: an earlier copy named so comes
// back under its exact name.
TEST(InstallRecovery, AnEarlierCopyComesBackUnderItsExactName) {
  InstallTree t;
  const auto rp = t.paths.data / "resource_packs";
  const auto odd = rp / std::string("Res \xff\xfe%41 copy");
  fs::rename(rp / *names_in(rp).begin(), odd);
  const auto copy = entries_below(odd);
  ASSERT_EQ(in_child([&] { return t.install(KilledBeforeCommit{}); }), kKilled);
  EXPECT_FALSE(fs::exists(odd));

  ASSERT_TRUE(recover(t, NoEnvPlatform{}));
  EXPECT_EQ(names_in(rp), std::set<std::string>{odd.filename().string()});
  EXPECT_EQ(entries_below(odd), copy);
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
