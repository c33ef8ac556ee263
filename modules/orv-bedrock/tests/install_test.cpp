#include "orv/bedrock/install.h"
#include "orv/bedrock/packs.h"
#include "orv/bedrock/worlds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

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

// The names in a folder.
std::set<std::string> folders_in(const fs::path& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    out.insert(it->path().filename().string());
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
  EXPECT_EQ(read_ledger(paths.ledger).size(), 2u);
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
