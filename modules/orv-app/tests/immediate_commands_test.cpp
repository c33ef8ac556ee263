// The commands answered at once, through `dispatch`, over a fixture game.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "app_harness.h"
#include "orv/bedrock/profiles.h"
#include "orv/bedrock/report.h"
#include "orv/bedrock/report_queue.h"

namespace orv::app {
namespace {

namespace fs = std::filesystem;
using harness::call;
using orv::testing::write_file;

// These are two package records in the JSON form that detection reads from the file named by
// ORVB_FIXTURE_PACKAGES. The release copy is Store-signed. The preview copy is Developer-signed in
// development mode, which open_game later refuses as unofficial.
constexpr const char* kPackages = R"([
  {"Name":"Microsoft.MinecraftUWP","PackageFamilyName":"Microsoft.MinecraftUWP_8wekyb3d8bbwe",
   "PackageFullName":"Microsoft.MinecraftUWP_1.21.4402.0_x64__8wekyb3d8bbwe","Version":"1.21.4402.0",
   "InstallLocation":"C:\\Games\\UWP","SignatureKind":"Store","IsDevelopmentMode":false},
  {"Name":"Microsoft.MinecraftWindowsBeta","PackageFamilyName":"Microsoft.MinecraftWindowsBeta_8wekyb3d8bbwe",
   "PackageFullName":"Microsoft.MinecraftWindowsBeta_1.21.5001.0_x64__8wekyb3d8bbwe","Version":"1.21.5001.0",
   "InstallLocation":"C:\\Games\\Beta","SignatureKind":"Developer","IsDevelopmentMode":true}])";

// This builds the exact error answer a command should return, with its reason attached. Tests can
// then compare whole answers with EXPECT_EQ.
Answer error_of(ErrorKind kind, std::string message, std::string reason) {
  return error_answer(with_reason(error_new(kind, std::move(message)), reason));
}

// Each test gets a temporary folder holding the app's home and two data roots, one for release and
// one for preview. The platform and host record what the app asks of them instead of acting.
struct ImmediateTest : ::testing::Test {
  orv::testing::TempDir dir;
  fs::path home = dir / "home";
  fs::path release = dir / "release";
  fs::path preview = dir / "preview";
  harness::RecordingPlatform platform;
  harness::RecordingHost host;
  std::shared_ptr<App> app;

  void SetUp() override {
    write_file(dir / "packages.json", kPackages);
    // Release gets both a Shared folder and user Alice with world w1. Preview gets only Shared,
    // which the folder tests rely on.
    fs::create_directories(release / "Users" / "Shared" / "games" / "com.mojang");
    fs::create_directories(release / "Users" / "Alice" / "games" / "com.mojang" / "minecraftWorlds" / "w1");
    fs::create_directories(preview / "Users" / "Shared" / "games" / "com.mojang");  // no user with worlds
    // These variables point detection at the fixture's package list and data roots, and point
    // LOCALAPPDATA into the temp folder. They are set before make_app, so the app sees them from
    // the start.
    platform.vars = {{"ORVB_FIXTURE_PACKAGES", (dir / "packages.json").string()},
                     {"ORVB_BEDROCK_DATA", release.string()},
                     {"ORVB_BEDROCK_DATA_PREVIEW", preview.string()},
                     {"LOCALAPPDATA", (dir / "local").string()}};
    app = harness::make_app(home, platform, host);
  }
  // This waits for background work before the fixture's members, the temp folder among them, are
  // destroyed.
  void TearDown() override { app->wait_idle(); }
  // The channel is switched through set_settings, as the UI does. The ASSERT returns only from
  // this helper; the test goes on after a failure.
  void use_channel(const char* channel) {
    ASSERT_EQ(call(*app, "set_settings", nlohmann::json{{"patch", {{"channel", channel}}}}.dump()).kind,
              Answer::Kind::Ok);
  }
};

TEST_F(ImmediateTest, AppInfoAndSettings) {
  const std::string info = call(*app, "app_info").text;
  EXPECT_EQ(info, R"({"productName":"orvanta Bedrock","version":"0.2.0","dataDir":)" +
                      nlohmann::json(home.string()).dump() + "}");
  // Home is created at start, but settings.json is not written until something is saved.
  EXPECT_TRUE(fs::is_directory(home));  // created at start
  EXPECT_FALSE(fs::exists(home / "settings.json"));
  EXPECT_EQ(call(*app, "get_settings"),
            ok_answer(R"({"theme":"dark","language":"auto","firstRunDone":false,"channel":"release",)"
                      R"("lowSpec":false,"reports":"ask","autoUpdate":true})"));
  // Theme changes to "light". The channel stays "release" because "Preview" with a capital is not
  // taken. The unknown key "x" is dropped. The answer is the full settings after the patch.
  EXPECT_EQ(call(*app, "set_settings", R"({"patch":{"theme":"light","channel":"Preview","x":1}})"),
            ok_answer(R"({"theme":"light","language":"auto","firstRunDone":false,"channel":"release",)"
                      R"("lowSpec":false,"reports":"ask","autoUpdate":true})"));
  // A null patch changes nothing and answers with the current settings.
  EXPECT_EQ(call(*app, "get_settings").text, call(*app, "set_settings", R"({"patch":null})").text);
  // A null value for a string setting is refused as a parse error whose context names "settings"
  // as the source.
  const Answer bad = call(*app, "set_settings", R"({"patch":{"theme":null}})");
  ASSERT_EQ(bad.kind, Answer::Kind::Error);
  EXPECT_TRUE(bad.text.starts_with(R"({"code":"parse","message":"invalid type: null, expected a string)")) << bad.text;
  EXPECT_TRUE(bad.text.ends_with(R"("context":{"source":"settings"}})")) << bad.text;
  EXPECT_EQ(call(*app, "app_info").text, info);  // whatever the settings
}

TEST_F(ImmediateTest, OpenGamePicksTheChannelAndRefusesMissingOrUnofficialCopies) {
  EXPECT_EQ(call(*app, "open_game", R"({"channel":"release"})"), ok_answer("null"));
  // Preview is refused by its package record: signature Developer, development mode on.
  EXPECT_EQ(call(*app, "open_game", R"({"channel":"preview"})"),
            error_of(ErrorKind::Unsupported,
                     "this copy of Minecraft was not installed from Microsoft Store or the Xbox app",
                     "unofficialInstall"));
  use_channel("preview");
  // A channel argument that names no channel falls back to the settings.
  EXPECT_EQ(call(*app, "open_game", R"({"channel":"beta"})"), call(*app, "open_game", R"({"channel":"preview"})"));
  // The refused preview calls record nothing, so only the release launch was opened.
  EXPECT_EQ(platform.recorded(),
            std::vector<std::string>{"open explorer.exe shell:AppsFolder\\Microsoft.MinecraftUWP_8wekyb3d8bbwe!Game"});

  // With the package list emptied and cached_detection(true) called, the next open_game finds no
  // Bedrock.
  write_file(dir / "packages.json", "[]");
  app->state()->cached_detection(true);
  EXPECT_EQ(call(*app, "open_game", "{}"),
            error_of(ErrorKind::NotFound, "Minecraft: Bedrock Edition is not installed", "noBedrock"));
}

TEST_F(ImmediateTest, StoreAndUpdatesPagesOpenWithoutASettingsFallBack) {
  use_channel("preview");
  // The preview setting is ignored here. "{}" and "PREVIEW" both open the release page, so only
  // the exact "preview" gives the preview product. That makes three release opens, then one
  // preview open.
  for (const char* args : {"{}", R"({"channel":"release"})", R"({"channel":"PREVIEW"})", R"({"channel":"preview"})"})
    EXPECT_EQ(call(*app, "open_store", args), ok_answer("null")) << args;
  EXPECT_EQ(call(*app, "open_updates"), ok_answer("null"));
  const std::string release_store = "open ms-windows-store://pdp/?productid=9NBLGGH2JHXJ";
  EXPECT_EQ(platform.recorded(),
            (std::vector<std::string>{release_store, release_store, release_store,
                                      "open ms-windows-store://pdp/?productid=9P5X4QVLC2XR",
                                      "open ms-windows-store://downloadsandupdates"}));
}

// open_folder covers eight kinds. "Data" with a capital and "" are unknown kinds and answer
// folderNotFound.
TEST_F(ImmediateTest, OpenFolderKnowsEightKinds) {
  const Answer not_found = error_of(ErrorKind::NotFound, "folder not found", "folderNotFound");
  // This creates the legacy LocalState folder under the LOCALAPPDATA that the fixture set, so the
  // "legacy" kind can be opened.
  fs::create_directories(dir / "local" / "Packages" / "Microsoft.MinecraftUWP_8wekyb3d8bbwe" / "LocalState" / "games" /
                         "com.mojang");
  // opened holds the path the app should open, or nullopt when folderNotFound is expected and
  // nothing may be opened.
  const struct {
    const char* kind;
    std::optional<fs::path> opened;
  } release_cases[] = {
      {"data", release},
      {"logs", std::nullopt},  // only when it exists
      {"packs", release / "Users" / "Shared" / "games" / "com.mojang"},
      {"legacy", dir / "local" / "Packages" / "Microsoft.MinecraftUWP_8wekyb3d8bbwe" / "LocalState" / "games" /
                     "com.mojang"},
      {"worlds", release / "Users" / "Alice" / "games" / "com.mojang" / "minecraftWorlds"},
      {"backups", home / "backups"},
      {"profiles", home / "profiles"},
      {"app", home},
      {"Data", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : release_cases) {
    // The count before the call checks that a success opens exactly one path and a refusal opens
    // none.
    const auto before = platform.recorded().size();
    const Answer got = call(*app, "open_folder", nlohmann::json{{"kind", c.kind}}.dump());
    if (!c.opened) {
      EXPECT_EQ(got, not_found) << c.kind;
      EXPECT_EQ(platform.recorded().size(), before) << c.kind;
      continue;
    }
    EXPECT_EQ(got, ok_answer("null")) << c.kind;
    ASSERT_EQ(platform.recorded().size(), before + 1) << c.kind;
    EXPECT_EQ(platform.recorded().back(), "open " + c.opened->string()) << c.kind;
  }
  // The same kind succeeds once its folder exists.
  fs::create_directories(release / "logs");
  EXPECT_EQ(call(*app, "open_folder", R"({"kind":"logs"})"), ok_answer("null"));
  EXPECT_EQ(platform.recorded().back(), "open " + (release / "logs").string());

  use_channel("preview");  // a data root without a user that has worlds: still the "Shared" one
  // The user folder is there, its worlds folder is not.
  EXPECT_EQ(call(*app, "open_folder", R"({"kind":"worlds"})"),
            error_answer(with_detail_path(with_reason(error_new(ErrorKind::NotFound, "folder not found"), "folderNotFound"),
                                          "path", preview / "Users" / "Shared" / "games" / "com.mojang" / "minecraftWorlds")));
  // With Users gone, worlds and packs are not found, but the data root itself still opens.
  fs::remove_all(preview / "Users");
  app->state()->cached_detection(true);
  EXPECT_EQ(call(*app, "open_folder", R"({"kind":"worlds"})"), not_found);
  EXPECT_EQ(call(*app, "open_folder", R"({"kind":"packs"})"), not_found);
  EXPECT_EQ(call(*app, "open_folder", R"({"kind":"data"})"), ok_answer("null"));
}

// With nothing cached, a profile switch holds the game's folders on another
// thread: the commands answered on the window's thread answer at once, and
// name no worlds folder that the move may have half emptied. Once it has
// ended with its journal left behind, the worlds folder is the one the
// journal records.
TEST_F(ImmediateTest, OpenGameAndOpenFolderNeverWaitForAFolderMove) {
  // held tells the main thread that the mover has its FolderMove. let_go tells the mover to end,
  // which destroys that FolderMove.
  std::promise<void> held;
  std::promise<void> let_go;
  std::shared_future<void> released = let_go.get_future().share();
  std::atomic<bool> timed_out = false;
  std::thread mover([&] {
    // The FolderMove lives until this lambda returns, so the move stays in progress until let_go
    // is set or 20 seconds pass.
    AppState::FolderMove moving(*app->state());
    held.set_value();
    // Bounded only so that a command that waits fails the test instead of hanging it.
    timed_out = released.wait_for(std::chrono::seconds(20)) != std::future_status::ready;
  });
  // The three commands run only once the move is certainly held.
  held.get_future().wait();
  const Answer game = call(*app, "open_game", R"({"channel":"release"})");
  const Answer data = call(*app, "open_folder", R"({"kind":"data"})");
  const Answer worlds = call(*app, "open_folder", R"({"kind":"worlds"})");
  // let_go is set before the join; otherwise join would sit out the full 20 seconds.
  let_go.set_value();
  mover.join();
  EXPECT_FALSE(timed_out);
  EXPECT_EQ(game, ok_answer("null"));
  EXPECT_EQ(data, ok_answer("null"));
  // The game and the data root can be opened during the move, but the worlds folder cannot: the
  // answer tells the user to wait or finish the switch.
  EXPECT_EQ(worlds,
            error_of(ErrorKind::Other,
                     "a profile switch has not finished \u2014 wait for it, or open Profiles on the Game screen to "
                     "finish it, then try again",
                     "switchUnfinished"));
  EXPECT_EQ(platform.recorded(),
            (std::vector<std::string>{"open explorer.exe shell:AppsFolder\\Microsoft.MinecraftUWP_8wekyb3d8bbwe!Game",
                                      "open " + release.string()}));

  // After the mover has ended, a journal naming this folder as the worlds folder is written.
  // open_folder then opens this folder rather than Alice's.
  const fs::path recorded = dir / "recorded" / "minecraftWorlds";
  fs::create_directories(recorded);
  ASSERT_TRUE(orv::bedrock::write_journal(
      orv::bedrock::profiles_path(home, false),
      orv::bedrock::Journal{"main", "b", 13, orv::bedrock::profile_items(release / "Users" / "Shared", recorded)}));
  EXPECT_EQ(call(*app, "open_folder", R"({"kind":"worlds"})"), ok_answer("null"));
  EXPECT_EQ(platform.recorded().back(), "open " + recorded.string());
}

TEST_F(ImmediateTest, OpenOrmOpensOnlyTheMakersPages) {
  EXPECT_EQ(call(*app, "open_orm", R"({"url":"https://orvanta.net/p/map?x=1"})"), ok_answer("null"));
  // Web pages are recorded as "start xdg-open", unlike the "open" of folders and app links.
  EXPECT_EQ(platform.recorded(), std::vector<std::string>{"start xdg-open https://orvanta.net/p/map?x=1"});
  const Answer refused = error_of(ErrorKind::Unsupported, "only pages of orvanta.net can be opened here", "notorm");
  // The refused URLs are: plain http, another host, an embedded space, a leading dash, a host that
  // only begins with orvanta.net, and a file URL. None of them reaches the platform.
  for (const char* url : {"http://orvanta.net/", "https://evil.example/", "https://orvanta.net/ x", "-https://orvanta.net/",
                          "https://orvanta.net.evil.example/", "file:///etc/passwd"})
    EXPECT_EQ(call(*app, "open_orm", nlohmann::json{{"url", url}}.dump()), refused) << url;
  EXPECT_EQ(platform.recorded().size(), 1u);
  // With fail_start set, starting the opener fails, and the answer is a Process error carrying
  // ENOENT's message.
  platform.fail_start = true;
  const Answer failed = call(*app, "open_orm", R"({"url":"https://www.orvanta.net/"})");
  EXPECT_EQ(failed, error_answer(error_new(ErrorKind::Process,
                                           std::make_error_code(std::errc::no_such_file_or_directory).message())));
}

TEST_F(ImmediateTest, ServerLinksGoThroughTheBuildersAndTheFilter) {
  const Answer bad_host = error_of(ErrorKind::Other, "bad server address", "badHost");
  EXPECT_EQ(call(*app, "server_join", R"({"host":"play.example.net","port":19132})"), ok_answer("null"));
  EXPECT_EQ(call(*app, "server_add", R"({"name":"My Server","host":"10.0.0.2","port":0})"), ok_answer("null"));
  // Each bad host is refused by both commands before anything is opened, so only the two good
  // calls above are recorded.
  for (const char* host : {"", "a b", "evil\"host", "x/../y", "ex&ample.net"}) {
    EXPECT_EQ(call(*app, "server_join", nlohmann::json{{"host", host}, {"port", 1}}.dump()), bad_host) << host;
    EXPECT_EQ(call(*app, "server_add", nlohmann::json{{"name", "n"}, {"host", host}, {"port", 1}}.dump()), bad_host)
        << host;
  }
  const auto opened = platform.recorded();
  ASSERT_EQ(opened.size(), 2u);
  // Only each URL's prefix is checked, not the rest of its encoded arguments.
  EXPECT_TRUE(opened[0].starts_with("open minecraft://connect/?serverUrl=play.example.net")) << opened[0];
  EXPECT_TRUE(opened[1].starts_with("open minecraft://?addExternalServer=")) << opened[1];
}

TEST_F(ImmediateTest, QueuedReportsAreListedAndDiscarded) {
  EXPECT_EQ(call(*app, "reports_pending"), ok_answer("[]"));
  orv::bedrock::Payload payload;
  payload.kind = "launcher_error";
  auto saved = orv::bedrock::save_pending_report(home / "reports", payload);
  ASSERT_TRUE(saved);
  EXPECT_EQ(call(*app, "reports_pending"), ok_answer("[" + json::write_compact(*saved) + "]"));
  // Unknown and path-shaped ids still answer Ok with null, just as a real discard does.
  EXPECT_EQ(call(*app, "report_discard", R"({"id":"no-such-report"})"), ok_answer("null"));
  EXPECT_EQ(call(*app, "report_discard", R"({"id":"../settings"})"), ok_answer("null"));
  EXPECT_EQ(call(*app, "report_discard", nlohmann::json{{"id", saved->id}}.dump()), ok_answer("null"));
  EXPECT_EQ(call(*app, "reports_pending"), ok_answer("[]"));
}

TEST_F(ImmediateTest, LastUpdateStatusIsNullUntilACheckStoredOne) {
  EXPECT_EQ(call(*app, "last_app_update"), ok_answer("null"));
  // The status is read back exactly as stored, in its compact JSON form.
  AppUpdateStatus status{"paused", "0.2.0", "0.3.0", 0, 12, std::nullopt, std::nullopt};
  app->state()->set_last_update_status(status);
  EXPECT_EQ(call(*app, "last_app_update"), ok_answer(json::write_compact(status)));
}

}  // namespace
}  // namespace orv::app
