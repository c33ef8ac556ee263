/*
 * Builds throwaway data folders and checks how installed packs are found, described, serialized
 * and removed. `scan_installed_packs` walks the pack location folders under a data folder and
 * reads each pack's manifest up to a size cap. It reports problems in the pack's `broken` field
 * instead of failing, and sorts by a locale-independent lower-cased name, then by location.
 * `uninstall_pack_folder` checks the location and folder names before moving a real pack folder
 * into a trash folder. `count_subfolders` counts folder entries.
 */
#include "orv/bedrock/packs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unicode/locid.h>

#include "orv_testing/temp_dir.h"
#include "support/zip_builder.h"

namespace orv::bedrock {
namespace {

using orv::testing::manifest_json;
using orv::testing::TempDir;
using orv::testing::write_file;

// Fixed UUIDs let tests compare the `uuid` field exactly. kUuidA is also given to the temporary
// folder, which must still be skipped.
constexpr const char* kUuidA = "aaaaaaaa-0000-0000-0000-000000000001";
constexpr const char* kUuidB = "bbbbbbbb-0000-0000-0000-000000000002";

// Writes manifest.json at data/location/folder, the layout the scanner walks.
void add_pack(const fs::path& data, std::string_view location, std::string_view folder, const std::string& manifest) {
  write_file(data / location / folder / "manifest.json", manifest);
}

TEST(ScanInstalledPacks, ListsSoundAndBrokenPacks) {
  TempDir tmp;
  auto data = tmp / "com.mojang";
  // The string version "1.2.3-beta" becomes parts 1, 2, 3 with pre "beta". The `experimental_x`
  // capability is what sets `experimental`.
  add_pack(data, "resource_packs", "rp", manifest_json("Zed", kUuidA, "\"1.2.3-beta\"", "resources",
                                                         R"(, "capabilities": ["experimental_x"])"));
  write_file(data / "resource_packs" / "rp" / "pack_icon.png", "png");
  // The manifest says resources, but the pack sits in development_behavior_packs, so it is
  // expected as Behavior with `development` set.
  add_pack(data, "development_behavior_packs", "dev", manifest_json("", kUuidB, "[2, 0, 0]", "resources"));
  // A folder without a manifest is still listed, and it is marked broken.
  fs::create_directories(data / "behavior_packs" / "empty");
  // A manifest with no usable uuid is listed as broken and falls back to the folder name.
  add_pack(data, "skin_packs", "bad", "{\"header\": 1}");
  // A folder starting with ".orvb-tmp-" is skipped, as are the loose file and the link below: only
  // 5 of these 8 entries are listed.
  add_pack(data, "resource_packs", ".orvb-tmp-1f", manifest_json("Tmp", kUuidA));
  write_file(data / "resource_packs" / "loose.json", "{}");
  fs::create_directory_symlink(data / "resource_packs" / "rp", data / "resource_packs" / "link");
  // A directory named pack_icon.png must not be taken for an icon.
  fs::create_directories(data / "behavior_packs" / "icon_dir" / "pack_icon.png");

  auto packs = scan_installed_packs(data);
  ASSERT_EQ(packs.size(), 5u);
  // Sorted by lower-cased name: bad, dev, empty, icon_dir, Zed.
  EXPECT_EQ(packs[0].folder, "bad");
  EXPECT_EQ(packs[0].kind, PackKind::SkinPack);
  EXPECT_EQ(packs[0].broken, "manifest header.uuid is missing or not a UUID");
  EXPECT_EQ(packs[0].name, "bad");

  EXPECT_EQ(packs[1].folder, "dev");
  EXPECT_EQ(packs[1].location, "development_behavior_packs");
  EXPECT_EQ(packs[1].kind, PackKind::Behavior) << "the folder decides the kind";
  EXPECT_TRUE(packs[1].development);
  EXPECT_EQ(packs[1].name, "dev") << "an empty manifest name gives the folder name";
  EXPECT_EQ(packs[1].uuid, kUuidB);
  EXPECT_FALSE(packs[1].broken);

  EXPECT_EQ(packs[2].folder, "empty");
  EXPECT_EQ(packs[2].broken, "no manifest.json");
  // Without a manifest, the version stays default, min engine is unset and uuid is empty.
  EXPECT_EQ(packs[2].version, ManifestVersion{});
  EXPECT_FALSE(packs[2].min_engine);
  EXPECT_EQ(packs[2].uuid, "");

  EXPECT_EQ(packs[3].folder, "icon_dir");
  EXPECT_FALSE(packs[3].icon) << "a folder named pack_icon.png is not an icon";

  const auto& zed = packs[4];
  EXPECT_EQ(zed.name, "Zed");
  EXPECT_EQ(zed.dir, data / "resource_packs" / "rp");
  EXPECT_EQ(zed.version, (ManifestVersion{1, 2, 3, "beta"}));
  EXPECT_TRUE(zed.experimental);
  EXPECT_FALSE(zed.has_script);
  EXPECT_EQ(zed.icon, data / "resource_packs" / "rp" / "pack_icon.png");
}

// "Same" and "same" tie once lowered, and the location breaks the tie: behavior_packs sorts before
// resource_packs. "éb" sorts before "École", because É lowers to é and then "b" < "c".
TEST(ScanInstalledPacks, SortsByNameThenLocation) {
  TempDir tmp;
  auto data = tmp.path();
  add_pack(data, "resource_packs", "r", manifest_json("Same", kUuidA));
  add_pack(data, "behavior_packs", "b", manifest_json("same", kUuidB));
  add_pack(data, "resource_packs", "e", manifest_json("\xC3\x89" "cole", kUuidB));  // É sorts with é
  add_pack(data, "resource_packs", "f", manifest_json("\xC3\xA9" "b", kUuidB));
  add_pack(data, "world_templates", "a", manifest_json("alpha", kUuidB));
  auto packs = scan_installed_packs(data);
  std::vector<std::string> order;
  for (const auto& p : packs) order.push_back(p.location + "/" + p.folder);
  EXPECT_EQ(order, (std::vector<std::string>{"world_templates/a", "behavior_packs/b", "resource_packs/r",
                                             "resource_packs/f", "resource_packs/e"}));
}

TEST(ScanInstalledPacks, LowerCasingDoesNotFollowTheUserLocale) {
  TempDir tmp;
  add_pack(tmp.path(), "resource_packs", "a", manifest_json("Ia", kUuidA));
  add_pack(tmp.path(), "resource_packs", "b", manifest_json("ib", kUuidB));
  // The default locale is restored before any ASSERT, so a failing check cannot leave Turkish set
  // for later tests.
  const icu::Locale saved = icu::Locale::getDefault();
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(icu::Locale("tr"), status);  // lowers "I" to a dotless i
  auto packs = scan_installed_packs(tmp.path());
  icu::Locale::setDefault(saved, status);
  ASSERT_EQ(packs.size(), 2u);
  EXPECT_EQ(packs[0].folder, "a");
  EXPECT_EQ(packs[1].folder, "b");
}

TEST(ScanInstalledPacks, APipeInPlaceOfTheManifestIsNoManifest) {
  TempDir tmp;
  fs::create_directories(tmp / "resource_packs" / "p");
  // A named pipe stands in for manifest.json. Opening it to read would wait for a writer, so it
  // must count as no manifest.
  ASSERT_EQ(::mkfifo((tmp / "resource_packs" / "p" / "manifest.json").c_str(), 0600), 0);
  auto packs = scan_installed_packs(tmp.path());
  ASSERT_EQ(packs.size(), 1u);
  EXPECT_EQ(packs[0].broken, "no manifest.json");
}

// A manifest is read as far as any manifest reader reads one, in a package
// or on disk: a manifest of 100 GiB costs no more than a small one.
TEST(ScanInstalledPacks, AHugeManifestIsReadOnlyToTheCap) {
  TempDir tmp;
  const auto padded = tmp / "resource_packs" / "padded" / "manifest.json";
  add_pack(tmp.path(), "resource_packs", "padded", manifest_json("Padded", kUuidA));
  // 100ull << 30 is 107374182400 bytes, or 100 GiB. Only the cap's worth is read, so the valid
  // JSON at the front still parses.
  fs::resize_file(padded, 100ull << 30);
  // A manifest of only zero bytes exists but is unreadable, so it is broken for another reason
  // than "no manifest.json".
  orv::testing::write_sparse_file(tmp / "resource_packs" / "zeros" / "manifest.json", 100ull << 30);
  auto packs = scan_installed_packs(tmp.path());
  ASSERT_EQ(packs.size(), 2u);
  EXPECT_EQ(packs[0].name, "Padded");
  EXPECT_EQ(packs[0].broken, std::nullopt);
  EXPECT_EQ(packs[1].folder, "zeros");
  EXPECT_TRUE(packs[1].broken.has_value());
  EXPECT_NE(packs[1].broken, "no manifest.json");
}

// A missing data folder gives an empty list, not an error.
TEST(ScanInstalledPacks, MissingDataFolderIsEmpty) {
  TempDir tmp;
  EXPECT_TRUE(scan_installed_packs(tmp / "nothing").empty());
}

TEST(InstalledPackJson, KeysInOrder) {
  InstalledPack p;
  p.dir = "/d/resource_packs/x";
  p.folder = "x";
  p.location = "resource_packs";
  p.kind = PackKind::Resources;
  p.uuid = kUuidA;
  p.version = {1, 0, 0, {}};
  p.name = "X";
  p.min_engine = ManifestVersion{1, 20, 0, {}};
  // Keys keep a fixed order, and unset optionals such as icon and broken are written as null. A
  // version is an object of parts and pre.
  EXPECT_EQ(json::write_compact(p),
            R"({"dir":"/d/resource_packs/x","folder":"x","location":"resource_packs","kind":"resources",)"
            R"("development":false,"uuid":"aaaaaaaa-0000-0000-0000-000000000001","version":{"parts":[1,0,0],"pre":null},)"
            R"("name":"X","description":"","minEngine":{"parts":[1,20,0],"pre":null},"hasScript":false,)"
            R"("experimental":false,"icon":null,"broken":null})");
  PackRow row{p, "hub:abc"};
  auto text = json::write_compact(row);
  // PackRow writes every InstalledPack key and then appends "managed" last.
  EXPECT_TRUE(text.ends_with(R"("broken":null,"managed":"hub:abc"})")) << text;
}

// Names that are not a single plain folder in a known, case-sensitive location fail with
// UnsafePath "notPackFolder". Names that pass but do not lead to a real folder fail with NotFound
// "packNotFound". That covers a missing folder, a file, a link out of the data folder and a link
// to a real pack.
TEST(UninstallPackFolder, RefusesAnythingButAPackFolder) {
  TempDir tmp;
  auto data = tmp / "com.mojang";
  add_pack(data, "resource_packs", "p", manifest_json("P", kUuidA));
  fs::create_directories(data / "minecraftWorlds" / "w");
  write_file(data / "resource_packs" / "file", "x");
  fs::create_directories(tmp / "outside");
  fs::create_directory_symlink(tmp / "outside", data / "resource_packs" / "escape");
  fs::create_directory_symlink(data / "resource_packs" / "p", data / "resource_packs" / "alias");
  struct Case {
    const char* location;
    const char* folder;
    const char* reason;
  } cases[] = {
      {"resource_packs", "..", "notPackFolder"},
      {"resource_packs", ".", "notPackFolder"},
      {"resource_packs", "", "notPackFolder"},
      {"resource_packs", "p/x", "notPackFolder"},
      {"resource_packs", "p\\x", "notPackFolder"},
      {"minecraftWorlds", "w", "notPackFolder"},
      {"Resource_Packs", "p", "notPackFolder"},
      {"resource_packs", "missing", "packNotFound"},
      {"resource_packs", "file", "packNotFound"},
      {"resource_packs", "escape", "packNotFound"},
      {"resource_packs", "alias", "packNotFound"},
  };
  for (const auto& c : cases) {
    auto r = uninstall_pack_folder(data, c.location, c.folder, tmp / "trash");
    ASSERT_FALSE(r) << c.location << "/" << c.folder;
    EXPECT_EQ(r.error().reason(), c.reason) << c.location << "/" << c.folder;
    if (std::string_view(c.reason) == "notPackFolder") {
      EXPECT_EQ(r.error().kind, ErrorKind::UnsafePath);
      EXPECT_EQ(r.error().message, "not a pack folder");
      EXPECT_EQ(r.error().detail("location"), c.location);
      EXPECT_EQ(r.error().detail("folder"), c.folder);
    } else {
      EXPECT_EQ(r.error().kind, ErrorKind::NotFound);
      EXPECT_EQ(r.error().message, "pack folder not found");
      EXPECT_EQ(r.error().detail("path"), (data / c.location / c.folder).string());
    }
  }
  // After every refusal the pack and the link target are intact, and nothing has reached the
  // trash.
  EXPECT_TRUE(fs::exists(data / "resource_packs" / "p" / "manifest.json"));
  EXPECT_TRUE(fs::exists(tmp / "outside"));
  EXPECT_FALSE(fs::exists(tmp / "trash") && !fs::is_empty(tmp / "trash"));

  auto gone = uninstall_pack_folder(tmp / "no-data", "resource_packs", "p", tmp / "trash");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().reason(), "packNotFound");
}

TEST(UninstallPackFolder, MovesThePackToTheTrash) {
  TempDir tmp;
  auto data = tmp / "com.mojang";
  add_pack(data, "development_skin_packs", "My Skins", manifest_json("S", kUuidA, "[1,0,0]", "skin_pack"));
  auto moved = uninstall_pack_folder(data, "development_skin_packs", "My Skins", tmp / "trash");
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(moved->parent_path(), tmp / "trash");
  // The trash name ends with "-My Skins" after some prefix, with the space kept.
  EXPECT_TRUE(moved->filename().string().ends_with("-My Skins"));
  EXPECT_TRUE(fs::exists(*moved / "manifest.json"));
  EXPECT_FALSE(fs::exists(data / "development_skin_packs" / "My Skins"));
}

TEST(CountSubfolders, CountsFoldersAndLinksToFolders) {
  TempDir tmp;
  fs::create_directories(tmp / "d" / "a");
  fs::create_directories(tmp / "d" / "b");
  write_file(tmp / "d" / "f", "");
  fs::create_directory_symlink(tmp / "d" / "a", tmp / "d" / "link");
  fs::create_symlink(tmp / "d" / "missing", tmp / "d" / "dangling");
  // Counts a, b and the link to a folder, 3 in all. The plain file and the dangling link are not
  // counted.
  EXPECT_EQ(count_subfolders(tmp / "d"), 3u);
  EXPECT_EQ(count_subfolders(tmp / "nothing"), 0u);
}

}  // namespace
}  // namespace orv::bedrock
