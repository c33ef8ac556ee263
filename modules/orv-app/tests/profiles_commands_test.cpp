// The profile commands and the start-up switch recovery through the
// dispatcher, on the fixture game.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "orv/app/recovery.h"
#include "orv/bedrock/profiles.h"
#include "orv_testing/child.h"
#include "support/fixture_game.h"

namespace orv::app {
namespace {

using namespace fixture;

// "id:active:packs:worlds" per profile row.
std::vector<std::string> rows(const json& list) {
  std::vector<std::string> out;
  for (const auto& row : list["profiles"])
    out.push_back(
        row["id"].get<std::string>() + ":" + (row["active"].get<bool>() ? "active" : "-") + ":" +
        std::to_string(row["packs"].get<int>()) + ":" + std::to_string(row["worlds"].get<int>()));
  return out;
}

std::vector<std::string> user_names(const json& detect, std::size_t root) {
  std::vector<std::string> out;
  for (const auto& user : detect["detection"]["data"][root]["users"]) out.push_back(user["user"]);
  return out;
}

std::vector<std::string> world_ids(const json& list) {
  std::vector<std::string> out;
  for (const auto& world : list["worlds"]) out.push_back(world["id"]);
  return out;
}

class ProfilesCommands : public ::testing::Test {
 protected:
  FixtureGame game;

  // A user folder that only a new detection sees.
  void add_user(std::string_view name) const {
    fs::create_directories(game.user(Channel::Release, name));
  }
};

TEST_F(ProfilesCommands, CreateSwitchListAndSwitchBack) {
  FixtureApp app;
  auto listed = ok_json(app.call("profiles_list"));
  EXPECT_EQ(listed["channel"], "release");
  EXPECT_EQ(listed["gameRunning"], false);
  ASSERT_EQ(listed["profiles"].size(), 1u);
  const auto& main = listed["profiles"][0];
  std::vector<std::string> keys;
  for (const auto& [key, value] : main.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "created", "active", "packs", "worlds",
                                            "bytes"}));
  EXPECT_EQ(main["name"], "Main");
  EXPECT_EQ(rows(listed), (std::vector<std::string>{"main:active:1:2"}));

  auto copied = ok_json(app.call("profile_create", {{"name", "Builds"}, {"copyPacks", true}}));
  EXPECT_EQ(copied["name"], "Builds");
  EXPECT_EQ(copied["created"].get<std::string>().size(), 15u);
  auto empty = ok_json(app.call("profile_create", {{"name", "Empty"}, {"copyPacks", false}}));
  const std::string builds = copied["id"], bare = empty["id"];
  EXPECT_EQ(rows(ok_json(app.call("profiles_list"))),
            (std::vector<std::string>{"main:active:1:2", builds + ":-:1:0", bare + ":-:0:0"}));

  // The switch empties the cached detection: the next detect sees the new user.
  ok_json(app.call("detect", {{"force", false}}));
  add_user("carol");
  EXPECT_EQ(ok_json(app.call("profile_switch", {{"id", builds}})), nullptr);
  EXPECT_EQ(user_names(ok_json(app.call("detect", {{"force", false}})), 0),
            (std::vector<std::string>{"Shared", "alice", "bob", "carol"}));
  EXPECT_EQ(rows(ok_json(app.call("profiles_list"))),
            (std::vector<std::string>{"main:-:1:2", builds + ":active:1:0", bare + ":-:0:0"}));
  EXPECT_TRUE(fs::exists(game.shared(Channel::Release) / "resource_packs/hand/manifest.json"));
  EXPECT_EQ(world_ids(ok_json(app.call("worlds_list"))), std::vector<std::string>{});

  EXPECT_EQ(ok_json(app.call("profile_switch", {{"id", bare}})), nullptr);
  EXPECT_FALSE(fs::exists(game.shared(Channel::Release) / "resource_packs/hand"));
  EXPECT_EQ(ok_json(app.call("list_packs")), json::array());

  EXPECT_EQ(ok_json(app.call("profile_switch", {{"id", "main"}})), nullptr);
  EXPECT_EQ(world_ids(ok_json(app.call("worlds_list"))),
            (std::vector<std::string>{"aliceW1", "aliceW2"}));
  EXPECT_EQ(rows(ok_json(app.call("profiles_list"))),
            (std::vector<std::string>{"main:active:1:2", builds + ":-:1:0", bare + ":-:0:0"}));

  // Switching to the active profile changes nothing but still empties the cache.
  add_user("dave");
  EXPECT_EQ(ok_json(app.call("profile_switch", {{"id", "main"}})), nullptr);
  EXPECT_EQ(user_names(ok_json(app.call("detect", {{"force", false}})), 0),
            (std::vector<std::string>{"Shared", "alice", "bob", "carol", "dave"}));

  EXPECT_EQ(ok_json(app.call("profile_rename", {{"id", bare}, {"name", "Spare"}})), nullptr);
  EXPECT_EQ(ok_json(app.call("profile_delete", {{"id", bare}})), nullptr);
  auto last = ok_json(app.call("profiles_list"));
  EXPECT_EQ(rows(last), (std::vector<std::string>{"main:active:1:2", builds + ":-:1:0"}));
  EXPECT_EQ(last["profiles"][1]["name"], "Builds");
}

TEST_F(ProfilesCommands, SwitchWhileTheGameRunsIsRefusedAndKeepsTheCache) {
  FixtureApp app;
  auto created = ok_json(app.call("profile_create", {{"name", "Other"}, {"copyPacks", false}}));
  ok_json(app.call("detect", {{"force", false}}));
  add_user("carol");
  app.platform.game_running = true;
  EXPECT_EQ(error_json(app.call("profile_switch", {{"id", created["id"]}})),
            json::parse(R"({"code":"other","message":"close Minecraft before switching profiles",)"
                        R"("context":{"reason":"gameRunning"}})"));
  EXPECT_EQ(user_names(ok_json(app.call("detect", {{"force", false}})), 0),
            (std::vector<std::string>{"Shared", "alice", "bob"}));
  auto listed = ok_json(app.call("profiles_list"));
  EXPECT_EQ(listed["gameRunning"], true);
  EXPECT_EQ(rows(listed), (std::vector<std::string>{"main:active:1:2",
                                                    created["id"].get<std::string>() + ":-:0:0"}));
  EXPECT_EQ(world_ids(ok_json(app.call("worlds_list"))),
            (std::vector<std::string>{"aliceW1", "aliceW2"}));
}

TEST_F(ProfilesCommands, RefusalsOfTheStorePassThrough) {
  FixtureApp app;
  struct Case {
    const char* command;
    json args;
    const char* code;
    const char* reason;
  };
  const Case cases[] = {
      {"profile_switch", {{"id", "nope"}}, "notFound", "profileNotFound"},
      {"profile_delete", {{"id", "main"}}, "other", "profileActive"},
      {"profile_create", {{"name", "  "}, {"copyPacks", false}}, "other", "badProfileName"},
      {"profile_rename", {{"id", "nope"}, {"name", "X"}}, "notFound", "profileNotFound"},
  };
  for (const auto& c : cases) {
    auto error = error_json(app.call(c.command, c.args));
    EXPECT_EQ(error["code"], c.code) << c.command << error.dump();
    EXPECT_EQ(error["context"]["reason"], c.reason) << c.command << error.dump();
  }
  // A missing flag is refused before anything is created.
  auto missing = app.call("profile_create", {{"name", "New"}});
  EXPECT_EQ(missing.kind, Answer::Kind::Plain);
  EXPECT_NE(missing.text.find("copyPacks"), std::string::npos) << missing.text;
  EXPECT_EQ(rows(ok_json(app.call("profiles_list"))),
            (std::vector<std::string>{"main:active:1:2"}));
}

TEST_F(ProfilesCommands, WithoutADataFolder) {
  fs::remove_all(game.shared(Channel::Release));
  FixtureApp app;
  const json no_data = json::parse(
      R"({"code":"notFound","message":"Minecraft data folder not found","context":{"reason":"noData"}})");
  EXPECT_EQ(error_json(app.call("profiles_list")), no_data);
  EXPECT_EQ(error_json(app.call("profile_create", {{"name", "A"}, {"copyPacks", true}})), no_data);
  EXPECT_EQ(error_json(app.call("profile_rename", {{"id", "main"}, {"name", "A"}})), no_data);
  EXPECT_EQ(error_json(app.call("profile_delete", {{"id", "main"}})), no_data);
  EXPECT_EQ(error_json(app.call("profile_switch", {{"id", "main"}})), no_data);
}

// A switch the program could not finish: its journal, the first step done.
void interrupt_switch(const FixtureGame& game, Channel channel, const std::string& to) {
  const bool preview = channel == Channel::Preview;
  auto store = bedrock::profiles_path(game.home(), preview);
  auto items = bedrock::profile_items(game.shared(channel), game.worlds(channel));
  fs::create_directories(bedrock::profile_data_dir(store, "main"));
  fs::rename(items[0].path, bedrock::profile_data_dir(store, "main") / items[0].name);
  ASSERT_TRUE(bedrock::write_journal(store, bedrock::Journal{"main", to, 1, items}));
}

TEST_F(ProfilesCommands, ListFinishesAnInterruptedSwitchFirst) {
  FixtureApp app;
  auto created = ok_json(app.call("profile_create", {{"name", "Next"}, {"copyPacks", false}}));
  const std::string next = created["id"];
  interrupt_switch(game, Channel::Release, next);
  ok_json(app.call("detect", {{"force", false}}));
  add_user("carol");

  EXPECT_EQ(rows(ok_json(app.call("profiles_list"))),
            (std::vector<std::string>{"main:-:1:2", next + ":active:0:0"}));
  EXPECT_FALSE(fs::exists(game.home() / "profiles/release/switch.json"));
  // The folders moved, so the detection was made afresh.
  EXPECT_EQ(user_names(ok_json(app.call("detect", {{"force", false}})), 0),
            (std::vector<std::string>{"Shared", "alice", "bob", "carol"}));
  EXPECT_EQ(ok_json(app.call("profile_switch", {{"id", "main"}})), nullptr);
  EXPECT_EQ(ok_json(app.call("list_packs")).size(), 1u);
}

TEST_F(ProfilesCommands, SwitchFinishesAnInterruptedSwitchFirst) {
  FixtureApp app;
  auto created = ok_json(app.call("profile_create", {{"name", "Next"}, {"copyPacks", false}}));
  const std::string next = created["id"];
  interrupt_switch(game, Channel::Release, next);
  // Back to main: the interrupted switch to `next` is finished, then undone.
  EXPECT_EQ(ok_json(app.call("profile_switch", {{"id", "main"}})), nullptr);
  EXPECT_FALSE(fs::exists(game.home() / "profiles/release/switch.json"));
  EXPECT_EQ(rows(ok_json(app.call("profiles_list"))),
            (std::vector<std::string>{"main:active:1:2", next + ":-:0:0"}));
  EXPECT_TRUE(fs::exists(game.shared(Channel::Release) / "resource_packs/hand/manifest.json"));
}

TEST_F(ProfilesCommands, RecoveryAtStartFinishesBothChannels) {
  std::string next;
  for (const char* channel : {"release", "preview"}) {
    game.write_settings(channel);
    FixtureApp app;
    next = ok_json(app.call("profile_create", {{"name", "Next"}, {"copyPacks", false}}))["id"];
  }
  interrupt_switch(game, Channel::Release, next);
  interrupt_switch(game, Channel::Preview, next);
  FixtureApp app;
  ok_json(app.call("detect", {{"force", false}}));
  add_user("carol");

  recover_switches_at_start(*app.app->state());
  EXPECT_FALSE(fs::exists(game.home() / "profiles/release/switch.json"));
  EXPECT_FALSE(fs::exists(game.home() / "profiles/preview/switch.json"));
  EXPECT_EQ(bedrock::load_state(game.home() / "profiles/release").active, next);
  EXPECT_EQ(bedrock::load_state(game.home() / "profiles/preview").active, next);
  EXPECT_EQ(user_names(ok_json(app.call("detect", {{"force", false}})), 0),
            (std::vector<std::string>{"Shared", "alice", "bob", "carol"}));
  // The preview is the settings channel now: its list shows the finished switch.
  EXPECT_EQ(rows(ok_json(app.call("profiles_list"))),
            (std::vector<std::string>{"main:-:1:2", next + ":active:0:0"}));
}

// Every file below `folder` with its bytes, by relative path.
std::map<std::string, std::string> contents(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& name : tree(folder)) out[name] = orv::testing::read_file(folder / name);
  return out;
}

// Every folder and file below the fixture's base, files with their bytes;
// the folder of install journals, which recoveries tidy, aside.
std::map<std::string, std::string> everything(const FixtureGame& game) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(game.base())) {
    const auto rel = entry.path().lexically_relative(game.base()).string();
    if (!rel.starts_with("home/installing"))
      out[rel] = entry.is_directory() ? "/" : orv::testing::read_file(entry.path());
  }
  return out;
}

// An install cut short whose recovery cannot end it (its new copy cannot be
// moved out of the game's sight, as while another program holds it open)
// stays unfinished, and its journal names folders that a switch would hand
// to another profile. Until it is ended, nothing moves or copies them: a
// switch, the resume of a pending switch by the list, a new profile with
// copies of the packs and the resume at start all refuse or wait; then,
// with the folder free again, the list ends the install and resumes.
TEST_F(ProfilesCommands, AnInstallThatCannotBeEndedStopsSwitchesResumesAndCopies) {
  ASSERT_NO_FATAL_FAILURE(install_then_kill_a_reinstall(game));
  const auto rp = game.shared(Channel::Release) / "resource_packs";
  const auto store = bedrock::profiles_path(game.home(), false);
  FixtureApp app;
  ASSERT_EQ(ok_json(app.call("profile_create", {{"name", "B"}, {"copyPacks", false}}))["id"], "b");
  app.platform.refuse_moves_from(rp / "Cool Pack_a1b2c3d4-2");
  fs::path journal;
  for (const auto& name : tree(game.home() / "installing"))
    if (name.ends_with(".json")) journal = game.home() / "installing" / name;

  // Which install, what stopped its undo, and what the user can do about it.
  const auto held = (rp / "Cool Pack_a1b2c3d4-2").string();
  const std::string message =
      "an install of Cool Pack was cut short and could not be finished or undone: " + held +
      ": Permission denied (os error 13) \u2014 make " + held +
      " and the folder it is in writable for this user, then try again";
  const json refused = {
      {"code", "other"},
      {"message", message},
      {"context", {{"journal", journal.string()}, {"reason", "installUnfinished"}}}};
  auto expect_refused = [&](const Answer& answer) { EXPECT_EQ(error_json(answer), refused); };
  const auto before = everything(game);
  expect_refused(app.call("profile_switch", {{"id", "b"}}));
  EXPECT_EQ(everything(game), before);
  EXPECT_TRUE(fs::exists(journal));
  expect_refused(app.call("profile_create", {{"name", "C"}, {"copyPacks", true}}));
  EXPECT_EQ(everything(game), before);
  EXPECT_EQ(rows(ok_json(app.call("profiles_list"))),
            (std::vector<std::string>{"main:active:2:2", "b:-:0:0"}));

  // A switch to b that recorded its start and moved nothing yet.
  ASSERT_TRUE(bedrock::write_journal(
      store, bedrock::Journal{"main", "b", 0,
                              bedrock::profile_items(game.shared(Channel::Release),
                                                     game.worlds(Channel::Release))}));
  const auto pending = everything(game);
  expect_refused(app.call("profiles_list"));
  EXPECT_EQ(everything(game), pending);
  ::testing::internal::CaptureStderr();
  recover_switches_at_start(*app.app->state());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "orvanta Bedrock: " + message + "\n")
      << "the start says the same";
  EXPECT_EQ(everything(game), pending) << "the resume at start waits too";

  app.platform.refuse_moves_from(std::nullopt);
  EXPECT_EQ(rows(ok_json(app.call("profiles_list"))),
            (std::vector<std::string>{"main:-:2:2", "b:active:0:0"}));
  EXPECT_FALSE(bedrock::read_journal(store));
  EXPECT_TRUE(tree(game.home() / "installing").empty());
  const auto stashed = bedrock::profile_data_dir(store, "main") / "resource_packs";
  EXPECT_EQ(
      orv::testing::read_file(stashed / "Cool Pack_a1b2c3d4" / "manifest.json").find("[1, 0, 0]") !=
          std::string::npos,
      true);
  EXPECT_FALSE(fs::exists(stashed / "Cool Pack_a1b2c3d4-2"));
}

// A new profile with copies of the packs, made after an install was cut
// short, copies the packs as the ledger knows them: the earlier copy back
// in its place, not the new copy the ledger has no row for.
TEST_F(ProfilesCommands, ANewProfileCopiesNoPackThatAnInstallCutShortLeft) {
  ASSERT_NO_FATAL_FAILURE(install_then_kill_a_reinstall(game));
  FixtureApp app;
  const auto made = ok_json(app.call("profile_create", {{"name", "Copy"}, {"copyPacks", true}}));
  const auto copied = bedrock::profile_data_dir(bedrock::profiles_path(game.home(), false),
                                                made["id"].get<std::string>()) /
                      "resource_packs";
  EXPECT_FALSE(fs::exists(copied / "Cool Pack_a1b2c3d4-2"));
  EXPECT_NE(
      orv::testing::read_file(copied / "Cool Pack_a1b2c3d4" / "manifest.json").find("[1, 0, 0]"),
      std::string::npos);
  EXPECT_TRUE(tree(game.home() / "installing").empty());
}

// The start-up recovery ends cut-short installs with the game's folders
// locked against every command that writes into them, and tells on the
// program's log of each journal it set aside.
TEST_F(ProfilesCommands, TheRecoveryAtStartLocksTheFoldersAndTellsWhatItSetAside) {
  ASSERT_NO_FATAL_FAILURE(install_then_kill_a_reinstall(game));
  const auto odd = game.home() / "installing" / "00000000000000ff.json";
  fs::create_symlink("/dev/zero", odd);
  FixtureApp app;
  const auto& state = *app.app->state();
  std::optional<bool> writers_kept_out;
  app.platform.on_move = [&](const fs::path&, const fs::path&) {
    if (writers_kept_out) return;
    writers_kept_out = std::async(std::launch::async, [&state] {
                         if (!state.game_folders_lock().try_lock_shared()) return true;
                         state.game_folders_lock().unlock_shared();
                         return false;
                       }).get();
  };
  ::testing::internal::CaptureStderr();
  recover_switches_at_start(state);
  const auto log = ::testing::internal::GetCapturedStderr();
  app.platform.on_move = nullptr;
  ASSERT_TRUE(writers_kept_out) << "the recovery moved nothing";
  EXPECT_TRUE(*writers_kept_out);
  EXPECT_EQ(log, "orvanta Bedrock: an install journal was set aside as " +
                     (game.home() / "installing" / "set-aside" / odd.filename()).string() +
                     ": the install journal is a link, not a file\n");
  EXPECT_TRUE(fs::is_symlink(game.home() / "installing" / "set-aside" / odd.filename()));
  EXPECT_FALSE(
      fs::exists(game.shared(Channel::Release) / "resource_packs" / "Cool Pack_a1b2c3d4-2"));
}

// The journal of the one install cut short, in the app's folder of journals.
fs::path the_journal(const FixtureGame& game) {
  for (const auto& name : tree(game.home() / "installing"))
    if (name.ends_with(".json")) return game.home() / "installing" / name;
  return {};
}

// What the start-up recovery of `app` tells on the program's log.
std::string told_at_start(const FixtureApp& app) {
  ::testing::internal::CaptureStderr();
  recover_switches_at_start(*app.app->state());
  return ::testing::internal::GetCapturedStderr();
}

// The reinstall of `install_then_kill_a_reinstall` undone: no journal, its
// new copy gone, the earlier copy back in its place.
void expect_reinstall_undone(const FixtureGame& game) {
  const auto rp = game.shared(Channel::Release) / "resource_packs";
  EXPECT_TRUE(tree(game.home() / "installing").empty());
  EXPECT_FALSE(fs::exists(rp / "Cool Pack_a1b2c3d4-2"));
  EXPECT_NE(orv::testing::read_file(rp / "Cool Pack_a1b2c3d4" / "manifest.json").find("[1, 0, 0]"),
            std::string::npos);
}

// An install cut short whose undo cannot put the earlier copy back (its
// move out of the trash is refused): the start says so, with the folder,
// the system's refusal and what to do, and keeps the journal; a new profile
// with copies of the packs is refused meanwhile rather than copy the packs
// without that one. Once the move is allowed, the next try puts the earlier
// copy back and copies it.
TEST_F(ProfilesCommands, AnEarlierCopyThatCannotComeBackStopsCopiesUntilItIsBack) {
  ASSERT_NO_FATAL_FAILURE(install_then_kill_a_reinstall(game));
  const auto journal = the_journal(game);
  const auto recorded = json::parse(orv::testing::read_file(journal));
  const fs::path earlier = recorded["moves"][0]["from"].get<std::string>();
  const fs::path trashed = recorded["moves"][0]["to"].get<std::string>();
  FixtureApp app;
  app.platform.refuse_moves_from(trashed);

  const std::string message =
      "an install of Cool Pack was cut short and could not be finished or undone: " +
      earlier.string() + ": Permission denied (os error 13) \u2014 make " + earlier.string() +
      " and the folder it is in writable for this user, then try again";
  ::testing::internal::CaptureStderr();
  recover_switches_at_start(*app.app->state());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "orvanta Bedrock: " + message + "\n");
  EXPECT_TRUE(fs::exists(journal));
  EXPECT_TRUE(fs::exists(trashed));
  const json refused = {
      {"code", "other"},
      {"message", message},
      {"context", {{"journal", journal.string()}, {"reason", "installUnfinished"}}}};
  EXPECT_EQ(error_json(app.call("profile_create", {{"name", "C"}, {"copyPacks", true}})), refused);

  app.platform.refuse_moves_from(std::nullopt);
  const auto made = ok_json(app.call("profile_create", {{"name", "C"}, {"copyPacks", true}}));
  const auto copied = bedrock::profile_data_dir(bedrock::profiles_path(game.home(), false),
                                                made["id"].get<std::string>()) /
                      "resource_packs" / earlier.filename();
  EXPECT_NE(orv::testing::read_file(copied / "manifest.json").find("[1, 0, 0]"), std::string::npos);
  EXPECT_TRUE(fs::exists(earlier));
  EXPECT_FALSE(fs::exists(trashed));
  EXPECT_FALSE(fs::exists(journal));
}

// A reinstall cut short in the release game, then a start while its data
// folder is not found (a drive not mounted, the game being reinstalled): the
// journal may well be genuine, so it stays as it is, and the start says it
// waits and for which folders; nothing waits on it where it names no folder,
// so a switch in the preview game goes ahead. The first start that finds the
// folder ends the install.
TEST_F(ProfilesCommands, AnInstallWhoseGameIsNotFoundWaitsForTheStartThatFindsIt) {
  ASSERT_NO_FATAL_FAILURE(install_then_kill_a_reinstall(game));
  const auto rp = game.shared(Channel::Release) / "resource_packs";
  const auto journal = the_journal(game);
  const auto recorded = orv::testing::read_file(journal);
  ::setenv("ORVB_BEDROCK_DATA", (game.base() / "not-mounted").c_str(), 1);
  game.write_settings("preview");
  const auto cut_short = everything(game);
  {
    FixtureApp app;
    EXPECT_EQ(told_at_start(app),
              "orvanta Bedrock: an install of Cool Pack was cut short and waits, to be ended once "
              "its folders are found: " +
                  rp.string() + " (journal " + journal.string() + ")\n");
    EXPECT_EQ(orv::testing::read_file(journal), recorded) << "kept where it is, as it is";
    EXPECT_EQ(tree(game.home() / "installing"), std::vector<std::string>{journal.filename()});
    EXPECT_EQ(everything(game), cut_short);

    ASSERT_EQ(ok_json(app.call("profile_create", {{"name", "B"}, {"copyPacks", true}}))["id"], "b");
    EXPECT_EQ(ok_json(app.call("profile_switch", {{"id", "b"}})), nullptr);
    EXPECT_EQ(rows(ok_json(app.call("profiles_list"))),
              (std::vector<std::string>{"main:-:1:2", "b:active:1:0"}));
  }
  ::setenv("ORVB_BEDROCK_DATA", game.root(Channel::Release).c_str(), 1);
  FixtureApp app;
  EXPECT_EQ(told_at_start(app), "");
  expect_reinstall_undone(game);
}

// An install of a pack and a world cut short, then a start while the worlds
// folder it wrote into is away, with its user's folder (a drive not
// mounted): a switch is refused, naming that folder, "try again" once it is
// found. Once it is back, the next try in the same running program ends the
// install on what is on the disk then, not on what the program saw before,
// and switches the folders of the user it finds again: the earlier pack and
// alice's worlds go to the stash, bob's worlds stay in the game.
TEST_F(ProfilesCommands, ASwitchTriedAgainOnceTheFoldersAreBackEndsTheInstallAndGoesAhead) {
  ASSERT_NO_FATAL_FAILURE(install_then_kill_a_reinstall(game, true));
  const auto journal = the_journal(game);
  const auto worlds = game.worlds(Channel::Release);
  const auto alice = game.root(Channel::Release) / "Users" / "alice";
  const auto away = game.base() / "alice-away";
  const auto store = bedrock::profiles_path(game.home(), false);
  fs::rename(alice, away);

  const auto recorded = json::parse(orv::testing::read_file(journal));
  const std::string earlier = recorded["moves"][0]["from"];
  const std::string trashed = recorded["moves"][0]["to"];
  const std::string placed = recorded["items"][0]["dest"];
  FixtureApp app;
  const std::string message =
      "an install of Cool Pack, Cool World was cut short and could not be finished or undone: "
      "the other folders it changed are not found: " +
      worlds.string() +
      " \u2014 once they are found again, try again; should they be gone for good, remove " +
      journal.string() + " to give up ending that install; put the earlier copy in the trash at " +
      trashed + " back at " + earlier + "; remove the new copy at " + placed + ", which has no row";
  ::testing::internal::CaptureStderr();
  recover_switches_at_start(*app.app->state());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "orvanta Bedrock: " + message + "\n");
  ASSERT_EQ(ok_json(app.call("profile_create", {{"name", "B"}, {"copyPacks", false}}))["id"], "b");
  const json refused = {
      {"code", "other"},
      {"message", message},
      {"context", {{"journal", journal.string()}, {"reason", "installUnfinished"}}}};
  EXPECT_EQ(error_json(app.call("profile_switch", {{"id", "b"}})), refused);

  fs::rename(away, alice);
  EXPECT_EQ(ok_json(app.call("profile_switch", {{"id", "b"}})), nullptr);
  EXPECT_FALSE(fs::exists(journal));
  const auto main = bedrock::profile_data_dir(store, "main");
  EXPECT_EQ(tree(main / "resource_packs" / "Cool Pack_a1b2c3d4"),
            (std::vector<std::string>{"manifest.json", "textures/a.png"}));
  EXPECT_FALSE(fs::exists(main / "resource_packs" / "Cool Pack_a1b2c3d4-2"));
  EXPECT_NE(
      orv::testing::read_file(main / "resource_packs" / "Cool Pack_a1b2c3d4" / "manifest.json")
          .find("[1, 0, 0]"),
      std::string::npos);
  std::vector<std::string> stashed_worlds;
  for (const auto& entry : fs::directory_iterator(main / "minecraftWorlds"))
    stashed_worlds.push_back(entry.path().filename());
  std::sort(stashed_worlds.begin(), stashed_worlds.end());
  EXPECT_EQ(stashed_worlds, (std::vector<std::string>{"aliceW1", "aliceW2"}))
      << "alice's worlds, without the install's new copy";
  EXPECT_TRUE(fs::exists(game.user(Channel::Release, "bob") / "minecraftWorlds" / "bobW"));
  EXPECT_EQ(rows(ok_json(app.call("profiles_list"))),
            (std::vector<std::string>{"main:-:2:2", "b:active:0:0"}));
}

// A reinstall cut short whose new copy, on the inode it recorded, no longer
// shows the marks (birth time, generation number) it recorded of it: it
// cannot be told from a folder made there later. The start leaves it as it
// is, says so, puts the earlier copy back and ends the install: nothing
// waits on it.
TEST_F(ProfilesCommands, FoldersTheRecoveryCannotProveTheInstallsAreLeftAndTold) {
  ASSERT_NO_FATAL_FAILURE(install_then_kill_a_reinstall(game));
  const auto journal = the_journal(game);
  const auto recorded = json::parse(orv::testing::read_file(journal));
  const std::string placed = recorded["items"][0]["dest"];
  const std::string earlier = recorded["moves"][0]["from"];

  FixtureApp app;
  app.platform.marks_unread = [&](const fs::path& folder) { return folder == placed; };
  ::testing::internal::CaptureStderr();
  recover_switches_at_start(*app.app->state());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "orvanta Bedrock: an install of Cool Pack that was cut short was ended, but " + placed +
                " was left as it is: it cannot be proven to be the folder the install made or "
                "moved\n");
  EXPECT_TRUE(fs::exists(placed));
  EXPECT_NE(orv::testing::read_file(fs::path(earlier) / "manifest.json").find("[1, 0, 0]"),
            std::string::npos);
  EXPECT_TRUE(tree(game.home() / "trash").empty());
  EXPECT_TRUE(tree(game.home() / "installing").empty());
  ASSERT_EQ(ok_json(app.call("profile_create", {{"name", "B"}, {"copyPacks", false}}))["id"], "b");
  EXPECT_EQ(ok_json(app.call("profile_switch", {{"id", "b"}})), nullptr);
}

// A reinstall cut short, then a start with another folder standing at the
// pack folder's path (the mount point of a drive not mounted, filled in by
// the game): the start says the install waits, that the folder there is not
// the one the install changed, how to end it (mount the drive) or to give
// up (the journal to remove), and where the earlier copy lies in the
// trash, whole. With the drive mounted again, the next start ends it.
TEST_F(ProfilesCommands, AnInstallWhoseFolderIsStoodInForSaysHowToEndIt) {
  ASSERT_NO_FATAL_FAILURE(install_then_kill_a_reinstall(game));
  const auto rp = game.shared(Channel::Release) / "resource_packs";
  const auto journal = the_journal(game);
  const fs::path trashed =
      json::parse(orv::testing::read_file(journal))["moves"][0]["to"].get<std::string>();
  const auto away = game.base() / "not-mounted";
  fs::rename(rp, away);
  fs::create_directory(rp);
  const auto cut_short = everything(game);
  {
    FixtureApp app;
    EXPECT_EQ(told_at_start(app),
              "orvanta Bedrock: an install of Cool Pack was cut short and waits, to be ended once "
              "its folders are found: " +
                  rp.string() + " (journal " + journal.string() + "): the folder at " +
                  rp.string() +
                  " is not the folder the install changed \u2014 mount the drive that holds the "
                  "folder the install changed, then start again; to give up ending that "
                  "install, remove " +
                  journal.string() + "; its earlier copy lies in the trash at " + trashed.string() +
                  ", to be taken back by hand\n");
    EXPECT_EQ(everything(game), cut_short);
    EXPECT_TRUE(fs::exists(journal));
    EXPECT_NE(orv::testing::read_file(trashed / "manifest.json").find("[1, 0, 0]"),
              std::string::npos);
  }
  fs::remove(rp);
  fs::rename(away, rp);
  FixtureApp app;
  EXPECT_EQ(told_at_start(app), "");
  expect_reinstall_undone(game);
}

// Which volume keeps no folder marks and is mounted again: the game's,
// where the pack folder lies, or the app's, where the earlier copy lies in
// the trash.
class HeldInstall : public ProfilesCommands, public ::testing::WithParamInterface<bool> {};

// A reinstall cut short on a volume that keeps no folder marks (its journal
// records none), then a start with that volume mounted again under another
// device number: what lies on the inodes the install recorded may well be
// its own, but nothing proves it. The start holds the install back and says
// why, how it ends (the drive mounted as it was) and how to give up;
// meanwhile an install, an uninstall, a switch and a new profile with
// copies of the packs refuse, saying the same, and change nothing, rather
// than change what a later start would undo. Giving up as told (the journal
// removed, the earlier copy put back from the trash, the new copy removed)
// leaves the earlier copy whole in its place with its row, and they go
// ahead.
TEST_P(HeldInstall, AFolderThatCannotBeProvenHoldsItsInstallBack) {
  const bool app_volume = GetParam();
  ASSERT_NO_FATAL_FAILURE(install_then_kill_a_reinstall(game));
  const auto rp = game.shared(Channel::Release) / "resource_packs";
  const auto journal = the_journal(game);
  auto recorded = json::parse(orv::testing::read_file(journal));
  const fs::path earlier = recorded["moves"][0]["from"].get<std::string>();
  const fs::path trashed = recorded["moves"][0]["to"].get<std::string>();
  const fs::path placed = recorded["items"][0]["dest"].get<std::string>();
  for (const char* list : {"items", "moves"})
    for (auto& entry : recorded[list])
      for (auto& [key, identity] : entry.items())
        if (identity.is_object()) identity["marks"] = {{"birth", nullptr}, {"generation", nullptr}};
  orv::testing::write_file(journal, recorded.dump());
  const auto v3 = write_mcpack(game.downloads() / "v3.mcpack", "Cool Pack", kRpUuid, "[3, 0, 0]");
  const auto ledger = orv::testing::read_file(game.home() / "installed.json");
  const auto cut_short = everything(game);

  FixtureApp app;
  const auto volume = (app_volume ? game.home() : game.root(Channel::Release)).native();
  const auto on_volume = [volume](const fs::path& folder) {
    return folder.native().starts_with(volume);
  };
  app.platform.marks_unread = on_volume;
  app.platform.mounted_again = on_volume;
  const auto cause = (app_volume ? "the earlier copy at " + trashed.string() +
                                       " cannot be proven to be the folder the install moved"
                                 : "the folder at " + rp.string() +
                                       " cannot be proven to be the one the install changed") +
                     ": its drive has been mounted again under another device number since";
  const auto remedy =
      "the install ends at the first try once the drive that was mounted again is mounted as it "
      "was before (for example after a restart with the drives mounted in the same order); to "
      "give up ending that install, remove " +
      journal.string() + "; put the earlier copy in the trash at " + trashed.string() +
      " back at " + earlier.string() + "; remove the new copy at " + placed.string() +
      ", which has no row";
  const auto message =
      "an install of Cool Pack was cut short and could not be finished or undone: " + cause +
      " \u2014 " + remedy;
  EXPECT_EQ(told_at_start(app), "orvanta Bedrock: " + message + "\n");
  EXPECT_EQ(everything(game), cut_short);

  ASSERT_EQ(ok_json(app.call("profile_create", {{"name", "B"}, {"copyPacks", false}}))["id"], "b");
  const auto made = everything(game);
  const json refused = {
      {"code", "other"},
      {"message", message},
      {"context", {{"journal", journal.string()}, {"reason", "installUnfinished"}}}};
  EXPECT_EQ(error_json(app.call("profile_switch", {{"id", "b"}})), refused);
  EXPECT_EQ(error_json(app.call("profile_create", {{"name", "C"}, {"copyPacks", true}})), refused);
  const auto held = "an install of Cool Pack that was cut short cannot be ended yet: " + cause +
                    " \u2014 " + remedy;
  for (const auto& [command, args] : std::vector<std::pair<std::string, json>>{
           {"install_package", {{"path", v3.string()}, {"source", "file:v3.mcpack"}}},
           {"uninstall_pack", {{"location", "resource_packs"}, {"folder", "hand"}}}}) {
    SCOPED_TRACE(command);
    const auto error = error_json(app.call(command, args));
    EXPECT_EQ(error["message"], held);
    EXPECT_EQ(error["context"]["reason"], "installUnfinished");
  }
  // The failed install files a problem report; nothing else is written.
  auto now = everything(game);
  std::erase_if(now, [](const auto& entry) {
    return entry.first.starts_with("home/reports") || entry.first == "home/install-id";
  });
  EXPECT_EQ(now, made) << "nothing changed";

  // Given up as told.
  fs::remove(journal);
  fs::rename(trashed, earlier);
  fs::remove_all(placed);
  EXPECT_EQ(told_at_start(app), "");
  expect_reinstall_undone(game);
  EXPECT_EQ(orv::testing::read_file(game.home() / "installed.json"), ledger) << "its row";
  EXPECT_EQ(
      ok_json(app.call("uninstall_pack", {{"location", "resource_packs"}, {"folder", "hand"}})),
      nullptr);
  EXPECT_EQ(ok_json(app.call("profile_switch", {{"id", "b"}})), nullptr);
}

INSTANTIATE_TEST_SUITE_P(MountedAgain, HeldInstall, ::testing::Bool(), [](const auto& info) {
  return info.param ? "the_apps_volume" : "the_games_volume";
});

// A journal this user may not read, as one a run under sudo left behind
// (root reads any file, so a root run works as a user id nothing else runs
// as): a switch and a copying new profile refuse, naming the journal, the
// system's refusal and what the user can do about it, and the start says
// the same. A restart alone cannot help; given back, the next switch ends
// the install and goes ahead.
TEST(ProfilesRecovery, AJournalThisUserCannotReadIsNamedWithItsCauseAndAWayOut) {
  const int code = orv::testing::in_child([] {
    if (!orv::testing::become_plain_user()) return 70;
    FixtureGame game;
    FixtureApp app;
    if (ok_json(app.call("profile_create", {{"name", "B"}, {"copyPacks", false}}))["id"] != "b")
      return 71;
    const auto journal = game.home() / "installing" / "0123456789abcdef.json";
    const auto rp = game.shared(Channel::Release) / "resource_packs";
    orv::testing::write_file(
        journal, json{{"committed", false},
                      {"items", json::array({{{"unpacked", (rp / ".orvb-tmp-aa").string()},
                                              {"dest", (rp / "New").string()}}})},
                      {"moves", json::array()},
                      {"rows", json::array()}}
                     .dump());
    if (::chmod(journal.c_str(), 0) != 0) return 72;

    const std::string message =
        "an install recorded in " + journal.string() +
        " was cut short and could not be finished or undone: " + journal.string() +
        ": Permission denied (os error 13) \u2014 give " + journal.string() +
        " back to this user, or remove it to give up ending that install, then try again";
    const json refused = {
        {"code", "other"},
        {"message", message},
        {"context", {{"journal", journal.string()}, {"reason", "installUnfinished"}}}};
    EXPECT_EQ(error_json(app.call("profile_switch", {{"id", "b"}})), refused);
    EXPECT_EQ(error_json(app.call("profile_create", {{"name", "C"}, {"copyPacks", true}})),
              refused);
    ::testing::internal::CaptureStderr();
    recover_switches_at_start(*app.app->state());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "orvanta Bedrock: " + message + "\n");

    EXPECT_EQ(::chmod(journal.c_str(), 0600), 0);
    EXPECT_EQ(ok_json(app.call("profile_switch", {{"id", "b"}})), nullptr);
    EXPECT_FALSE(fs::exists(journal));
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
  EXPECT_EQ(code, 0) << "the child's failures are printed above";
}

// "alice:true" per user of the release root, with whether it has worlds.
std::vector<std::string> users_with_worlds(const json& detect) {
  std::vector<std::string> out;
  for (const auto& user : detect["detection"]["data"][0]["users"])
    out.push_back(user["user"].get<std::string>() + ":" + (user["hasWorlds"].get<bool>() ? "true" : "false"));
  return out;
}

// A switch that fails part-way, once the active user's worlds folder has gone
// to the old profile's stash and before the new profile's worlds took its
// place: detection then finds another user's worlds folder first. Until the
// switch is finished, through a restart, no command may take that folder
// for the active user's, and that user's files never change.
TEST_F(ProfilesCommands, ASwitchThatFailedPartWayLeavesOtherUsersAlone) {
  game.write_settings("release", "off");
  const fs::path alice = game.worlds(Channel::Release);
  const fs::path bob = game.user(Channel::Release, "bob");
  const auto alice_worlds = contents(alice);
  const auto bob_files = contents(bob);
  const fs::path store = bedrock::profiles_path(game.home(), false);
  // The one rename that fails: the new profile's worlds into the live place.
  const fs::path held = bedrock::profile_data_dir(store, "b") / "minecraftWorlds";
  const fs::path package = write_mcpack(game.downloads() / "new.mcpack", "New Pack", kRpUuid);
  std::string backup;

  const json unfinished = {{"code", "other"},
                           {"message",
                            "a profile switch has not finished \u2014 wait for it, or open Profiles on the Game "
                            "screen to finish it, then try again"},
                           {"context", {{"reason", "switchUnfinished"}}}};
  const json alice_missing = {{"code", "notFound"},
                              {"message", "folder not found"},
                              {"context", {{"path", alice.string()}, {"reason", "folderNotFound"}}}};
  auto expect_unfinished = [&](FixtureApp& app) {
    ASSERT_TRUE(bedrock::read_journal(store));
    struct Case {
      const char* command;
      json args;
    };
    const Case cases[] = {
        {"worlds_list", json::object()},
        {"world_backup", {{"id", "bobW"}}},
        {"world_delete", {{"id", "bobW"}}},
        {"world_restore", {{"path", backup}}},
        {"list_packs", json::object()},
        {"install_package", {{"path", package.string()}, {"source", "file:new.mcpack"}}},
        {"uninstall_pack", {{"location", "resource_packs"}, {"folder", "hand"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(error_json(app.call(c.command, c.args)), unfinished) << c.command;
    // The worlds folder shown and opened is the one the switch moves, away for now.
    EXPECT_EQ(ok_json(app.call("detect", {{"force", false}}))["places"]["worldsDir"], alice.string());
    EXPECT_EQ(error_json(app.call("open_folder", {{"kind", "worlds"}})), alice_missing);
    EXPECT_EQ(contents(bob), bob_files);
  };

  {
    FixtureApp app;
    ASSERT_EQ(ok_json(app.call("profile_create", {{"name", "B"}, {"copyPacks", false}}))["id"], "b");
    backup = ok_json(app.call("world_backup", {{"id", "aliceW1"}})).get<std::string>();
    ok_json(app.call("detect", {{"force", false}}));  // cached while alice has her worlds
    app.platform.refuse_moves_from(held);
    EXPECT_EQ(error_json(app.call("profile_switch", {{"id", "b"}}))["context"]["reason"], "profileMove");
    EXPECT_FALSE(fs::exists(alice));
    // The failure emptied the cache: the folders are as the switch left them.
    EXPECT_EQ(users_with_worlds(ok_json(app.call("detect", {{"force", false}}))),
              (std::vector<std::string>{"Shared:false", "alice:false", "bob:true"}));
    expect_unfinished(app);
  }

  // A restart: the start-up resume fails the same way.
  FixtureApp app;
  app.platform.refuse_moves_from(held);
  app.app->start_background();
  app.app->wait_idle();
  expect_unfinished(app);
  EXPECT_EQ(error_json(app.call("profiles_list"))["context"]["reason"], "profileMove");
  // Nothing detected meanwhile was kept: a new user shows at once.
  add_user("carol");
  EXPECT_EQ(user_names(ok_json(app.call("detect", {{"force", false}})), 0),
            (std::vector<std::string>{"Shared", "alice", "bob", "carol"}));
  EXPECT_EQ(contents(bob), bob_files);

  // Repaired: listing finishes the switch, and the switch back brings alice's worlds home.
  app.platform.refuse_moves_from(std::nullopt);
  EXPECT_EQ(rows(ok_json(app.call("profiles_list"))), (std::vector<std::string>{"main:-:1:2", "b:active:0:0"}));
  EXPECT_FALSE(bedrock::read_journal(store));
  auto listed = ok_json(app.call("worlds_list"));
  EXPECT_EQ(listed["dir"], alice.string());
  EXPECT_EQ(world_ids(listed), std::vector<std::string>{});
  EXPECT_EQ(contents(bob), bob_files);
  EXPECT_EQ(ok_json(app.call("profile_switch", {{"id", "main"}})), nullptr);
  EXPECT_EQ(world_ids(ok_json(app.call("worlds_list"))), (std::vector<std::string>{"aliceW1", "aliceW2"}));
  EXPECT_EQ(contents(alice), alice_worlds);
  EXPECT_EQ(contents(bob), bob_files);
}

// An unfinished switch stops the world and pack commands of its own channel
// only, while no detection is kept whichever channel it belongs to.
TEST_F(ProfilesCommands, AnUnfinishedSwitchStopsOnlyItsOwnChannel) {
  interrupt_switch(game, Channel::Preview, "next");
  FixtureApp app;
  EXPECT_EQ(world_ids(ok_json(app.call("worlds_list"))), (std::vector<std::string>{"aliceW1", "aliceW2"}));
  EXPECT_EQ(ok_json(app.call("list_packs")).size(), 1u);
  add_user("carol");
  EXPECT_EQ(user_names(ok_json(app.call("detect", {{"force", false}})), 0),
            (std::vector<std::string>{"Shared", "alice", "bob", "carol"}));
  ok_json(app.call("set_settings", {{"patch", {{"channel", "preview"}}}}));
  EXPECT_EQ(error_json(app.call("worlds_list"))["context"]["reason"], "switchUnfinished");
  EXPECT_EQ(error_json(app.call("list_packs"))["context"]["reason"], "switchUnfinished");
}

// Makes one detection (the probe's) overlap a profile switch at its worst:
// the probe's detection starts before the switch, scans the release root
// exactly while the active user's worlds folder is moved out (so that user
// seems to have no worlds and another user's folder is picked), and ends only
// after the switch has answered. The holds wait on each other, never on time.
class SwitchWindow {
 public:
  SwitchWindow(FixturePlatform& platform, fs::path active_worlds)
      : platform_(platform), active_worlds_(std::move(active_worlds)) {
    platform.on_env = [this](std::string_view name) {
      if (name == "ORVB_BEDROCK_DATA") on_release_root();
      if (name == "ORVB_BEDROCK_DATA_PREVIEW") on_release_root_done();
    };
    platform.on_move = [this](const fs::path&, const fs::path& to) {
      if (to == active_worlds_) on_worlds_back();
    };
  }
  // Called with nothing running any more.
  ~SwitchWindow() {
    platform_.on_env = nullptr;
    platform_.on_move = nullptr;
  }

  // The next detection to reach the release root becomes the probe.
  void arm() {
    std::lock_guard hold(mutex_);
    armed_ = true;
    probe_.reset();
    worlds_out_ = probe_scanned_ = switch_answered_ = false;
  }
  void wait_probe_started() {
    std::unique_lock hold(mutex_);
    wait(hold, [this] { return probe_.has_value(); }, "the probe's detection");
  }
  void switch_answered() {
    std::lock_guard hold(mutex_);
    switch_answered_ = true;
    changed_.notify_all();
  }
  // Lets every hold go.
  void disarm() {
    std::lock_guard hold(mutex_);
    armed_ = false;
    worlds_out_ = probe_scanned_ = switch_answered_ = true;
    changed_.notify_all();
  }

 private:
  // The probe starts its scan once the worlds folder is out.
  void on_release_root() {
    std::unique_lock hold(mutex_);
    if (!armed_ || probe_) return;
    probe_ = std::this_thread::get_id();
    changed_.notify_all();
    wait(hold, [this] { return worlds_out_; }, "the worlds folder moved out");
  }
  // The probe has seen the release root; it ends after the switch.
  void on_release_root_done() {
    std::unique_lock hold(mutex_);
    if (!armed_ || probe_ != std::this_thread::get_id() || probe_scanned_) return;
    probe_scanned_ = true;
    changed_.notify_all();
    wait(hold, [this] { return switch_answered_; }, "the switch's answer");
  }
  // Just before the switch brings a worlds folder back in: the active user's
  // own worlds are out until the probe has scanned.
  void on_worlds_back() {
    std::unique_lock hold(mutex_);
    if (!armed_ || !probe_ || worlds_out_) return;
    worlds_out_ = true;
    changed_.notify_all();
    wait(hold, [this] { return probe_scanned_; }, "the probe's scan");
  }

  // Bounded only so that a deadlock fails the test instead of hanging it.
  template <class Ready>
  void wait(std::unique_lock<std::mutex>& hold, Ready ready, const char* what) {
    if (!changed_.wait_for(hold, std::chrono::seconds(60), ready)) ADD_FAILURE() << "never came: " << what;
  }

  FixturePlatform& platform_;
  const fs::path active_worlds_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool armed_ = false;
  std::optional<std::thread::id> probe_;
  bool worlds_out_ = false;
  bool probe_scanned_ = false;
  bool switch_answered_ = false;
};

// Every path that detects and caches (a forced detect, a first detection with
// the cache empty, the doctor, the world list, the start-up thread) overlaps a
// switch to `b` as SwitchWindow arranges; then the cache must name the active
// user's folder, and the switch back must bring each user's worlds home.
TEST(ProfileSwitchAndDetection, DetectionDuringASwitchNeverCachesMovedFolders) {
  struct Case {
    const char* name;
    bool empty_cache;  // the probe is the first detection after the cache was emptied
    int rounds;  // the holds make the window certain: a second round runs it after a switch back
    std::function<std::future<void>(FixtureApp&)> probe;
  };
  auto command = [](const char* name, json args) {
    return [name, args](FixtureApp& app) {
      return std::async(std::launch::async, [&app, name, args] { app.call(name, args); });
    };
  };
  const Case cases[] = {
      {"detect forced", false, 2, command("detect", {{"force", true}})},
      {"detect with the cache empty", true, 2, command("detect", {{"force", false}})},
      {"doctor_run", false, 2, command("doctor_run", json::object())},
      {"worlds_list with the cache empty", true, 2, command("worlds_list", json::object())},
      {"start-up thread", true, 1,
       [](FixtureApp& app) {
         app.app->start_background();
         return std::async(std::launch::async, [&app] { app.app->wait_idle(); });
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureGame game;
    game.write_settings("release");
    game.write_version_cache("1.21.60", "1.21.60.20");  // the doctor asks no feed
    const fs::path alice = game.worlds(Channel::Release);
    const fs::path bob = game.user(Channel::Release, "bob") / "minecraftWorlds";
    const auto alice_worlds = contents(alice);
    const auto bob_worlds = contents(bob);
    FixtureApp app;
    SwitchWindow window(app.platform, alice);
    ASSERT_EQ(ok_json(app.call("profile_create", {{"name", "b"}, {"copyPacks", false}}))["id"], "b");

    for (int round = 0; round < c.rounds; ++round) {
      SCOPED_TRACE(round);
      // Switching to the active profile empties the cache; otherwise it holds main's folders.
      ok_json(app.call("profile_switch", {{"id", "main"}}));
      if (!c.empty_cache) ok_json(app.call("detect", {{"force", false}}));

      window.arm();
      auto probe = c.probe(app);
      window.wait_probe_started();
      auto switched = std::async(std::launch::async, [&app] { return app.call("profile_switch", {{"id", "b"}}); });
      EXPECT_EQ(ok_json(switched.get()), nullptr);
      window.switch_answered();
      probe.get();
      window.disarm();

      // b's empty worlds folder now sits in alice's place, and bob's is untouched.
      auto listed = ok_json(app.call("worlds_list"));
      EXPECT_EQ(listed["dir"], alice.string());
      EXPECT_EQ(world_ids(listed), std::vector<std::string>{});
      EXPECT_EQ(contents(bob), bob_worlds);

      EXPECT_EQ(ok_json(app.call("profile_switch", {{"id", "main"}})), nullptr);
      EXPECT_EQ(contents(alice), alice_worlds);
      EXPECT_EQ(contents(bob), bob_worlds);
      listed = ok_json(app.call("worlds_list"));
      EXPECT_EQ(listed["dir"], alice.string());
      EXPECT_EQ(world_ids(listed), (std::vector<std::string>{"aliceW1", "aliceW2"}));
      if (contents(alice) != alice_worlds) break;  // later rounds would only repeat it
    }
    app.app->wait_idle();
  }
}

}  // namespace
}  // namespace orv::app
