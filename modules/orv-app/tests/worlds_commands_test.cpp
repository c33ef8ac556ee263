// The world commands through the dispatcher, on the fixture game.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <set>
#include <string>
#include <vector>

#include "orv/app/recovery.h"
#include "orv/bedrock/archive.h"
#include "orv/bedrock/report_queue.h"
#include "orv/bedrock/worlds.h"
#include "support/fixture_game.h"
#include "support/zip_builder.h"

namespace orv::app {
namespace {

using namespace fixture;

// Keeps the listing order, since the tests compare ids as ordered vectors.
std::vector<std::string> ids(const json& worlds) {
  std::vector<std::string> out;
  for (const auto& world : worlds) out.push_back(world["id"]);
  return out;
}

// Each test gets a fresh FixtureGame. Tests that change settings or remove folders do so before
// they construct FixtureApp.
class WorldsCommands : public ::testing::Test {
 protected:
  FixtureGame game;
};

TEST_F(WorldsCommands, ListBackUpDeleteRestoreAndListAgain) {
  FixtureApp app;
  const auto worlds = game.worlds(Channel::Release);
  auto listed = ok_json(app.call("worlds_list"));
  EXPECT_EQ(listed["dir"], worlds.string());
  EXPECT_EQ(ids(listed["worlds"]),
            (std::vector<std::string>{"aliceW1", "aliceW2"}));  // last played first
  const auto level_size = fixture::level_dat("Alice One", 0).size();
  // Compares the dumped text, so key order and every null field must match exactly.
  EXPECT_EQ(
      listed["worlds"][0].dump(),
      R"({"id":"aliceW1","dir":")" + (worlds / "aliceW1").string() +
          R"(","name":"Alice One","icon":null,"gameType":null,"seed":null,"lastPlayed":1700000200,)"
          R"("version":null,"size":)" +
          std::to_string(level_size + 9 + 16) + R"(,"experiments":false,"broken":null})");
  EXPECT_EQ(listed["backups"], json::array());

  // A backup is written as "<name>_<id>_…" with the .mcworld extension in the home folder's
  // backups folder.
  auto backup = fs::path(ok_json(app.call("world_backup", {{"id", "aliceW1"}})).get<std::string>());
  EXPECT_EQ(backup.parent_path(), game.home() / "backups");
  EXPECT_TRUE(backup.filename().string().starts_with("Alice One_aliceW1_")) << backup;
  EXPECT_EQ(backup.extension(), ".mcworld");

  // Deleting moves the world into the home folder's trash under a name ending "-<id>", with its
  // files kept, rather than removing it.
  auto trashed =
      fs::path(ok_json(app.call("world_delete", {{"id", "aliceW1"}})).get<std::string>());
  EXPECT_EQ(trashed.parent_path(), game.home() / "trash");
  EXPECT_TRUE(trashed.filename().string().ends_with("-aliceW1")) << trashed;
  EXPECT_TRUE(fs::exists(trashed / "level.dat"));
  EXPECT_FALSE(fs::exists(worlds / "aliceW1"));

  // The restore takes a new id even though the original id is free again after the delete.
  auto id = ok_json(app.call("world_restore", {{"path", backup.string()}})).get<std::string>();
  EXPECT_NE(id, "aliceW1");
  EXPECT_TRUE(fs::exists(worlds / id / "level.dat"));

  // The restored world is listed first, ahead of aliceW2.
  auto again = ok_json(app.call("worlds_list"));
  EXPECT_EQ(ids(again["worlds"]), (std::vector<std::string>{id, "aliceW2"}));
  EXPECT_EQ(again["worlds"][0]["name"], "Alice One");
  ASSERT_EQ(again["backups"].size(), 1u);
  EXPECT_EQ(again["backups"][0]["path"], backup.string());
  EXPECT_EQ(again["backups"][0]["file"], backup.filename().string());

  // Restoring the same backup again adds another world under another id.
  auto second = ok_json(app.call("world_restore", {{"path", backup.string()}})).get<std::string>();
  EXPECT_NE(second, id);
  EXPECT_EQ(ok_json(app.call("worlds_list"))["worlds"].size(), 3u);
  // None of the successful calls leaves a pending report.
  EXPECT_TRUE(bedrock::list_pending_reports(game.home() / "reports").empty());
}

// What world_backup writes, check_package and world_restore take back; a
// world beyond what a restore takes is refused when it is backed up.
TEST_F(WorldsCommands, EveryBackupCanBeRestored) {
  FixtureApp app;
  const auto worlds = game.worlds(Channel::Release);
  // A sparse 16u << 20 = 16,777,216 byte file must come back at the same size after a backup and a
  // restore.
  orv::testing::write_sparse_file(worlds / "aliceW1" / "db" / "zeros", 16u << 20);
  const std::string backup = ok_json(app.call("world_backup", {{"id", "aliceW1"}}));
  auto check = ok_json(app.call("check_package", {{"path", backup}}));
  EXPECT_EQ(check["report"]["worlds"], json::array({"Alice One"})) << check.dump(1);
  EXPECT_EQ(check["canInstall"], true);
  const std::string id = ok_json(app.call("world_restore", {{"path", backup}}));
  EXPECT_EQ(fs::file_size(worlds / id / "db" / "zeros"), 16u << 20);

  // (1ull << 30) + 1 is one byte over 1 GiB, so the next backup is refused.
  orv::testing::write_sparse_file(worlds / "aliceW1" / "db" / "huge", (1ull << 30) + 1);
  auto refused = error_json(app.call("world_backup", {{"id", "aliceW1"}}));
  EXPECT_EQ(refused["message"], "world holds a file too large to back up (more than 1 GiB)");
  EXPECT_EQ(refused["context"]["reason"], "worldTooLarge");
  // The refused backup leaves no archive; only the first one is listed.
  EXPECT_EQ(ok_json(app.call("worlds_list"))["backups"].size(), 1u);
}

// Backups of one world asked for at once each answer an archive of their
// own, which restores; none names a file that another backup wrote.
TEST_F(WorldsCommands, BackupsAtOnceEachAnswerTheirOwnArchive) {
  FixtureApp app;
  const auto worlds = game.worlds(Channel::Release);
  std::vector<std::future<Answer>> calls;
  // Eight backups of the same world run at once on their own threads.
  for (int i = 0; i < 8; ++i)
    calls.push_back(std::async(std::launch::async,
                               [&app] { return app.call("world_backup", {{"id", "aliceW1"}}); }));
  std::set<std::string> backups;
  for (auto& call : calls) {
    auto answer = call.get();
    ASSERT_EQ(answer.kind, Answer::Kind::Ok) << answer.text;
    backups.insert(json::parse(answer.text).get<std::string>());
  }
  // Every call answered a different path.
  EXPECT_EQ(backups.size(), 8u);
  const auto list = ok_json(app.call("worlds_list"));
  std::set<std::string> listed;
  for (const auto& backup : list["backups"]) listed.insert(backup["path"]);
  EXPECT_EQ(listed, backups);
  EXPECT_EQ(fixture::tree(game.home() / "backups").size(), 8u) << "no temporary file stays";
  for (const auto& backup : backups) {
    auto check = ok_json(app.call("check_package", {{"path", backup}}));
    EXPECT_EQ(check["report"]["worlds"], json::array({"Alice One"})) << backup;
  }
  // Restores the path that sorts last, one of the concurrently written archives.
  const std::string id = ok_json(app.call("world_restore", {{"path", *backups.rbegin()}}));
  EXPECT_TRUE(fs::exists(worlds / id / "level.dat"));
}

// One name that is not UTF-8 does not fail the listing: its path is written
// with U+FFFD in place of the bad byte.
TEST_F(WorldsCommands, ANameThatIsNotUtf8IsListedWithAReplacementCharacter) {
  FixtureApp app;
  const auto worlds = game.worlds(Channel::Release);
  // The folder name ends in byte 0xff, which is not valid UTF-8.
  make_world(worlds / "odd\xff", "Odd", 1);
  fs::create_directories(game.home() / "backups");
  orv::testing::write_file(game.home() / "backups" / "b\xff.mcworld", "x");
  const std::string fffd = "\xef\xbf\xbd";
  auto listed = ok_json(app.call("worlds_list"));
  // The odd world is listed last, and its id carries the replacement as well.
  EXPECT_EQ(ids(listed["worlds"]), (std::vector<std::string>{"aliceW1", "aliceW2", "odd" + fffd}));
  EXPECT_EQ(listed["worlds"][2]["dir"], worlds.string() + "/odd" + fffd);
  ASSERT_EQ(listed["backups"].size(), 1u);
  EXPECT_EQ(listed["backups"][0]["file"], "b" + fffd + ".mcworld");
}

TEST_F(WorldsCommands, PreviewChannelListsThePreviewWorlds) {
  game.write_settings("preview");
  FixtureApp app;
  auto listed = ok_json(app.call("worlds_list"));
  EXPECT_EQ(listed["dir"], game.worlds(Channel::Preview).string());
  EXPECT_EQ(ids(listed["worlds"]), (std::vector<std::string>{"aliceW1", "aliceW2"}));
}

TEST_F(WorldsCommands, RefusedIds) {
  FixtureApp app;
  struct Case {
    const char* command;
    const char* id;
    const char* code;
    const char* reason;
  };
  // Ids holding path separators are refused as unsafe before any lookup; ids that simply do not
  // exist are notFound.
  for (const Case& c : {Case{"world_backup", "../aliceW1", "unsafePath", "badWorldId"},
                        Case{"world_backup", "nope", "notFound", "worldNotFound"},
                        Case{"world_delete", "a/b", "unsafePath", "badWorldId"},
                        Case{"world_delete", "nope", "notFound", "worldNotFound"}}) {
    auto error = error_json(app.call(c.command, {{"id", c.id}}));
    EXPECT_EQ(error["code"], c.code) << c.command << " " << c.id << error.dump();
    EXPECT_EQ(error["context"]["reason"], c.reason) << c.command << " " << c.id << error.dump();
  }
  EXPECT_EQ(fixture::tree(game.worlds(Channel::Release)).size(), 6u);  // untouched
}

// A zip without level.dat is refused as unsupported and also files a pending "import_fail" report
// whose signature starts with the error text.
TEST_F(WorldsCommands, RestoreOfAFileWithoutWorldFilesAReport) {
  FixtureApp app;
  auto file = game.downloads() / "empty.mcworld";
  orv::testing::write_zip(file, {orv::testing::stored("readme.txt", "no world here")});
  auto error = error_json(app.call("world_restore", {{"path", file.string()}}));
  EXPECT_EQ(error["code"], "unsupported");
  EXPECT_EQ(error["message"], "this file has no world (level.dat)");
  EXPECT_EQ(error["context"]["reason"], "noWorld");
  auto reports = bedrock::list_pending_reports(game.home() / "reports");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].payload.kind, "import_fail");
  EXPECT_TRUE(reports[0].payload.signature->starts_with(
      "[Unsupported] this file has no world (level.dat) | "))
      << *reports[0].payload.signature;
}

TEST_F(WorldsCommands, WithoutAWorldsFolder) {
  // Removing the Users tree leaves the release channel with no worlds folder.
  fs::remove_all(game.root(Channel::Release) / "Users");
  orv::testing::write_file(game.home() / "backups" / "old.mcworld", "x");
  FixtureApp app;
  auto listed = ok_json(app.call("worlds_list"));
  // The listing still succeeds, with a null dir, and backups are still listed from the home
  // folder.
  EXPECT_EQ(listed["dir"], nullptr);
  EXPECT_EQ(listed["worlds"], json::array());
  ASSERT_EQ(listed["backups"].size(), 1u);
  EXPECT_EQ(listed["backups"][0]["file"], "old.mcworld");

  const json no_worlds = {{"code", "notFound"},
                          {"message", "Minecraft worlds folder not found"},
                          {"context", {{"reason", "noData"}}}};
  // Backup, delete and restore all give the same notFound error.
  EXPECT_EQ(error_json(app.call("world_backup", {{"id", "aliceW1"}})), no_worlds);
  EXPECT_EQ(error_json(app.call("world_delete", {{"id", "aliceW1"}})), no_worlds);
  auto file = fixture::write_mcworld(game.downloads() / "w.mcworld", "W");
  EXPECT_EQ(error_json(app.call("world_restore", {{"path", file.string()}})), no_worlds);
  // Of the three failures, exactly one leaves a pending report.
  auto reports = bedrock::list_pending_reports(game.home() / "reports");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].payload.signature,
            "[NotFound] Minecraft worlds folder not found | reason=noData");
}

TEST_F(WorldsCommands, NoReportWhenReportsAreOff) {
  // With reports off, the failed restore must not even create the reports folder.
  game.write_settings("release", "off");
  FixtureApp app;
  auto file = game.downloads() / "empty.mcworld";
  orv::testing::write_zip(file, {orv::testing::stored("readme.txt", "x")});
  EXPECT_EQ(error_json(app.call("world_restore", {{"path", file.string()}}))["context"]["reason"],
            "noWorld");
  EXPECT_FALSE(fs::exists(game.home() / "reports"));
}

// Ends the process as the unpack creates its second file, the first written.
class KilledMidUnpack : public bedrock::Platform {
 public:
  // Counts the files the unpack starts. On the second it kills its own process, so the first file
  // is on disk and the unpack never finishes or cleans up. The counter is mutable because the
  // override is const.
  void unpacking_file(const fs::path&) const override {
    if (++files_ == 2) ::kill(::getpid(), SIGKILL);
  }

 private:
  mutable int files_ = 0;
};

// A restore of a world into `worlds` killed in the middle of its unpack;
// returns the temporary folder it left.
fs::path kill_a_restore(FixtureGame& game, const fs::path& worlds) {
  auto file = fixture::write_mcworld(game.downloads() / "w.mcworld", "Half");
  // Flushes stdio first so buffered output is not written twice by both processes after the fork.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  // The child runs the restore and leaves through _exit, so no test framework teardown runs in it.
  if (child == 0) ::_exit(bedrock::restore_world(file, worlds, KilledMidUnpack{}) ? 0 : 1);
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  // The child must have died from the signal rather than returned.
  EXPECT_TRUE(WIFSIGNALED(status));
  // The leftover is found by the same name test the cleanup uses. An empty path comes back if none
  // is found.
  for (const auto& e : fs::directory_iterator(worlds))
    if (bedrock::is_unpack_temp_name(e.path().filename().string())) return e.path();
  ADD_FAILURE() << "the killed restore left nothing";
  return {};
}

// What restores and installs cut short left in the worlds folders goes at the
// next start, from the worlds folders of every user of both channels, and at
// the next listing; the worlds and anything else stay.
TEST_F(WorldsCommands, LeftoversOfUnpacksCutShortGoAtStartAndAtTheListing) {
  const auto worlds = game.worlds(Channel::Release);
  std::vector<fs::path> left{kill_a_restore(game, worlds)};
  // The half-done restore got as far as writing level.dat.
  ASSERT_TRUE(fs::exists(left[0] / "level.dat"));
  for (const auto& user : {game.user(Channel::Release, "bob"), game.shared(Channel::Release),
                           game.user(Channel::Preview, "alice"), game.shared(Channel::Preview)}) {
    // Leftovers go into other users' and the shared worlds folders of both channels, to check that
    // the start-up cleanup reaches all of them.
    left.push_back(user / "minecraftWorlds" / ".orvb-tmp-1f2e3d");
    orv::testing::write_file(left.back() / "db" / "000005.ldb", "half");
  }
  // A folder with a similar prefix that is not an unpack leftover must survive, so the prefix
  // alone does not decide.
  orv::testing::write_file(worlds / ".orvb-tmp-notours" / "x", "kept");

  FixtureApp app;
  recover_switches_at_start(*app.app->state());
  for (const auto& path : left) EXPECT_FALSE(fs::exists(path)) << path;
  EXPECT_TRUE(fs::exists(worlds / ".orvb-tmp-notours" / "x"));
  EXPECT_TRUE(fs::exists(worlds / "aliceW1" / "level.dat"));
  EXPECT_TRUE(
      fs::exists(game.user(Channel::Release, "bob") / "minecraftWorlds" / "bobW" / "level.dat"));

  // A second cut-short restore after start-up must be removed by the listing itself and must not
  // appear as a world.
  auto again = kill_a_restore(game, worlds);
  ASSERT_FALSE(again.empty());
  EXPECT_EQ(ids(ok_json(app.call("worlds_list"))["worlds"]),
            (std::vector<std::string>{"aliceW1", "aliceW2"}));
  EXPECT_FALSE(fs::exists(again));
  EXPECT_TRUE(fs::exists(worlds / ".orvb-tmp-notours" / "x"));
}

TEST_F(WorldsCommands, PickWorldFile) {
  FixtureApp app;
  // The host answers with the preset path; after the reset, with nothing, which gives null.
  app.host.pick_answer = game.downloads() / "w.mcworld";
  EXPECT_EQ(ok_json(app.call("pick_world_file")), (game.downloads() / "w.mcworld").string());
  app.host.pick_answer.reset();
  EXPECT_EQ(ok_json(app.call("pick_world_file")), nullptr);
  ASSERT_EQ(app.host.filters().size(), 2u);
  EXPECT_EQ(app.host.filters()[0].name, "Minecraft world");
  EXPECT_EQ(app.host.filters()[0].extensions, (std::vector<std::string>{"mcworld"}));

  ::setenv("ORVB_TEST_PICK_FILE", "", 1);
  EXPECT_EQ(ok_json(app.call("pick_world_file")), "");
  EXPECT_EQ(app.host.filters().size(), 2u);
}

}  // namespace
}  // namespace orv::app
