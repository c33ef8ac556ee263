#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <latch>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "orv/bedrock/archive.h"
#include "orv/bedrock/fsutil.h"
#include "orv/bedrock/worlds.h"
#include "orv_testing/planted.h"
#include "orv_testing/source_dir.h"
#include "orv_testing/temp_dir.h"
#include "support/kill_at_step.h"

namespace orv::bedrock {
namespace {

namespace fs = std::filesystem;
using orv::testing::read_file;
using orv::testing::TempDir;
using orv::testing::write_file;
using orv::testing::write_sparse_file;

const fs::path kFixtures = orv::testing::source_dir(__FILE__) / "fixtures" / "nbt";

// Every regular file below `root` by its relative path, with its bytes.
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    auto rel = e.path().lexically_relative(root).string();
    out[rel] = e.is_directory() && !e.is_symlink() ? "<dir>" : read_file(e.path());
  }
  return out;
}

// A world as the game writes one: level.dat, a db folder, icon and name.
fs::path make_world(const fs::path& worlds, const std::string& id, const std::string& name) {
  auto dir = worlds / id;
  write_file(dir / "level.dat", read_file(kFixtures / "level_full.dat"));
  write_file(dir / "levelname.txt", name);
  write_file(dir / "world_icon.jpeg", std::string(3000, 'j'));
  std::string ldb;
  for (int i = 0; i < 20000; ++i) ldb += std::to_string(i * 7919 % 10007) + ",";
  write_file(dir / "db" / "000005.ldb", ldb);
  write_file(dir / "db" / "CURRENT", "MANIFEST-000004\n");
  write_file(dir / "db" / "lost" / "empty.txt", "");
  write_file(dir / "Z-upper-first", "Z");
  return dir;
}

struct Entry {
  std::string name;
  std::uint16_t method = 0;
  std::uint32_t mode = 0;
  std::uint16_t dos_date = 0, dos_time = 0;
};

// The entries of a ZIP file as its central directory describes them.
std::vector<Entry> entries_of(const fs::path& file) {
  int err = 0;
  zip_t* z = zip_open(file.c_str(), ZIP_RDONLY, &err);
  if (!z) {
    ADD_FAILURE() << "cannot open " << file;
    return {};
  }
  std::vector<Entry> out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    auto idx = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    zip_stat_index(z, idx, 0, &st);
    zip_uint8_t os = 0;
    zip_uint32_t attr = 0;
    zip_file_get_external_attributes(z, idx, 0, &os, &attr);
    Entry e{st.name, st.comp_method, attr >> 16};
    // DOS date and time as stored, without a detour through local time.
    struct tm t{};
    localtime_r(&st.mtime, &t);
    e.dos_date = static_cast<std::uint16_t>(((t.tm_year - 80) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
    e.dos_time = static_cast<std::uint16_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
    EXPECT_EQ(os, ZIP_OPSYS_UNIX) << e.name;
    out.push_back(e);
  }
  zip_close(z);
  return out;
}

// Local file headers of a ZIP file that carry a ZIP64 extra field.
std::size_t local_zip64_headers(const std::string& zip) {
  std::size_t count = 0;
  for (std::size_t p = 0; (p = zip.find("PK\x03\x04", p)) != std::string::npos; p += 4) {
    if (p + 30 > zip.size()) break;
    auto u16 = [&](std::size_t at) {
      return static_cast<std::size_t>(static_cast<unsigned char>(zip[at]) |
                                      (static_cast<unsigned char>(zip[at + 1]) << 8));
    };
    std::size_t name_len = u16(p + 26), extra_len = u16(p + 28);
    for (std::size_t e = p + 30 + name_len; e + 4 <= p + 30 + name_len + extra_len; e += 4 + u16(e + 2))
      if (u16(e) == 0x0001) ++count;
  }
  return count;
}

TEST(BackupWorld, ArchiveLayout) {
  TempDir tmp;
  auto worlds = tmp / "worlds";
  make_world(worlds, "Wid", "My World");
  auto path = backup_world(worlds, "Wid", tmp / "app" / "backups");
  ASSERT_TRUE(path) << path.error().message;

  auto file = path->filename().string();
  EXPECT_TRUE(file.starts_with("My World_Wid_")) << file;
  EXPECT_TRUE(file.ends_with(".mcworld")) << file;
  EXPECT_EQ(file.size(), std::string("My World_Wid_YYYYMMDD-HHMMSS.mcworld").size());
  EXPECT_EQ(path->parent_path(), tmp / "app" / "backups");
  for (const auto& e : fs::directory_iterator(tmp / "app" / "backups"))
    EXPECT_EQ(e.path(), *path) << "only the backup remains";

  auto entries = entries_of(*path);
  std::vector<std::string> names;
  for (const auto& e : entries) {
    names.push_back(e.name);
    bool folder = e.name.ends_with("/");
    EXPECT_EQ(e.method, folder ? ZIP_CM_STORE : ZIP_CM_DEFLATE) << e.name;
    EXPECT_EQ(e.mode, folder ? 16877u : 33188u) << e.name;
    EXPECT_EQ(e.dos_date, 0x0021) << e.name;
    EXPECT_EQ(e.dos_time, 0) << e.name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Z-upper-first", "db/", "db/000005.ldb", "db/CURRENT", "db/lost/",
                                             "db/lost/empty.txt", "level.dat", "levelname.txt",
                                             "world_icon.jpeg"}));
  EXPECT_EQ(local_zip64_headers(read_file(*path)), names.size());
}

// What the game reads back is what was there, byte for byte.
TEST(BackupWorld, RestoreRoundTrip) {
  TempDir tmp;
  auto worlds = tmp / "worlds";
  auto dir = make_world(worlds, "orig", "Round Trip");
  std::string binary;
  for (int i = 0; i < 256 * 64; ++i) binary.push_back(static_cast<char>(i * 31 + i / 256));
  write_file(dir / "db" / "bin.dat", binary);
  write_file(dir / "ünï ☃" / "x", "unicode");
  fs::create_directories(dir / "empty-folder");

  auto backup = backup_world(worlds, "orig", tmp / "backups");
  ASSERT_TRUE(backup) << backup.error().message;
  auto id1 = restore_world(*backup, worlds);
  ASSERT_TRUE(id1) << id1.error().message;
  auto id2 = restore_world(*backup, worlds);
  ASSERT_TRUE(id2) << id2.error().message;
  EXPECT_NE(*id1, *id2);
  EXPECT_EQ(id1->size(), 12u);

  EXPECT_EQ(tree(worlds / *id1), tree(dir));
  EXPECT_EQ(tree(worlds / *id2), tree(dir));
  for (const auto& e : fs::directory_iterator(worlds))
    EXPECT_FALSE(e.path().filename().string().starts_with(".orvb-")) << "temporary folder left";
  auto listed = list_worlds(worlds);
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].name, "Round Trip");
}

// A file that compresses a thousandfold (16 MiB of zeros) backs up, restores
// and passes the package check like any other.
TEST(BackupWorld, AHighlyCompressibleFileComesBack) {
  TempDir tmp;
  auto worlds = tmp / "worlds";
  auto dir = make_world(worlds, "w", "Zeros");
  write_sparse_file(dir / "db" / "zeros.ldb", 16u << 20);

  auto backup = backup_world(worlds, "w", tmp / "backups");
  ASSERT_TRUE(backup) << backup.error().message;
  EXPECT_LT(fs::file_size(*backup), 1u << 20);
  auto scan = scan_package(*backup);
  ASSERT_TRUE(scan) << scan.error().message;
  ASSERT_EQ(scan->worlds.size(), 1u);
  auto id = restore_world(*backup, worlds);
  ASSERT_TRUE(id) << id.error().message;
  EXPECT_EQ(read_file(worlds / *id / "db" / "zeros.ldb"), std::string(16u << 20, '\0'));
}

// A world that a restore could not take back is refused before anything is
// written: by the files' sizes and number, which cost nothing to look at.
TEST(BackupWorld, AWorldBeyondTheRestoreLimitsIsRefusedUpFront) {
  struct Case {
    const char* label;
    void (*fill)(const fs::path& world);
    const char* message;
    std::map<std::string, std::string> details;
  } cases[] = {
      {"one file over 1 GiB", [](const fs::path& w) { write_sparse_file(w / "db" / "huge", (1ull << 30) + 1); },
       "world holds a file too large to back up (more than 1 GiB)",
       {{"entry", "db/huge"}, {"reason", "worldTooLarge"}, {"size", "1073741825"}}},
      {"over 3 GiB in all",
       [](const fs::path& w) {
         for (const char* name : {"a", "b", "c"}) write_sparse_file(w / "db" / name, 1ull << 30);
       },
       "world is too large to back up (more than 3 GiB)", {}},
      {"more than 60000 files and folders",
       [](const fs::path& w) {
         // The world's own 9 entries, two folders and 59990 empty files.
         for (int i = 0; i < 59990; ++i) write_file(w / (i % 2 ? "odd" : "even") / std::to_string(i), "");
       },
       "world has too many files to back up (more than 60000)",
       {{"count", "60001"}, {"reason", "worldTooLarge"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir tmp;
    auto worlds = tmp / "worlds";
    c.fill(make_world(worlds, "w", "Big"));
    auto backup = backup_world(worlds, "w", tmp / "backups");
    ASSERT_FALSE(backup);
    EXPECT_EQ(backup.error().kind, ErrorKind::Unsupported);
    EXPECT_EQ(backup.error().message, c.message);
    EXPECT_EQ(backup.error().reason(), "worldTooLarge");
    if (!c.details.empty()) {
      EXPECT_EQ(backup.error().context, c.details);
    }
    EXPECT_FALSE(fs::exists(tmp / "backups"));
  }
}

// What only the written archive tells (how well its files compressed, names
// a restore refuses) is checked by the restore's own scan before the backup
// is kept.
TEST(BackupWorld, AnArchiveARestoreWouldRefuseIsNotKept) {
  struct Case {
    const char* label;
    void (*fill)(const fs::path& world);
    const char* scan_message;
    const char* entry;
  } cases[] = {
      {"more highly compressed bytes than a package may hold",
       [](const fs::path& w) { write_sparse_file(w / "db" / "zeros", kHighRatioAllowance + 1); },
       "package contains a file that is too large to unpack safely", "db/zeros"},
      {"a name with a drive colon", [](const fs::path& w) { write_file(w / "db" / "a:b", "x"); },
       "archive has an absolute or drive path", "db/a:b"},
      // The folder would read as a pack, not as a world.
      {"a manifest beside level.dat",
       [](const fs::path& w) {
         write_file(w / "MANIFEST.json", R"({"header": {"uuid": "aaaaaaaa-0000-0000-0000-000000000001"}})");
       },
       "it would not restore as this world", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir tmp;
    auto worlds = tmp / "worlds";
    c.fill(make_world(worlds, "w", "Odd"));
    auto backup = backup_world(worlds, "w", tmp / "backups");
    ASSERT_FALSE(backup);
    EXPECT_EQ(backup.error().message, std::string("the backup could not be restored, so it was not kept: ") +
                                          c.scan_message);
    EXPECT_EQ(backup.error().detail("entry"), c.entry);
    EXPECT_EQ(backup.error().reason(), "backupUnrestorable");
    EXPECT_TRUE(fs::is_empty(tmp / "backups"));
  }
}

// Only regular files and plain folders go into a backup.
TEST(BackupWorld, SkipsLinksFifosAndDevices) {
  TempDir tmp;
  auto worlds = tmp / "worlds";
  auto dir = make_world(worlds, "w", "Links");
  write_file(tmp / "secret.txt", "not part of the world");
  fs::create_directories(tmp / "outside-dir");
  write_file(tmp / "outside-dir" / "f", "outside");
  fs::create_symlink(tmp / "secret.txt", dir / "link-to-file");
  fs::create_directory_symlink(tmp / "outside-dir", dir / "link-to-dir");
  fs::create_symlink(tmp / "missing", dir / "dangling");
  ASSERT_EQ(::mkfifo((dir / "db" / "fifo").c_str(), 0644), 0);

  auto backup = backup_world(worlds, "w", tmp / "backups");
  ASSERT_TRUE(backup) << backup.error().message;
  for (const auto& e : entries_of(*backup)) {
    EXPECT_EQ(e.name.find("link"), std::string::npos) << e.name;
    EXPECT_NE(e.name, "dangling");
    EXPECT_NE(e.name, "db/fifo");
  }
  EXPECT_EQ(read_file(*backup).find("not part of the world"), std::string::npos);
}

TEST(BackupWorld, NamesAndFailures) {
  TempDir tmp;
  auto worlds = tmp / "worlds";
  make_world(worlds, "dots", ". . .");
  auto backup = backup_world(worlds, "dots", tmp / "backups");
  ASSERT_TRUE(backup) << backup.error().message;
  EXPECT_TRUE(backup->filename().string().starts_with("pack_dots_")) << *backup;

  EXPECT_EQ(backup_world(worlds, "missing", tmp / "backups").error().reason(), "worldNotFound");
  EXPECT_EQ(backup_world(worlds, "a/b", tmp / "backups").error().reason(), "badWorldId");

  // A folder the listing skips passes the id check but is no world to back up;
  // that refusal names no id.
  make_world(worlds, ".orvb-tmp-1f", "Half restored");
  auto skipped = backup_world(worlds, ".orvb-tmp-1f", tmp / "backups");
  ASSERT_FALSE(skipped);
  EXPECT_EQ(skipped.error().kind, ErrorKind::NotFound);
  EXPECT_EQ(skipped.error().message, "world not found");
  EXPECT_EQ(skipped.error().context, (std::map<std::string, std::string>{{"reason", "worldNotFound"}}));

  // A file where the backups folder should be.
  write_file(tmp / "not-a-folder", "x");
  auto blocked = backup_world(worlds, "dots", tmp / "not-a-folder" / "backups");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().detail("path"), (tmp / "not-a-folder" / "backups").string());
}

// The files directly in `folder`, by name.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

// Backups of one world at the same time each end as an archive of their own,
// numbered -1, -2, ... within one second; none answers with a file it did not
// write.
TEST(BackupWorld, BackupsAtOnceEachKeepTheirOwnArchive) {
  TempDir tmp;
  auto worlds = tmp / "worlds";
  // A small world, so that the backups fall into one second.
  write_file(worlds / "w" / "level.dat", read_file(kFixtures / "level_full.dat"));
  write_file(worlds / "w" / "levelname.txt", "Twice");
  constexpr int kBackups = 8;
  std::latch start(kBackups);
  std::vector<Result<fs::path>> results(kBackups, fail(AppError{}));
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < kBackups; ++i)
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        results[i] = backup_world(worlds, "w", tmp / "backups");
      });
  }
  std::set<fs::path> paths;
  std::map<std::string, std::set<std::string>> numbers_by_stamp;
  for (const auto& r : results) {
    ASSERT_TRUE(r) << r.error().message << " " << r.error().detail("path");
    paths.insert(*r);
    auto scan = scan_package(*r);
    ASSERT_TRUE(scan) << scan.error().message;
    ASSERT_EQ(scan->worlds.size(), 1u) << *r;
    EXPECT_EQ(scan->worlds[0].name, "Twice");
    auto stem = r->stem().string();  // Twice_w_YYYYMMDD-HHMMSS, then -n when taken
    ASSERT_TRUE(stem.starts_with("Twice_w_")) << stem;
    const std::size_t stamp_end = std::string("Twice_w_YYYYMMDD-HHMMSS").size();
    numbers_by_stamp[stem.substr(0, stamp_end)].insert(stem.substr(stamp_end));
  }
  EXPECT_EQ(paths.size(), static_cast<std::size_t>(kBackups));
  for (const auto& [stamp, numbers] : numbers_by_stamp) {
    std::set<std::string> expected{""};
    for (std::size_t n = 1; n < numbers.size(); ++n) expected.insert("-" + std::to_string(n));
    EXPECT_EQ(numbers, expected) << stamp;
  }
  EXPECT_EQ(names_in(tmp / "backups").size(), static_cast<std::size_t>(kBackups)) << "no temporary file stays";
  EXPECT_EQ(list_backups(tmp / "backups").size(), static_cast<std::size_t>(kBackups));
  auto id = restore_world(*results.back(), worlds);
  ASSERT_TRUE(id) << id.error().message;
  EXPECT_EQ(read_file(worlds / *id / "levelname.txt"), "Twice");
}

// A backup never replaces a file of its name: it takes the next free number.
TEST(BackupWorld, ANameThatIsTakenIsNotReplaced) {
  TempDir tmp;
  auto worlds = tmp / "worlds";
  write_file(worlds / "w" / "level.dat", read_file(kFixtures / "level_full.dat"));
  write_file(worlds / "w" / "levelname.txt", "Taken");
  // The names of the coming seconds and their first number are all taken.
  const auto now = std::chrono::system_clock::now();
  for (int s = 0; s < 30; ++s)
    for (const char* number : {"", "-1"})
      write_file(tmp / "backups" / ("Taken_w_" + stamp_at(now + std::chrono::seconds(s)) + number + ".mcworld"),
                 "earlier backup");
  auto backup = backup_world(worlds, "w", tmp / "backups");
  ASSERT_TRUE(backup) << backup.error().message;
  EXPECT_TRUE(backup->stem().string().ends_with("-2")) << *backup;
  EXPECT_TRUE(scan_package(*backup));
  for (const auto& e : fs::directory_iterator(tmp / "backups")) {
    if (e.path() != *backup) {
      EXPECT_EQ(read_file(e.path()), "earlier backup") << e.path();
    }
  }
}

// A file of 1 MiB that does not compress, so that the archive grows as the
// world is read.
void add_noise(const fs::path& world) {
  std::string noise;
  std::uint64_t x = 88172645463325252ull;
  for (int i = 0; i < (1 << 20); ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    noise.push_back(static_cast<char>(x));
  }
  write_file(world / "db" / "000009.ldb", noise);
}

// The archive cannot be written (the file grows past what the process may
// write, as on a full disk): the writer's error, and nothing is left behind.
TEST(BackupWorld, AnArchiveThatCannotBeWrittenLeavesNothing) {
  TempDir tmp;
  auto worlds = tmp / "worlds";
  add_noise(make_world(worlds, "w", "Full"));
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit{256u << 10, 256u << 10};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto backup = backup_world(worlds, "w", tmp / "backups");
    if (backup) ::_exit(1);
    if (backup.error().kind != ErrorKind::Io || !backup.error().context.empty() ||
        backup.error().message.find("File too large") == std::string::npos)
      ::_exit(2);
    ::_exit(0);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the backup was written, 2: another error";
  EXPECT_TRUE(fs::is_empty(tmp / "backups"));
}

// The write end of the pipe by which a paused backup tells the test that it
// is stopped in the middle of its archive (set in the child only).
int g_paused_fd = -1;

void stay_paused(int) {
  char c = 'p';
  (void)!::write(g_paused_fd, &c, 1);
  for (;;) ::pause();
}

// A backup in a child process stopped for good in the middle of writing its
// archive: the file size limit has the kernel signal it at its first write
// past 256 KiB, and it waits in the signal's handler until it is killed (at
// the latest when this object goes).
class PausedBackup {
 public:
  PausedBackup(const fs::path& worlds, const fs::path& backups) {
    int paused[2];
    if (::pipe(paused) != 0) return;
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(paused[0]);
      g_paused_fd = paused[1];
      struct sigaction action{};
      action.sa_handler = stay_paused;
      ::sigaction(SIGXFSZ, &action, nullptr);
      struct rlimit limit{256u << 10, 256u << 10};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      (void)backup_world(worlds, "w", backups);
      ::_exit(0);  // finished without pausing: the parent reads no byte
    }
    ::close(paused[1]);
    char c = 0;
    reached_ = pid_ > 0 && ::read(paused[0], &c, 1) == 1;
    ::close(paused[0]);
  }
  ~PausedBackup() { kill(); }
  PausedBackup(const PausedBackup&) = delete;
  PausedBackup& operator=(const PausedBackup&) = delete;

  // Whether the backup stopped in the middle of its archive.
  bool reached() const { return reached_; }
  // Kills the child with SIGKILL and waits for its end.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool reached_ = false;
};

// A backup that is killed leaves its temporary files behind; they are removed
// by the next backup or listing, while a backup still running keeps its own.
// Temporary files are never listed.
TEST(BackupWorld, TemporariesOfKilledBackupsAreRemoved) {
  struct Case {
    const char* label;
    bool (*clean)(const fs::path& worlds, const fs::path& backups);
  } cases[] = {
      {"the next backup", [](const fs::path& w, const fs::path& b) { return bool(backup_world(w, "w", b)); }},
      {"the listing", [](const fs::path&, const fs::path& b) { return list_backups(b).size() == 2; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir tmp;
    auto worlds = tmp / "worlds";
    auto backups = tmp / "backups";
    add_noise(make_world(worlds, "w", "Killed"));
    // What earlier versions left, and what is no temporary of a backup.
    write_file(backups / "Old_w_20240101-000000.mcworld.part", "");
    write_file(backups / "Old_w_20240101-000000.mcworld.part.k3J9xq", std::string(4096, 'z'));
    write_file(backups / "kept.mcworld", "a backup");
    write_file(backups / "notes.txt", "mine");
    write_file(backups / "kept.mcworld.part.toolong", "mine");
    fs::create_directories(backups / "folder.mcworld.part");
    const std::set<std::string> others{"kept.mcworld", "notes.txt", "kept.mcworld.part.toolong",
                                       "folder.mcworld.part"};

    PausedBackup paused(worlds, backups);
    ASSERT_TRUE(paused.reached()) << "the backup never reached its archive";
    auto during = names_in(backups);
    std::set<std::string> live;
    std::set_difference(during.begin(), during.end(), others.begin(), others.end(),
                        std::inserter(live, live.end()));
    EXPECT_FALSE(live.contains("Old_w_20240101-000000.mcworld.part")) << "left by an earlier version";
    EXPECT_FALSE(live.contains("Old_w_20240101-000000.mcworld.part.k3J9xq")) << "left by an earlier version";
    EXPECT_FALSE(live.empty());

    // A backup and a listing while the other backup runs keep its files.
    auto beside = backup_world(worlds, "w", backups);
    EXPECT_TRUE(beside) << beside.error().message;
    auto listed = list_backups(backups);
    std::set<std::string> listed_files;
    for (const auto& b : listed) listed_files.insert(b.file);
    EXPECT_EQ(listed_files, (std::set<std::string>{"kept.mcworld", beside ? beside->filename().string() : ""}));
    for (const auto& name : live) EXPECT_TRUE(fs::exists(backups / name)) << name << " of the running backup";

    paused.kill();
    EXPECT_TRUE(c.clean(worlds, backups));
    for (const auto& name : names_in(backups)) {
      if (others.contains(name)) continue;
      EXPECT_TRUE(name.ends_with(".mcworld")) << name << " stays";
    }
    for (const auto& name : others) EXPECT_TRUE(fs::exists(backups / name)) << name;
  }
}

// The backups folder is the user's too: the clean-up takes only the names
// this program gives its temporaries, each made from a backup's base
// "<safe name>_<world id>_<stamp>", and leaves whatever else ends alike.
TEST(BackupWorld, TheCleanUpRemovesOnlyItsOwnTemporaries) {
  struct Case {
    const char* name;
    bool removed;
  } cases[] = {
      // This version's temporary, and earlier versions' with the ZIP writer's.
      {"Castle_w1_20240101-000000.0123456789abcdef.mcworld.part", true},
      {"Castle_w1_20240101-000000.mcworld.part", true},
      {"Castle_w1_20240101-000000.mcworld.part.k3J9xq", true},
      {"My_World_an_id_20991231-235959.00000000ffffffff.mcworld.part", true},
      // A browser downloading a world writes "<file>.part"; others' names.
      {"Castle.mcworld.part", false},
      {"From a friend.mcworld.part", false},
      {"Castle.mcworld.part.backup", false},
      {"Castle.mcworld.part.k3J9xq", false},
      {"Castle.0123456789abcdef.mcworld.part", false},
      // Near misses: stamp, id, name, digits and their count.
      {"Castle_20240101-000000.mcworld.part", false},
      {"_w1_20240101-000000.mcworld.part", false},
      {"Castle__20240101-000000.mcworld.part", false},
      {"Castle_w1_2024010-1000000.mcworld.part", false},
      {"Castle_w1_2024O101-000000.mcworld.part", false},
      {"Castle_w1_20240101_000000.mcworld.part", false},
      {"Castle_w1_20240101-000000.0123456789ABCDEF.mcworld.part", false},
      {"Castle_w1_20240101-000000.0123456789abcde.mcworld.part", false},
      {"Castle_w1_20240101-000000.0123456789abcdef0.mcworld.part", false},
      {"Castle_w1_20240101-000000.mcworld.part.k3J9x", false},
      {"Castle_w1_20240101-000000.mcworld.part.k3J9x!", false},
      {"Castle_w1_20240101-000000.mcworld.part.k3J9xqz", false},
      {"Castle_w1_20240101-000000.mcworld.partial", false},
  };
  TempDir tmp;
  auto backups = tmp / "backups";
  for (const auto& c : cases) write_file(backups / c.name, "bytes");
  write_file(backups / "Castle_w1_20240101-000000.mcworld", "a backup");

  auto listed = list_backups(backups);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].file, "Castle_w1_20240101-000000.mcworld");
  for (const auto& c : cases) EXPECT_EQ(fs::exists(backups / c.name), !c.removed) << c.name;
}

// A failure while writing leaves no temporary file behind.
TEST(BackupWorld, FailedArchiveRemovesThePartFile) {
  TempDir tmp;
  auto worlds = tmp / "worlds";
  auto dir = make_world(worlds, "w", "Clash");
  // Two names that read the same once made into text: the writer refuses the second.
  write_file(dir / "a\xff", "1");
  write_file(dir / "a\xfe", "2");
  auto backup = backup_world(worlds, "w", tmp / "backups");
  ASSERT_FALSE(backup);
  EXPECT_EQ(backup.error().kind, ErrorKind::Io);
  EXPECT_TRUE(backup.error().context.empty());
  EXPECT_TRUE(fs::is_empty(tmp / "backups"));
}

// An archive made by the tests, with the given entries and contents.
void write_zip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& files) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  for (const auto& [name, data] : files) {
    auto* src = zip_source_buffer(z, data.data(), data.size(), 0);
    ASSERT_GE(zip_file_add(z, name.c_str(), src, 0), 0);
  }
  ASSERT_EQ(zip_close(z), 0);
}

TEST(RestoreWorld, FirstWorldOnlyAndNoWorld) {
  TempDir tmp;
  auto level = read_file(kFixtures / "level_full.dat");
  write_zip(tmp / "two.mcworld", {{"first/level.dat", level},
                                  {"first/db/CURRENT", "one"},
                                  {"second/level.dat", level},
                                  {"second/only-here", "two"}});
  auto id = restore_world(tmp / "two.mcworld", tmp / "new" / "worlds");
  ASSERT_TRUE(id) << id.error().message;
  EXPECT_EQ(tree(tmp / "new" / "worlds" / *id),
            (std::map<std::string, std::string>{{"db", "<dir>"}, {"db/CURRENT", "one"}, {"level.dat", level}}));

  write_zip(tmp / "pack.mcpack", {{"manifest.json", R"({"format_version":2})"}});
  auto none = restore_world(tmp / "pack.mcpack", tmp / "new" / "worlds");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, ErrorKind::Unsupported);
  EXPECT_EQ(none.error().message, "this file has no world (level.dat)");
  EXPECT_EQ(none.error().context, (std::map<std::string, std::string>{{"reason", "noWorld"}}));

  // The scan's own refusals come back unchanged, and nothing is left behind.
  write_zip(tmp / "evil.mcworld", {{"level.dat", level}, {"../evil", "x"}});
  auto evil = restore_world(tmp / "evil.mcworld", tmp / "new" / "worlds");
  ASSERT_FALSE(evil);
  EXPECT_EQ(evil.error().reason(), "unsafePath");
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp / "new" / "worlds"), fs::directory_iterator()), 1);
}

// A backup path that leads to a FIFO (say one planted among the backups)
// is refused at once, where the open waited for a writer; nothing is made in
// the worlds folder. A link to a backup restores like the backup.
TEST(RestoreWorld, OnlyARegularFileIsRestored) {
  TempDir tmp;
  auto level = read_file(kFixtures / "level_full.dat");
  write_zip(tmp / "real.mcworld", {{"level.dat", level}});
  const auto fifo = tmp / "backups" / "planted.mcworld";
  fs::create_directories(fifo.parent_path());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(fifo, tmp / "to-fifo.mcworld");
  fs::create_symlink(tmp / "real.mcworld", tmp / "to-real.mcworld");
  const auto worlds = tmp / "worlds";

  for (const auto& at : {fifo, tmp / "to-fifo.mcworld"}) {
    SCOPED_TRACE(at);
    auto id =
        orv::testing::unless_reading_held_by_fifo(fifo, [&] { return restore_world(at, worlds); });
    EXPECT_FALSE(id);
    if (id) continue;
    EXPECT_EQ(id.error().kind, ErrorKind::Io);
    EXPECT_EQ(id.error().message, "package is not a file");
    EXPECT_EQ(id.error().context,
              (std::map<std::string, std::string>{{"path", at.string()}, {"reason", "notAFile"}}));
    EXPECT_FALSE(fs::exists(worlds));
  }

  auto id = restore_world(tmp / "to-real.mcworld", worlds);
  ASSERT_TRUE(id) << id.error().message;
  EXPECT_EQ(tree(worlds / *id), (std::map<std::string, std::string>{{"level.dat", level}}));
}

// The scan finds a level file in any letter case; the restored world carries
// the game's own name for it, so it lists, backs up and deletes like others.
TEST(RestoreWorld, LevelFileInOtherLettersIsRestoredAsLevelDat) {
  for (const char* stored_as : {"LEVEL.DAT", "Level.dat", "My World/LEVEL.DAT"}) {
    SCOPED_TRACE(stored_as);
    TempDir tmp;
    auto level = read_file(kFixtures / "level_full.dat");
    const std::string folder = std::string(stored_as).find('/') == std::string::npos ? "" : "My World/";
    write_zip(tmp / "w.mcworld", {{stored_as, level}, {folder + "levelname.txt", "Caps"}});
    auto worlds = tmp / "worlds";
    auto id = restore_world(tmp / "w.mcworld", worlds);
    ASSERT_TRUE(id) << id.error().message;
    EXPECT_EQ(tree(worlds / *id),
              (std::map<std::string, std::string>{{"level.dat", level}, {"levelname.txt", "Caps"}}));

    auto listed = list_worlds(worlds);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, *id);
    EXPECT_EQ(listed[0].name, "Caps");
    EXPECT_EQ(listed[0].broken, std::nullopt);
    EXPECT_TRUE(backup_world(worlds, *id, tmp / "backups"));
    EXPECT_TRUE(delete_world(worlds, *id, tmp / "trash"));
  }
}

// The unpack folders (".orvb-tmp-...") directly in `worlds`, by name.
std::set<std::string> unpack_folders_in(const fs::path& worlds) {
  std::set<std::string> out;
  for (const auto& name : names_in(worlds))
    if (name.starts_with(".orvb-tmp-")) out.insert(name);
  return out;
}

// A world package whose unpack writes level.dat and a 1 MiB file before a third.
fs::path write_big_world(const fs::path& path) {
  std::string noise;
  std::uint64_t x = 88172645463325252ull;
  for (int i = 0; i < (1 << 20); ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    noise.push_back(static_cast<char>(x));
  }
  write_zip(path, {{"level.dat", read_file(kFixtures / "level_full.dat")},
                   {"db/000009.ldb", noise},
                   {"db/CURRENT", "MANIFEST-000004\n"}});
  return path;
}

// A restore killed in the middle of its unpack leaves half a world in its
// temporary folder; the next listing of the worlds, or the clean-up at start,
// removes it, and the worlds beside it stay.
TEST(RestoreWorld, WhatARestoreCutShortLeftGoesAtTheNextListingOrStart) {
  struct Case {
    const char* label;
    void (*clean)(const fs::path& worlds);
  } cases[] = {
      {"the listing", [](const fs::path& w) { EXPECT_EQ(list_worlds(w).size(), 1u); }},
      {"the clean-up at start", [](const fs::path& w) { remove_unpack_leftovers(w); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir tmp;
    auto package = write_big_world(tmp / "big.mcworld");
    auto worlds = tmp / "worlds";
    make_world(worlds, "kept", "Kept");
    using profiles_test::When;
    // Killed as the third file is created: the first two are written whole.
    const int end = profiles_test::in_child([&] {
      profiles_test::StepPlatform killed(2, When::Before, [] { ::kill(::getpid(), SIGKILL); });
      (void)restore_world(package, worlds, killed);
      return 0;
    });
    ASSERT_EQ(end, -SIGKILL);
    auto left = unpack_folders_in(worlds);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_GE(fs::file_size(worlds / *left.begin() / "db" / "000009.ldb"), 1u << 20);

    c.clean(worlds);
    EXPECT_EQ(names_in(worlds), std::set<std::string>{"kept"});
    EXPECT_EQ(tree(worlds / "kept"), tree(make_world(tmp / "again", "kept", "Kept")));
  }
}

// Stops a restore at its first unpacked file until the test lets it go on.
class HeldUnpack : public Platform {
 public:
  void unpacking_file(const fs::path&) const override {
    if (held_) return;
    held_ = true;
    reached_.count_down();
    go_.wait();
  }
  void wait_until_held() const { reached_.wait(); }
  void let_go() const { go_.count_down(); }

 private:
  mutable bool held_ = false;  // only the restore's thread reads and writes it
  mutable std::latch reached_{1};
  mutable std::latch go_{1};
};

// While a restore is unpacking, its temporary folder is live: a listing and
// the clean-up leave it alone without waiting for the restore, which then
// completes.
TEST(RestoreWorld, AListingDuringARestoreLeavesItsTemporaryAlone) {
  TempDir tmp;
  auto package = write_big_world(tmp / "big.mcworld");
  auto worlds = tmp / "worlds";
  make_world(worlds, "kept", "Kept");
  HeldUnpack held;
  Result<std::string> id = fail(error_new(ErrorKind::Other, "not run"));
  std::thread restore([&] { id = restore_world(package, worlds, held); });
  held.wait_until_held();

  auto live = unpack_folders_in(worlds);
  EXPECT_EQ(live.size(), 1u);
  auto listed = list_worlds(worlds);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, "kept");
  remove_unpack_leftovers(worlds);
  EXPECT_EQ(unpack_folders_in(worlds), live);

  held.let_go();
  restore.join();
  ASSERT_TRUE(id) << id.error().message;
  EXPECT_EQ(names_in(worlds), (std::set<std::string>{"kept", *id}));
  EXPECT_EQ(fs::file_size(worlds / *id / "db" / "000009.ldb"), 1u << 20);
}

}  // namespace
}  // namespace orv::bedrock
