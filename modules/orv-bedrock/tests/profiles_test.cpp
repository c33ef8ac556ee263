/*
 * Tests the profile store: the exact JSON of its records, how load_state falls back to a default
 * list, and how create, rename, delete and list act on a store folder and on the live game folders
 * passed as items. Each test builds its own Store in a fresh temporary folder, so no test sees
 * another's files. Many tests inspect the store after a refusal or a failure to show that the list
 * is left as it was. Expected ids, reason codes and messages are compared exactly because callers
 * branch on them.
 */
#include "orv/bedrock/profiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <regex>

#include "orv/bedrock/fsutil.h"
#include "orv_testing/temp_dir.h"
#include "profiles_fixture.h"

namespace orv::bedrock {
namespace {

using namespace profiles_test;
using orv::testing::read_file;
using orv::testing::TempDir;
using orv::testing::write_file;

// A store and five live folders below one temporary folder.
struct Store {
  // Declared first because members are initialized in declaration order, and the two below build
  // their paths from `dir`.
  TempDir dir;
  // Nothing creates this folder here; operations make it on demand, and the empty-store listing
  // test relies on it still being absent afterwards.
  fs::path store = dir / "app/profiles/release";
  // Tests address items by position: entries 0 and 1 copy into the stash's resource_packs and
  // behavior_packs, entry 3 counts toward packs and entry 4 toward worlds in a listing.
  std::vector<ProfileItem> items = profile_items(dir / "game", dir / "game/worlds");
};

// Keeps the list's order, so comparisons check order as well as membership.
std::vector<std::string> ids(const State& s) {
  std::vector<std::string> out;
  for (const auto& p : s.profiles) out.push_back(p.id);
  return out;
}

// The pretty form indents by two spaces and has no trailing newline; the compact forms have no
// whitespace at all.
TEST(ProfileRecordsTest, WritesTheFilesAndRowsInTheirExactForms) {
  State s{"main", {Profile{"main", "Main", "20240101-000000"}}};
  EXPECT_EQ(json::write_pretty(s),
            "{\n  \"active\": \"main\",\n  \"profiles\": [\n    {\n      \"id\": \"main\",\n      \"name\": "
            "\"Main\",\n      \"created\": \"20240101-000000\"\n    }\n  ]\n}");
  // A Journal without items writes the key with null rather than leaving it out.
  EXPECT_EQ(json::write_compact(Journal{"main", "survival", 3, std::nullopt}),
            R"({"from":"main","to":"survival","done":3,"items":null})");
  EXPECT_EQ(json::write_compact(Journal{"a", "b", 0, std::vector<ProfileItem>{{"/g/skin_packs", "skin_packs"}}}),
            R"({"from":"a","to":"b","done":0,"items":[{"path":"/g/skin_packs","name":"skin_packs"}]})");
  // The row's Profile fields are written inline beside active, packs, worlds and bytes, not
  // nested, and the channel is written as a lowercase word.
  ProfilesList list{Channel::Preview, {ProfileRow{Profile{"x", "X", "20240101-000000"}, true, 2, 1, 0}}, false};
  EXPECT_EQ(json::write_compact(list),
            R"({"channel":"preview","profiles":[{"id":"x","name":"X","created":"20240101-000000",)"
            R"("active":true,"packs":2,"worlds":1,"bytes":0}],"gameRunning":false})");
}

// `created` is taken at call time, so only its shape is checked: eight digits, a dash, six digits.
TEST(ProfileRecordsTest, DefaultStateHasOneActiveMainProfile) {
  auto s = default_state();
  EXPECT_EQ(s.active, "main");
  ASSERT_EQ(s.profiles.size(), 1u);
  EXPECT_EQ(s.profiles[0].id, "main");
  EXPECT_EQ(s.profiles[0].name, "Main");
  EXPECT_TRUE(std::regex_match(s.profiles[0].created, std::regex("[0-9]{8}-[0-9]{6}")));
}

// Every case is either unparseable or names a folder outside one component; load_state must return
// the default and must leave the file byte for byte as it was, since reading never writes.
TEST(LoadStateTest, UnreadableListsGiveTheDefaultWithoutWritingIt) {
  const std::pair<const char*, const char*> cases[] = {
      {"missing key", R"({"active":"a"})"},
      {"repeated key", R"({"active":"a","active":"a","profiles":[]})"},
      {"null value", R"({"active":null,"profiles":[]})"},
      {"trailing text", R"({"active":"a","profiles":[]} x)"},
      {"profile without created", R"({"active":"a","profiles":[{"id":"a","name":"A"}]})"},
      {"not JSON", "garbage"},
      // Ids are folder names below the store: anything but one component is refused.
      {"empty id", R"({"active":"a","profiles":[{"id":"","name":"A","created":"x"}]})"},
      {"dot id", R"({"active":"a","profiles":[{"id":".","name":"A","created":"x"}]})"},
      {"dot-dot id", R"({"active":"a","profiles":[{"id":"..","name":"A","created":"x"}]})"},
      {"slash id", R"({"active":"a","profiles":[{"id":"x/../..","name":"A","created":"x"}]})"},
      {"backslash id", R"({"active":"a","profiles":[{"id":"x\\y","name":"A","created":"x"}]})"},
      {"drive id", R"({"active":"a","profiles":[{"id":"C:","name":"A","created":"x"}]})"},
      {"active dot-dot", R"({"active":"..","profiles":[]})"},
  };
  // A fresh folder per case keeps one case's file from affecting the next.
  for (const auto& [what, text] : cases) {
    SCOPED_TRACE(what);
    TempDir dir;
    write_file(dir / "profiles.json", text);
    auto s = load_state(dir.path());
    EXPECT_EQ(s.active, "main");
    EXPECT_EQ(ids(s), std::vector<std::string>{"main"});
    EXPECT_EQ(read_file(dir / "profiles.json"), text);
  }
  // A store folder that does not exist also yields the default, and loading does not create it.
  TempDir empty;
  EXPECT_EQ(load_state(empty / "nowhere").active, "main");
  EXPECT_FALSE(fs::exists(empty / "nowhere"));
}

// An active id that matches no listed profile is kept as it is; load_state does not replace it.
TEST(LoadStateTest, ReadsWhatWasSavedAndTheArrayFormAndKeepsUnknownActive) {
  TempDir dir;
  State s{"gone", {Profile{"a", "A", "20240101-000000"}, Profile{"b", "B", "20240102-000000"}}};
  ASSERT_TRUE(save_state(dir / "store", s));
  auto back = load_state(dir / "store");
  EXPECT_EQ(back.active, "gone");
  EXPECT_EQ(ids(back), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(fs::directory_iterator(dir / "store")->path().filename(), "profiles.json");  // no temporary left

  // Besides the object form, an array form `[active, [[id, name, created], ...]]` is read; here
  // the active id is "b".
  write_file(dir / "arr/profiles.json", R"(["b",[["b","B","t"]]])");
  EXPECT_EQ(load_state(dir / "arr").active, "b");
}

// Whitespace (tabs too) is trimmed and a run of inner spaces becomes one dash; letters are
// lowercased, "Con" yields "pack", and a character outside the id alphabet such as "!" becomes an
// underscore.
TEST(CreateProfileTest, TrimsTheNameAndDerivesTheId) {
  Store s;
  const std::pair<const char*, const char*> cases[] = {
      {"  Survival  ", "survival"}, {"My  World", "my-world"}, {"Con", "pack"}, {"main!", "main_"},
      {"\tTabbed\t", "tabbed"},
  };
  for (const auto& [name, id] : cases) {
    auto p = create_profile(s.store, name, false, s.items);
    ASSERT_TRUE(p) << name << ": " << p.error().message;
    EXPECT_EQ(p->id, id);
    // Every profile gets a stash with a minecraftWorlds folder even when nothing is copied.
    EXPECT_TRUE(is_dir(profile_data_dir(s.store, id) / "minecraftWorlds"));
  }
  auto state = load_state(s.store);
  // Profiles are appended after main in creation order, so index 1 holds the first case and index
  // 5 the last; stored names are trimmed but keep their case.
  EXPECT_EQ(state.profiles[1].name, "Survival");
  EXPECT_EQ(state.profiles[5].name, "Tabbed");
  // Creating a profile never changes which one is active.
  EXPECT_EQ(state.active, "main");
}

// "Survival." is a distinct name, but its derived id collides with an existing one, so the id
// falls back to "p" plus one to eight hex digits; "MAIN." collides with main the same way.
TEST(CreateProfileTest, TakesARandomIdWhenTheDerivedOneIsTaken) {
  Store s;
  ASSERT_TRUE(create_profile(s.store, "Survival", false, s.items));
  auto second = create_profile(s.store, "Survival.", false, s.items);
  ASSERT_TRUE(second);
  EXPECT_TRUE(std::regex_match(second->id, std::regex("p[0-9a-f]{1,8}"))) << second->id;
  EXPECT_TRUE(std::regex_match(create_profile(s.store, "MAIN.", false, s.items)->id, std::regex("p[0-9a-f]{1,8}")));
}

TEST(CreateProfileTest, RefusesBadAndTakenNames) {
  Store s;
  // Length is counted in characters, not bytes: 39 letters plus one emoji is exactly 40 and is
  // accepted.
  const std::string forty = std::string(39, 'x') + "\U0001F600";  // one character outside the BMP
  ASSERT_TRUE(create_profile(s.store, forty, false, s.items));
  ASSERT_TRUE(create_profile(s.store, "\u00C9t\u00E9", false, s.items));
  EXPECT_TRUE(create_profile(s.store, "\u00E9t\u00E9", false, s.items)) << "non-ASCII case is not folded";

  // Refused: empty, whitespace only, 41 characters, any inner control character (tab, U+0085,
  // DEL), and an existing name in any ASCII case.
  const std::pair<std::string, const char*> cases[] = {
      {"", "badProfileName"},
      {" \t ", "badProfileName"},
      {std::string(41, 'y'), "badProfileName"},
      {"a\tb", "badProfileName"},
      {"a\u0085b", "badProfileName"},
      {"a\x7f", "badProfileName"},
      {"Main", "profileExists"},
      {"mAIN", "profileExists"},
  };
  for (const auto& [name, reason] : cases) {
    auto r = create_profile(s.store, name, false, s.items);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().reason(), reason) << name;
    EXPECT_EQ(r.error().kind, ErrorKind::Other);
  }
  EXPECT_EQ(create_profile(s.store, "", false, s.items).error().message, "profile name must be 1\u201340 characters");
  EXPECT_EQ(create_profile(s.store, "main", false, s.items).error().message,
            "a profile with this name already exists");
  // main plus the three accepted names; no refused call added a row.
  EXPECT_EQ(load_state(s.store).profiles.size(), 4u);
}

// main counts toward the limit, so 31 creations reach 32; at the limit only creation is refused,
// and after one deletion there is room again.
TEST(CreateProfileTest, AtThirtyTwoProfilesOnlyCreateIsRefused) {
  Store s;
  for (int i = 1; i < 32; ++i) ASSERT_TRUE(create_profile(s.store, "P" + std::to_string(i), false, s.items));
  auto r = create_profile(s.store, "One more", false, s.items);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "too many profiles");
  EXPECT_EQ(r.error().reason(), "tooManyProfiles");
  // "P1" and "P2" derived the ids "p1" and "p2".
  EXPECT_TRUE(rename_profile(s.store, "p1", "Renamed"));
  EXPECT_TRUE(delete_profile(s.store, "p2", s.dir / "trash"));
  EXPECT_TRUE(create_profile(s.store, "Fits again", false, s.items));
}

// With copying on, the contents of items 0 and 1 are copied into the stash, and the other stash
// folders are made empty; the live folders keep their files.
TEST(CreateProfileTest, CopiesThePackFoldersOnlyWhenAsked) {
  Store s;
  write_file(s.items[0].path / "rp1/manifest.json", "rp");
  write_file(s.items[1].path / "bp1/manifest.json", "bp");
  write_file(s.items[4].path / "w1/level.dat", "world");
  auto copied = create_profile(s.store, "Copy", true, s.items);
  ASSERT_TRUE(copied);
  auto stash = profile_data_dir(s.store, "copy");
  EXPECT_EQ(read_file(stash / "resource_packs/rp1/manifest.json"), "rp");
  EXPECT_EQ(read_file(stash / "behavior_packs/bp1/manifest.json"), "bp");
  EXPECT_TRUE(is_dir(stash / "skin_packs"));
  EXPECT_TRUE(fs::is_empty(stash / "world_templates"));
  EXPECT_TRUE(fs::is_empty(stash / "minecraftWorlds"));
  EXPECT_EQ(read_file(s.items[0].path / "rp1/manifest.json"), "rp");  // the live folder stays

  // Without copying, every stash folder starts empty.
  ASSERT_TRUE(create_profile(s.store, "Empty", false, s.items));
  EXPECT_TRUE(fs::is_empty(profile_data_dir(s.store, "empty") / "resource_packs"));
}

// The copies of the pack folders leave out the temporary folders of unpacks,
// which the copy's turn in those folders removes when a crash left them.
TEST(CreateProfileTest, CopiesLeaveOutTheTemporaryFoldersOfUnpacks) {
  Store s;
  write_file(s.items[0].path / "rp1/manifest.json", "rp");
  // Neither dot folder reaches the stash or the pack counts, but only the ".orvb-tmp-" one is
  // deleted from the live folder.
  write_file(s.items[0].path / ".orvb-tmp-1a2b/manifest.json", "half unpacked");
  write_file(s.items[1].path / ".orvb-keep/x", "not ours to remove");
  ASSERT_TRUE(create_profile(s.store, "Copy", true, s.items));
  auto stash = profile_data_dir(s.store, "copy");
  EXPECT_EQ(snapshot(stash), (std::map<std::string, std::string>{{"resource_packs/rp1/manifest.json", "rp"}}));
  EXPECT_FALSE(fs::exists(s.items[0].path / ".orvb-tmp-1a2b"));
  EXPECT_TRUE(fs::exists(s.items[1].path / ".orvb-keep/x"));
  // Row 0 counts main's live folders and row 1 the copy's stash; each holds only rp1.
  auto rows = list_profiles(s.store, s.items);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].packs, 1u);
  EXPECT_EQ(rows[1].packs, 1u);
}

// A creation that fails removes what it began, so a second one starts clean;
// and a stash folder that no listed profile owns is never taken over.
TEST(CreateProfileTest, AFailedCopyLeavesNothingAndLeftoversAreNeverReused) {
  Store s;
  write_file(s.items[0].path / "rp1/manifest.json", "rp");
  write_file(s.items[1].path / "bp1/manifest.json", "bp");
  // A FIFO in the tree makes the recursive copy fail partway through, after other files may
  // already have been copied.
  ASSERT_EQ(::mkfifo((s.items[1].path / "bp1/pipe").c_str(), 0600), 0);  // cannot be copied
  auto failed = create_profile(s.store, "Copy", true, s.items);
  ASSERT_FALSE(failed);
  EXPECT_EQ(load_state(s.store).profiles.size(), 1u);
  // The half-built stash is removed; the data folder itself may remain, but only if it is empty.
  EXPECT_TRUE(!fs::exists(s.store / "data") || fs::is_empty(s.store / "data"));

  fs::remove(s.items[1].path / "bp1/pipe");
  auto copied = create_profile(s.store, "Copy", true, s.items);
  ASSERT_TRUE(copied) << copied.error().message;
  // The retry gets the derived id "copy" again, which shows the failed attempt left no listed or
  // on-disk trace.
  EXPECT_EQ(copied->id, "copy");
  EXPECT_EQ(snapshot(profile_data_dir(s.store, "copy")),
            (std::map<std::string, std::string>{{"behavior_packs/bp1/manifest.json", "bp"},
                                                {"resource_packs/rp1/manifest.json", "rp"}}));

  // Left by a profile list that was lost, or by an older version's failed creation.
  write_file(profile_data_dir(s.store, "again") / "resource_packs/junk/manifest.json", "junk");
  // A stash folder for "again" exists but no listed profile owns it, so creation takes a random id
  // and leaves that folder's content untouched.
  auto again = create_profile(s.store, "Again", true, s.items);
  ASSERT_TRUE(again);
  EXPECT_TRUE(std::regex_match(again->id, std::regex("p[0-9a-f]{1,8}"))) << again->id;
  EXPECT_FALSE(fs::exists(profile_data_dir(s.store, again->id) / "resource_packs/junk"));
  EXPECT_EQ(read_file(profile_data_dir(s.store, "again") / "resource_packs/junk/manifest.json"), "junk");
}

TEST(CreateProfileTest, AFolderFailureIsReportedAndNothingIsListed) {
  Store s;
  // A file where the data folder belongs makes stash creation fail with an Io error, and the list
  // is not saved with the new row.
  write_file(s.store / "data", "a file where the stash folders go");
  auto r = create_profile(s.store, "X", false, s.items);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Io);
  EXPECT_EQ(load_state(s.store).profiles.size(), 1u);
}

TEST(RenameProfileTest, ChecksTheNameThenTheIdAndTouchesNoFolder) {
  Store s;
  ASSERT_TRUE(create_profile(s.store, "Survival", false, s.items));
  // Renaming to its own name in another case is not a clash; the name is trimmed, while the id and
  // the stash folder stay the same.
  ASSERT_TRUE(rename_profile(s.store, "survival", "  SURVIVAL "));  // its own name in another case
  EXPECT_EQ(load_state(s.store).profiles[1].name, "SURVIVAL");
  EXPECT_EQ(load_state(s.store).profiles[1].id, "survival");
  EXPECT_TRUE(is_dir(profile_data_dir(s.store, "survival")));

  // Name checks run before the id lookup, so an unknown id paired with a taken name reports
  // profileExists rather than profileNotFound.
  auto taken = rename_profile(s.store, "nobody", "main");  // the name is checked first
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().reason(), "profileExists");
  auto missing = rename_profile(s.store, "nobody", "Free");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
  EXPECT_EQ(missing.error().message, "profile not found");
  EXPECT_EQ(missing.error().reason(), "profileNotFound");
  EXPECT_EQ(rename_profile(s.store, "survival", "").error().reason(), "badProfileName");
}

TEST(DeleteProfileTest, MovesTheStashToTheTrashAndUnlists) {
  Store s;
  ASSERT_TRUE(create_profile(s.store, "Survival", false, s.items));
  write_file(profile_data_dir(s.store, "survival") / "minecraftWorlds/w/level.dat", "keep me");
  ASSERT_TRUE(delete_profile(s.store, "survival", s.dir / "trash"));
  EXPECT_EQ(ids(load_state(s.store)), std::vector<std::string>{"main"});
  EXPECT_FALSE(fs::exists(profile_data_dir(s.store, "survival")));
  auto trashed = *fs::directory_iterator(s.dir / "trash");
  // Only the suffix of the trash entry is checked; the stash moves there with its contents intact.
  EXPECT_TRUE(trashed.path().filename().string().ends_with("-survival"));
  EXPECT_EQ(read_file(trashed.path() / "minecraftWorlds/w/level.dat"), "keep me");
}

TEST(DeleteProfileTest, RefusesTheActiveAndUnknownAndKeepsTheListOnFailure) {
  Store s;
  auto active = delete_profile(s.store, "main", s.dir / "trash");
  ASSERT_FALSE(active);
  EXPECT_EQ(active.error().message, "switch to another profile before deleting this one");
  EXPECT_EQ(active.error().reason(), "profileActive");
  EXPECT_EQ(delete_profile(s.store, "nobody", s.dir / "trash").error().reason(), "profileNotFound");

  ASSERT_TRUE(create_profile(s.store, "A", false, s.items));
  // With the trash path blocked by a file the move fails, and the profile stays listed.
  write_file(s.dir / "trash", "a file, not a folder");
  ASSERT_FALSE(delete_profile(s.store, "a", s.dir / "trash"));
  EXPECT_EQ(load_state(s.store).profiles.size(), 2u);

  fs::remove_all(profile_data_dir(s.store, "a"));  // a missing stash still unlists
  ASSERT_TRUE(delete_profile(s.store, "a", s.dir / "trash"));
  EXPECT_EQ(load_state(s.store).profiles.size(), 1u);
}

// For the active profile the counts come from the live items: packs counts folders in items 0 and
// 3 (rp1, rp2, wt1) and worlds counts folders in item 4, ignoring plain files, with bytes left at
// 0. For other profiles the counts come from the stash, and bytes sums its file sizes: 5 + 10 + 3
// = 18.
TEST(ListProfilesTest, CountsLiveFoldersForTheActiveAndStashesForTheOthers) {
  Store s;
  write_file(s.items[0].path / "rp1/manifest.json", "x");
  write_file(s.items[0].path / "rp2/manifest.json", "x");
  write_file(s.items[0].path / "loose.txt", "not a pack");
  write_file(s.items[3].path / "wt1/level.dat", "x");
  write_file(s.items[4].path / "w1/level.dat", "x");
  write_file(s.items[4].path / "notaworld", "a file");
  ASSERT_TRUE(create_profile(s.store, "Other", false, s.items));
  auto stash = profile_data_dir(s.store, "other");
  write_file(stash / "behavior_packs/bp/manifest.json", "12345");
  write_file(stash / "minecraftWorlds/w/level.dat", "1234567890");
  write_file(stash / "minecraftWorlds/w2/db/1.ldb", "abc");

  auto rows = list_profiles(s.store, s.items);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[0].active);
  EXPECT_EQ(rows[0].packs, 3u);
  EXPECT_EQ(rows[0].worlds, 1u);
  EXPECT_EQ(rows[0].bytes, 0u);
  EXPECT_FALSE(rows[1].active);
  EXPECT_EQ(rows[1].profile.id, "other");
  EXPECT_EQ(rows[1].packs, 1u);
  EXPECT_EQ(rows[1].worlds, 2u);
  EXPECT_EQ(rows[1].bytes, 18u);
  // Listing leaves no switch journal behind.
  EXPECT_FALSE(fs::exists(s.store / "switch.json"));
}

TEST(ListProfilesTest, EmptyStoreListsTheDefaultAndWritesNothing) {
  Store s;
  auto rows = list_profiles(s.store, s.items);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].profile.name, "Main");
  EXPECT_TRUE(rows[0].active);
  EXPECT_EQ(rows[0].packs + rows[0].worlds, 0u);
  // Listing an absent store returns the default row without creating the folder.
  EXPECT_FALSE(fs::exists(s.store));
}

// An unreadable list is not preserved once a change is written: the change is applied to the
// default, giving main and then new.
TEST(ProfileStoreTest, AnUnreadableListIsReplacedByTheDefaultPlusTheChange) {
  Store s;
  write_file(s.store / "profiles.json", "{broken");
  ASSERT_TRUE(create_profile(s.store, "New", false, s.items));
  EXPECT_EQ(ids(load_state(s.store)), (std::vector<std::string>{"main", "new"}));
}

// A write cut short by a crash leaves its temporary file; the next operation
// on the store, which takes the store's lock, clears them.
TEST(ProfileStoreTest, TheNextOperationRemovesTemporariesLeftByACrash) {
  Store s;
  ASSERT_TRUE(save_state(s.store, default_state()));
  // Only "profiles." and "switch." temporaries with a hex token are cleared, and even a listing
  // clears them; a .tmp file with another prefix is left alone.
  const char* stale[] = {"profiles.0123456789abcdef.tmp", "switch.fedcba9876543210.tmp"};
  for (const char* name : stale) write_file(s.store / name, "{\"half\":");
  write_file(s.store / "notes.0123456789abcdef.tmp", "not ours");

  EXPECT_EQ(list_profiles(s.store, s.items).size(), 1u);
  for (const char* name : stale) EXPECT_FALSE(fs::exists(s.store / name)) << name;
  EXPECT_TRUE(fs::exists(s.store / "notes.0123456789abcdef.tmp"));
  EXPECT_TRUE(fs::exists(s.store / kProfilesFile));

  // Rename clears them as well.
  write_file(s.store / stale[0], "{");
  ASSERT_TRUE(rename_profile(s.store, "main", "Everyday"));
  EXPECT_FALSE(fs::exists(s.store / stale[0]));
}

TEST(PathComponentTest, AcceptsOnlyOneFolderName) {
  // Dotted names other than "." and ".." pass, "..." included.
  for (const char* ok : {"main", "p1a2b3", "my-world", "main_", "a.b", "..."}) EXPECT_TRUE(is_path_component(ok)) << ok;
  // Refused: empty, ".", "..", either slash, a drive-like "C:", and an embedded NUL, which the
  // explicit length of 3 keeps in the view.
  for (std::string_view bad : {std::string_view(""), std::string_view("."), std::string_view(".."),
                                std::string_view("a/b"), std::string_view("/"), std::string_view("a\\b"),
                                std::string_view("C:"), std::string_view("a\0b", 3)})
    EXPECT_FALSE(is_path_component(bad)) << bad;
}

}  // namespace
}  // namespace orv::bedrock
