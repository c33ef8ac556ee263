/*
 * Drives profile switching against a temporary game tree: switch_profile exchanges each live
 * folder with the target's stash by rename_noreplace, keeping a journal in the store so
 * resume_switch can finish an interrupted switch. Platform subclasses inject the faults: a rename
 * that fails at a chosen count, a second volume, a first rename held until released. Each test
 * compares whole-tree snapshots, the active profile in the saved state and whether the journal
 * remains. The last tests cover the profile lock between threads, same_volume and drive_prefix.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "orv/bedrock/profiles.h"
#include "orv_testing/temp_dir.h"
#include "profiles_fixture.h"

namespace orv::bedrock {
namespace {

using namespace profiles_test;
using orv::testing::read_file;
using orv::testing::TempDir;
using orv::testing::write_file;

// Fails the `fail_at`-th rename (counting from 0) with an I/O error.
class FailingRenames : public NoEnvPlatform {
 public:
  explicit FailingRenames(int fail_at) : fail_at_(fail_at) {}
  std::error_code rename_noreplace(const fs::path& from, const fs::path& to) const override {
    // renames_ counts every call, the failing one too, so only the call numbered fail_at fails:
    // with 1, the first rename goes through, the second returns io_error, and all later ones go
    // through again.
    if (renames_++ == fail_at_) return std::make_error_code(std::errc::io_error);
    return Platform::rename_noreplace(from, to);
  }

 private:
  int fail_at_;
  // Mutable because rename_noreplace is const; one object counts across a whole switch or resume.
  mutable int renames_ = 0;
};

// Reports every pair of paths as on different volumes, so a switch meets the other-drive refusal.
class OtherVolume : public NoEnvPlatform {
 public:
  bool same_volume(const fs::path&, const fs::path&) const override { return false; }
};

// A game tree with the profile "survival" whose stash fills every item.
struct Fixture {
  // Members are made in declaration order, each from the one above: the tree inside dir, the
  // context from the tree.
  TempDir dir;
  GameTree tree = make_game_tree(dir.path(), Channel::Release);
  ProfileContext ctx = tree.context();
  // Adds survival beside main; a failed set-up aborts instead of letting tests run on a partial
  // tree.
  Fixture() {
    if (!create_profile(ctx.store, "Survival", false, ctx.items)) std::abort();
    fill_stash(tree, "survival");
  }
  // The default platform is a temporary that lives until the call returns.
  Status switch_to(std::string_view id, const Platform& p = NoEnvPlatform{}) {
    return switch_profile(p, ctx.store, id, tree.resolver(), false);
  }
  fs::path journal() const { return ctx.store / kJournalFile; }
};

TEST(SwitchProfileTest, ExchangesTheLiveFoldersWithTheStashAndBack) {
  Fixture f;
  const auto before = snapshot(f.dir.path());
  ASSERT_TRUE(f.switch_to("survival"));
  EXPECT_EQ(load_state(f.ctx.store).active, "survival");
  EXPECT_FALSE(fs::exists(f.journal()));
  // Alice's worlds folder is the live worlds item; it now holds survival's world and none of
  // main's.
  auto alice = f.tree.user("alice") / "minecraftWorlds";
  EXPECT_EQ(read_file(alice / "worldB/level.dat"), "world B");
  EXPECT_FALSE(fs::exists(alice / "aliceW1"));
  auto main_stash = profile_data_dir(f.ctx.store, "main");
  EXPECT_EQ(read_file(main_stash / "minecraftWorlds/aliceW1/level.dat"), "alice 1");
  EXPECT_EQ(read_file(main_stash / "resource_packs/rpA/manifest.json"), "{\"rp\":\"A\"}");
  // The target's stash stays as an empty folder once its contents went live.
  EXPECT_TRUE(is_dir(profile_data_dir(f.ctx.store, "survival")));
  EXPECT_TRUE(fs::is_empty(profile_data_dir(f.ctx.store, "survival")));
  // Bob's worlds are not among the items and stay where they were.
  EXPECT_EQ(read_file(f.tree.user("bob") / "minecraftWorlds/bobW/level.dat"), "bob world");

  ASSERT_TRUE(f.switch_to("main"));
  auto after = snapshot(f.dir.path());
  // The round trip back to main restores every file byte for byte.
  EXPECT_EQ(after, before);
  EXPECT_EQ(load_state(f.ctx.store).active, "main");
}

TEST(SwitchProfileTest, ToTheActiveProfileSucceedsAndWritesNothing) {
  TempDir dir;
  auto tree = make_game_tree(dir.path(), Channel::Release);
  auto ctx = tree.context();
  const auto before = snapshot(dir.path());
  ASSERT_TRUE(switch_profile(NoEnvPlatform{}, ctx.store, "main", tree.resolver(), false));
  // A switch to the profile already active does not even create the store.
  EXPECT_FALSE(fs::exists(ctx.store));
  EXPECT_EQ(snapshot(dir.path()), before);

  // With the game marked running the same no-op switch is refused: the running check holds even
  // when nothing would move.
  auto running = switch_profile(NoEnvPlatform{}, ctx.store, "main", tree.resolver(), true);
  ASSERT_FALSE(running);
  EXPECT_EQ(running.error().message, "close Minecraft before switching profiles");
  EXPECT_EQ(running.error().reason(), "gameRunning");
}

TEST(SwitchProfileTest, RefusalsLeaveEverythingInPlace) {
  struct Case {
    const char* what;
    std::function<void(Fixture&)> arrange;
    std::string target;
    // Held by pointer so each case can carry its own Platform subclass.
    std::unique_ptr<Platform> platform;
    ErrorKind kind;
    std::string message, reason;
    bool names_path;
  };
  // In the dirty-stash case main, the profile being left, already has skin_packs in its stash,
  // where a live folder would have to go.
  Case cases[] = {
      {"unknown target", [](Fixture&) {}, "nobody", std::make_unique<NoEnvPlatform>(), ErrorKind::NotFound,
       "profile not found", "profileNotFound", false},
      {"other drive", [](Fixture&) {}, "survival", std::make_unique<OtherVolume>(), ErrorKind::Other,
       "profiles need the app data and Minecraft data on the same drive", "profilesOtherDrive", false},
      {"dirty stash",
       [](Fixture& f) { write_file(profile_data_dir(f.ctx.store, "main") / "skin_packs/old/x", "left over"); },
       "survival", std::make_unique<NoEnvPlatform>(), ErrorKind::Other,
       "profile storage is not clean \u2014 open the profiles folder and check", "profileDirty", true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    c.arrange(f);
    const auto before = snapshot(f.dir.path());
    auto r = switch_profile(*c.platform, f.ctx.store, c.target, f.tree.resolver(), false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.kind);
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_EQ(r.error().reason(), c.reason);
    // Only the dirty-stash case names a folder: the main stash's skin_packs, where the leftover
    // file lies.
    if (c.names_path) {
      EXPECT_EQ(fs::path(r.error().detail("path")), profile_data_dir(f.ctx.store, "main") / "skin_packs");
    }
    // Every refusal comes before any journal is written and before any folder changes.
    EXPECT_FALSE(fs::exists(f.journal()));
    EXPECT_EQ(snapshot(f.dir.path()), before);
    EXPECT_EQ(load_state(f.ctx.store).active, "main");
  }
}

TEST(SwitchProfileTest, OtherDriveIsRefusedBeforeAnyFolderIsMade) {
  TempDir dir;
  // profile_items only names folders under game; none exist, and the refusal must come before any
  // of them, or the store's data folder, is created.
  auto items = profile_items(dir / "game/data", dir / "game/worlds");
  State s{"main", {Profile{"main", "Main", "t"}, Profile{"b", "B", "t"}}};
  ASSERT_TRUE(save_state(dir / "store", s));
  ASSERT_FALSE(switch_profile(OtherVolume{}, dir / "store", "b", fixed_items(items), false));
  EXPECT_FALSE(fs::exists(dir / "game"));
  EXPECT_FALSE(fs::exists(dir / "store/data"));
}

TEST(SwitchProfileTest, AFailedFirstMoveRemovesTheJournalAndListingKeepsWorking) {
  Fixture f;
  const auto before = snapshot(f.dir.path());
  auto r = f.switch_to("survival", FailingRenames(0));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Io);
  EXPECT_EQ(r.error().reason(), "profileMove");
  // The failed first move names the first item's live folder.
  EXPECT_EQ(fs::path(r.error().detail("path")), f.ctx.items[0].path);
  // With nothing moved yet, the journal is removed and the tree matches its earlier snapshot.
  EXPECT_FALSE(fs::exists(f.journal()));
  EXPECT_EQ(snapshot(f.dir.path()), before);

  // Resume then finds no journal and answers false; a later switch runs normally.
  auto resumed = resume_switch(NoEnvPlatform{}, f.ctx.store, f.ctx.items);
  ASSERT_TRUE(resumed);
  EXPECT_FALSE(*resumed);
  EXPECT_EQ(list_profiles(f.ctx.store, f.ctx.items).size(), 2u);
  EXPECT_EQ(load_state(f.ctx.store).active, "main");
  EXPECT_TRUE(f.switch_to("survival"));
}

TEST(SwitchProfileTest, AFailureAfterAMoveKeepsTheJournalForTheResume) {
  Fixture f;
  // The first item's live folder has already gone to the stash when the second rename fails, so
  // the journal must stay.
  ASSERT_FALSE(f.switch_to("survival", FailingRenames(1)));
  ASSERT_TRUE(fs::exists(f.journal()));
  EXPECT_EQ(load_state(f.ctx.store).active, "main");
  // Resume with the same failure: the error recurs and the journal stays.
  auto again = resume_switch(FailingRenames(0), f.ctx.store, f.ctx.items);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().reason(), "profileMove");
  ASSERT_TRUE(fs::exists(f.journal()));
  // A resume with a working platform finishes and answers true.
  auto resumed = resume_switch(NoEnvPlatform{}, f.ctx.store, f.ctx.items);
  ASSERT_TRUE(resumed);
  EXPECT_TRUE(*resumed);
  EXPECT_EQ(load_state(f.ctx.store).active, "survival");
  EXPECT_FALSE(fs::exists(f.journal()));
}

TEST(ResumeSwitchTest, UsesTheFoldersRecordedWhenTheSwitchBegan) {
  Fixture f;
  // Stop right after alice's worlds went to the stash (renames: two per item).
  ASSERT_FALSE(f.switch_to("survival", FailingRenames(9)));
  auto now = f.tree.context();  // detection now finds bob's worlds
  // Nine renames done, four items both ways and the first half of the worlds item (4 × 2 + 1):
  // alice's worlds folder is absent, so detection falls to bob's.
  ASSERT_EQ(now.items.back().path, f.tree.user("bob") / "minecraftWorlds");
  // Resume is handed these folders, but the journal's recorded ones win: worldB goes to alice's
  // folder and bob's is untouched.
  auto resumed = resume_switch(NoEnvPlatform{}, now.store, now.items);
  ASSERT_TRUE(resumed) << resumed.error().message;
  EXPECT_TRUE(*resumed);
  EXPECT_EQ(read_file(f.tree.user("alice") / "minecraftWorlds/worldB/level.dat"), "world B");
  EXPECT_EQ(read_file(f.tree.user("bob") / "minecraftWorlds/bobW/level.dat"), "bob world");
  EXPECT_FALSE(fs::exists(f.tree.user("bob") / "minecraftWorlds/worldB"));
  EXPECT_EQ(read_file(profile_data_dir(f.ctx.store, "main") / "minecraftWorlds/aliceW1/level.dat"), "alice 1");
}

// A switch stopped between the two worlds moves leaves alice's worlds folder
// moved out, so detection now picks bob's. The next switch finishes the
// journal first and must then work on the folders as they are after it.
TEST(ResumeSwitchTest, ASwitchAfterAResumeWorksOnTheFoldersFoundAfterIt) {
  Fixture f;
  const auto before = snapshot(f.dir.path());
  // The same stop as above: alice's worlds out, survival's not yet in.
  ASSERT_FALSE(f.switch_to("survival", FailingRenames(9)));
  ASSERT_EQ(f.tree.context().items.back().path, f.tree.user("bob") / "minecraftWorlds");

  // The switch to main first finishes the journal, reaching survival, then detects afresh and
  // swaps back; the result equals the untouched tree.
  ASSERT_TRUE(switch_profile(NoEnvPlatform{}, f.ctx.store, "main", f.tree.resolver(), false));
  EXPECT_EQ(snapshot(f.dir.path()), before);
  EXPECT_EQ(read_file(f.tree.user("alice") / "minecraftWorlds/aliceW1/level.dat"), "alice 1");
  EXPECT_EQ(read_file(f.tree.user("bob") / "minecraftWorlds/bobW/level.dat"), "bob world");
  EXPECT_EQ(read_file(profile_data_dir(f.ctx.store, "survival") / "minecraftWorlds/worldB/level.dat"), "world B");
}

TEST(ResumeSwitchTest, AListingAfterAResumeCountsTheFoldersFoundAfterIt) {
  Fixture f;
  // A second world gives bob's folder two, so a listing that took his folder as live would report
  // 2 for survival instead of 1.
  write_file(f.tree.user("bob") / "minecraftWorlds/bobW2/level.dat", "bob 2");
  ASSERT_FALSE(f.switch_to("survival", FailingRenames(9)));

  // Resumes first, then lists with the folders resolved after the resume.
  auto listed = resume_and_list_profiles(NoEnvPlatform{}, f.ctx.store, f.tree.resolver());
  ASSERT_TRUE(listed) << listed.error().message;
  const auto& rows = *listed;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[1].active);
  EXPECT_EQ(rows[1].worlds, 1u);  // worldB, now in alice's folder
  EXPECT_EQ(rows[0].worlds, 2u);  // alice's two, in the stash
}

TEST(ResumeSwitchTest, AFolderResolveThatFailsStopsTheSwitchAndTheListing) {
  Fixture f;
  // A resolver that always fails, as when no data folder is found.
  ResolveItems no_data = []() -> Result<std::vector<ProfileItem>> {
    return fail(with_reason(error_new(ErrorKind::NotFound, "Minecraft data folder not found"), "noData"));
  };
  const auto before = snapshot(f.dir.path());
  // The resolver's error comes back with its reason, nothing moved and no journal written.
  auto switched = switch_profile(NoEnvPlatform{}, f.ctx.store, "survival", no_data, false);
  ASSERT_FALSE(switched);
  EXPECT_EQ(switched.error().reason(), "noData");
  EXPECT_EQ(snapshot(f.dir.path()), before);
  EXPECT_FALSE(fs::exists(f.journal()));
  auto listed = resume_and_list_profiles(NoEnvPlatform{}, f.ctx.store, no_data);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().reason(), "noData");
}

TEST(ResumeSwitchTest, AJournalWithoutFoldersUsesTheCallers) {
  Fixture f;
  // Done count 0 and no recorded folders: the whole switch runs on the items passed to
  // resume_switch.
  ASSERT_TRUE(write_journal(f.ctx.store, Journal{"main", "survival", 0, std::nullopt}));
  auto resumed = resume_switch(NoEnvPlatform{}, f.ctx.store, f.ctx.items);
  ASSERT_TRUE(resumed);
  EXPECT_TRUE(*resumed);
  EXPECT_EQ(read_file(f.tree.user("alice") / "minecraftWorlds/worldB/level.dat"), "world B");
}

TEST(ResumeSwitchTest, AFolderThatIsNotTextIsNotRecordedAndTheCallersServe) {
  TempDir dir;
  // The \xff byte makes both paths invalid UTF-8.
  auto items = profile_items(dir / "game\xff", dir / "game\xff/minecraftWorlds");
  write_file(items[0].path / "rp/manifest.json", "A");
  State s{"main", {Profile{"main", "Main", "t"}, Profile{"b", "B", "t"}}};
  ASSERT_TRUE(save_state(dir / "store", s));
  write_file(profile_data_dir(dir / "store", "b") / "resource_packs/rpB/manifest.json", "B");
  // The second rename fails, leaving the journal behind.
  ASSERT_FALSE(switch_profile(FailingRenames(1), dir / "store", "b", fixed_items(items), false));
  // The journal stores the items as null for such paths.
  EXPECT_NE(read_file(dir / "store/switch.json").find("\"items\":null"), std::string::npos);
  // Resume with the caller's items completes: b's pack goes live and main's goes to main's stash.
  ASSERT_TRUE(resume_switch(NoEnvPlatform{}, dir / "store", items));
  EXPECT_EQ(read_file(items[0].path / "rpB/manifest.json"), "B");
  EXPECT_EQ(read_file(profile_data_dir(dir / "store", "main") / "resource_packs/rp/manifest.json"), "A");
}

TEST(ResumeSwitchTest, SkipsAMoveThatWasDoneBeforeTheJournalCaughtUp) {
  Fixture f;
  // Steps 0-4 done, the journal still at 4: step 4's source is already gone.
  auto stash = [&](std::string_view id, const ProfileItem& item) { return profile_data_dir(f.ctx.store, id) / item.name; };
  const auto& rp = f.ctx.items[0];
  const auto& bp = f.ctx.items[1];
  // Main's stash must exist before the moves into it made by hand.
  fs::create_directories(profile_data_dir(f.ctx.store, "main"));
  fs::rename(rp.path, stash("main", rp));
  fs::rename(stash("survival", rp), rp.path);
  fs::rename(bp.path, stash("main", bp));
  fs::rename(stash("survival", bp), bp.path);
  ASSERT_TRUE(write_journal(f.ctx.store, Journal{"main", "survival", 4, f.ctx.items}));
  ASSERT_TRUE(resume_switch(NoEnvPlatform{}, f.ctx.store, f.ctx.items));
  // The moves into bp's live folder were made by hand; the worlds item, index 4, was moved by the
  // resume itself.
  EXPECT_EQ(read_file(bp.path / "bpB2/scripts/main.js"), "export {}");
  EXPECT_EQ(read_file(f.ctx.items[4].path / "worldB/level.dat"), "world B");
  EXPECT_EQ(load_state(f.ctx.store).active, "survival");
}

TEST(ResumeSwitchTest, AFinishedJournalOnlyMakesTheTargetActive) {
  // Both counts lie past the moves: resume moves nothing and only sets the target active.
  for (std::uint64_t done : {15u, 99u}) {
    Fixture f;
    const auto before = snapshot(f.dir.path());
    ASSERT_TRUE(write_journal(f.ctx.store, Journal{"main", "gone", done, std::nullopt}));
    auto r = resume_switch(NoEnvPlatform{}, f.ctx.store, f.ctx.items);
    ASSERT_TRUE(r);
    EXPECT_TRUE(*r);
    EXPECT_EQ(snapshot(f.dir.path()), before);
    EXPECT_EQ(load_state(f.ctx.store).active, "gone");  // not looked up
    EXPECT_FALSE(fs::exists(f.journal()));
  }
}

TEST(ResumeSwitchTest, ConflictingCopiesStopEveryResumeUntilFixed) {
  Fixture f;
  // Main's stash already holds resource_packs, where the first item, the live resource_packs
  // folder, must go.
  write_file(profile_data_dir(f.ctx.store, "main") / "resource_packs/dup/x", "second copy");
  ASSERT_TRUE(write_journal(f.ctx.store, Journal{"main", "survival", 0, f.ctx.items}));
  // Twice, to show a refusal leaves the journal for the next try, which fails the same way.
  for (int i = 0; i < 2; ++i) {
    auto r = resume_switch(NoEnvPlatform{}, f.ctx.store, f.ctx.items);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "both copies of a profile folder exist \u2014 stopped to keep your data safe");
    EXPECT_EQ(r.error().reason(), "profileConflict");
    EXPECT_EQ(fs::path(r.error().detail("path")), profile_data_dir(f.ctx.store, "main") / "resource_packs");
    EXPECT_TRUE(fs::exists(f.journal()));
  }
  // A switch resumes first, so it fails the same way.
  EXPECT_EQ(f.switch_to("survival").error().reason(), "profileConflict");

  // Once one copy is gone the same journal finishes.
  fs::remove_all(profile_data_dir(f.ctx.store, "main") / "resource_packs");
  // Removing the whole folder clears the conflict; resume then moves the live rpA into main's
  // stash.
  auto fixed = resume_switch(NoEnvPlatform{}, f.ctx.store, f.ctx.items);
  ASSERT_TRUE(fixed) << fixed.error().message;
  EXPECT_TRUE(*fixed);
  EXPECT_EQ(load_state(f.ctx.store).active, "survival");
  EXPECT_EQ(read_file(profile_data_dir(f.ctx.store, "main") / "resource_packs/rpA/manifest.json"), "{\"rp\":\"A\"}");
  EXPECT_FALSE(fs::exists(f.journal()));
}

TEST(ResumeSwitchTest, UnreadableJournalsAreLeftAndASwitchReplacesThem) {
  // Each text is refused: not JSON, no done count, a negative count, text after the object, an id
  // with a path separator or parent step, an item named "..".
  const char* cases[] = {
      "{not json",
      R"({"from":"main","to":"survival"})",
      R"({"from":"main","to":"survival","done":-1})",
      R"({"from":"main","to":"survival","done":0} trailing)",
      R"({"from":"main","to":"../../escape","done":0})",
      R"({"from":"a/b","to":"survival","done":0})",
      R"({"from":"main","to":"survival","done":0,"items":[{"path":"/tmp/x","name":".."}]})",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    Fixture f;
    write_file(f.journal(), text);
    auto r = resume_switch(NoEnvPlatform{}, f.ctx.store, f.ctx.items);
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
    // The unreadable journal is left byte for byte, and resume reports nothing done.
    EXPECT_EQ(read_file(f.journal()), text);
    EXPECT_EQ(list_profiles(f.ctx.store, f.ctx.items).size(), 2u);
    // A new switch still runs, and no journal remains once it is done.
    ASSERT_TRUE(f.switch_to("survival"));
    EXPECT_FALSE(fs::exists(f.journal()));
    EXPECT_EQ(load_state(f.ctx.store).active, "survival");
  }
}

TEST(ResumeSwitchTest, WithoutAJournalNothingHappens) {
  Fixture f;
  // No journal file: resume succeeds with false, not an error.
  auto r = resume_switch(NoEnvPlatform{}, f.ctx.store, f.ctx.items);
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
}

// Holds the first rename of a switch until released.
class GatedRenames : public NoEnvPlatform {
 public:
  // Only the first call on this object waits, whichever thread makes it; it sets entered_ and
  // blocks, the wait releasing the mutex, until release.
  std::error_code rename_noreplace(const fs::path& from, const fs::path& to) const override {
    std::unique_lock lock(m_);
    if (!entered_) {
      entered_ = true;
      cv_.notify_all();
      cv_.wait(lock, [&] { return released_; });
    }
    // Unlocked before the real rename, so the gate's mutex is not held during file work and later
    // callers pass at once.
    lock.unlock();
    return Platform::rename_noreplace(from, to);
  }
  void wait_entered() const {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return entered_; });
  }
  void release() const {
    std::lock_guard lock(m_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  mutable std::mutex m_;
  mutable std::condition_variable cv_;
  mutable bool entered_ = false, released_ = false;
};

TEST(ProfileLockTest, ARenameDuringASwitchWaitsAndIsNotLost) {
  Fixture f;
  GatedRenames gate;
  // The switcher holds the profile lock while stopped inside its first rename.
  std::thread switcher([&] { EXPECT_TRUE(f.switch_to("survival", gate)); });
  gate.wait_entered();
  std::atomic<bool> renamed = false;
  std::thread renamer([&] {
    // rename_profile has to wait for that lock.
    EXPECT_TRUE(rename_profile(f.ctx.store, "main", "Everyday"));
    renamed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(renamed.load());
  gate.release();
  switcher.join();
  renamer.join();
  auto state = load_state(f.ctx.store);
  EXPECT_EQ(state.active, "survival");
  // Both changes are kept: the switch's active profile and the rename's name.
  EXPECT_EQ(state.profiles[0].name, "Everyday");
}

TEST(ProfileLockTest, TwoResumesOfOneJournalFinishItOnce) {
  Fixture f;
  ASSERT_TRUE(write_journal(f.ctx.store, Journal{"main", "survival", 0, f.ctx.items}));
  GatedRenames gate;
  // Held as Result so a failed resume keeps its error for the message below.
  Result<bool> first = false, second = false;
  std::thread a([&] { first = resume_switch(gate, f.ctx.store, f.ctx.items); });
  gate.wait_entered();
  // Started while the first holds the lock; once it gets the lock the journal is gone, so it
  // answers false.
  std::thread b([&] { second = resume_switch(NoEnvPlatform{}, f.ctx.store, f.ctx.items); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  gate.release();
  a.join();
  b.join();
  ASSERT_TRUE(first);
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_TRUE(*first);
  EXPECT_FALSE(*second);
  EXPECT_EQ(read_file(f.ctx.items[4].path / "worldB/level.dat"), "world B");
}

TEST(SameVolumeTest, ComparesDevicesOfTheNearestExistingFolder) {
  TempDir dir;
  const Platform& p = system_platform();
  // A path not yet made counts by its nearest existing ancestor, here dir itself.
  EXPECT_TRUE(p.same_volume(dir.path(), dir / "not/yet/made"));
  EXPECT_TRUE(p.same_volume(dir / "a", dir / "b/c"));
  if (fs::exists("/proc/self")) {
    // /proc is a separate file system, so its device differs.
    EXPECT_FALSE(p.same_volume(dir.path(), "/proc/self"));
  }
}

TEST(DrivePrefixTest, UpperCasesTheWindowsPrefixOrAnswersSlash) {
  // Drive letters and a UNC server and share are upper-cased; any path without a Windows prefix
  // answers "/".
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Users\\x", "C:"},
      {"c:/games", "C:"},
      {"d:", "D:"},
      {"\\\\?\\c:\\x", "\\\\?\\C:"},
      {"\\\\server\\Share\\x", "\\\\SERVER\\SHARE"},
      {"\\\\?\\UNC\\srv\\sh\\x", "\\\\?\\UNC\\SRV\\SH"},
      {"/home/user", "/"},
      {"relative/path", "/"},
      {"\\rooted", "/"},
      {"", "/"},
  };
  for (const auto& [path, prefix] : cases) EXPECT_EQ(drive_prefix(path), prefix) << path;
  EXPECT_NE(drive_prefix("\\\\?\\C:\\x"), drive_prefix("C:\\x"));
}

}  // namespace
}  // namespace orv::bedrock
