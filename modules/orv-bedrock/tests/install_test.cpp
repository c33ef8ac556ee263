#include "orv/bedrock/install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <latch>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "orv/bedrock/packs.h"
#include "orv/bedrock/worlds.h"
#include "orv_testing/child.h"
#include "orv_testing/temp_dir.h"
#include "support/zip_builder.h"

namespace orv::bedrock {
namespace {

using orv::testing::deflated;
using orv::testing::manifest_json;
using orv::testing::read_file;
using orv::testing::stored;
using orv::testing::TempDir;
using orv::testing::write_file;
using orv::testing::write_zip;

constexpr const char* kRp = "a1b2c3d4-0000-4000-8000-000000000001";
constexpr const char* kBp = "b1b2c3d4-0000-4000-8000-000000000002";

// Every file below `dir` with its bytes, by relative path.
std::map<std::string, std::string> contents(const fs::path& dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (!it->is_directory()) out[fs::relative(it->path(), dir).generic_string()] = read_file(it->path());
  return out;
}

// The folders of one location, and the ledger's folders for it.
// The SHA-1 of a file as the sha1sum program prints it; empty when it fails.
std::string sha1sum(const fs::path& file) {
  std::string command = "sha1sum '" + file.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {};
  char hex[41] = {};
  auto got = std::fread(hex, 1, 40, pipe);
  ::pclose(pipe);
  return got == 40 ? std::string(hex, 40) : std::string();
}

std::set<std::string> folders_in(const fs::path& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    out.insert(it->path().filename().string());
  return out;
}
std::set<std::string> rows_for(const fs::path& ledger, std::string_view location) {
  std::set<std::string> out;
  for (const auto& row : read_ledger(ledger))
    if (row.location == location) out.insert(row.folder);
  return out;
}

class InstallTest : public ::testing::Test {
 protected:
  TempDir tmp;
  InstallPaths paths{tmp / "com.mojang", tmp / "com.mojang" / "minecraftWorlds", tmp / "app" / "trash",
                     tmp / "app" / "installed.json"};

  fs::path package(const char* name, const std::vector<orv::testing::ZipEntry>& entries) {
    auto p = tmp / "dl" / name;
    write_zip(p, entries);
    return p;
  }
  fs::path resource_pack(const char* file, const char* version = "[1, 0, 0]", const char* name = "Cool Pack") {
    return package(file, {stored("manifest.json", manifest_json(name, kRp, version)),
                          deflated("textures/a.png", std::string(5000, 'p'))});
  }
  Result<InstallResult> install(const fs::path& pkg, const Platform& platform = system_platform()) {
    return install_package_files(pkg, paths, std::nullopt, {"picked", false}, platform);
  }
  // Every path below the temporary folder, for "nothing changed" checks.
  std::vector<std::string> tree() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(tmp.path()))
      out.push_back(fs::relative(e.path(), tmp.path()).generic_string());
    std::sort(out.begin(), out.end());
    return out;
  }
  bool temp_folders_left() const {
    for (const auto& e : fs::recursive_directory_iterator(tmp.path()))
      if (e.path().filename().string().starts_with(".orvb-")) return true;
    return false;
  }
};

TEST_F(InstallTest, PlainPack) {
  auto result = install(resource_pack("cool.mcpack"));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_TRUE(result->check.installable);
  ASSERT_EQ(result->items.size(), 1u);
  const auto& item = result->items[0];
  EXPECT_EQ(item.kind, "pack");
  EXPECT_EQ(item.location, "resource_packs");
  EXPECT_EQ(item.folder, "Cool Pack_a1b2c3d4");
  EXPECT_EQ(item.path, paths.data / "resource_packs" / "Cool Pack_a1b2c3d4");
  EXPECT_FALSE(item.replaced);
  EXPECT_EQ(read_file(item.path / "textures" / "a.png"), std::string(5000, 'p'));

  auto ledger = read_ledger(paths.ledger);
  ASSERT_EQ(ledger.size(), 1u);
  EXPECT_EQ(ledger[0].name, "Cool Pack");
  EXPECT_EQ(ledger[0].uuid, kRp);
  EXPECT_EQ(ledger[0].version, "1.0.0");
  EXPECT_EQ(ledger[0].source, "picked");
  EXPECT_EQ(ledger[0].sha1.size(), 40u);
  EXPECT_EQ(ledger[0].installed_at.size(), 15u);
  EXPECT_EQ(ledger_source_for(ledger, "resource_packs", "Cool Pack_a1b2c3d4"), "picked");
  EXPECT_FALSE(temp_folders_left());

  auto json = json::write_compact(*result);
  EXPECT_TRUE(json.starts_with(R"({"check":{"fileName":"cool.mcpack",)")) << json;
  EXPECT_TRUE(json.ends_with(R"("replaced":null}]})")) << json;
}

TEST_F(InstallTest, AddonWithResourceAndBehaviourPacks) {
  auto pkg = package("both.mcaddon",
                     {stored("RP/manifest.json", manifest_json("Res", kRp)),
                      stored("BP/MANIFEST.JSON", manifest_json("Beh", kBp, "\"2.1.0\"", "data")),
                      stored("BP/scripts/main.js", "x")});
  auto result = install(pkg);
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_EQ(result->items.size(), 2u);
  EXPECT_EQ(result->items[0].location, "behavior_packs");  // scan order: BP/ before RP/
  EXPECT_EQ(result->items[0].version, "2.1.0");
  EXPECT_TRUE(fs::exists(result->items[0].path / "manifest.json"));  // the game's own name
  EXPECT_EQ(result->items[1].location, "resource_packs");
  // Every row carries the package's SHA-1, as sha1sum reads it.
  auto rows = read_ledger(paths.ledger);
  ASSERT_EQ(rows.size(), 2u);
  auto expected = sha1sum(pkg);
  ASSERT_EQ(expected.size(), 40u);
  EXPECT_EQ(rows[0].sha1, expected);
  EXPECT_EQ(rows[1].sha1, expected);
}

TEST_F(InstallTest, WorldAndTemplate) {
  auto world = package("w.mcworld", {stored("LEVEL.DAT", "nbt"), stored("levelname.txt", "Home"),
                                     stored("db/000001.ldb", "data")});
  auto first = install(world);
  ASSERT_TRUE(first) << first.error().message;
  auto second = install(world);
  ASSERT_TRUE(second);
  ASSERT_EQ(first->items.size(), 1u);
  const auto& w = first->items[0];
  EXPECT_EQ(w.kind, "world");
  EXPECT_EQ(w.name, "Home");
  EXPECT_EQ(w.location, "minecraftWorlds");
  EXPECT_EQ(w.folder.size(), 12u);
  EXPECT_EQ(w.path.parent_path(), paths.worlds);
  EXPECT_NE(w.folder, second->items[0].folder);
  EXPECT_EQ(read_file(w.path / "db" / "000001.ldb"), "data");
  auto ledger = read_ledger(paths.ledger);
  ASSERT_EQ(ledger.size(), 2u);
  EXPECT_EQ(ledger[0].uuid, "");
  EXPECT_EQ(ledger[0].version, "");

  auto templ = package("t.mctemplate", {stored("manifest.json", manifest_json("Temp", kBp, "[1,0,0]", "world_template")),
                                        stored("level.dat", "nbt")});
  auto t = install(templ);
  ASSERT_TRUE(t) << t.error().message;
  ASSERT_EQ(t->items.size(), 1u);
  EXPECT_EQ(t->items[0].location, "world_templates");
  EXPECT_TRUE(fs::exists(t->items[0].path / "level.dat"));
}

// The scan finds a level file in any letter case; the installed world
// carries the game's own name for it, so the world list sees it.
TEST_F(InstallTest, WorldLevelFileInOtherLettersIsInstalledAsLevelDat) {
  for (const char* stored_as : {"LEVEL.DAT", "Level.dat"}) {
    SCOPED_TRACE(stored_as);
    auto result = install(package("caps.mcworld", {stored(stored_as, "nbt"), stored("levelname.txt", "Caps")}));
    ASSERT_TRUE(result) << result.error().message;
    ASSERT_EQ(result->items.size(), 1u);
    const auto& dir = result->items[0].path;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"level.dat", "levelname.txt"}));
    EXPECT_EQ(read_file(dir / "level.dat"), "nbt");
    EXPECT_TRUE(check_world_id(paths.worlds, result->items[0].folder));
  }
}

TEST_F(InstallTest, UpdateMovesTheOldCopyToTheTrash) {
  ASSERT_TRUE(install(resource_pack("v1.mcpack")));
  // A development copy of the same pack is neither replaced nor dropped.
  write_file(paths.data / "development_resource_packs" / "dev" / "manifest.json", manifest_json("Dev", kRp));
  auto rows = read_ledger(paths.ledger);
  rows.push_back({"pack", "Dev", kRp, "1.0.0", "development_resource_packs", "dev", "hand", "", "20240101-000000"});
  ASSERT_TRUE(write_ledger(paths.ledger, rows));

  auto second = install(resource_pack("v2.mcpack", "[1, 1, 0]"));
  ASSERT_TRUE(second) << second.error().message;
  const auto& item = second->items[0];
  EXPECT_EQ(item.folder, "Cool Pack_a1b2c3d4-2");
  ASSERT_TRUE(item.replaced);
  EXPECT_EQ(item.replaced->parent_path(), paths.trash);
  EXPECT_TRUE(item.replaced->filename().string().ends_with("-Cool Pack_a1b2c3d4"));
  EXPECT_TRUE(fs::exists(*item.replaced / "manifest.json"));
  EXPECT_FALSE(fs::exists(paths.data / "resource_packs" / "Cool Pack_a1b2c3d4"));
  EXPECT_TRUE(fs::exists(paths.data / "development_resource_packs" / "dev"));
  EXPECT_EQ(second->check.issues.front().code, "updatesInstalled");

  auto third = install(resource_pack("v3.mcpack", "[1, 2, 0]"));
  ASSERT_TRUE(third);
  EXPECT_EQ(third->items[0].folder, "Cool Pack_a1b2c3d4");
  EXPECT_FALSE(fs::exists(paths.data / "resource_packs" / "Cool Pack_a1b2c3d4-2"));

  auto ledger = read_ledger(paths.ledger);
  ASSERT_EQ(ledger.size(), 2u);
  EXPECT_EQ(ledger[0].location, "development_resource_packs");
  EXPECT_EQ(ledger[1].folder, "Cool Pack_a1b2c3d4");
  EXPECT_EQ(ledger[1].version, "1.2.0");
}

TEST_F(InstallTest, FailedCheckWritesNothing) {
  auto pkg = package("bad.mcpack", {stored("manifest.json", manifest_json("Odd", kRp, "[1,0,0]", "mystery"))});
  fs::create_directories(paths.data);
  auto before = tree();
  auto result = install(pkg);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::Unsupported);
  EXPECT_EQ(result.error().message, "this package did not pass the pre-install check");
  EXPECT_EQ(result.error().reason(), "checkFailed");
  auto report = json::read<CheckReport>(result.error().detail("report"));
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->issues[0].code, "unknownKind");
  EXPECT_EQ(tree(), before);

  // Forced, it installs what it can: a pack of unknown kind has no folder.
  auto forced = install_package_files(pkg, paths, std::nullopt, {"picked", true});
  ASSERT_TRUE(forced);
  EXPECT_TRUE(forced->items.empty());
}

TEST_F(InstallTest, UnsafePackNameBecomesASafeFolder) {
  // In JSON: "§c../..\\CON:*?", a name of path separators, a device name and wildcards.
  auto pkg = package("x.mcpack", {stored("manifest.json", manifest_json("\xC2\xA7" "c../..\\\\CON:*?", kRp))});
  auto result = install(pkg);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->items[0].folder, "_.._CON____a1b2c3d4");
  EXPECT_EQ(result->items[0].path.parent_path(), paths.data / "resource_packs");
  EXPECT_EQ(result->items[0].name, "../..\\CON:*?");

  auto reserved = package("nul.mcpack", {stored("manifest.json", manifest_json("nul", kBp))});
  auto r2 = install(reserved);
  ASSERT_TRUE(r2);
  EXPECT_EQ(r2->items[0].folder, "pack_b1b2c3d4");
}

// A platform whose second folder rename fails, as a full disk would.
class FailingRename : public Platform {
 public:
  std::error_code rename_noreplace(const fs::path& from, const fs::path& to) const override {
    if (++calls_ == 2) return std::make_error_code(std::errc::no_space_on_device);
    return Platform::rename_noreplace(from, to);
  }
  mutable std::atomic<int> calls_{0};
};

TEST_F(InstallTest, FailureInTheMiddleLeavesNoTemporaryFoldersAndNoRows) {
  ASSERT_TRUE(install(resource_pack("v1.mcpack")));
  auto ledger_before = read_file(paths.ledger);
  auto old_copy = paths.data / "resource_packs" / "Cool Pack_a1b2c3d4";

  auto pkg = package("both.mcaddon", {stored("a/manifest.json", manifest_json("Beh", kBp, "[1,0,0]", "data")),
                                      stored("b/manifest.json", manifest_json("Cool Pack", kRp, "[2,0,0]"))});
  FailingRename platform;
  auto result = install(pkg, platform);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::Io);
  EXPECT_EQ(result.error().detail("path"), (paths.data / "resource_packs" / "Cool Pack_a1b2c3d4-2").string());
  EXPECT_FALSE(temp_folders_left());
  EXPECT_TRUE(fs::exists(old_copy / "manifest.json")) << "the old copy stays when the new one failed";
  EXPECT_EQ(read_file(paths.ledger), ledger_before);
}

TEST_F(InstallTest, BrokenExtractionRemovesItsTemporaryFolder) {
  // A file and a folder of the same name: unpacking fails half-way.
  auto pkg = package("clash.mcpack", {stored("manifest.json", manifest_json("Clash", kRp)), stored("a", "file"),
                                      stored("a/b", "inside a file")});
  auto result = install(pkg);
  ASSERT_FALSE(result);
  EXPECT_FALSE(temp_folders_left());
  EXPECT_FALSE(fs::exists(paths.ledger));
  EXPECT_TRUE(fs::is_empty(paths.data / "resource_packs"));

  // A pack folder that cannot be made (a file where it belongs).
  write_file(paths.data / "behavior_packs", "not a folder");
  auto blocked = install(package("bp.mcpack", {stored("manifest.json", manifest_json("B", kBp, "[1,0,0]", "data"))}));
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().detail("path"), (paths.data / "behavior_packs").string());
  EXPECT_FALSE(fs::exists(paths.ledger));
}

TEST_F(InstallTest, UnreadableLedgerIsKeptInTheTrash) {
  write_file(paths.ledger, "[{\"kind\": \"pack\"}] this is not my ledger");
  ASSERT_TRUE(install(resource_pack("p.mcpack")));
  EXPECT_EQ(read_ledger(paths.ledger).size(), 1u);
  bool kept = false;
  for (const auto& e : fs::directory_iterator(paths.trash))
    if (e.path().filename().string().ends_with("-installed.json"))
      kept = read_file(e.path()) == "[{\"kind\": \"pack\"}] this is not my ledger";
  EXPECT_TRUE(kept);
}

TEST_F(InstallTest, ConcurrentInstallsKeepEachOthersRows) {
  std::vector<fs::path> pkgs;
  for (int i = 0; i < 8; ++i) {
    char uuid[40];
    std::snprintf(uuid, sizeof uuid, "%08x-0000-4000-8000-000000000000", i);
    auto name = "p" + std::to_string(i) + ".mcpack";
    pkgs.push_back(package(name.c_str(), {stored("manifest.json", manifest_json("P" + std::to_string(i), uuid))}));
  }
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (const auto& p : pkgs)
    threads.emplace_back([&, p] {
      if (install(p)) ++ok;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 8);
  EXPECT_EQ(read_ledger(paths.ledger).size(), 8u);
}

TEST(Ledger, ReadWriteAndRemove) {
  TempDir tmp;
  auto path = tmp / "app" / "installed.json";
  EXPECT_TRUE(read_ledger(path).empty());
  ASSERT_TRUE(write_ledger(path, {}));
  EXPECT_EQ(read_file(path), "[]");

  LedgerEntry a{"pack", "A", kRp, "1.0.0", "resource_packs", "A_a1b2c3d4", "picked", "ab", "20240101-000000"};
  LedgerEntry b{"world", "W", "", "", "minecraftWorlds", "abcdefABCDEF", "hub:1", "", "20240101-000001"};
  ASSERT_TRUE(write_ledger(path, {a, b, a}));
  auto text = read_file(path);
  EXPECT_TRUE(text.starts_with("[\n  {\n    \"kind\": \"pack\",\n    \"name\": \"A\",")) << text;
  EXPECT_FALSE(text.ends_with("\n"));
  for (const auto& e : fs::directory_iterator(tmp / "app"))
    EXPECT_FALSE(e.path().extension() == ".tmp") << e.path();

  auto rows = read_ledger(path);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].installed_at, "20240101-000001");
  EXPECT_EQ(ledger_source_for(rows, "minecraftWorlds", "abcdefABCDEF"), "hub:1");
  EXPECT_FALSE(ledger_source_for(rows, "resource_packs", "abcdefABCDEF"));

  ASSERT_TRUE(remove_ledger_entries(path, "resource_packs", "A_a1b2c3d4"));
  rows = read_ledger(path);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].kind, "world");

  auto stamp = fs::last_write_time(path);
  ASSERT_TRUE(remove_ledger_entries(path, "resource_packs", "nothing"));
  EXPECT_EQ(fs::last_write_time(path), stamp) << "nothing dropped, nothing written";
}

// Temporaries of ledger writes cut short by a crash go the next time the
// ledger is written.
TEST_F(InstallTest, LedgerWritesRemoveTemporariesLeftByACrash) {
  auto stale = paths.ledger.parent_path() / "installed.0123456789abcdef.tmp";
  write_file(stale, "[{");
  write_file(paths.ledger.parent_path() / "settings.0123456789abcdef.tmp", "not the ledger's");
  ASSERT_TRUE(install(resource_pack("cool.mcpack")));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(paths.ledger.parent_path() / "settings.0123456789abcdef.tmp"));

  write_file(stale, "[{");
  ASSERT_TRUE(remove_ledger_entries(paths.ledger, "resource_packs", "nothing"));
  EXPECT_FALSE(fs::exists(stale));
}

TEST(Ledger, AnyFaultReadsAsEmpty) {
  TempDir tmp;
  auto path = tmp / "installed.json";
  const char* row = R"({"kind":"pack","name":"A","uuid":"u","version":"1","location":"l","folder":"f","source":"s",)";
  struct Case {
    std::string text;
    std::size_t rows;
  } cases[] = {
      {std::string("[") + row + R"("sha1":"","installedAt":"t","extra":1}])", 1},
      {R"([["pack","A","u","1","l","f","s","","t"]])", 1},
      {std::string("[") + row + R"("installedAt":"t"}])", 0},
      {std::string("[") + row + R"("sha1":"","installedAt":"t","sha1":""}])", 0},
      {std::string("[") + row + R"("sha1":null,"installedAt":"t"}])", 0},
      {R"([["pack","A","u","1","l","f","s","","t","x"]])", 0},
      {"[] x", 0},
      {"{}", 0},
  };
  for (const auto& c : cases) {
    write_file(path, c.text);
    EXPECT_EQ(read_ledger(path).size(), c.rows) << c.text;
  }
  // One row lacking `sha1` hides every row: no pack counts as managed.
  write_file(path, std::string("[") + row + R"("sha1":"","installedAt":"t"},)" + row + R"("installedAt":"t"}])");
  EXPECT_FALSE(ledger_source_for(read_ledger(path), "l", "f"));
  // Unreadable: nothing is dropped and nothing written.
  write_file(path, "garbage");
  ASSERT_TRUE(remove_ledger_entries(path, "l", "f"));
  EXPECT_EQ(read_file(path), "garbage");
}

TEST(ExtractViaTemp, NeverReplacesAnExistingDestination) {
  TempDir tmp;
  write_zip(tmp / "p.mcpack", {stored("pack/a", "a")});
  auto scan = scan_package(tmp / "p.mcpack");
  ASSERT_TRUE(scan);
  fs::create_directories(tmp / "out" / "dest");
  auto r = extract_via_temp(*scan, "pack/", tmp / "out", tmp / "out" / "dest");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().detail("path"), (tmp / "out" / "dest").string());
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp / "out"), fs::directory_iterator()), 1);
  ASSERT_TRUE(extract_via_temp(*scan, "pack/", tmp / "out", tmp / "out" / "fresh"));
  EXPECT_EQ(read_file(tmp / "out" / "fresh" / "a"), "a");
}

// A reinstall and an uninstall of the same pack, started together round after
// round: they take turns, so whichever goes first, the answers tell what is
// on disk. Every folder of the location has its ledger row and every row its
// folder; the reinstall always succeeds; the uninstall finds the pack or not.
TEST(InstallBesideUninstall, ReinstallingAPackWhileItIsUninstalledLeavesNothingUnrecorded) {
  // Many files: the unpacking lasts long enough for the uninstall to come in.
  auto pack = [](const fs::path& file, const char* version) {
    std::vector<orv::testing::ZipEntry> entries{stored("manifest.json", manifest_json("Cool Pack", kRp, version))};
    for (int i = 0; i < 300; ++i) entries.push_back(stored("textures/t" + std::to_string(i) + ".png", "png"));
    write_zip(file, entries);
    return file;
  };
  for (int round = 0; round < 15; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempDir tmp;
    InstallPaths paths{tmp / "com.mojang", tmp / "com.mojang" / "minecraftWorlds", tmp / "app" / "trash",
                       tmp / "app" / "installed.json"};
    auto v1 = install_package_files(pack(tmp / "v1.mcpack", "[1, 0, 0]"), paths, std::nullopt, {"one", false});
    ASSERT_TRUE(v1) << v1.error().message;
    const auto folder = v1->items[0].folder;
    const auto v2_file = pack(tmp / "v2.mcpack", "[2, 0, 0]");

    std::latch start(2);
    Result<InstallResult> reinstall = fail(error_new(ErrorKind::Other, "not run"));
    Result<fs::path> uninstall = fail(error_new(ErrorKind::Other, "not run"));
    std::thread a([&] {
      start.arrive_and_wait();
      reinstall = install_package_files(v2_file, paths, std::nullopt, {"two", false});
    });
    std::thread b([&] {
      start.arrive_and_wait();
      uninstall = uninstall_pack(paths, "resource_packs", folder);
    });
    a.join();
    b.join();

    ASSERT_TRUE(reinstall) << reinstall.error().message;
    if (!uninstall) {
      EXPECT_EQ(uninstall.error().reason(), "packNotFound") << uninstall.error().message;
    }
    const auto live = folders_in(paths.data / "resource_packs");
    EXPECT_EQ(live, rows_for(paths.ledger, "resource_packs"));
    EXPECT_EQ(live, (std::set<std::string>{reinstall->items[0].folder}));
    EXPECT_EQ(read_ledger(paths.ledger).at(0).source, "two");
    if (::testing::Test::HasFailure()) return;
  }
}

// A platform whose `n`-th rename (counting from 1) fails, as a full disk would.
class NthRenameFails : public Platform {
 public:
  explicit NthRenameFails(int n) : n_(n) {}
  std::error_code rename_noreplace(const fs::path& from, const fs::path& to) const override {
    if (++calls_ == n_) return std::make_error_code(std::errc::no_space_on_device);
    return Platform::rename_noreplace(from, to);
  }

 private:
  int n_;
  mutable std::atomic<int> calls_{0};
};

// An install that fails after it began unpacking puts everything back: its
// new copies go, the earlier copies it moved to the trash come back, and the
// ledger keeps its rows.
TEST_F(InstallTest, AFailureAfterUnpackingPutsEverythingBack) {
  const NthRenameFails second_rename(2);
  const NthRenameFails no_failure(0);
  struct Case {
    const char* what;
    const Platform& platform;
    std::function<void(InstallPaths&)> block;
  } cases[] = {
      {"the second item cannot be put in place", second_rename, [](InstallPaths&) {}},
      {"the earlier copy cannot be moved to the trash", no_failure,
       [](InstallPaths& p) {
         fs::remove(p.trash);
         write_file(p.trash, "a file where the trash folder goes");
       }},
      {"the ledger cannot be written", no_failure,
       [](InstallPaths& p) {
         write_file(p.ledger.parent_path() / "blocked", "a file where a folder goes");
         p.ledger = p.ledger.parent_path() / "blocked" / "installed.json";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    InstallPaths p{dir / "com.mojang", dir / "com.mojang" / "minecraftWorlds", dir / "app" / "trash",
                   dir / "app" / "installed.json"};
    auto v1 = package("v1.mcpack", {stored("manifest.json", manifest_json("Cool Pack", kRp))});
    ASSERT_TRUE(install_package_files(v1, p, std::nullopt, {"one", false}));
    fs::create_directories(p.trash);
    auto addon = package("both.mcaddon", {stored("a/manifest.json", manifest_json("Beh", kBp, "[1,0,0]", "data")),
                                          stored("b/manifest.json", manifest_json("Cool Pack", kRp, "[2,0,0]")),
                                          stored("w/level.dat", "nbt")});
    c.block(p);
    const auto data_before = contents(p.data);
    const auto app_before = contents(dir / "app");

    auto result = install_package_files(addon, p, std::nullopt, {"two", false}, c.platform);
    ASSERT_FALSE(result);
    EXPECT_EQ(contents(p.data), data_before);
    EXPECT_EQ(contents(dir / "app"), app_before);
  }
}

// A disk on which the ledger cannot be written and the earlier copy cannot
// go back where it was; with `app` given, the app's folder is on another
// volume than the game's, so moves between them copy.
class NoWayBack : public Platform {
 public:
  NoWayBack(fs::path ledger, fs::path earlier, fs::path app) : ledger_(ledger), earlier_(earlier), app_(app) {}
  std::error_code rename(const fs::path& from, const fs::path& to) const override {
    if (to == ledger_) return std::make_error_code(std::errc::no_space_on_device);
    return Platform::rename(from, to);
  }
  std::error_code rename_noreplace(const fs::path& from, const fs::path& to) const override {
    if (to == earlier_) return std::make_error_code(std::errc::permission_denied);
    auto in_app = [&](const fs::path& p) { return !app_.empty() && p.string().starts_with(app_.string() + "/"); };
    if (in_app(from) != in_app(to)) return std::make_error_code(std::errc::cross_device_link);
    return Platform::rename_noreplace(from, to);
  }

 private:
  fs::path ledger_, earlier_, app_;
};

// An install that fails after moving the earlier copy to the trash, and
// cannot put it back, says so: the answer keeps the install's own error,
// names where the earlier copy is, whole, in the trash, what the system
// refused and what to do about it. The new copy is gone and the ledger
// unchanged; the journal stays, so that the next try, once the refusal is
// lifted, puts the earlier copy back.
TEST_F(InstallTest, AnEarlierCopyThatCannotBePutBackIsNamedInTheAnswer) {
  for (bool two_volumes : {false, true}) {
    SCOPED_TRACE(two_volumes ? "two volumes" : "one volume");
    TempDir dir;
    InstallPaths p{dir / "com.mojang", dir / "com.mojang" / "minecraftWorlds", dir / "app" / "trash",
                   dir / "app" / "installed.json"};
    ASSERT_TRUE(install_package_files(resource_pack("v1.mcpack"), p, std::nullopt, {"one", false}));
    const auto earlier = p.data / "resource_packs" / "Cool Pack_a1b2c3d4";
    const auto earlier_files = contents(earlier);
    const auto ledger = read_file(p.ledger);

    NoWayBack platform(p.ledger, earlier, two_volumes ? dir / "app" : fs::path());
    auto result = install_package_files(resource_pack("v2.mcpack", "[2, 0, 0]"), p, std::nullopt, {"two", false},
                                        platform);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::Io);
    EXPECT_EQ(result.error().detail("path"), p.ledger.string()) << "the install's own error";
    EXPECT_NE(
        result.error().message.find(
            "; the earlier copy could not be put back and is still in the trash: " +
            earlier.string() + ": Permission denied (os error 13) \u2014 make " + earlier.string() +
            " and the folder it is in writable for this user, then try again"),
        std::string::npos)
        << result.error().message;
    const fs::path kept(result.error().detail("earlierCopy"));
    EXPECT_EQ(kept.parent_path(), p.trash);
    EXPECT_EQ(contents(kept), earlier_files);
    EXPECT_TRUE(folders_in(p.data / "resource_packs").empty());
    EXPECT_EQ(folders_in(p.trash), std::set<std::string>{kept.filename().string()});
    EXPECT_EQ(read_file(p.ledger), ledger);
    EXPECT_EQ(
        std::distance(fs::directory_iterator(dir / "app" / "installing"), fs::directory_iterator()),
        1)
        << "the journal stays";

    const auto again = recover_installs({p.ledger, p.trash, install_folders(p), true});
    EXPECT_FALSE(again.failure);
    EXPECT_EQ(contents(earlier), earlier_files) << "back whole";
    EXPECT_TRUE(folders_in(p.trash).empty());
    EXPECT_TRUE(folders_in(dir / "app" / "installing").empty());
    EXPECT_EQ(read_file(p.ledger), ledger);
  }
}

// Records, in order, what an install asks of the disk: each rename, removal
// and flush, and each write of its journal with what the journal then says.
// With `app` given, the app's folder is on another volume than the game's.
class DiskOrder : public Platform {
 public:
  struct Event {
    std::string what;  // "move", "remove", "sync", "syncfs" or "journal"
    fs::path path;     // what moved, went or was flushed; the journal
    fs::path to;       // where it moved
    std::string text;  // the journal's content
  };
  explicit DiskOrder(fs::path app) : app_(std::move(app)) {}

  std::error_code rename_noreplace(const fs::path& from, const fs::path& to) const override {
    auto in_app = [&](const fs::path& p) {
      return !app_.empty() && p.string().starts_with(app_.string() + "/");
    };
    if (in_app(from) != in_app(to)) return std::make_error_code(std::errc::cross_device_link);
    auto err = Platform::rename_noreplace(from, to);
    if (!err) note({"move", from, to, {}});
    return err;
  }
  std::error_code rename(const fs::path& from, const fs::path& to) const override {
    if (to.parent_path().filename() == "installing") note({"journal", to, {}, read_file(from)});
    return Platform::rename(from, to);
  }
  std::error_code remove_all(const fs::path& path) const override {
    note({"remove", path, {}, {}});
    return Platform::remove_all(path);
  }
  std::error_code sync_folder(const fs::path& folder) const override {
    note({"sync", folder, {}, {}});
    return Platform::sync_folder(folder);
  }
  std::error_code sync_volume(const fs::path& path) const override {
    note({"syncfs", path, {}, {}});
    return Platform::sync_volume(path);
  }
  std::vector<Event> events() const {
    std::lock_guard hold(lock_);
    return events_;
  }

 private:
  void note(Event e) const {
    std::lock_guard hold(lock_);
    events_.push_back(std::move(e));
  }
  fs::path app_;
  mutable std::mutex lock_;
  mutable std::vector<Event> events_;
};

// The journal's mark that the install is committed reaches the disk only
// after the renames it describes: every folder a rename into place or into
// the trash changed is flushed after that rename and before the mark is
// written. Across volumes, the whole copy of an earlier copy is flushed
// before the journal records it as whole, and only then is the original
// removed.
TEST_F(InstallTest, RenamesReachTheDiskBeforeTheCommittedMark) {
  for (bool two_volumes : {false, true}) {
    SCOPED_TRACE(two_volumes ? "two volumes" : "one volume");
    TempDir dir;
    InstallPaths p{dir / "com.mojang", dir / "com.mojang" / "minecraftWorlds",
                   dir / "app" / "trash", dir / "app" / "installed.json"};
    ASSERT_TRUE(install_package_files(resource_pack("v1.mcpack"), p, std::nullopt, {"one", false}));
    const auto earlier = p.data / "resource_packs" / "Cool Pack_a1b2c3d4";
    auto v2 = package("v2.mcaddon",
                      {stored("rp/manifest.json", manifest_json("Cool Pack", kRp, "[2,0,0]")),
                       stored("w/level.dat", "nbt")});

    DiskOrder disk(two_volumes ? dir / "app" : fs::path());
    auto result = install_package_files(v2, p, std::nullopt, {"two", false}, disk);
    ASSERT_TRUE(result) << result.error().message;
    const auto events = disk.events();
    auto first = [&](auto pick) {
      return static_cast<std::size_t>(std::find_if(events.begin(), events.end(), pick) -
                                      events.begin());
    };
    const auto mark = first([](const DiskOrder::Event& e) {
      return e.what == "journal" && e.text.find("\"committed\":true") != std::string::npos;
    });
    ASSERT_LT(mark, events.size());
    auto synced_between = [&](const fs::path& folder, std::size_t after, std::size_t before) {
      for (std::size_t i = after + 1; i < before; ++i)
        if (events[i].what == "sync" && events[i].path == folder) return true;
      return false;
    };
    std::size_t moves = 0;
    for (std::size_t i = 0; i < mark; ++i) {
      if (events[i].what != "move") continue;
      ++moves;
      EXPECT_TRUE(synced_between(events[i].path.parent_path(), i, mark)) << events[i].path;
      EXPECT_TRUE(synced_between(events[i].to.parent_path(), i, mark)) << events[i].to;
    }
    EXPECT_GE(moves, 3u) << "the pack and the world into place, the earlier copy to the trash";
    if (!two_volumes) continue;
    const auto copied = first([](const DiskOrder::Event& e) {
      return e.what == "journal" && e.text.find("\"copied\":true") != std::string::npos;
    });
    const auto flushed = first([&](const DiskOrder::Event& e) { return e.what == "syncfs"; });
    const auto gone =
        first([&](const DiskOrder::Event& e) { return e.what == "remove" && e.path == earlier; });
    ASSERT_LT(copied, events.size());
    EXPECT_EQ(events[flushed].path.parent_path(), p.trash);
    EXPECT_LT(flushed, copied);
    EXPECT_LT(copied, gone);
    EXPECT_LT(gone, mark);
    EXPECT_TRUE(synced_between(p.data / "resource_packs", gone, mark));
  }
}

// The ledger's file is the app's own: whatever stands in its place, an
// install goes on as if it were empty and keeps the old one whole in the
// trash. A package the check refuses touches neither.
TEST_F(InstallTest, AnUnreadableLedgerOfAnyKindCountsAsEmptyAndIsKept) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    fs::file_type kept;
  } cases[] = {
      {"text that is no ledger", [](const fs::path& l) { write_file(l, "[{\"kind\""); }, fs::file_type::regular},
      {"a named pipe", [](const fs::path& l) { ASSERT_EQ(::mkfifo(l.c_str(), 0600), 0); }, fs::file_type::fifo},
      {"a folder", [](const fs::path& l) { write_file(l / "inside", "x"); }, fs::file_type::directory},
  };
  auto refused = package("odd.mcpack", {stored("manifest.json", manifest_json("Odd", kBp, "[1,0,0]", "mystery"))});
  auto good = resource_pack("p.mcpack");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    InstallPaths p{dir / "com.mojang", dir / "com.mojang" / "minecraftWorlds", dir / "app" / "trash",
                   dir / "app" / "installed.json"};
    fs::create_directories(p.ledger.parent_path());
    c.make(p.ledger);

    auto no = install_package_files(refused, p, std::nullopt, {"picked", false});
    ASSERT_FALSE(no);
    EXPECT_EQ(no.error().reason(), "checkFailed");
    EXPECT_EQ(fs::symlink_status(p.ledger).type(), c.kept);
    EXPECT_FALSE(fs::exists(p.trash));

    auto yes = install_package_files(good, p, std::nullopt, {"picked", false});
    ASSERT_TRUE(yes) << yes.error().message;
    EXPECT_EQ(read_ledger(p.ledger).size(), 1u);
    std::vector<fs::path> kept;
    for (const auto& e : fs::directory_iterator(p.trash)) kept.push_back(e.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].filename().string().ends_with("-installed.json")) << kept[0];
    EXPECT_EQ(fs::symlink_status(kept[0]).type(), c.kept);
  }
}

// A ledger its user may not read (mode 000). Root reads any file, so a root
// run does the install as a user id that nothing else runs as.
TEST(InstallLedger, ALedgerTheUserMayNotReadCountsAsEmptyAndIsKept) {
  constexpr int kOk = 0, kSetupFailed = 70, kInstallFailed = 71, kWrongLedger = 72, kNotKept = 73;
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!orv::testing::become_plain_user()) ::_exit(kSetupFailed);
    std::string pattern = (fs::temp_directory_path() / "orvb-ledger-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) ::_exit(kSetupFailed);
    const fs::path dir = pattern;
    InstallPaths p{dir / "com.mojang", dir / "com.mojang" / "minecraftWorlds", dir / "app" / "trash",
                   dir / "app" / "installed.json"};
    write_file(p.ledger, "[]");
    write_zip(dir / "p.mcpack", {stored("manifest.json", manifest_json("Cool Pack", kRp))});
    int code = kOk;
    if (::chmod(p.ledger.c_str(), 0) != 0) {
      code = kSetupFailed;
    } else if (auto r = install_package_files(dir / "p.mcpack", p, std::nullopt, {"picked", false}); !r) {
      std::fprintf(stderr, "install failed: %s\n", r.error().message.c_str());
      code = kInstallFailed;
    } else if (read_ledger(p.ledger).size() != 1) {
      code = kWrongLedger;
    } else {
      code = kNotKept;
      for (const auto& e : fs::directory_iterator(p.trash))
        if (e.path().filename().string().ends_with("-installed.json")) code = kOk;
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kOk);
}

// Unpacks cut short by a crash leave ".orvb-tmp-<hex>" folders. No count
// takes them for packs or worlds, and the next install, uninstall or restore
// that works in their folder removes them; names this program never makes,
// and files, stay.
TEST_F(InstallTest, TemporaryFoldersOfCrashedUnpacksAreNotCountedAndGoWithTheNextWrite) {
  const auto rp = paths.data / "resource_packs";
  const auto bp = paths.data / "behavior_packs";
  for (const auto& stale : {rp / ".orvb-tmp-1f2e3d", bp / ".orvb-tmp-ab", paths.worlds / ".orvb-tmp-0"})
    write_file(stale / "manifest.json", manifest_json("Half", kRp));
  write_file(rp / ".orvb-tmp-XYZ" / "x", "not a name of ours");
  write_file(rp / ".orvb-mine" / "x", "not an unpack");
  write_file(bp / ".orvb-tmp-cd", "a file");
  EXPECT_EQ(count_subfolders(rp), 0u);
  EXPECT_EQ(count_subfolders(paths.worlds), 0u);
  EXPECT_TRUE(scan_installed_packs(paths.data).empty());

  ASSERT_TRUE(install(resource_pack("cool.mcpack")));
  EXPECT_EQ(folders_in(rp), (std::set<std::string>{".orvb-mine", ".orvb-tmp-XYZ", "Cool Pack_a1b2c3d4"}));
  EXPECT_EQ(count_subfolders(rp), 1u);
  EXPECT_TRUE(fs::exists(bp / ".orvb-tmp-ab")) << "not written yet";

  EXPECT_FALSE(uninstall_pack_folder(paths.data, "behavior_packs", "none", paths.trash));
  EXPECT_EQ(folders_in(bp), (std::set<std::string>{".orvb-tmp-cd"}));

  EXPECT_TRUE(fs::exists(paths.worlds / ".orvb-tmp-0"));
  write_zip(tmp / "w.mcworld", {stored("level.dat", "nbt")});
  auto restored = restore_world(tmp / "w.mcworld", paths.worlds);
  ASSERT_TRUE(restored) << restored.error().message;
  EXPECT_EQ(folders_in(paths.worlds), (std::set<std::string>{*restored}));
}

// A pack whose package spells its manifest in other letters is installed
// under the game's own name, lists as a sound pack, and is replaced by the
// next install. A pack laid down that way by hand (or by an older version)
// is read whatever the letters, and replaced too.
TEST_F(InstallTest, AManifestSpeltInOtherLettersInstallsListsAndIsReplaced) {
  auto caps = [&](const char* file, const char* version) {
    return package(file, {stored("MANIFEST.JSON", manifest_json("Caps", kRp, version)), stored("a.txt", "a")});
  };
  auto first = install(caps("v1.mcpack", "[1, 0, 0]"));
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(folders_in(first->items[0].path), (std::set<std::string>{"a.txt", "manifest.json"}));
  auto listed = scan_installed_packs(paths.data);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_FALSE(listed[0].broken) << *listed[0].broken;
  EXPECT_EQ(listed[0].uuid, kRp);

  auto second = install(caps("v2.mcpack", "[2, 0, 0]"));
  ASSERT_TRUE(second) << second.error().message;
  ASSERT_FALSE(second->check.issues.empty());
  EXPECT_EQ(second->check.issues.front().code, "updatesInstalled");
  ASSERT_TRUE(second->items[0].replaced);
  EXPECT_EQ(folders_in(paths.data / "resource_packs"), (std::set<std::string>{second->items[0].folder}));

  // Laid down by hand with the other spelling.
  const auto by_hand = paths.data / "behavior_packs" / "hand";
  write_file(by_hand / "Manifest.Json", manifest_json("Hand", kBp, "[1, 0, 0]", "data"));
  listed = scan_installed_packs(paths.data);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[1].folder, "hand");
  EXPECT_FALSE(listed[1].broken);
  EXPECT_EQ(listed[1].version.display(), "1.0.0");
  auto over = install(package("bp.mcpack", {stored("manifest.json", manifest_json("Hand", kBp, "[1, 1, 0]", "data"))}));
  ASSERT_TRUE(over) << over.error().message;
  ASSERT_TRUE(over->items[0].replaced);
  EXPECT_EQ(over->items[0].replaced->filename().string().substr(16), "hand");
  EXPECT_FALSE(fs::exists(by_hand));
}

}  // namespace
}  // namespace orv::bedrock
