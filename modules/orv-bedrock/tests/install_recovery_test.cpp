// The recovery of installs cut short acts only on what an install of this
// program made: its journals, read only as files, name folders inside the
// game's install folders and the app's trash, and a destination goes only
// when it is the very folder the install put there. Anything else is left
// as it is, and a recovery over the whole scope sets the journal aside.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "orv/bedrock/install.h"
#include "orv/bedrock/packs.h"
#include "orv/net/text.h"
#include "support/kill_at_step.h"
#include "support/zip_builder.h"

namespace orv::bedrock {
namespace {

using namespace profiles_test;
using orv::testing::manifest_json;
using orv::testing::read_file;
using orv::testing::stored;
using orv::testing::write_file;
using orv::testing::write_zip;
using json = nlohmann::json;
using TempDir = MemoryTempDir;

constexpr const char* kRp = "a1b2c3d4-0000-4000-8000-000000000001";
constexpr const char* kMine = "d1b2c3d4-0000-4000-8000-000000000004";
constexpr const char* kJournalName = "0123456789abcdef.json";

// Every entry below `dir`, links not followed, by relative path: a folder as
// "dir", a link as its target, a regular file with its bytes, anything else
// by its kind (never opened).
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const auto rel = it->path().lexically_relative(dir).string();
    const auto status = it->symlink_status();
    if (fs::is_symlink(status))
      out[rel] = "link " + fs::read_symlink(it->path()).string();
    else if (fs::is_directory(status))
      out[rel] = "dir";
    else if (fs::is_regular_file(status))
      out[rel] = "file " + read_file(it->path());
    else
      out[rel] = "other";
  }
  return out;
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator();
       it.increment(ec))
    out.insert(it->path().filename().string());
  return out;
}

// Bytes this process has read through read() so far.
std::uint64_t bytes_read() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

// A game's install folders, the app's trash and ledger, a pack the user put
// in by hand, and a folder outside both holding a folder and a temporary
// unpack folder of its own; in memory, or with `Dir` on the disk.
template <class Dir>
struct TreeIn {
  Dir dir;
  InstallPaths paths{dir / "com.mojang", dir / "com.mojang" / "minecraftWorlds",
                     dir / "app" / "trash", dir / "app" / "installed.json"};
  fs::path rp = paths.data / "resource_packs";
  fs::path outside = dir / "outside";
  fs::path journals = dir / "app" / "installing";
  fs::path journal = journals / kJournalName;

  TreeIn() {
    write_file(rp / "My Pack" / "manifest.json", manifest_json("My Pack", kMine));
    fs::create_directories(paths.worlds);
    fs::create_directories(paths.trash);
    write_file(paths.ledger, "[]");
    write_file(outside / "victim" / "keep.txt", "the user's");
    write_file(outside / ".orvb-tmp-1234" / "keep.txt", "not ours");
    fs::create_directories(journals);
  }
  // Everything but the journals' folder.
  std::map<std::string, std::string> all_but_journals() const {
    auto seen = snapshot(dir.path());
    std::erase_if(seen, [](const auto& e) { return e.first.starts_with("app/installing"); });
    return seen;
  }
};
using Tree = TreeIn<TempDir>;
using DiskTree = TreeIn<orv::testing::TempDir>;

// What a recovery answered, as the tests look at it.
struct Outcome {
  struct Aside {
    fs::path journal, kept;
    std::string why;
  };
  std::vector<Aside> set_aside;
  std::vector<fs::path> unsettled;
  std::optional<AppError> not_looked_at;
  InstallRecovery all;
};

// The recovery over the tree's install folders: the whole scope of the
// program, or one channel's.
template <class Dir>
Outcome recover(const TreeIn<Dir>& t, bool whole, const Platform& platform = NoEnvPlatform{}) {
  RecoveryScope scope{t.paths.ledger, t.paths.trash, install_folders(t.paths), whole};
  auto done = recover_installs(scope, platform);
  Outcome out;
  for (const auto& aside : done.set_aside)
    out.set_aside.push_back({aside.journal, aside.kept, aside.why});
  for (const auto& left : done.unsettled) out.unsettled.push_back(left.journal);
  out.not_looked_at = done.not_looked_at;
  out.all = std::move(done);
  return out;
}

constexpr int kAsExpected = 0, kReadTooMuch = 10, kNotSetAside = 11, kSetAside = 12;

// Runs the recovery in a child (ended should it hang): kAsExpected when it
// read next to nothing and set aside just the tree's journal (whole scope)
// or nothing (one channel's).
int recover_in_child(const Tree& t, bool whole) {
  return in_child([&] {
    ::alarm(60);
    const auto before = bytes_read();
    const auto outcome = recover(t, whole);
    if (bytes_read() - before > (1u << 20)) return kReadTooMuch;
    if (!whole) return outcome.set_aside.empty() ? kAsExpected : kSetAside;
    if (outcome.set_aside.size() != 1 || outcome.set_aside[0].journal != t.journal ||
        outcome.set_aside[0].why.empty())
      return kNotSetAside;
    return kAsExpected;
  });
}

json item(const fs::path& unpacked, const fs::path& dest) {
  return {{"unpacked", unpacked.string()}, {"dest", dest.string()}};
}
json move(const fs::path& from, const fs::path& to, const fs::path& staging, bool copied = false) {
  return {{"from", from.string()},
          {"to", to.string()},
          {"staging", staging.string()},
          {"copied", copied},
          {"restored", false}};
}
json row(std::string_view location, std::string_view folder) {
  return {{"kind", "pack"},     {"name", "Odd"},        {"uuid", kRp},
          {"version", "1.0.0"}, {"location", location}, {"folder", folder},
          {"source", "x"},      {"sha1", ""},           {"installedAt", "20240101-000000"}};
}
void write_journal(const Tree& t, bool committed, json items, json moves,
                   json rows = json::array()) {
  write_file(
      t.journal,
      json{{"committed", committed}, {"items", items}, {"moves", moves}, {"rows", rows}}.dump());
}

// Journals a recovery must not act on: each names a place outside the
// game's install folders and the trash, or a place there that an install
// never makes, or is no journal file at all. A recovery of one channel
// leaves each as it is; a recovery over the whole scope sets it aside
// (never following a link, never reading what is not a file), and neither
// touches anything else: no folder outside is removed or cleared of its
// temporary folders, no folder comes in from outside, the user's pack stays,
// the ledger keeps its rows.
TEST(InstallRecoveryScope, AJournalNamingAnythingElseIsSetAsideAndNothingIsTouched) {
  struct Case {
    const char* what;
    std::function<void(const Tree&)> make;
    fs::file_type kind;                          // of what stands at the journal's name
    std::function<fs::path(const Tree&)> named;  // the place the reason names, when one
  };
  const Case cases[] = {
      {"a destination outside the game",
       [](const Tree& t) {
         write_journal(t, false, json::array({item(t.rp / ".orvb-tmp-aa", t.outside / "victim")}),
                       json::array());
       },
       fs::file_type::regular, [](const Tree& t) { return t.outside / "victim"; }},
      {"a destination through \"..\"",
       [](const Tree& t) {
         write_journal(
             t, false,
             json::array({item(t.rp / ".orvb-tmp-aa", t.rp / ".." / ".." / "outside" / "victim")}),
             json::array());
       },
       fs::file_type::regular,
       [](const Tree& t) { return t.rp / ".." / ".." / "outside" / "victim"; }},
      {"a staging name that is the user's own pack",
       [](const Tree& t) {
         write_journal(t, false, json::array(),
                       json::array({move(t.rp / "Gone", t.paths.trash / "20240101-000000-Gone",
                                         t.rp / "My Pack")}));
       },
       fs::file_type::regular, [](const Tree& t) { return t.rp / "My Pack"; }},
      {"a trash place outside the trash",
       [](const Tree& t) {
         write_journal(t, false, json::array(),
                       json::array({move(t.rp / "Taken", t.outside / "victim",
                                         t.paths.trash / ".orvb-tmp-bb")}));
       },
       fs::file_type::regular, [](const Tree& t) { return t.outside / "victim"; }},
      {"an unpack folder outside the game",
       [](const Tree& t) {
         write_journal(t, false, json::array({item(t.outside / ".orvb-tmp-1234", t.rp / "New")}),
                       json::array());
       },
       fs::file_type::regular, [](const Tree& t) { return t.outside / ".orvb-tmp-1234"; }},
      {"a row for another folder than its new copy",
       [](const Tree& t) {
         write_journal(t, true, json::array({item(t.rp / ".orvb-tmp-cc", t.rp / "New")}),
                       json::array(), json::array({row("resource_packs", "My Pack")}));
       },
       fs::file_type::regular, nullptr},
      {"a link to /dev/zero", [](const Tree& t) { fs::create_symlink("/dev/zero", t.journal); },
       fs::file_type::symlink, nullptr},
      {"a named pipe", [](const Tree& t) { ASSERT_EQ(::mkfifo(t.journal.c_str(), 0600), 0); },
       fs::file_type::fifo, nullptr},
      {"a folder", [](const Tree& t) { write_file(t.journal / "inside.json", "{}"); },
       fs::file_type::directory, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Tree t;
    c.make(t);
    const auto before = snapshot(t.dir.path());

    EXPECT_EQ(recover_in_child(t, false), kAsExpected);
    EXPECT_EQ(snapshot(t.dir.path()), before) << "one channel's recovery leaves it all";

    EXPECT_EQ(recover_in_child(t, true), kAsExpected);
    const auto kept = t.journals / "set-aside" / kJournalName;
    EXPECT_EQ(fs::symlink_status(t.journal).type(), fs::file_type::not_found);
    EXPECT_EQ(fs::symlink_status(kept).type(), c.kind) << "set aside, not deleted";
    EXPECT_EQ(t.all_but_journals(), [&] {
      auto was = before;
      std::erase_if(was, [](const auto& e) { return e.first.starts_with("app/installing"); });
      return was;
    }());
    EXPECT_EQ(names_in(t.journals), (std::set<std::string>{"set-aside"}));

    // Set aside for good: never read as a journal again.
    const auto settled = snapshot(t.dir.path());
    const auto again = recover(t, true);
    EXPECT_TRUE(again.set_aside.empty());
    EXPECT_EQ(snapshot(t.dir.path()), settled);
    if (c.named) {
      Tree u;
      c.make(u);
      const auto outcome = recover(u, true);
      ASSERT_EQ(outcome.set_aside.size(), 1u);
      EXPECT_EQ(outcome.set_aside[0].kept, u.journals / "set-aside" / kJournalName);
      EXPECT_NE(outcome.set_aside[0].why.find(text::path_text(c.named(u))), std::string::npos)
          << outcome.set_aside[0].why;
    }
    if (::testing::Test::HasFailure()) return;
  }
}

// A journal that cannot be read for now (here: its user may not read it;
// root reads any file, so a root run works as a user id nothing else runs
// as) may be a genuine one: no recovery sets it aside, and over the whole
// scope its install counts as unfinished, naming the journal.
TEST(InstallRecoveryScope, AJournalThatCannotBeReadNowIsNotSetAside) {
  constexpr int kOk = 0, kSetupFailed = 70, kSetAsideOrRead = 71, kNotUnsettled = 72,
                kOneChannelTold = 73;
  const int code = in_child([&] {
    if (!orv::testing::become_plain_user()) return kSetupFailed;
    int result = kOk;
    {
      Tree t;
      write_journal(t, false, json::array({item(t.rp / ".orvb-tmp-aa", t.rp / "New")}),
                    json::array());
      if (::chmod(t.journal.c_str(), 0) != 0) return kSetupFailed;
      const auto one = recover(t, false);
      const auto whole = recover(t, true);
      if (!one.set_aside.empty() || !one.unsettled.empty()) result = kOneChannelTold;
      if (!whole.set_aside.empty() || !fs::exists(t.journal)) result = kSetAsideOrRead;
      if (whole.unsettled != std::vector<fs::path>{t.journal}) result = kNotUnsettled;
    }
    return result;
  });
  EXPECT_EQ(code, kOk);
}

// An install of a new version of a pack, with a world, killed just before
// the first of its renames into place.
class KilledBeforePlacing : public NoEnvPlatform {
 public:
  std::error_code rename_noreplace(const fs::path& from, const fs::path& to) const override {
    if (is_unpack_temp_name(from.filename().string()) &&
        !is_unpack_temp_name(to.filename().string()))
      ::kill(::getpid(), SIGKILL);
    return Platform::rename_noreplace(from, to);
  }
};

// A genuine install killed before it put its new copy in place names a
// destination it never made. A folder put at that name since (by hand, or
// a same-named pack of another profile after a switch) is not the install's
// and stays; the install is undone all the same.
TEST(InstallRecoveryScope, ADestinationTheInstallNeverPlacedIsLeftAlone) {
  Tree t;
  write_zip(t.dir / "v1.mcpack", {stored("manifest.json", manifest_json("Res", kRp))});
  ASSERT_TRUE(install_package_files(t.dir / "v1.mcpack", t.paths, std::nullopt, {"v1", false}));
  write_zip(t.dir / "v2.mcaddon", {stored("rp/manifest.json", manifest_json("Res", kRp, "[2,0,0]")),
                                   stored("w/level.dat", "nbt")});
  const auto ledger = read_file(t.paths.ledger);
  ASSERT_EQ(in_child([&] {
              return install_package_files(t.dir / "v2.mcaddon", t.paths, std::nullopt,
                                           {"v2", false}, KilledBeforePlacing{})
                         ? 0
                         : 1;
            }),
            -SIGKILL);
  const auto journal = json::parse(read_file(t.journals / *names_in(t.journals).begin()));
  std::vector<fs::path> dests;
  for (const auto& i : journal["items"]) dests.push_back(i["dest"].get<std::string>());
  ASSERT_EQ(dests.size(), 2u);
  for (const auto& dest : dests) write_file(dest / "keep.txt", "put here since");
  const auto before = snapshot(t.dir.path());

  const auto outcome = recover(t, true);
  EXPECT_TRUE(outcome.set_aside.empty());
  EXPECT_TRUE(outcome.unsettled.empty());
  for (const auto& dest : dests) EXPECT_EQ(read_file(dest / "keep.txt"), "put here since") << dest;
  EXPECT_EQ(names_in(t.rp),
            (std::set<std::string>{"My Pack", "Res_a1b2c3d4", dests[0].filename().string()}));
  EXPECT_TRUE(names_in(t.journals).empty());
  EXPECT_EQ(read_file(t.paths.ledger), ledger);
  auto after = snapshot(t.dir.path());
  std::erase_if(after, [](const auto& e) { return e.first.starts_with("app/installing"); });
  auto was = before;
  std::erase_if(was, [](const auto& e) {
    return e.first.starts_with("app/installing") ||
           (e.first.starts_with("com.mojang/") && e.first.find("/.orvb-tmp-") != std::string::npos);
  });
  EXPECT_EQ(after, was) << "only the install's own temporary folders went";
}

// A journals' folder that is a link leads elsewhere: no recovery reads or
// changes anything through it, and says so; an install refuses rather than
// write a journal there that no recovery would read.
TEST(InstallRecoveryScope, AJournalsFolderThatIsALinkIsNeitherReadNorWritten) {
  Tree t;
  const auto elsewhere = t.dir / "elsewhere";
  fs::remove(t.journals);
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, t.journals);
  write_file(t.rp / "New" / "manifest.json", manifest_json("New", kRp));
  write_file(elsewhere / kJournalName,
             json{{"committed", false},
                  {"items", json::array({item(t.rp / ".orvb-tmp-aa", t.rp / "New")})},
                  {"moves", json::array()},
                  {"rows", json::array()}}
                 .dump());
  write_zip(
      t.dir / "p.mcpack",
      {stored("manifest.json", manifest_json("Cool", "c1b2c3d4-0000-4000-8000-000000000003"))});
  const auto before = snapshot(t.dir.path());

  for (bool whole : {false, true}) {
    const auto outcome = recover(t, whole);
    ASSERT_TRUE(outcome.not_looked_at);
    EXPECT_EQ(outcome.not_looked_at->kind, ErrorKind::Io);
    EXPECT_EQ(outcome.not_looked_at->detail("path"), t.journals.string());
    EXPECT_TRUE(outcome.set_aside.empty());
    EXPECT_EQ(snapshot(t.dir.path()), before);
  }
  auto installed = install_package_files(t.dir / "p.mcpack", t.paths, std::nullopt, {"p", false});
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().kind, ErrorKind::Io);
  EXPECT_EQ(installed.error().detail("path"), t.journals.string());
  EXPECT_EQ(snapshot(t.dir.path()), before);
}

bool inside(const fs::path& path, const fs::path& folder) {
  auto rel = path.lexically_relative(folder);
  return !rel.empty() && *rel.begin() != "..";
}

// The app's folder on another volume than the game's: renames between the
// two fail as the system fails them. With `kill_removing`, the process is
// killed part-way through the removal of a game folder (the original of an
// earlier copy, once its copy in the trash is whole): one file gone.
class TwoVolumes : public NoEnvPlatform {
 public:
  TwoVolumes(fs::path app, bool kill_removing) : app_(std::move(app)), kill_(kill_removing) {}
  std::error_code rename_noreplace(const fs::path& from, const fs::path& to) const override {
    if (inside(from, app_) != inside(to, app_))
      return std::make_error_code(std::errc::cross_device_link);
    return Platform::rename_noreplace(from, to);
  }
  std::error_code remove_all(const fs::path& path) const override {
    if (kill_ && !inside(path, app_) && !is_unpack_temp_name(path.filename().string())) {
      for (const auto& entry : fs::recursive_directory_iterator(path))
        if (entry.is_regular_file() && entry.path().filename() != "manifest.json") {
          fs::remove(entry.path());
          break;
        }
      ::kill(::getpid(), SIGKILL);
    }
    return Platform::remove_all(path);
  }

 private:
  fs::path app_;
  bool kill_;
};

// The scope of a start that finds some of the tree's folders, or none: the
// folders of another game, and of `found`.
template <class Dir>
RecoveryScope scope_finding(const TreeIn<Dir>& t, const std::vector<fs::path>& found) {
  auto folders = install_folders(InstallPaths{
      t.dir / "other" / "com.mojang", t.dir / "other" / "com.mojang" / "minecraftWorlds", {}, {}});
  for (const auto& folder : install_folders(t.paths))
    if (std::find(found.begin(), found.end(), folder.path) != found.end())
      folders.push_back(folder);
  return {t.paths.ledger, t.paths.trash, std::move(folders), true};
}

// Version 1 of a pack with a folder of textures installed into the tree,
// and version 2 beside a world ready to install; the earlier copy that
// replaces, or none when the install failed.
fs::path install_a_pack_with_textures(const Tree& t) {
  write_zip(t.dir / "v1.mcpack",
            {stored("manifest.json", manifest_json("Res", kRp)), stored("a.txt", "a"),
             stored("textures/b.png", "b"), stored("textures/c.png", "c")});
  if (!install_package_files(t.dir / "v1.mcpack", t.paths, std::nullopt, {"v1", false})) return {};
  write_zip(t.dir / "v2.mcaddon", {stored("rp/manifest.json", manifest_json("Res", kRp, "[2,0,0]")),
                                   stored("w/level.dat", "nbt")});
  return t.rp / "Res_a1b2c3d4";
}

// Version 2 installed across two volumes and killed while it removes the
// earlier copy's original (its whole copy already in the trash); the
// journal it left, or none when it came out otherwise.
fs::path kill_the_reinstall_mid_removal(const Tree& t) {
  if (in_child([&] {
        return install_package_files(t.dir / "v2.mcaddon", t.paths, std::nullopt, {"v2", false},
                                     TwoVolumes(t.dir / "app", true))
                   ? 0
                   : 1;
      }) != -SIGKILL)
    return {};
  const auto journals = names_in(t.journals);
  return journals.size() == 1 ? t.journals / *journals.begin() : fs::path();
}

// Version 1 of a pack with textures in the tree, and the reinstall of
// `kill_the_reinstall_mid_removal` cut short: the earlier copy's place and
// its files before, the ledger before, the journal, and the earlier copy's
// whole copy in the trash.
struct CutShort {
  fs::path earlier;
  std::map<std::string, std::string> earlier_files;
  std::string ledger;
  fs::path journal;
  fs::path trashed;
};

void cut_short_mid_removal(const Tree& t, CutShort& out) {
  out.earlier = install_a_pack_with_textures(t);
  ASSERT_FALSE(out.earlier.empty());
  out.earlier_files = snapshot(out.earlier);
  out.ledger = read_file(t.paths.ledger);
  out.journal = kill_the_reinstall_mid_removal(t);
  ASSERT_FALSE(out.journal.empty());
  ASSERT_EQ(snapshot(out.earlier).size(), out.earlier_files.size() - 1) << "cut short mid-removal";
  ASSERT_EQ(names_in(t.paths.trash).size(), 1u);
  out.trashed = t.paths.trash / *names_in(t.paths.trash).begin();
}

// The reinstall undone: the earlier copy back whole in its place, the
// world's new copy gone, nothing in the trash, no journal, the ledger as
// it was.
void expect_undone(const Tree& t, const fs::path& earlier,
                   const std::map<std::string, std::string>& earlier_files,
                   const std::string& ledger) {
  EXPECT_EQ(snapshot(earlier), earlier_files) << "the earlier copy is back whole";
  EXPECT_EQ(names_in(t.rp), (std::set<std::string>{"My Pack", "Res_a1b2c3d4"}));
  EXPECT_TRUE(names_in(t.paths.worlds).empty());
  EXPECT_TRUE(names_in(t.paths.trash).empty());
  EXPECT_TRUE(names_in(t.journals).empty());
  EXPECT_EQ(read_file(t.paths.ledger), ledger);
}

// How a start may not find the game's folders: the scope it is given does
// not hold them (a drive not mounted, the game being reinstalled), or an
// empty folder stands in at a path (the mount point of a drive not mounted,
// filled in again by the game or a careless copy). `start` leaves the tree
// so that only the folders in `found` (of the pack folder and the worlds
// folder) are found, and answers the scope of that start. With
// `stands_in`, another folder stands at the path of each folder not found.
struct Unfound {
  const char* what;
  std::function<RecoveryScope(const Tree&, const std::vector<fs::path>& found)> start;
  bool stands_in;
};

RecoveryScope with_stand_ins(const Tree& t, const std::vector<fs::path>& found) {
  const auto away = t.dir / "not-mounted";
  for (const auto& folder : {t.rp, t.paths.worlds}) {
    const auto real = away / folder.filename();
    const bool stands_in = fs::exists(real);
    const bool wanted = std::find(found.begin(), found.end(), folder) != found.end();
    if (wanted && stands_in) {
      fs::remove_all(folder);
      fs::rename(real, folder);
    } else if (!wanted && !stands_in) {
      fs::create_directories(away);
      fs::rename(folder, real);
      fs::create_directory(folder);
    }
  }
  return {t.paths.ledger, t.paths.trash, install_folders(t.paths), true};
}

// What a user can do about an install whose folders at some paths (the
// folder, or the folders) are not those it changed, with `again` ("try
// again", or "start again"); `put_right` is what to do by hand after
// removing the journal, to give up.
std::string ways_out(const std::string& folders, const fs::path& journal,
                     const std::string& put_right, const std::string& again) {
  return "mount the drive that holds " + folders + " the install changed, then " + again +
         "; to give up ending that install, remove " + journal.string() + "; " + put_right;
}

// The steps by hand of giving up on an install: the earlier copy in the
// trash put back where part or all of it stands; a new copy without a row
// removed; the earlier copy taken back from the trash, where its folder is
// not found.
std::string put_back_over(const fs::path& trashed, const fs::path& earlier) {
  return "put the earlier copy in the trash at " + trashed.string() + " back at " +
         earlier.string() + ", in place of the copy there, which may be only part of it";
}
std::string remove_new(const fs::path& placed) {
  return "remove the new copy at " + placed.string() + ", which has no row";
}
std::string taken_back_by_hand(const fs::path& trashed) {
  return "its earlier copy lies in the trash at " + trashed.string() + ", to be taken back by hand";
}

// The new copy of the pack that the journal at `journal` names.
fs::path new_pack_copy(const fs::path& journal) {
  return json::parse(read_file(journal))["items"][0]["dest"].get<std::string>();
}

std::string not_the_folder(const fs::path& folder) {
  return "the folder at " + folder.string() + " is not the folder the install changed";
}

// A reinstall of a pack, with a world, across two volumes, killed while it
// removes the earlier copy's original (its whole copy already in the trash).
// A start that finds none of the folders it changed leaves the journal and
// everything else as it is and says it waits; one that finds only some of
// them leaves it too and counts it as unfinished, naming the folders it
// misses, for it must not move those it finds: a recovery of one channel
// (an install's, an uninstall's) refuses the same way. Where another folder
// stands at a path, each says so. Each says how to give up: the earlier
// copy, whole in the trash, to be put back in place of what is left of it
// where its folder is found, else to be taken back by hand; the new copy
// of the pack, without a row, to be removed where its folder is found. The
// first start that finds them all undoes it: the earlier copy back whole,
// the world's new copy gone.
TEST(InstallRecoveryScope, AJournalWhoseFoldersAreNotFoundWaitsForAStartThatFindsThem) {
  const Unfound cases[] = {
      {"outside the scope", scope_finding<TempDir>, false},
      {"a stand-in at the path", with_stand_ins, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Tree t;
    CutShort cut;
    ASSERT_NO_FATAL_FAILURE(cut_short_mid_removal(t, cut));
    const auto& [earlier, earlier_files, ledger, journal, trashed] = cut;
    const auto placed = new_pack_copy(journal);
    const TwoVolumes volumes(t.dir / "app", false);

    const auto start_none = c.start(t, {});
    const auto before_none = snapshot(t.dir.path());
    const auto none = recover_installs(start_none, volumes);
    EXPECT_TRUE(none.set_aside.empty());
    EXPECT_TRUE(none.unsettled.empty());
    EXPECT_TRUE(none.unproven.empty());
    ASSERT_EQ(none.waiting.size(), 1u);
    EXPECT_EQ(none.waiting[0].journal, journal);
    EXPECT_EQ(none.waiting[0].installing, "Res, World");
    EXPECT_EQ(none.waiting[0].folders, (std::vector<fs::path>{t.rp, t.paths.worlds}));
    EXPECT_EQ(none.waiting[0].why,
              c.stands_in ? not_the_folder(t.rp) + "; " + not_the_folder(t.paths.worlds) : "");
    EXPECT_EQ(none.waiting[0].remedy,
              c.stands_in
                  ? ways_out("the folders", journal, taken_back_by_hand(trashed), "start again")
                  : "");
    EXPECT_EQ(snapshot(t.dir.path()), before_none) << "the journal and every folder untouched";
    EXPECT_EQ(snapshot(trashed), earlier_files) << "whole, to be taken back by hand";

    auto start_some = c.start(t, {t.rp});
    const auto before_some = snapshot(t.dir.path());
    const auto some = recover_installs(start_some, volumes);
    EXPECT_TRUE(some.set_aside.empty());
    EXPECT_TRUE(some.waiting.empty());
    ASSERT_EQ(some.unsettled.size(), 1u);
    EXPECT_EQ(some.unsettled[0].journal, journal);
    const auto cause =
        c.stands_in ? not_the_folder(t.paths.worlds)
                    : "the other folders it changed are not found: " + t.paths.worlds.string();
    const auto put_right = put_back_over(trashed, earlier) + "; " + remove_new(placed);
    const auto remedy =
        c.stands_in ? ways_out("the folder", journal, put_right, "try again")
                    : "once they are found again, try again; should they be gone for "
                      "good, remove " +
                          journal.string() + " to give up ending that install; " + put_right;
    EXPECT_EQ(some.unsettled[0].error.message, cause);
    EXPECT_EQ(some.unsettled[0].remedy, remedy);
    start_some.whole = false;
    const auto one = recover_installs(start_some, volumes);
    ASSERT_TRUE(one.failure);
    EXPECT_EQ(one.failure->message,
              "an install of Res, World that was cut short cannot be ended yet: " + cause +
                  " \u2014 " + remedy);
    EXPECT_EQ(one.failure->reason(), "installUnfinished");
    EXPECT_EQ(one.failure->detail("journal"), journal.string());
    if (c.stands_in) {
      auto installed = install_package_files(t.dir / "v2.mcaddon", t.paths, std::nullopt,
                                             {"v2", false}, volumes);
      ASSERT_FALSE(installed);
      EXPECT_EQ(installed.error().message, one.failure->message) << "the install refuses too";
    }
    EXPECT_EQ(snapshot(t.dir.path()), before_some);

    const auto all = recover_installs(c.start(t, {t.rp, t.paths.worlds}), volumes);
    EXPECT_TRUE(all.set_aside.empty());
    EXPECT_TRUE(all.waiting.empty());
    EXPECT_TRUE(all.unsettled.empty());
    EXPECT_TRUE(all.unproven.empty());
    expect_undone(t, earlier, earlier_files, ledger);
    if (::testing::Test::HasFailure()) return;
  }
}

// Runs `body` in a child as a plain user (whom a read-only folder stops),
// over a tree holding version 1 of the pack with textures at `earlier`: 0
// when it passed, 1 when it failed (its failures printed), 70 when the
// user could not be changed or the pack not installed.
int as_plain_user_with_a_pack(
    const std::function<void(const Tree&, const fs::path& earlier)>& body) {
  return in_child([&] {
    if (!orv::testing::become_plain_user()) return 70;
    Tree t;
    const auto earlier = install_a_pack_with_textures(t);
    if (earlier.empty()) return 70;
    body(t, earlier);
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
}

// A reinstall across two volumes killed while it removes the earlier copy's
// original; then a folder inside what is left of it is read-only for this
// user (a run as another user left it so). The undo cannot remove the rest
// of the original, so the earlier copy cannot come back: the journal stays
// and the install is unfinished, with the folder, the system's refusal and
// what to do about it; a recovery inside an install refuses the same way.
// Once the folder is writable again, the next recovery puts the earlier
// copy back whole.
TEST(InstallRecoveryScope, AnEarlierCopyThatCannotComeBackYetKeepsItsInstallUnfinished) {
  const int code = as_plain_user_with_a_pack([](const Tree& t, const fs::path& earlier) {
    const auto earlier_files = snapshot(earlier);
    const auto ledger = read_file(t.paths.ledger);
    const auto journal = kill_the_reinstall_mid_removal(t);
    ASSERT_FALSE(journal.empty());
    ASSERT_EQ(::chmod((earlier / "textures").c_str(), 0555), 0);
    const TwoVolumes volumes(t.dir / "app", false);
    const RecoveryScope whole{t.paths.ledger, t.paths.trash, install_folders(t.paths), true};

    const auto first = recover_installs(whole, volumes);
    EXPECT_TRUE(first.waiting.empty());
    EXPECT_TRUE(first.unproven.empty());
    EXPECT_TRUE(first.failure);
    ASSERT_EQ(first.unsettled.size(), 1u);
    const auto& unsettled = first.unsettled[0];
    EXPECT_EQ(unsettled.journal, journal);
    EXPECT_EQ(unsettled.installing, "Res, World");
    EXPECT_EQ(unsettled.error.detail("path"), earlier.string());
    EXPECT_EQ(os_error_number(unsettled.error), EACCES);
    EXPECT_EQ(unsettled.remedy, "make " + earlier.string() +
                                    ", every folder in it and the folder it is in writable for "
                                    "this user, then try again");
    EXPECT_TRUE(fs::exists(journal)) << "kept for the next try";
    const auto trashed = names_in(t.paths.trash);
    EXPECT_EQ(trashed.size(), 1u);
    if (!trashed.empty()) EXPECT_EQ(snapshot(t.paths.trash / *trashed.begin()), earlier_files);
    EXPECT_TRUE(names_in(t.paths.worlds).empty()) << "the new copies go all the same";

    const auto one =
        recover_installs({t.paths.ledger, t.paths.trash, install_folders(t.paths), false}, volumes);
    EXPECT_TRUE(one.failure);
    if (one.failure)
      EXPECT_NE(one.failure->message.find(unsettled.remedy), std::string::npos)
          << one.failure->message;
    EXPECT_TRUE(fs::exists(journal));

    EXPECT_EQ(::chmod((earlier / "textures").c_str(), 0755), 0);
    const auto second = recover_installs(whole, volumes);
    EXPECT_TRUE(second.unsettled.empty());
    EXPECT_FALSE(second.failure);
    expect_undone(t, earlier, earlier_files, ledger);
  });
  EXPECT_EQ(code, 0) << "the child's failures are printed above";
}

// The same read-only folder inside the earlier copy stops a live reinstall
// across two volumes part-way through the removal of the original, and its
// undo the same way: the answer says the earlier copy is still in the trash,
// what the system refused and what to do; the journal stays. Once the
// folder is writable, installing again first puts the earlier copy back
// whole, then replaces it: the trash holds all of it.
TEST(InstallRecoveryScope, AnInstallWhoseUndoCannotPutTheEarlierCopyBackKeepsItsJournal) {
  const int code = as_plain_user_with_a_pack([](const Tree& t, const fs::path& earlier) {
    const auto earlier_files = snapshot(earlier);
    ASSERT_EQ(::chmod((earlier / "textures").c_str(), 0555), 0);
    const TwoVolumes volumes(t.dir / "app", false);

    auto failed =
        install_package_files(t.dir / "v2.mcaddon", t.paths, std::nullopt, {"v2", false}, volumes);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message,
              "Permission denied (os error 13); the earlier copy could not be put back and is "
              "still in the trash: " +
                  earlier.string() + ": Permission denied (os error 13) \u2014 make " +
                  earlier.string() +
                  ", every folder in it and the folder it is in writable for this user, then "
                  "try again");
    EXPECT_EQ(names_in(t.journals).size(), 1u) << "kept for the next try";

    EXPECT_EQ(::chmod((earlier / "textures").c_str(), 0755), 0);
    auto again =
        install_package_files(t.dir / "v2.mcaddon", t.paths, std::nullopt, {"v2", false}, volumes);
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(again->items.size(), 2u);
    if (!again->items.empty() && again->items[0].replaced)
      EXPECT_EQ(snapshot(*again->items[0].replaced), earlier_files) << "all of it";
    EXPECT_TRUE(names_in(t.journals).empty());
  });
  EXPECT_EQ(code, 0) << "the child's failures are printed above";
}

// Killed as the journal of an install is about to say it is committed: the
// new copy is in place, the earlier one in the trash, no row names the new
// copy yet.
class KilledBeforeCommit : public NoEnvPlatform {
 public:
  std::error_code rename(const fs::path& from, const fs::path& to) const override {
    if (to.parent_path().filename() == "installing" &&
        read_file(from).find("\"committed\":true") != std::string::npos)
      ::kill(::getpid(), SIGKILL);
    return Platform::rename(from, to);
  }
};

// Version 1 of a pack installed into the tree, then the install of version 2
// killed just before its commit; the journal it left.
template <class Dir>
fs::path install_then_kill_a_reinstall(const TreeIn<Dir>& t) {
  write_zip(t.dir / "v1.mcpack", {stored("manifest.json", manifest_json("Res", kRp))});
  if (!install_package_files(t.dir / "v1.mcpack", t.paths, std::nullopt, {"v1", false})) return {};
  write_zip(t.dir / "v2.mcpack", {stored("manifest.json", manifest_json("Res", kRp, "[2,0,0]"))});
  if (in_child([&] {
        return install_package_files(t.dir / "v2.mcpack", t.paths, std::nullopt, {"v2", false},
                                     KilledBeforeCommit{})
                   ? 0
                   : 1;
      }) != -SIGKILL)
    return {};
  // Beside it, the temporary file of the write the kill cut short, which
  // the next listing of journals removes: gone now, so that the tests see
  // only what a recovery does.
  fs::path journal;
  for (const auto& name : names_in(t.journals))
    if (name.ends_with(".json"))
      journal = t.journals / name;
    else
      fs::remove(t.journals / name);
  return journal;
}

// Every identity the journal records, changed by `edit`; the identities of
// the install folders are dropped with `without_folders`, as in a journal of
// a build that did not record them.
void edit_identities(const fs::path& journal, const std::function<void(json&)>& edit,
                     bool without_folders = false) {
  auto j = json::parse(read_file(journal));
  for (auto& entry : j["items"]) {
    for (const char* key : {"identity", "folderIdentity"})
      if (!entry[key].is_null()) edit(entry[key]);
    if (without_folders) entry.erase("folderIdentity");
  }
  for (auto& entry : j["moves"]) {
    for (const char* key : {"identity", "copyIdentity", "restoreIdentity", "folderIdentity"})
      if (!entry[key].is_null()) edit(entry[key]);
    if (without_folders) entry.erase("folderIdentity");
  }
  write_file(journal, j.dump());
}

// Reads the folders at `unread` without their marks, as a file system that
// keeps none reads every folder.
class MarksUnread : public NoEnvPlatform {
 public:
  explicit MarksUnread(std::set<fs::path> unread) : unread_(std::move(unread)) {}
  std::optional<FolderIdentity> folder_identity(const fs::path& path) const override {
    auto identity = Platform::folder_identity(path);
    if (identity && unread_.contains(path)) identity->marks = FolderMarks{};
    return identity;
  }

 private:
  std::set<fs::path> unread_;
};

// A reinstall killed before its commit is undone only by folders the journal
// can prove to be the install's own: its new copy goes and the earlier copy
// comes back when the birth time and generation recorded beside device and
// inode are there and equal; and, for a journal of an earlier build that
// knew device and inode alone, or one written on a file system that gave no
// mark, as before marks were recorded. Where a recorded mark of the new
// copy cannot be read now, the folder on that inode cannot be told from a
// later one: a recovery of one channel leaves it, and keeps the journal, for
// one over the whole scope, which leaves the folder as it is, lists it, and
// ends the install, the earlier copy back. (An earlier copy that cannot
// be proven holds its install back: see below.)
TEST(InstallRecoveryScope, AnUndoActsOnlyOnFoldersItCanProveTheInstallsOwn) {
  enum class Unread { None, Both, NewCopy };  // the copies whose marks cannot be read now
  struct Case {
    const char* what;
    std::function<void(json&)> edit;
    bool earlier_build;
    Unread unread;
    bool proven;
  };
  const Case cases[] = {
      {"as recorded", [](json&) {}, false, Unread::None, true},
      {"of an earlier build", [](json& id) { id.erase("marks"); }, true, Unread::None, true},
      {"on a file system keeping no marks",
       [](json& id) {
         id["marks"] = {{"birth", nullptr}, {"generation", nullptr}};
       },
       false, Unread::Both, true},
      {"with marks of the new copy that cannot be read now", [](json&) {}, false, Unread::NewCopy,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Tree t;
    const auto journal = install_then_kill_a_reinstall(t);
    ASSERT_FALSE(journal.empty());
    const auto recorded = json::parse(read_file(journal));
    ASSERT_TRUE(recorded["items"][0]["identity"]["marks"].is_object()) << recorded.dump();
    const fs::path placed = recorded["items"][0]["dest"].get<std::string>();
    const fs::path trashed = recorded["moves"][0]["to"].get<std::string>();
    edit_identities(journal, c.edit, c.earlier_build);
    const auto cut_short = snapshot(t.dir.path());

    const MarksUnread platform(c.unread == Unread::None   ? std::set<fs::path>{}
                               : c.unread == Unread::Both ? std::set<fs::path>{placed, trashed}
                                                          : std::set<fs::path>{placed});
    const auto one = recover(t, false, platform);
    if (!c.proven) {
      EXPECT_TRUE(fs::exists(journal)) << "kept for the whole scope";
      EXPECT_TRUE(fs::exists(placed));
      EXPECT_TRUE(one.all.unproven.empty());
    }
    const auto whole = recover(t, true, platform);
    EXPECT_TRUE(names_in(t.journals).empty()) << "ended either way";
    EXPECT_TRUE(whole.unsettled.empty());
    EXPECT_TRUE(names_in(t.paths.trash).empty()) << "the earlier copy back";
    if (c.proven) {
      EXPECT_TRUE(one.all.unproven.empty());
      EXPECT_TRUE(whole.all.unproven.empty());
      EXPECT_EQ(names_in(t.rp), (std::set<std::string>{"My Pack", "Res_a1b2c3d4"}));
      continue;
    }
    EXPECT_EQ(names_in(t.rp),
              (std::set<std::string>{"My Pack", "Res_a1b2c3d4", placed.filename().string()}));
    ASSERT_EQ(whole.all.unproven.size(), 1u);
    EXPECT_EQ(whole.all.unproven[0].folder, placed);
    EXPECT_EQ(whole.all.unproven[0].journal, journal);
    EXPECT_EQ(whole.all.unproven[0].installing, "Res");
  }
}

// The app's folder on a volume of its own (as `TwoVolumes`); the folders
// `unmarked` answers true for read without their marks, as a volume that
// keeps none (a FUSE volume, a network home folder) reads them, and those
// `moved` answers true for under another device number, as after a mount
// again.
class ReadsAs : public TwoVolumes {
 public:
  using Says = std::function<bool(const fs::path&)>;
  ReadsAs(fs::path app, Says unmarked, Says moved)
      : TwoVolumes(std::move(app), false),
        unmarked_(std::move(unmarked)),
        moved_(std::move(moved)) {}
  std::optional<FolderIdentity> folder_identity(const fs::path& path) const override {
    auto identity = TwoVolumes::folder_identity(path);
    if (identity && unmarked_(path)) identity->marks = FolderMarks{};
    if (identity && moved_(path)) identity->device += 1000;
    return identity;
  }

 private:
  Says unmarked_, moved_;
};

// A reinstall across two volumes killed while it removes the earlier copy's
// original, its whole copy already in the trash on the app's volume; then a
// start at which an earlier copy the undo needs is on the inode recorded
// but cannot be proven the install's own: the copy in the trash, on the
// app's volume that keeps no folder marks (or of a journal of an earlier
// build, which recorded none) and was mounted again under another device
// number, or with a mark recorded that cannot be read now; or what is left
// of the original, with a mark that cannot be read now. An undo would leave
// it as it is and end with half the pack in the game: the install is held
// back instead, saying why, how it ends and how to give up (the earlier
// copy put back in place of the half, each new copy, without a row,
// removed). Nothing changes, and a recovery of one channel and an install
// refuse the same way. Once the volumes read as before, the next start puts
// the earlier copy back whole.
TEST(InstallRecoveryScope, AnEarlierCopyThatCannotBeProvenHoldsItsInstallBack) {
  const std::string kRemounted =
      ": its drive has been mounted again under another device number since";
  const std::string kEndsOnceMountedAsBefore =
      "the install ends at the first try once the drive that was mounted again is mounted as it "
      "was before (for example after a restart with the drives mounted in the same order)";
  const auto no_marks = [](json& id) {
    id["marks"] = {{"birth", nullptr}, {"generation", nullptr}};
  };
  enum class Unproven { Trashed, Earlier };  // which copy
  struct Case {
    const char* what;
    std::function<void(json&)> edit;  // of the journal's every identity
    Unproven unproven;
    bool without_marks, mounted_again;
  };
  const Case cases[] = {
      {"in the trash, on a volume without marks mounted again", no_marks, Unproven::Trashed, true,
       true},
      {"in the trash, recorded by an earlier build, mounted again",
       [](json& id) { id.erase("marks"); }, Unproven::Trashed, false, true},
      {"in the trash, with marks that cannot be read now", [](json&) {}, Unproven::Trashed, true,
       false},
      {"at its place, with marks that cannot be read now", [](json&) {}, Unproven::Earlier, true,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Tree t;
    CutShort cut;
    ASSERT_NO_FATAL_FAILURE(cut_short_mid_removal(t, cut));
    const auto& [earlier, earlier_files, ledger, journal, trashed] = cut;
    const auto recorded = json::parse(read_file(journal));
    ASSERT_EQ(recorded["items"].size(), 2u);
    const auto placed = new_pack_copy(journal);
    const fs::path world = recorded["items"][1]["dest"].get<std::string>();
    edit_identities(journal, c.edit);
    const auto cut_short = snapshot(t.dir.path());
    const auto unproven = c.unproven == Unproven::Trashed ? trashed : earlier;
    const auto on_it = [&](const fs::path& path) { return path == unproven; };
    const auto nowhere = [](const fs::path&) { return false; };
    const ReadsAs reads(t.dir / "app", c.without_marks ? ReadsAs::Says(on_it) : nowhere,
                        c.mounted_again ? ReadsAs::Says(on_it) : nowhere);

    const auto whole = recover(t, true, reads);
    EXPECT_EQ(snapshot(t.dir.path()), cut_short) << "nothing changed, the journal kept";
    EXPECT_TRUE(whole.all.unproven.empty());
    ASSERT_EQ(whole.all.unsettled.size(), 1u);
    const auto cause = "the earlier copy at " + unproven.string() +
                       " cannot be proven to be the folder the install moved" +
                       (c.mounted_again ? kRemounted : "");
    const auto remedy =
        (c.mounted_again ? kEndsOnceMountedAsBefore
                         : "once " + unproven.string() +
                               " reads as it did at the install (open to this user, on a drive "
                               "mounted the same way), try again") +
        "; to give up ending that install, remove " + journal.string() + "; " +
        put_back_over(trashed, earlier) + "; " + remove_new(placed) + "; " + remove_new(world);
    EXPECT_EQ(whole.all.unsettled[0].error.message, cause);
    EXPECT_EQ(whole.all.unsettled[0].remedy, remedy);

    const auto held = "an install of Res, World that was cut short cannot be ended yet: " + cause +
                      " \u2014 " + remedy;
    const auto one = recover(t, false, reads);
    ASSERT_TRUE(one.all.failure);
    EXPECT_EQ(one.all.failure->message, held);
    EXPECT_EQ(one.all.failure->reason(), "installUnfinished");
    auto installed =
        install_package_files(t.dir / "v2.mcaddon", t.paths, std::nullopt, {"v2", false}, reads);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message, held);
    EXPECT_EQ(snapshot(t.dir.path()), cut_short) << "nothing changed";

    const auto back = recover(t, true, TwoVolumes(t.dir / "app", false));
    EXPECT_TRUE(back.all.unsettled.empty());
    EXPECT_TRUE(back.all.unproven.empty());
    expect_undone(t, earlier, earlier_files, ledger);
    if (::testing::Test::HasFailure()) return;
  }
}

// Makes a folder at `path` on `inode`, a folder that was freed: the file
// system hands out its lowest free inode, so folders are made there (and
// moved aside, keeping theirs) until one gets it. False when none did.
bool make_folder_on(const fs::path& path, std::uint64_t inode) {
  std::vector<fs::path> fillers;
  bool made = false;
  for (int n = 0; n < 20000 && !made; ++n) {
    fs::create_directory(path);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) break;
    made = st.st_ino == inode;
    if (made) break;
    fillers.push_back(path.parent_path() / ("filler-" + std::to_string(n)));
    fs::rename(path, fillers.back());
  }
  for (const auto& filler : fillers) fs::remove(filler);
  return made;
}

// On the disk (ext4 gives a freed inode to a folder made later): a reinstall
// killed before its commit, its new copy then removed by hand and a folder
// of the user's own made at its name on the very inode. Device and inode are
// the install's, but the birth time and the generation number are not: the
// folder stays with what is in it. The install is undone otherwise: the
// earlier copy comes back.
TEST(InstallRecoveryScope, AFolderMadeLaterOnTheRecordedInodeIsLeft) {
  DiskTree t;
  const auto journal = install_then_kill_a_reinstall(t);
  ASSERT_FALSE(journal.empty());
  const auto recorded = json::parse(read_file(journal));
  const fs::path placed = recorded["items"][0]["dest"].get<std::string>();
  fs::remove_all(placed);
  if (!make_folder_on(placed, recorded["items"][0]["identity"]["inode"].get<std::uint64_t>()))
    GTEST_SKIP() << "this file system gives a freed inode to no folder made later";
  write_file(placed / "mine.txt", "the user's");

  const auto outcome = recover(t, true);
  EXPECT_TRUE(outcome.unsettled.empty());
  EXPECT_TRUE(outcome.all.unproven.empty()) << "provably another folder";
  EXPECT_EQ(read_file(placed / "mine.txt"), "the user's");
  EXPECT_EQ(names_in(t.rp),
            (std::set<std::string>{"My Pack", "Res_a1b2c3d4", placed.filename().string()}));
  EXPECT_TRUE(names_in(t.journals).empty());
}

}  // namespace
}  // namespace orv::bedrock
