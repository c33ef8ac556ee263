/*
 * Tests the file-system helpers against real temporary folders: the app root chosen from
 * environment variables, UTC time stamps, moving items aside into a trash folder under stamped and
 * numbered names (also across file systems), free-name numbering, atomic writes, removal of
 * leftover temporaries, tree copies and folder sizes. EnvGuard changes the process-wide
 * environment and puts it back when it is destroyed, so each test that uses it leaves the
 * variables as it found them.
 */
#include "orv/bedrock/fsutil.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <set>

#include "orv_testing/temp_dir.h"

namespace orv::bedrock {
namespace {

using orv::testing::read_file;
using orv::testing::TempDir;
using orv::testing::write_file;

// Sets or unsets environment variables for one test, restoring them after.
class EnvGuard {
 public:
  // Saves the original value only the first time a name is set, so a second set within the same
  // test cannot overwrite the saved original with a test value; a null value unsets the variable.
  void set(const char* name, const char* value) {
    if (!saved_.contains(name)) {
      const char* old = ::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  // Restores every saved variable, unsetting the ones that were absent before the test; each name
  // is saved once, so the order of restoring does not matter.
  ~EnvGuard() {
    for (auto& [name, value] : saved_) value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
  }

 private:
  // Variable name mapped to its value before the test; nullopt means the variable was unset.
  std::map<std::string, std::optional<std::string>> saved_;
};

// Checks the order of precedence: ORVB_HOME as it is, then LOCALAPPDATA plus "ORMBedrock", then
// HOME plus ".local/share/ORMBedrock". Setting the winner to "" passes the choice down to the next
// variable.
TEST(AppRootTest, ChoosesTheFirstSetVariable) {
  EnvGuard env;
  env.set("ORVB_HOME", "/data/orvb");
  env.set("LOCALAPPDATA", "/local");
  env.set("HOME", "/home/u");
  EXPECT_EQ(app_root(), fs::path("/data/orvb"));
  env.set("ORVB_HOME", "");
  EXPECT_EQ(app_root(), fs::path("/local/ORMBedrock"));
  env.set("LOCALAPPDATA", "");  // empty counts as unset
  EXPECT_EQ(app_root(), fs::path("/home/u/.local/share/ORMBedrock"));
  env.set("HOME", nullptr);
  // With HOME unset and the other two empty, the test only requires some absolute path.
  EXPECT_TRUE(app_root().is_absolute());
}

// The format is yyyymmdd-hhmmss in UTC. The epoch gives "19700101-000000", and 30 hours before the
// epoch clamps to that same string. 29 February 2024 at 23:05:09 gives "20240229-230509", which
// checks a leap day.
TEST(StampTest, FormatsUtcAndClampsBefore1970) {
  using namespace std::chrono;
  EXPECT_EQ(stamp_at(system_clock::time_point{}), "19700101-000000");
  EXPECT_EQ(stamp_at(system_clock::time_point{} - hours(30)), "19700101-000000");
  EXPECT_EQ(stamp_at(sys_days{year{2024} / 2 / 29} + hours(23) + minutes(5) + seconds(9)), "20240229-230509");
  // 8 date digits, a dash and 6 time digits make 15 characters.
  EXPECT_EQ(now_stamp().size(), 15u);
}

TEST(MoveAsideTest, MovesUnderAStampedNameAndNeverReplaces) {
  TempDir dir;
  write_file(dir / "MyPack/manifest.json", "{}");
  auto trash = dir / "trash";
  // Take the names of this second and the next so the mover must number.
  auto stamp = now_stamp();
  // The stamped name is already taken, so the mover must pick another name, and the folder already
  // there must keep its content.
  write_file(trash / (stamp + "-MyPack") / "old", "keep");

  auto moved = move_aside(dir / "MyPack", trash);
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_FALSE(fs::exists(dir / "MyPack"));
  EXPECT_EQ(read_file(*moved / "manifest.json"), "{}");
  EXPECT_EQ(read_file(trash / (stamp + "-MyPack") / "old"), "keep");
  auto name = moved->filename().string();
  // If the second changed before the move, the name starts with a newer stamp and no suffix is
  // needed, so the exact name is checked only in this case.
  if (name.starts_with(stamp)) {
    EXPECT_EQ(name, stamp + "-MyPack-1");
  }
}

// Each candidate takes a fresh stamp, so the exact names hold only while the
// second does not change under the test.
TEST(MoveAsideTest, EmptyTrashGetsTheStampedNameThenNumbersCount) {
  TempDir dir;
  auto trash = dir / "trash";
  write_file(dir / "MyPack/a", "1");
  auto stamp = now_stamp();
  auto first = move_aside(dir / "MyPack", trash);
  ASSERT_TRUE(first) << first.error().message;
  // Compares stamps again so that a second rolling over between taking the stamp and the move does
  // not fail the test.
  if (now_stamp() == stamp) {
    EXPECT_EQ(*first, trash / (stamp + "-MyPack"));
  }

  stamp = now_stamp();
  // The plain stamped name and its "-1" form are both taken, so the next free candidate is "-2".
  // Numbering here starts at 1, unlike unique_path, which starts at 2.
  write_file(trash / (stamp + "-MyPack") / "old", "");
  write_file(trash / (stamp + "-MyPack-1") / "old", "");
  write_file(dir / "MyPack/b", "2");
  auto third = move_aside(dir / "MyPack", trash);
  ASSERT_TRUE(third) << third.error().message;
  EXPECT_EQ(read_file(*third / "b"), "2");
  if (now_stamp() == stamp) {
    EXPECT_EQ(*third, trash / (stamp + "-MyPack-2"));
  }
}

// A missing source gives ErrorKind::NotFound.
TEST(MoveAsideTest, MissingItemIsNotFound) {
  TempDir dir;
  auto r = move_aside(dir / "nothing", dir / "trash");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::NotFound);
}

TEST(MoveAsideTest, TrailingSeparatorKeepsTheName) {
  TempDir dir;
  write_file(dir / "x/a", "1");
  // With a trailing separator, std::filesystem gives an empty filename(), yet the moved item must
  // still be named "<stamp>-x".
  auto r = move_aside(fs::path((dir / "x").string() + "/"), dir / "trash");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(r->filename().string().ends_with("-x"));
  EXPECT_EQ(read_file(*r / "a"), "1");
}

TEST(MoveAsideTest, CopiesAcrossDevices) {
  struct stat shm{}, tmp{};
  TempDir dir;
  // Runs only when /dev/shm can be stat'ed and lies on another device than the temp folder;
  // otherwise the test is skipped.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.path().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev)
    GTEST_SKIP() << "no second file system at hand";
  char pattern[] = "/dev/shm/orvb-test-XXXXXX";
  // mkdtemp fills in the XXXXXX in place, so the pattern has to be a writable char array.
  ASSERT_TRUE(::mkdtemp(pattern));
  fs::path other = pattern;
  write_file(other / "World/level.dat", "nbt");
  write_file(other / "installed.json", "[");
  auto r = move_aside(other / "World", dir / "trash");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(read_file(*r / "level.dat"), "nbt");
  EXPECT_FALSE(fs::exists(other / "World"));
  // A file goes the same way; neither leaves a temporary on either side.
  auto file = move_aside(other / "installed.json", dir / "trash");
  ASSERT_TRUE(file) << file.error().message;
  EXPECT_EQ(read_file(*file), "[");
  // An empty source folder shows nothing was left behind there; the exact set of trash entries
  // shows no temporary was left on the trash side.
  EXPECT_TRUE(fs::is_empty(other));
  std::set<fs::path> in_trash;
  for (const auto& e : fs::directory_iterator(dir / "trash")) in_trash.insert(e.path());
  EXPECT_EQ(in_trash, (std::set<fs::path>{*r, *file}));
  fs::remove_all(other);
}

// A free base name is returned as it is; after that the suffixes count from 2, so with "name" and
// "name-2" taken the result is "name-3".
TEST(UniquePathTest, NumbersFromTwo) {
  TempDir dir;
  EXPECT_EQ(unique_path(dir.path(), "name"), dir / "name");
  write_file(dir / "name", "");
  write_file(dir / "name-2", "");
  EXPECT_EQ(unique_path(dir.path(), "name"), dir / "name-3");
}

TEST(AtomicWriteTest, ReplacesContentAndLeavesNoTemporaryFile) {
  TempDir dir;
  auto target = dir / "sub" / "profiles.json";
  // The missing "sub" parent is created by the first write.
  ASSERT_TRUE(atomic_write(target, "one"));
  ASSERT_TRUE(atomic_write(target, "two"));
  EXPECT_EQ(read_file(target), "two");
  int entries = 0;
  // Counts directory entries; exactly one means no temporary file remains beside the target.
  for (auto& e : fs::directory_iterator(dir / "sub")) entries += 1, (void)e;
  EXPECT_EQ(entries, 1);
}

// The first write fails because its parent path is a file. The second fails because the target is
// a directory that is not empty. In neither case may the unrelated target change.
TEST(AtomicWriteTest, FailureKeepsTheOldFile) {
  TempDir dir;
  auto target = dir / "installed.json";
  write_file(target, "old");
  // A folder where the parent should be makes every step fail.
  auto blocked = dir / "file-not-folder" / "x.json";
  write_file(dir / "file-not-folder", "");
  EXPECT_FALSE(atomic_write(blocked, "new"));
  // A folder in the way of the rename: the old content must stay untouched.
  fs::create_directories(dir / "folder.json" / "inner");
  auto r = atomic_write(dir / "folder.json", "new");
  ASSERT_FALSE(r);
  EXPECT_TRUE(fs::is_directory(dir / "folder.json" / "inner"));
  EXPECT_EQ(read_file(target), "old");
}

TEST(RemoveStaleTemporariesTest, RemovesOnlyThatFilesOwnTemporaries) {
  TempDir dir;
  auto target = dir / "profiles.json";
  ASSERT_TRUE(atomic_write(target, "live"));
  // Only names of the form stem + "." + exactly 16 lowercase hex digits + ".tmp" are removed, and
  // only regular files; the kept list varies one part of that form each.
  const char* removed[] = {"profiles.0123456789abcdef.tmp", "profiles.ffffffffffffffff.tmp"};
  const char* kept[] = {
      "profiles.tmp",                    // not a name this program writes
      "profiles.0123456789abcde.tmp",    // 15 digits
      "profiles.0123456789ABCDEF.tmp",   // the writer uses lower case
      "profiles.0123456789abcdeg.tmp",   // not hexadecimal
      "switch.0123456789abcdef.tmp",     // another file's
      "xprofiles.0123456789abcdef.tmp",
      "profiles.0123456789abcdef.tmp.keep",
  };
  for (const char* name : removed) write_file(dir / name, "half");
  for (const char* name : kept) write_file(dir / name, "other");
  // A directory with a matching name must survive the cleanup.
  fs::create_directories(dir / "profiles.1111111111111111.tmp" / "inner");  // a folder is never ours

  remove_stale_temporaries(target);
  for (const char* name : removed) EXPECT_FALSE(fs::exists(dir / name)) << name;
  for (const char* name : kept) EXPECT_TRUE(fs::exists(dir / name)) << name;
  EXPECT_EQ(read_file(target), "live");
  EXPECT_TRUE(fs::is_directory(dir / "profiles.1111111111111111.tmp" / "inner"));

  // A file without extension, and a folder that does not exist.
  write_file(dir / "install-id.00000000000000aa.tmp", "x");
  // For a target without an extension, the stem is the whole name, "install-id".
  remove_stale_temporaries(dir / "install-id");
  EXPECT_FALSE(fs::exists(dir / "install-id.00000000000000aa.tmp"));
  // A parent folder that does not exist must simply be tolerated.
  remove_stale_temporaries(dir / "missing" / "x.json");
}

// Nested folders are recreated, and a link to a file becomes a regular file holding the target's
// bytes. A missing source gives NotFound.
TEST(CopyDirTest, CopiesTreesAndFollowsFileLinks) {
  TempDir dir;
  write_file(dir / "src/a.txt", "a");
  write_file(dir / "src/sub/deeper/b.txt", "b");
  fs::create_symlink(dir / "src/a.txt", dir / "src/link.txt");
  ASSERT_TRUE(copy_dir(dir / "src", dir / "dst"));
  EXPECT_EQ(read_file(dir / "dst/a.txt"), "a");
  EXPECT_EQ(read_file(dir / "dst/sub/deeper/b.txt"), "b");
  EXPECT_FALSE(fs::is_symlink(dir / "dst/link.txt"));
  EXPECT_EQ(read_file(dir / "dst/link.txt"), "a");

  auto missing = copy_dir(dir / "none", dir / "dst2");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
}

TEST(FolderSizeTest, AddsFilesAndDoesNotFollowLinks) {
  TempDir dir;
  write_file(dir / "w/a", std::string(100, 'a'));
  write_file(dir / "w/d/b", std::string(50, 'b'));
  write_file(dir / "outside", std::string(1000, 'o'));
  fs::create_directory_symlink(dir.path(), dir / "w/loop");
  // A symlink is counted by its own size, which on POSIX is the length of its target path, so the
  // 1000-byte file outside "w" reached through the loop is never added: 100 + 50 + the path
  // length.
  auto link_size = fs::path(dir.path()).string().size();
  EXPECT_EQ(folder_size(dir / "w"), 150u + link_size);
  // A missing folder sums to 0 rather than failing.
  EXPECT_EQ(folder_size(dir / "missing"), 0u);
}

}  // namespace
}  // namespace orv::bedrock
