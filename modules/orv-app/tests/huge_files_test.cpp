// One file of 100 GiB (a sparse file, which costs nothing to make) in the
// place of a file that a command reads whole must cost that file, never the
// command: the pack lists as broken, the queue entry is skipped, the log is
// read from its end and the app's own files count as unreadable.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/fixture_game.h"
#include "support/zip_builder.h"

namespace orv::app {
namespace {

using namespace fixture;
using orv::testing::write_sparse_file;

// 100 shifted left by 30 bits is 100 × 1073741824 = 107374182400 bytes. The same figure appears,
// as decimal text, in the broken-world message that the last case expects.
constexpr std::uint64_t k100GiB = 100ull << 30;

// The row of the pack in `folder`, or null.
json pack_row(const json& rows, std::string_view folder) {
  // This is a linear scan that returns the first row whose "folder" equals the name. The caller
  // gets a copy of that row.
  for (const auto& row : rows)
    if (row["folder"] == folder) return row;
  // A json null is returned when no row matches, so callers test the result with is_null().
  return nullptr;
}

// An empty folder matches a finding of that id whatever its params hold. A finding with no
// "folder" param reads as "" through value(), so it matches only when folder is empty.
bool has_finding(const json& findings, std::string_view id, std::string_view folder = "") {
  for (const auto& f : findings)
    if (f["id"] == id && (folder.empty() || f["params"].value("folder", "") == folder)) return true;
  return false;
}

// Each case names the file to blow up, the command to run over it, that command's arguments, and a
// check of the Ok answer.
TEST(HugeFiles, CommandsAnswerAsIfTheFileWereBroken) {
  struct Case {
    const char* label;
    std::function<fs::path(const FixtureGame&)> file;  // made sparse, 100 GiB
    const char* command;
    std::function<json(const FixtureGame&)> args;
    std::function<void(const FixtureGame&, const json&)> check;
  };
  // This is for commands that take no arguments; they get an empty JSON object, not null.
  const auto no_args = [](const FixtureGame&) { return json::object(); };
  // This is the manifest of a pack folder "huge" in the release channel's shared data. Being 100
  // GiB, it stands in the place of a readable manifest.
  const auto huge_manifest = [](const FixtureGame& g) {
    return g.shared(Channel::Release) / "resource_packs" / "huge" / "manifest.json";
  };
  // This writes a real, valid .mcpack and returns the path and source arguments that check_package
  // and install_package expect. Each case builds a fresh game, so the file is written again for
  // every case.
  const auto package = [](const FixtureGame& g) {
    auto pkg = write_mcpack(g.downloads() / "cool.mcpack", "Cool Pack", kRpUuid);
    return json{{"path", pkg.string()}, {"source", "file:cool.mcpack"}};
  };
  const Case cases[] = {
      {"a pack's manifest, listed", huge_manifest, "list_packs", no_args,
       [](const FixtureGame&, const json& rows) {
         // The huge pack still gets a row. Its name falls back to the folder name, and "broken" is
         // set. The hand-made pack beside it is read as usual.
         auto huge = pack_row(rows, "huge");
         ASSERT_FALSE(huge.is_null()) << rows.dump(1);
         EXPECT_FALSE(huge["broken"].is_null());
         EXPECT_EQ(huge["name"], "huge");
         EXPECT_EQ(pack_row(rows, "hand")["name"], "Hand Pack");
       }},
      {"a pack's manifest, checked against", huge_manifest, "check_package", package,
       [](const FixtureGame&, const json& check) { EXPECT_EQ(check["canInstall"], true) << check.dump(1); }},
      {"a pack's manifest, installed beside", huge_manifest, "install_package", package,
       [](const FixtureGame&, const json& installed) { EXPECT_EQ(installed["items"].size(), 1u); }},
      {"a pack's manifest, diagnosed", huge_manifest, "doctor_run", no_args,
       [](const FixtureGame&, const json& findings) {
         // The doctor reports the huge pack as broken under its own folder, rather than failing
         // the whole run.
         EXPECT_TRUE(has_finding(findings, "packBroken", "huge")) << findings.dump(1);
       }},
      {"the newest content log",
       [](const FixtureGame& g) { return g.root(Channel::Release) / "logs" / "ContentLog__huge.txt"; },
       "doctor_run", no_args,
       [](const FixtureGame&, const json& findings) {
         // A sparse file reads back as zeros, so its tail holds no error lines. No content-log
         // finding is expected, and the command still answers Ok.
         EXPECT_FALSE(has_finding(findings, "contentLogErrors")) << findings.dump(1);
       }},
      {"a stray file among the queued reports", [](const FixtureGame& g) { return g.home() / "reports" / "stray"; },
       "reports_pending", no_args, [](const FixtureGame&, const json& queue) { EXPECT_EQ(queue, json::array()); }},
      {"the install ledger", [](const FixtureGame& g) { return g.home() / "installed.json"; }, "list_packs", no_args,
       [](const FixtureGame&, const json& rows) { EXPECT_TRUE(pack_row(rows, "hand")["managed"].is_null()); }},
      {"the profile list", [](const FixtureGame& g) { return g.home() / "profiles" / "release" / "profiles.json"; },
       "profiles_list", no_args,
       [](const FixtureGame&, const json& list) { EXPECT_EQ(list["profiles"].size(), 1u) << list.dump(1); }},
      {"the switch journal", [](const FixtureGame& g) { return g.home() / "profiles" / "release" / "switch.json"; },
       "profiles_list", no_args,
       [](const FixtureGame&, const json& list) { EXPECT_EQ(list["profiles"].size(), 1u) << list.dump(1); }},
      {"the settings", [](const FixtureGame& g) { return g.home() / "settings.json"; }, "get_settings", no_args,
       [](const FixtureGame&, const json& settings) { EXPECT_EQ(settings["theme"], "dark"); }},
      {"a world's level.dat",
       [](const FixtureGame& g) { return g.worlds(Channel::Release) / "aliceW2" / "level.dat"; }, "worlds_list",
       no_args,
       [](const FixtureGame&, const json& list) {
         // Both worlds are listed. The second is the one with the huge level.dat, and its "broken"
         // text gives the exact byte count.
         ASSERT_EQ(list["worlds"].size(), 2u) << list.dump(1);
         EXPECT_EQ(list["worlds"][1]["broken"], "level.dat: file too large (" + std::to_string(k100GiB) + " bytes)");
       }},
  };
  // Each case builds its own game and app, so one case's giant file never reaches another case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    FixtureGame game;
    game.write_version_cache("1.21.51", "1.21.60.20");  // the doctor asks no feed
    // The file is planted before FixtureApp exists, so the app finds it already at this size from
    // its first read.
    write_sparse_file(c.file(game), k100GiB);
    FixtureApp app;
    auto answer = app.call(c.command, c.args(game));
    // The check runs only on an Ok answer. An error answer is thus reported once here instead of
    // also failing inside ok_json.
    EXPECT_EQ(answer.kind, Answer::Kind::Ok) << answer.text;
    if (answer.kind == Answer::Kind::Ok) c.check(game, ok_json(answer));
  }
}

// The install id is read for every automatic report: a huge one is replaced
// by a fresh id, and the failed install is still reported.
TEST(HugeFiles, AnInstallIdFileIsReplaced) {
  FixtureGame game;
  write_sparse_file(game.home() / "install-id", k100GiB);
  FixtureApp app;
  // This is a zip with no entries. Installing it fails, which files an automatic report whose
  // payload needs the install id.
  const auto empty = game.downloads() / "empty.mcpack";
  orv::testing::write_zip(empty, {});
  auto failed = app.call("install_package", {{"path", empty.string()}, {"source", "file:empty.mcpack"}});
  EXPECT_EQ(failed.kind, Answer::Kind::Error) << failed.text;
  // The failed install leaves exactly one queued report.
  auto queue = ok_json(app.call("reports_pending"));
  ASSERT_EQ(queue.size(), 1u) << queue.dump(1);
  const std::string id = queue[0]["payload"]["install_id"];
  // The id that replaced the huge file is 32 characters long.
  EXPECT_EQ(id.size(), 32u);
  // The 100 GiB file was overwritten with the new id, not left beside it.
  EXPECT_EQ(orv::testing::read_file(game.home() / "install-id"), id);
}

}  // namespace
}  // namespace orv::app
