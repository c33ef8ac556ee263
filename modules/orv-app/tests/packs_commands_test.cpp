// The pack commands through the dispatcher, on the fixture game.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bodies/pack_bodies.h"
#include "orv/app/recovery.h"
#include "orv/app/state.h"
#include "orv/bedrock/archive.h"
#include "orv/bedrock/install.h"
#include "orv/bedrock/report_queue.h"
#include "orv_testing/planted.h"
#include "reports/auto_report.h"
#include "support/fixture_game.h"
#include "support/zip_builder.h"

namespace orv::app {
namespace {

using namespace fixture;

std::vector<std::string> keys(const json& object) {
  std::vector<std::string> out;
  for (const auto& [key, value] : object.items()) out.push_back(key);
  return out;
}

// The rows of list_packs as "location/folder=managed".
std::vector<std::string> pack_rows(const json& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows)
    out.push_back(row["location"].get<std::string>() + "/" + row["folder"].get<std::string>() +
                  "=" + (row["managed"].is_null() ? "null" : row["managed"].get<std::string>()));
  return out;
}

std::vector<bedrock::Pending> pending_reports(const FixtureGame& game) {
  return bedrock::list_pending_reports(game.home() / "reports");
}

class PacksCommands : public ::testing::Test {
 protected:
  FixtureGame game;
};

TEST_F(PacksCommands, CheckInstallListAndUninstallAPickedPackage) {
  FixtureApp app;
  ok_json(app.call("detect", {{"force", false}}));

  auto before = ok_json(app.call("list_packs"));
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(keys(before[0]),
            (std::vector<std::string>{"dir", "folder", "location", "kind", "development", "uuid",
                                      "version", "name", "description", "minEngine", "hasScript",
                                      "experimental", "icon", "broken", "managed"}));
  EXPECT_EQ(before[0]["name"], "Hand Pack");
  EXPECT_EQ(before[0]["dir"], (game.shared(Channel::Release) / "resource_packs" / "hand").string());
  EXPECT_EQ(pack_rows(before), (std::vector<std::string>{"resource_packs/hand=null"}));

  auto pkg = fixture::write_mcpack(game.downloads() / "cool.mcpack", "Cool Pack", fixture::kRpUuid);
  auto check = ok_json(app.call("check_package", {{"path", pkg.string()}}));
  EXPECT_EQ(keys(check), (std::vector<std::string>{"path", "report", "canInstall", "gameRunning",
                                                   "title", "source"}));
  EXPECT_EQ(check["path"], pkg.string());
  EXPECT_EQ(check["report"]["fileName"], "cool.mcpack");
  EXPECT_EQ(check["report"]["installable"], true);
  EXPECT_EQ(check["report"]["packs"][0]["name"], "Cool Pack");
  EXPECT_EQ(check["canInstall"], true);
  EXPECT_EQ(check["gameRunning"], false);
  EXPECT_EQ(check["title"], nullptr);
  EXPECT_EQ(check["source"], "file:cool.mcpack");

  auto installed =
      ok_json(app.call("install_package", {{"path", pkg.string()}, {"source", check["source"]}}));
  EXPECT_EQ(keys(installed), (std::vector<std::string>{"check", "items"}));
  EXPECT_EQ(installed["check"], check["report"]);
  const auto folder = game.shared(Channel::Release) / "resource_packs" / "Cool Pack_a1b2c3d4";
  EXPECT_EQ(
      installed["items"].dump(),
      R"([{"kind":"pack","name":"Cool Pack","uuid":"a1b2c3d4-0000-4000-8000-000000000001","version":"1.0.0",)"
      R"("location":"resource_packs","folder":"Cool Pack_a1b2c3d4","path":")" +
          folder.string() + R"(","replaced":null}])");
  EXPECT_TRUE(fs::exists(folder / "manifest.json"));

  auto after = ok_json(app.call("list_packs"));
  EXPECT_EQ(pack_rows(after),
            (std::vector<std::string>{"resource_packs/Cool Pack_a1b2c3d4=file:cool.mcpack",
                                      "resource_packs/hand=null"}));

  auto removed = app.call("uninstall_pack",
                          {{"location", "resource_packs"}, {"folder", "Cool Pack_a1b2c3d4"}});
  EXPECT_EQ(ok_json(removed), nullptr);
  EXPECT_FALSE(fs::exists(folder));
  auto trash = fixture::tree(game.home() / "trash");
  ASSERT_EQ(trash.size(), 2u);  // the pack's manifest and its texture
  EXPECT_TRUE(trash[0].ends_with("-Cool Pack_a1b2c3d4/manifest.json")) << trash[0];
  EXPECT_TRUE(bedrock::read_ledger(game.home() / "installed.json").empty());
  EXPECT_EQ(pack_rows(ok_json(app.call("list_packs"))),
            (std::vector<std::string>{"resource_packs/hand=null"}));
  EXPECT_TRUE(pending_reports(game).empty());
}

// `managed` is the source of the first ledger row with the pack's location and
// folder; rows of other places do not count.
TEST_F(PacksCommands, ManagedIsTheFirstMatchingLedgerRow) {
  auto row = [](std::string location, std::string folder, std::string source) {
    return bedrock::LedgerEntry{"pack", "Hand Pack", fixture::kHandUuid, "1.0.0", std::move(location),
                                std::move(folder), std::move(source), "", "20250101-000000"};
  };
  ASSERT_TRUE(bedrock::write_ledger(game.home() / "installed.json",
                                    {row("behavior_packs", "hand", "file:other.mcpack"),
                                     row("resource_packs", "hand", "hub:first"),
                                     row("resource_packs", "hand", "hub:second")}));
  FixtureApp app;
  EXPECT_EQ(pack_rows(ok_json(app.call("list_packs"))),
            (std::vector<std::string>{"resource_packs/hand=hub:first"}));
}

// An install that the end of the program cut short is undone by the recovery
// at the next start: the pack list shows the earlier copy with its row, not
// the new copy without one.
TEST_F(PacksCommands, TheRecoveryAtStartUndoesAnInstallCutShort) {
  ASSERT_NO_FATAL_FAILURE(install_then_kill_a_reinstall(game));
  const auto rp = game.shared(Channel::Release) / "resource_packs";

  FixtureApp app;
  recover_switches_at_start(*app.app->state());
  EXPECT_EQ(pack_rows(ok_json(app.call("list_packs"))),
            (std::vector<std::string>{"resource_packs/Cool Pack_a1b2c3d4=file:v1.mcpack", "resource_packs/hand=null"}));
  EXPECT_NE(orv::testing::read_file(rp / "Cool Pack_a1b2c3d4" / "manifest.json").find("[1, 0, 0]"),
            std::string::npos);
  EXPECT_TRUE(fs::is_empty(game.home() / "installing"));
}

// A profile switch (here before the start-up recovery got to it) ends such an
// install before it moves the pack folders the install's journal names: the
// profile left behind keeps the earlier copy with its row, and no journal is
// left to act on folders that now belong to another profile.
TEST_F(PacksCommands, ASwitchEndsAnInstallCutShortBeforeItMovesTheFolders) {
  ASSERT_NO_FATAL_FAILURE(install_then_kill_a_reinstall(game));

  FixtureApp app;
  ok_json(app.call("profile_create", {{"name", "B"}, {"copyPacks", false}}));
  ok_json(app.call("profile_switch", {{"id", "b"}}));
  EXPECT_TRUE(fs::is_empty(game.home() / "installing"));
  const auto stashed = game.home() / "profiles" / "release" / "data" / "main" / "resource_packs";
  EXPECT_FALSE(fs::exists(stashed / "Cool Pack_a1b2c3d4-2"));
  EXPECT_NE(orv::testing::read_file(stashed / "Cool Pack_a1b2c3d4" / "manifest.json").find("[1, 0, 0]"),
            std::string::npos);
  ok_json(app.call("profile_switch", {{"id", "main"}}));
  EXPECT_EQ(pack_rows(ok_json(app.call("list_packs"))),
            (std::vector<std::string>{"resource_packs/Cool Pack_a1b2c3d4=file:v1.mcpack", "resource_packs/hand=null"}));
}

TEST_F(PacksCommands, PreviewChannelInstallsIntoThePreviewData) {
  game.write_settings("preview");
  FixtureApp app;
  auto pkg = fixture::write_mcpack(game.downloads() / "p.mcpack", "Cool Pack", fixture::kRpUuid);
  auto installed =
      ok_json(app.call("install_package", {{"path", pkg.string()}, {"source", "file:p.mcpack"}}));
  EXPECT_EQ(installed["items"][0]["path"],
            (game.shared(Channel::Preview) / "resource_packs" / "Cool Pack_a1b2c3d4").string());
  EXPECT_FALSE(fs::exists(game.shared(Channel::Release) / "resource_packs" / "Cool Pack_a1b2c3d4"));
}

TEST_F(PacksCommands, WithoutADataFolder) {
  fs::remove_all(game.shared(Channel::Release));
  FixtureApp app;
  const json no_data = {{"code", "notFound"},
                        {"message", "Minecraft data folder not found"},
                        {"context", {{"reason", "noData"}}}};
  EXPECT_EQ(error_json(app.call("list_packs")), no_data);
  EXPECT_EQ(
      error_json(app.call("uninstall_pack", {{"location", "resource_packs"}, {"folder", "hand"}})),
      no_data);

  // The check still answers, against no installed packs, but cannot install.
  auto pkg = fixture::write_mcpack(game.downloads() / "a.mcpack", "A", fixture::kRpUuid);
  auto check = ok_json(app.call("check_package", {{"path", pkg.string()}}));
  EXPECT_EQ(check["canInstall"], false);
  EXPECT_EQ(check["report"]["installable"], true);

  // The install fails and files its report.
  EXPECT_EQ(error_json(
                app.call("install_package", {{"path", pkg.string()}, {"source", "file:a.mcpack"}})),
            no_data);
  auto reports = pending_reports(game);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].payload.kind, "install_fail");
  EXPECT_EQ(reports[0].payload.signature,
            "[NotFound] Minecraft data folder not found | reason=noData");
  EXPECT_EQ(reports[0].payload.mc, "1.21.51");
}

// A failed check refuses the install; the report follows the `reports` setting.
TEST_F(PacksCommands, FailedInstallReportsUnlessReportsAreOff) {
  struct Case {
    const char* reports;
    std::size_t queued;
  };
  for (const Case& c : {Case{"off", 0}, Case{"ask", 1}, Case{"always", 1}}) {
    SCOPED_TRACE(c.reports);
    fs::remove_all(game.home() / "reports");
    game.write_settings("release", c.reports);
    FixtureApp app;
    auto pkg = game.downloads() / "broken.mcpack";
    orv::testing::write_zip(pkg, {orv::testing::stored("manifest.json", "{not json")});
    auto error = error_json(
        app.call("install_package", {{"path", pkg.string()}, {"source", "file:broken.mcpack"}}));
    EXPECT_EQ(error["code"], "unsupported");
    EXPECT_EQ(error["message"], "this package did not pass the pre-install check");
    EXPECT_EQ(error["context"]["reason"], "checkFailed");
    EXPECT_EQ(json::parse(error["context"]["report"].get<std::string>())["installable"], false);
    // With "always" the report is sent first; the report service's address
    // is a closed port here, so it lands in the queue a moment later.
    auto reports = pending_reports(game);
    for (int i = 0; i < 200 && reports.size() < c.queued; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      reports = pending_reports(game);
    }
    ASSERT_EQ(reports.size(), c.queued);
    if (c.queued) {
      EXPECT_EQ(reports[0].payload.kind, "install_fail");
      EXPECT_TRUE(reports[0].payload.signature->starts_with(
          "[Unsupported] this package did not pass the pre-install check | reason=checkFailed | "
          "report={"))
          << *reports[0].payload.signature;
    }
    EXPECT_TRUE(bedrock::read_ledger(game.home() / "installed.json").empty());
  }
}

// The report's skip rules: the setting "off", network and offline errors, and
// the reasons the user caused.
TEST(AutoReport, SkipRulesAndText) {
  Settings ask;
  Settings off;
  off.reports = "off";
  auto error = [](ErrorKind kind, const char* reason) {
    auto e = error_new(kind, "m");
    return *reason ? with_reason(std::move(e), reason) : e;
  };
  EXPECT_TRUE(auto_report_skipped(off, error(ErrorKind::Io, "")));
  for (auto kind : {ErrorKind::Network, ErrorKind::Offline})
    EXPECT_TRUE(auto_report_skipped(ask, error(kind, "")));
  for (const char* reason : {"badExtension", "gameRunning", "cancelled"})
    EXPECT_TRUE(auto_report_skipped(ask, error(ErrorKind::Unsupported, reason))) << reason;
  for (const char* reason : {"", "checkFailed", "noData", "noWorld"})
    EXPECT_FALSE(auto_report_skipped(ask, error(ErrorKind::Unsupported, reason))) << reason;

  EXPECT_EQ(auto_report_text(error_new(ErrorKind::Io, "disk full")), "[Io] disk full | ");
  auto detailed = with_detail(with_reason(error_new(ErrorKind::Http, "bad"), "x"), "path", "/p");
  EXPECT_EQ(auto_report_text(detailed), "[Http] bad | path=/p | reason=x");
}

// A refused argument runs nothing and files nothing.
TEST_F(PacksCommands, MissingSourceIsRefusedBeforeAnything) {
  FixtureApp app;
  auto pkg = fixture::write_mcpack(game.downloads() / "a.mcpack", "A", fixture::kRpUuid);
  auto missing = app.call("install_package", {{"path", pkg.string()}});
  EXPECT_EQ(missing.kind, Answer::Kind::Plain);
  EXPECT_NE(missing.text.find("source"), std::string::npos) << missing.text;
  EXPECT_TRUE(pending_reports(game).empty());
  EXPECT_FALSE(fs::exists(game.home() / "installed.json"));
}

TEST_F(PacksCommands, CheckOfAFileThatIsNoArchive) {
  FixtureApp app;
  auto file = game.downloads() / "fake.mcpack";
  orv::testing::write_file(file, "not a zip");
  auto error = error_json(app.call("check_package", {{"path", file.string()}}));
  EXPECT_EQ(error["code"], "parse") << error.dump();
  EXPECT_EQ(error["context"]["reason"], "notZip") << error.dump();
  EXPECT_EQ(error["context"]["path"], file.string());
  EXPECT_TRUE(pending_reports(game).empty());
}

// What a picked package or backup may be instead of a file: a FIFO (one
// planted among the backups, say, which the world list offers), a link to
// one, a folder, a link to a device. The commands that read the pick refuse
// it at once (reason notAFile), where a FIFO held their open until a writer
// came. Those that write into the game's folders refuse it before they take
// the game-folders lock, which the test holds meanwhile as a profile switch
// does; a switch afterwards answers too.
TEST_F(PacksCommands, APickThatIsNotAFileIsRefusedAtOnce) {
  FixtureApp app;
  ok_json(app.call("profile_create", {{"name", "B"}, {"copyPacks", false}}));
  std::vector<fs::path> fifos{game.base() / "fifo"};
  ASSERT_EQ(::mkfifo(fifos[0].c_str(), 0600), 0);
  const std::pair<const char*, std::function<void(const fs::path&)>> kinds[] = {
      {"fifo",
       [&](const fs::path& at) {
         ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
         fifos.push_back(at);
       }},
      {"link-to-fifo", [&](const fs::path& at) { fs::create_symlink(fifos[0], at); }},
      {"folder", [](const fs::path& at) { fs::create_directories(at); }},
      {"link-to-zero", [](const fs::path& at) { fs::create_symlink("/dev/zero", at); }},
  };
  struct Call {
    std::string label;
    fs::path path;
    std::future<Answer> answer;
  };
  std::vector<Call> calls;
  auto start = [&](std::string name, const fs::path& path, json args) {
    auto promise = std::make_shared<std::promise<Answer>>();
    calls.push_back({name + " of " + path.filename().string(), path, promise->get_future()});
    args["path"] = path.string();
    app.app->dispatch(name, args.dump(),
                      Responder([promise](Answer a) { promise->set_value(std::move(a)); }));
  };
  std::vector<std::pair<fs::path, fs::path>> picks;  // a package and a backup of each kind
  fs::create_directories(game.downloads());
  fs::create_directories(game.home() / "backups");
  for (const auto& [name, plant] : kinds) {
    const auto& pick =
        picks.emplace_back(game.downloads() / (std::string(name) + ".mcpack"),
                           game.home() / "backups" / (std::string(name) + ".mcworld"));
    ASSERT_NO_FATAL_FAILURE(plant(pick.first));
    ASSERT_NO_FATAL_FAILURE(plant(pick.second));
  }
  {
    std::unique_lock switching(app.app->state()->game_folders_lock());
    for (const auto& [package, backup] : picks) {
      start("check_package", package, json::object());
      start("install_package", package, {{"source", "file:" + package.filename().string()}});
      start("world_restore", backup, json::object());
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (auto& c : calls)
      if (c.answer.wait_until(deadline) != std::future_status::ready)
        ADD_FAILURE() << c.label << " did not answer while the game-folders lock was held";
  }
  // A call still waiting at a FIFO is let go, so that the test ends.
  for (auto& c : calls)
    while (c.answer.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
      for (const auto& fifo : fifos) orv::testing::let_fifo_reader_go(fifo);

  for (auto& c : calls) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(error_json(c.answer.get()),
              (json{{"code", "io"},
                    {"message", "package is not a file"},
                    {"context", {{"path", c.path.string()}, {"reason", "notAFile"}}}}));
  }
  EXPECT_EQ(ok_json(app.call("profile_switch", {{"id", "b"}})), nullptr);

  // A link to a package or a backup is a pick like any other.
  const auto package = game.downloads() / "link.mcpack";
  fs::create_symlink(write_mcpack(game.downloads() / "real.mcpack", "Cool Pack", kRpUuid), package);
  auto installed = ok_json(
      app.call("install_package", {{"path", package.string()}, {"source", "file:link.mcpack"}}));
  EXPECT_EQ(installed["items"].size(), 1u);
  const auto backup = game.home() / "backups" / "link.mcworld";
  fs::create_symlink(write_mcworld(game.downloads() / "real.mcworld", "Linked"), backup);
  EXPECT_TRUE(ok_json(app.call("world_restore", {{"path", backup.string()}})).is_string());
}

TEST(FileSourceLabel, LastNameOfThePath) {
  const std::pair<const char*, const char*> cases[] = {
      {"/dl/b.mcpack", "file:b.mcpack"},
      {"b.mcpack", "file:b.mcpack"},
      {"/dl/sub/", "file:sub"},
      {"/dl/x/.", "file:x"},
      {"/", "file:"},
      {"/dl/..", "file:"},
      {"", "file:"},
      {"/dl/\xff.mcpack", "file:\xef\xbf\xbd.mcpack"}};
  for (const auto& [path, label] : cases) EXPECT_EQ(file_source_label(path), label) << path;
}

TEST_F(PacksCommands, PickPackage) {
  FixtureApp app;
  // The host's dialog: a choice, then a cancel.
  app.host.pick_answer = game.downloads() / "chosen.mcaddon";
  EXPECT_EQ(ok_json(app.call("pick_package")), (game.downloads() / "chosen.mcaddon").string());
  app.host.pick_answer.reset();
  EXPECT_EQ(ok_json(app.call("pick_package")), nullptr);
  ASSERT_EQ(app.host.filters().size(), 2u);
  EXPECT_EQ(app.host.filters()[0].name, "Minecraft package");
  EXPECT_EQ(app.host.filters()[0].extensions,
            (std::vector<std::string>{"mcpack", "mcaddon", "mcworld", "mctemplate", "zip"}));

  // The test variable answers as it is, even empty, without a dialog.
  ::setenv("ORVB_TEST_PICK_FILE", "/somewhere/x.mcpack", 1);
  EXPECT_EQ(ok_json(app.call("pick_package")), "/somewhere/x.mcpack");
  ::setenv("ORVB_TEST_PICK_FILE", "", 1);
  EXPECT_EQ(ok_json(app.call("pick_package")), "");
  EXPECT_EQ(app.host.filters().size(), 2u);
}

// Two installs, a profile switch and a world backup started at once: whatever
// order they run in, each succeeds and nothing is lost or left half done:
// both installs are in the ledger with complete folders (live, or stashed
// with the profile they were installed under), the switch finished, the
// backup is a readable world archive, and no temporary folder remains.
TEST_F(PacksCommands, InstallsSwitchAndBackupAtOnce) {
  FixtureApp app;
  ok_json(app.call("profile_create", {{"name", "Second"}, {"copyPacks", false}}));
  // The world to back up exists in both profiles, whichever is live then.
  fixture::make_world(game.home() / "profiles/release/data/second/minecraftWorlds/aliceW1",
                      "Second One", 1700000000);
  auto one = fixture::write_mcpack(game.downloads() / "one.mcpack", "One", fixture::kRpUuid);
  auto two = fixture::write_mcpack(game.downloads() / "two.mcpack", "Two", fixture::kBpUuid);

  std::vector<std::future<Answer>> calls;
  auto start = [&](std::string name, json args) {
    calls.push_back(
        std::async(std::launch::async, [&app, name, args] { return app.call(name, args); }));
  };
  start("install_package", {{"path", one.string()}, {"source", "file:one.mcpack"}});
  start("install_package", {{"path", two.string()}, {"source", "file:two.mcpack"}});
  start("profile_switch", {{"id", "second"}});
  start("world_backup", {{"id", "aliceW1"}});
  std::vector<Answer> answers;
  for (auto& call : calls) answers.push_back(call.get());
  app.app->wait_idle();

  for (const auto& answer : answers) EXPECT_NE(answer.kind, Answer::Kind::Plain) << answer.text;
  auto ledger = bedrock::read_ledger(game.home() / "installed.json");
  std::size_t ok_installs = 0;
  for (int i = 0; i < 2; ++i) {
    if (answers[i].kind != Answer::Kind::Ok) continue;
    ++ok_installs;
    auto item = json::parse(answers[i].text)["items"][0];
    const std::string folder =
        item["location"].get<std::string>() + "/" + item["folder"].get<std::string>();
    // Live, or in the first profile's stash when the switch moved it there.
    const auto live = game.shared(Channel::Release) / folder;
    const auto stashed = game.home() / "profiles" / "release" / "data" / "main" / folder;
    EXPECT_TRUE(fs::exists(live / "manifest.json") || fs::exists(stashed / "manifest.json"))
        << folder;
  }
  EXPECT_EQ(ledger.size(), ok_installs);
  EXPECT_EQ(ok_installs, 2u) << answers[0].text << answers[1].text;
  EXPECT_EQ(answers[2], ok_answer("null")) << answers[2].text;
  ASSERT_EQ(answers[3].kind, Answer::Kind::Ok) << answers[3].text;
  auto backup = fs::path(json::parse(answers[3].text).get<std::string>());
  auto scan = bedrock::scan_package(backup);
  ASSERT_TRUE(scan) << scan.error().message;
  ASSERT_EQ(scan->worlds.size(), 1u);
  EXPECT_TRUE(scan->worlds[0].name == "Alice One" || scan->worlds[0].name == "Second One")
      << scan->worlds[0].name;
  EXPECT_FALSE(fs::exists(game.home() / "profiles/release/switch.json"));
  for (const auto& root : {game.base(), game.home()})
    for (const auto& path : fixture::tree(root))
      EXPECT_EQ(path.find(".orvb-"), std::string::npos) << path;
}

// The commands that write into the game's pack folders, started together
// round after round: a reinstall of a pack, the uninstall of its current copy,
// a profile that copies the pack folders, and a world restore. They take
// turns where they share a folder, so every answer tells what is on disk:
// the reinstall always succeeds and is recorded, the uninstall finds the pack
// or not, the new profile holds only whole packs, and no temporary folder
// stays anywhere.
TEST_F(PacksCommands, ReinstallUninstallCopyAndRestoreAtOnce) {
  FixtureApp app;
  const auto rp = game.shared(Channel::Release) / "resource_packs";
  constexpr int kFiles = 300;  // so that unpacking lasts long enough for the others to come in
  auto pack = [&](int version) {
    std::vector<orv::testing::ZipEntry> entries{
        orv::testing::stored("manifest.json", orv::testing::manifest_json(
                                                  "Big", kRpUuid, "[" + std::to_string(version) + ", 0, 0]"))};
    for (int i = 0; i < kFiles; ++i) entries.push_back(orv::testing::stored("t/" + std::to_string(i) + ".png", "png"));
    auto path = game.downloads() / ("big" + std::to_string(version) + ".mcpack");
    orv::testing::write_zip(path, entries);
    return path;
  };
  auto world = write_mcworld(game.downloads() / "w.mcworld", "Restored");
  auto first = ok_json(app.call("install_package", {{"path", pack(1).string()}, {"source", "file:big"}}));
  std::string current = first["items"][0]["folder"];

  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const auto next = pack(round + 2);
    const std::string profile = "Copy " + std::to_string(round);
    std::vector<std::future<Answer>> calls;
    auto start = [&](std::string name, json args) {
      calls.push_back(std::async(std::launch::async, [&app, name, args] { return app.call(name, args); }));
    };
    start("install_package", {{"path", next.string()}, {"source", "file:big"}});
    start("uninstall_pack", {{"location", "resource_packs"}, {"folder", current}});
    start("profile_create", {{"name", profile}, {"copyPacks", true}});
    start("world_restore", {{"path", world.string()}});
    std::vector<Answer> answers;
    for (auto& call : calls) answers.push_back(call.get());

    ASSERT_EQ(answers[0].kind, Answer::Kind::Ok) << answers[0].text;
    current = json::parse(answers[0].text)["items"][0]["folder"];
    if (answers[1].kind != Answer::Kind::Ok) {
      EXPECT_EQ(error_json(answers[1])["context"]["reason"], "packNotFound") << answers[1].text;
    }
    EXPECT_EQ(answers[3].kind, Answer::Kind::Ok) << answers[3].text;

    // The pack once, recorded, beside the hand-copied one.
    EXPECT_EQ(pack_rows(ok_json(app.call("list_packs"))),
              (std::vector<std::string>{"resource_packs/" + current + "=file:big", "resource_packs/hand=null"}));
    EXPECT_EQ(fixture::tree(rp).size(), fixture::tree(rp / "hand").size() + 1 + kFiles);

    // The copy holds whole packs only: the hand pack and at most one Big.
    auto made = ok_json(answers[2]);
    const auto stash = game.home() / "profiles/release/data" / made["id"].get<std::string>() / "resource_packs";
    for (const auto& entry : fs::directory_iterator(stash)) {
      const auto name = entry.path().filename().string();
      if (name == "hand") continue;
      EXPECT_EQ(fixture::tree(entry.path()).size(), 1 + kFiles) << name;
    }
    for (const auto& root : {game.base(), game.home()})
      for (const auto& path : fixture::tree(root)) EXPECT_EQ(path.find(".orvb-"), std::string::npos) << path;
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace orv::app
