/*
 * Tests world reading, world and backup listing, world id checks, deletion into a trash folder and
 * the JSON of a worlds list, each against folders built in its own `TempDir`, so no test sees
 * another's files. `Nbt` appends little-endian NBT bytes to a string. `level_dat` wraps entries in
 * a root compound behind an 8-byte header. `make_world` writes that `level.dat`, and optionally a
 * `levelname.txt`, into a world folder.
 */
#include "orv/bedrock/worlds.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "orv_testing/source_dir.h"
#include "orv_testing/temp_dir.h"

namespace orv::bedrock {
namespace {

namespace fs = std::filesystem;
using orv::testing::read_file;
using orv::testing::TempDir;
using orv::testing::write_file;

// Resolved from this source file's own path, so the fixtures are found whatever the working
// directory is.
const fs::path kFixtures = orv::testing::source_dir(__FILE__) / "fixtures" / "nbt";

// Minimal little-endian level.dat: a root compound of the given entries.
struct Nbt {
  // The bytes built so far; each method appends to it and returns `*this`, so calls chain.
  std::string b;
  Nbt& u8(int v) { b.push_back(static_cast<char>(v)); return *this; }
  Nbt& i32(std::int64_t v) {
    // Low byte first, shifted as unsigned so negative values are well defined: 0x01020304 gives 04
    // 03 02 01. Takes a 64-bit value so callers can pass halves masked to 32 bits.
    for (int i = 0; i < 4; ++i) u8(static_cast<int>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xff));
    return *this;
  }
  // Two 32-bit halves, low half first: -1 gives eight 0xff bytes.
  Nbt& i64(std::int64_t v) { return i32(v & 0xffffffff).i32((v >> 32) & 0xffffffff); }
  Nbt& name(std::string_view s) {
    // The length prefix is the size's low byte then 0, which holds only for strings under 256
    // bytes; used for keys and String values alike.
    u8(static_cast<int>(s.size())).u8(0);
    b.append(s);
    return *this;
  }
  // A named tag header (type id, then key); the caller appends the value.
  Nbt& entry(int id, std::string_view key) { return u8(id).name(key); }
};
std::string level_dat(const std::string& entries) {
  // Root compound (id 10, empty name), the entries, then a 0 end tag. With no entries the body is
  // 4 bytes and the file 12.
  auto body = Nbt{}.entry(10, "").b + entries + '\0';
  // Header: the value 10, then the body's length.
  return Nbt{}.i32(10).i32(static_cast<std::int64_t>(body.size())).b + body;
}
// Id 4 is a Long, so `LastPlayed` holds `t`.
std::string played_at(std::int64_t t) { return level_dat(Nbt{}.entry(4, "LastPlayed").i64(t).b); }

void make_world(const fs::path& dir, const std::string& level, const char* level_name = nullptr) {
  write_file(dir / "level.dat", level);
  // A null `level_name` leaves `levelname.txt` absent, which is not the same as an empty one.
  if (level_name) write_file(dir / "levelname.txt", level_name);
}

TEST(ReadWorld, FixtureWrittenByAnIndependentWriter) {
  TempDir tmp;
  auto dir = tmp / "AbCdEf";
  make_world(dir, read_file(kFixtures / "level_full.dat"));
  write_file(dir / "world_icon.jpeg", "jpeg");
  write_file(dir / "db" / "CURRENT", "12345");

  auto w = read_world(dir);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->id, "AbCdEf");
  EXPECT_EQ(w->dir, dir);
  EXPECT_EQ(w->name, "Sunny Hills");
  EXPECT_EQ(w->icon, dir / "world_icon.jpeg");
  EXPECT_EQ(w->gameType, 1);
  EXPECT_EQ(w->seed, -1234567890123);
  EXPECT_EQ(w->lastPlayed, 1700000000);
  EXPECT_EQ(w->version, "1.21.50");
  // The size counts every file in the world folder: `level.dat`, 4 bytes of icon and 5 of
  // `db/CURRENT`.
  EXPECT_EQ(w->size, fs::file_size(dir / "level.dat") + 4 + 5);
  EXPECT_TRUE(w->experiments);
  EXPECT_EQ(w->broken, std::nullopt);
}

// The fixture stores known keys under the wrong tag types; each is read as absent except where a
// comment says otherwise.
TEST(ReadWorld, ValuesOfOtherTypesCountAsAbsent) {
  TempDir tmp;
  make_world(tmp / "w", read_file(kFixtures / "level_odd.dat"));
  auto w = read_world(tmp / "w");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->name, "");  // an empty LevelName is still the name
  EXPECT_EQ(w->icon, std::nullopt);
  EXPECT_EQ(w->gameType, 0);  // a Byte widens
  EXPECT_EQ(w->seed, std::nullopt);  // a String is no integer
  EXPECT_EQ(w->lastPlayed, std::nullopt);
  EXPECT_EQ(w->version, std::nullopt);  // a list of Strings
  EXPECT_FALSE(w->experiments);  // only the bookkeeping flag and a 2
}

// Name preference: trimmed, valid UTF-8 `levelname.txt` within `kLevelNameTxtCap`, then a String
// `LevelName`, then the folder name.
TEST(ReadWorld, NameRules) {
  struct Case {
    const char* what;
    std::optional<std::string> level_name_txt;
    std::string level_dat;
    const char* name;
  };
  // Id 8 is a String value, written with the same length prefix as a key.
  auto with_name = level_dat(Nbt{}.entry(8, "LevelName").name("From Dat").b);
  const Case cases[] = {
      {"levelname.txt wins, trimmed", "  \tMy World \n", with_name, "My World"},
      {"only spaces falls back to LevelName", "   ", with_name, "From Dat"},
      {"not UTF-8 counts as absent", "\xff\xfe", with_name, "From Dat"},
      {"larger than any name counts as unreadable", std::string(kLevelNameTxtCap + 1, 'a'), with_name, "From Dat"},
      {"neither gives the id", std::nullopt, level_dat(""), "the-id"},
      {"LevelName not a String gives the id", std::nullopt, level_dat(Nbt{}.entry(3, "LevelName").i32(4).b),
       "the-id"},
      {"broken level.dat uses levelname.txt", "Kept", "garbage", "Kept"},
      {"broken level.dat without levelname.txt", std::nullopt, "garbage", "the-id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    make_world(tmp / "the-id", c.level_dat, c.level_name_txt ? c.level_name_txt->c_str() : nullptr);
    auto w = read_world(tmp / "the-id");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->name, c.name);
  }
}

// `version` joins the Int list's entries with dots, at most three of them, and is absent for an
// empty list. `experiments` is true only when a flag other than the two bookkeeping keys holds
// exactly 1.
TEST(ReadWorld, VersionAndExperiments) {
  auto ints = [](std::initializer_list<int> v) {
    Nbt n;
    // Id 9 is a list; its element type 3 (Int) and count come before the values.
    n.entry(9, "lastOpenedWithVersion").u8(3).i32(static_cast<std::int64_t>(v.size()));
    for (int x : v) n.i32(x);
    return n.b;
  };
  auto experiments = [](std::initializer_list<std::pair<const char*, int>> flags) {
    Nbt n;
    n.entry(10, "experiments");
    for (auto [k, v] : flags) n.entry(1, k).u8(v);
    // End tag closing the experiments compound.
    n.u8(0);
    return n.b;
  };
  struct Case {
    const char* what;
    std::string entries;
    std::optional<std::string> version;
    bool experiments;
  };
  const Case cases[] = {
      {"five ints", ints({1, 21, 50, 0, 1}), "1.21.50", false},
      {"two ints", ints({1, 2}), "1.2", false},
      {"empty list", ints({}), std::nullopt, false},
      {"ever used only", experiments({{"experiments_ever_used", 1}, {"saved_with_toggled_experiments", 1}}),
       std::nullopt, false},
      {"one toggle on", experiments({{"experiments_ever_used", 1}, {"gametest", 1}}), std::nullopt, true},
      {"toggle at 2", experiments({{"gametest", 2}}), std::nullopt, false},
      {"experiments not a compound", Nbt{}.entry(1, "experiments").u8(1).b, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    make_world(tmp / "w", level_dat(c.entries));
    auto w = read_world(tmp / "w");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->version, c.version);
    EXPECT_EQ(w->experiments, c.experiments);
  }
}

// Not a world: a folder named like the tool's temporary folders (even with a valid `level.dat`),
// an empty folder, a `level.dat` that is a folder, a missing path, and `/`.
TEST(ReadWorld, NotAWorld) {
  TempDir tmp;
  make_world(tmp / ".orvb-tmp-1f", played_at(1));
  fs::create_directories(tmp / "empty");
  fs::create_directories(tmp / "dir-level" / "level.dat");
  EXPECT_FALSE(read_world(tmp / ".orvb-tmp-1f"));
  EXPECT_FALSE(read_world(tmp / "empty"));
  EXPECT_FALSE(read_world(tmp / "dir-level"));
  EXPECT_FALSE(read_world(tmp / "missing"));
  EXPECT_FALSE(read_world(fs::path("/")));
}

// Order is `lastPlayed` descending, then name by byte order. "linked" (7) sits between 9 and 5.
// The broken world and "zed" have no `LastPlayed`, count as 0 and fall to the end by name. The
// symlinked folder is listed; the temporary folder, the folder without `level.dat` and the plain
// file are not.
TEST(ListWorlds, OrderAndWhatIsListed) {
  TempDir tmp;
  auto worlds = tmp / "minecraftWorlds";
  make_world(worlds / "a", played_at(5), "beta");
  make_world(worlds / "b", played_at(9), "old");
  make_world(worlds / "c", level_dat(""), "zed");  // no LastPlayed: counts as 0
  make_world(worlds / "d", played_at(5), "Alpha");  // upper case before lower
  make_world(worlds / "e", played_at(5), "alpha");
  make_world(worlds / "f", "\x01\x02", "broken one");  // listed with `broken`
  make_world(worlds / ".orvb-tmp-9", played_at(100));
  fs::create_directories(worlds / "no-level");
  write_file(worlds / "file.txt", "x");
  make_world(tmp / "elsewhere", played_at(7), "linked");
  fs::create_directory_symlink(tmp / "elsewhere", worlds / "link");

  auto list = list_worlds(worlds);
  std::vector<std::string> names;
  for (const auto& w : list) names.push_back(w.name);
  EXPECT_EQ(names, (std::vector<std::string>{"old", "linked", "Alpha", "alpha", "beta", "broken one", "zed"}));
  // Index 5 is "broken one", whose 2-byte `level.dat` is rejected as too short.
  EXPECT_EQ(list[5].broken, "level.dat: too short");
  // A missing folder lists nothing rather than failing.
  EXPECT_TRUE(list_worlds(tmp / "missing").empty());
}

// A forged level.dat must cost that one world, not the listing.
TEST(ListWorlds, HostileLevelDatIsListedAsBroken) {
  TempDir tmp;
  auto worlds = tmp / "w";
  make_world(worlds / "good", played_at(3), "Good");
  // Larger than the reader takes in, with a list whose count only the whole
  // file could back.
  const auto file_size = static_cast<std::size_t>(kLevelDatCap) + (1u << 20);
  // The header claims a 0x7fffffff-byte body and a list of compounds with nearly `file_size`
  // entries. The file is 1 MiB over `kLevelDatCap`, so the expected error shows it is refused by
  // size before any parsing.
  auto hostile = Nbt{}.i32(10).i32(0x7fffffff).entry(10, "").entry(9, "l").u8(10).i32(file_size - 100).b;
  hostile.resize(file_size, '\0');
  make_world(worlds / "bad", hostile, "Bad");

  auto list = list_worlds(worlds);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "Good");
  EXPECT_EQ(list[0].broken, std::nullopt);
  EXPECT_EQ(list[1].name, "Bad");
  EXPECT_EQ(list[1].broken, "level.dat: file too large (" + std::to_string(file_size) + " bytes)");
  // `size` is the padded `level.dat` plus the 3 bytes of "Bad".
  EXPECT_EQ(list[1].size, hostile.size() + 3);
}

// A sound level.dat of any size up to the cap is read; one byte more is
// listed as broken with its size, never with a defect it does not have.
TEST(ListWorlds, LargeLevelDatUpToTheCapIsRead) {
  // The cap is 16 MiB.
  EXPECT_EQ(kLevelDatCap, 16u << 20);
  // LastPlayed, then a byte array that pads the file to `total` bytes.
  auto sized = [](std::size_t total) {
    auto with_blob = [](std::size_t n) {
      return level_dat(Nbt{}.entry(4, "LastPlayed").i64(7).entry(7, "Blob").i32(static_cast<std::int64_t>(n)).b +
                       std::string(n, 'x'));
    };
    // `with_blob(0)` is the fixed overhead: 21 bytes for `LastPlayed`, 11 for the empty byte array
    // (id 7), 3 for the root tag, 1 for the end tag and 8 for the header, 44 in all. Asking for
    // `total - 44` blob bytes makes the file exactly `total` long.
    return with_blob(total - with_blob(0).size());
  };
  struct Case {
    std::size_t total;
    std::optional<std::string> broken;
  };
  const Case cases[] = {
      {2u << 20, std::nullopt},
      {kLevelDatCap, std::nullopt},
      {kLevelDatCap + 1, "level.dat: file too large (" + std::to_string(kLevelDatCap + 1) + " bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.total);
    TempDir tmp;
    auto level = sized(c.total);
    ASSERT_EQ(level.size(), c.total);
    make_world(tmp / "big", level, "Big");
    // The temp folder itself is the worlds folder, holding only "big".
    auto list = list_worlds(tmp.path());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "Big");
    EXPECT_EQ(list[0].broken, c.broken);
    // A file over the cap is never parsed, so even its `LastPlayed` is absent.
    EXPECT_EQ(list[0].lastPlayed, c.broken ? std::nullopt : std::optional<std::int64_t>(7));
  }
}

// Only names ending in lower-case ".mcworld" are backups. Upper case, ".part" and the bare
// ".mcworld" are left out. Newest modification comes first.
TEST(ListBackups, ExtensionAndOrder) {
  TempDir tmp;
  auto dir = tmp / "backups";
  write_file(dir / "old.mcworld", "12");
  write_file(dir / "new.mcworld", "1234");
  write_file(dir / "CAPS.MCWORLD", "x");
  write_file(dir / "w_1_20240101-000000.mcworld.part", "x");
  write_file(dir / ".mcworld", "x");
  auto now = fs::file_time_type::clock::now();
  fs::last_write_time(dir / "old.mcworld", now - std::chrono::hours(2));
  fs::last_write_time(dir / "new.mcworld", now - std::chrono::hours(1));

  auto list = list_backups(dir);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].file, "new.mcworld");
  EXPECT_EQ(list[0].path, (dir / "new.mcworld").string());
  EXPECT_EQ(list[0].size, 4u);
  EXPECT_EQ(list[1].file, "old.mcworld");
  // `modified` is whole seconds since the Unix epoch, converted from the file clock through
  // `to_sys`.
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                  std::chrono::file_clock::to_sys(now - std::chrono::hours(1)).time_since_epoch())
                  .count();
  EXPECT_EQ(list[0].modified, static_cast<std::uint64_t>(secs));
  EXPECT_TRUE(list_backups(tmp / "missing").empty());
}

// Only what a restore can read as a file is a backup: a FIFO, a device, a
// folder or a dangling link with a backup's name is not listed, nor opened
// (the FIFO has no writer, so opening it would never end). A link to a backup
// is listed with the size and time of the file it names.
TEST(ListBackups, RegularFilesOnly) {
  TempDir tmp;
  auto dir = tmp / "backups";
  write_file(dir / "plain.mcworld", "1234");
  write_file(tmp / "elsewhere" / "linked", "12345678901");
  fs::create_symlink(tmp / "elsewhere" / "linked", dir / "linked.mcworld");
  // `ASSERT` stops the test if the FIFO cannot be made, since the rest relies on it.
  ASSERT_EQ(::mkfifo((dir / "pipe.mcworld").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir / "zero.mcworld");
  fs::create_symlink(tmp / "gone", dir / "gone.mcworld");
  fs::create_directories(dir / "folder.mcworld" / "inner.mcworld");
  auto now = fs::file_time_type::clock::now();
  fs::last_write_time(dir / "plain.mcworld", now - std::chrono::hours(1));
  // The link's target is older than the plain file, so the link sorts second, showing the target's
  // time is used.
  fs::last_write_time(tmp / "elsewhere" / "linked", now - std::chrono::hours(2));

  auto list = list_backups(dir);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].file, "plain.mcworld");
  EXPECT_EQ(list[0].size, 4u);
  EXPECT_EQ(list[1].file, "linked.mcworld");
  EXPECT_EQ(list[1].path, (dir / "linked.mcworld").string());
  EXPECT_EQ(list[1].size, 11u);
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                  std::chrono::file_clock::to_sys(now - std::chrono::hours(2)).time_since_epoch())
                  .count();
  EXPECT_EQ(list[1].modified, static_cast<std::uint64_t>(secs));
}

// Malformed ids (empty, dot names, path separators of either kind, a colon) fail as `UnsafePath`.
// Well-formed ids that do not name a world folder under `worlds` fail as `NotFound`, including a
// symlink that leads outside it.
TEST(CheckWorldId, RefusesAndFinds) {
  TempDir tmp;
  auto worlds = tmp / "worlds";
  make_world(worlds / "ok", played_at(1));
  fs::create_directories(worlds / "no-level");
  make_world(tmp / "outside", played_at(1));
  fs::create_directory_symlink(tmp / "outside", worlds / "escape");

  // "../outside" is refused for its '/', before any lookup.
  for (std::string id : {"", ".", "..", "a/b", "a\\b", "c:x", "../outside"}) {
    SCOPED_TRACE(id);
    auto r = check_world_id(worlds, id);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::UnsafePath);
    EXPECT_EQ(r.error().message, "bad world id");
    EXPECT_EQ(r.error().context, (std::map<std::string, std::string>{{"id", id}, {"reason", "badWorldId"}}));
  }
  for (std::string id : {"no-level", "missing", "escape"}) {
    SCOPED_TRACE(id);
    auto r = check_world_id(worlds, id);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::NotFound);
    EXPECT_EQ(r.error().message, "world not found");
    EXPECT_EQ(r.error().context, (std::map<std::string, std::string>{{"id", id}, {"reason", "worldNotFound"}}));
  }
  auto ok = check_world_id(worlds, "ok");
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, worlds / "ok");
}

TEST(DeleteWorld, MovesIntoTheTrash) {
  TempDir tmp;
  auto worlds = tmp / "worlds";
  make_world(worlds / "w1", played_at(1), "One");
  auto moved = delete_world(worlds, "w1", tmp / "trash");
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_FALSE(fs::exists(worlds / "w1"));
  EXPECT_EQ(moved->parent_path(), tmp / "trash");
  // The trash name ends in "-" and the id, and the folder's contents move with it.
  EXPECT_TRUE(moved->filename().string().ends_with("-w1"));
  EXPECT_EQ(read_file(*moved / "levelname.txt"), "One");
  // Once moved, the id no longer names a world.
  EXPECT_EQ(delete_world(worlds, "w1", tmp / "trash").error().reason(), "worldNotFound");
  EXPECT_EQ(delete_world(worlds, "..", tmp / "trash").error().reason(), "badWorldId");
}

// Keys follow field order, unset optionals are written as null and the list's unset `dir` too.
// `BackupInfo`'s fields here are path, file, size, modified.
TEST(WorldsJson, KeysInOrderAndNulls) {
  WorldsList list;
  WorldInfo w;
  w.id = "id";
  w.dir = "/w/id";
  w.name = "N";
  w.lastPlayed = -1;
  w.size = 7;
  list.worlds.push_back(w);
  list.backups.push_back(BackupInfo{"/b/x.mcworld", "x.mcworld", 3, 4});
  EXPECT_EQ(json::write_compact(list),
            R"({"dir":null,"worlds":[{"id":"id","dir":"/w/id","name":"N","icon":null,"gameType":null,)"
            R"("seed":null,"lastPlayed":-1,"version":null,"size":7,"experiments":false,"broken":null}],)"
            R"("backups":[{"path":"/b/x.mcworld","file":"x.mcworld","size":3,"modified":4}]})");
}

}  // namespace
}  // namespace orv::bedrock
