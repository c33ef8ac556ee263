// A world delete and a pack uninstall with the app's data folder on another
// volume than the game's, so that the move into the trash is a copy and a
// removal, killed at each of its file-system steps in turn. The game must see
// the world or the pack whole or not at all; what a kill leaves hidden in the
// game's folder is gone after that folder's next turn; the trash never holds
// part of a copy under a trash name.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <optional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "orv/bedrock/fsutil.h"
#include "orv/bedrock/install.h"
#include "orv/bedrock/packs.h"
#include "orv/bedrock/worlds.h"
#include "support/kill_at_step.h"
#include "support/zip_builder.h"

namespace orv::bedrock {
namespace {

using namespace profiles_test;
using orv::testing::entries_below;
using orv::testing::manifest_json;
using orv::testing::read_file;
using orv::testing::stored;
using orv::testing::write_file;
using orv::testing::write_zip;

constexpr const char* kRp = "a1b2c3d4-0000-4000-8000-000000000001";
constexpr const char* kTempPrefix = ".orvb-";

bool inside(const fs::path& path, const fs::path& folder) {
  auto rel = path.lexically_relative(folder);
  return !rel.empty() && *rel.begin() != "..";
}

// Killed outright at its `at`-th step. Renames between the app's folder and
// the game's fail as between two volumes (as they do anyway when the two
// temporary folders are on different file systems); every file a copy writes
// and every entry a removal takes is a step of its own, so a kill lands in
// the middle of either. With `refuse_hiding`, a folder cannot be renamed to a
// temporary name beside itself (held open by another program, say).
class CrossVolumePlatform : public StepPlatform {
 public:
  CrossVolumePlatform(int at, When when, fs::path app, bool refuse_hiding = false)
      : StepPlatform(at, when, [] { ::kill(::getpid(), SIGKILL); }),
        app_(std::move(app)),
        refuse_hiding_(refuse_hiding) {}

  std::error_code rename_noreplace(const fs::path& from, const fs::path& to) const override {
    at_step();
    if (inside(from, app_) != inside(to, app_))
      return step([] { return std::make_error_code(std::errc::cross_device_link); });
    if (refuse_hiding_ && from.parent_path() == to.parent_path() &&
        to.filename().string().starts_with(kTempPrefix))
      return step([] { return std::make_error_code(std::errc::permission_denied); });
    return StepPlatform::rename_noreplace(from, to);
  }
  void copying_file(const fs::path&) const override {
    at_step();
    step([] { return std::error_code(); });
  }
  // Deepest entries first, one at a time, as the system removes a tree.
  std::error_code remove_all(const fs::path& path) const override {
    std::vector<fs::path> entries;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      entries.push_back(it->path());
    for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
      at_step();
      step([&] {
        std::error_code removed;
        fs::remove(*e, removed);
        return removed;
      });
    }
    return StepPlatform::remove_all(path);
  }

 protected:
  // Before each of the steps above, for a test that looks in meanwhile.
  virtual void at_step() const {}

 private:
  fs::path app_;
  bool refuse_hiding_;
};

std::vector<std::string> names_in(const fs::path& dir, bool temporary) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    auto name = it->path().filename().string();
    if (name.starts_with(kTempPrefix) == temporary) out.push_back(name);
  }
  return out;
}

// The game's folders on one volume (in memory where the machine has such a
// folder), the app's data folder on the system's temporary volume; a world
// and an installed pack, each beside another that no step may touch.
struct Tree {
  MemoryTempDir game;
  orv::testing::TempDir app;
  InstallPaths paths{game / "com.mojang", game / "com.mojang" / "minecraftWorlds", app / "trash",
                     app / "installed.json"};
  fs::path packs = paths.data / "resource_packs";
  std::string pack;  // the installed pack's folder
  std::map<std::string, std::string> world_entries, pack_entries, bystanders;

  Tree() {
    auto w = paths.worlds / "w";
    write_file(w / "level.dat", "nbt");
    write_file(w / "levelname.txt", "Kept");
    write_file(w / "world_icon.jpeg", "jpeg");
    write_file(w / "db" / "CURRENT", "MANIFEST-000002\n");
    write_file(w / "db" / "MANIFEST-000002", "manifest");
    write_file(w / "db" / "000003.log", "log");
    write_file(paths.worlds / "other" / "level.dat", "other");
    write_zip(game / "res.mcpack",
              {stored("manifest.json", manifest_json("Res", kRp)), stored("pack_icon.png", "png"),
               stored("textures/blocks/stone.png", "stone"),
               stored("texts/en_US.lang", "pack.name=Res")});
    auto installed =
        install_package_files(game / "res.mcpack", paths, std::nullopt, {"test", false});
    if (!installed || installed->items.size() != 1) std::abort();
    pack = installed->items.front().folder;
    write_file(packs / "bystander" / "manifest.json", "{}");
    world_entries = entries_below(w);
    pack_entries = entries_below(packs / pack);
    bystanders = entries_below(paths.worlds / "other");
    bystanders.merge(entries_below(packs / "bystander"));
  }
  std::map<std::string, std::string> bystanders_now() const {
    auto out = entries_below(paths.worlds / "other");
    out.merge(entries_below(packs / "bystander"));
    return out;
  }
  bool pack_row() const {
    auto rows = read_ledger(paths.ledger);
    return std::any_of(rows.begin(), rows.end(),
                       [&](const LedgerEntry& r) { return r.folder == pack; });
  }
};

// One of the two commands that move a folder of the game into the trash.
struct Command {
  const char* name;
  // Runs it; 0 on success, 2 when its item is not there, 1 on other failures.
  int (*run)(const Tree&, const Platform&);
  // The item's folder, and whether the game's listing shows it.
  fs::path (*item)(const Tree&);
  bool (*listed)(const Tree&);
  const std::map<std::string, std::string>& (*entries)(const Tree&);
  // The folder whose turn clears what a kill left in it.
  fs::path (*parent)(const Tree&);
};

int answer(const Result<fs::path>& r, std::string_view gone) {
  if (r) return 0;
  return r.error().reason() == gone ? 2 : 1;
}

const Command kCommands[] = {
    {"world delete",
     [](const Tree& t, const Platform& p) {
       return answer(delete_world(t.paths.worlds, "w", t.paths.trash, p), "worldNotFound");
     },
     [](const Tree& t) { return t.paths.worlds / "w"; },
     [](const Tree& t) {
       auto worlds = list_worlds(t.paths.worlds);
       return std::any_of(worlds.begin(), worlds.end(),
                          [](const WorldInfo& w) { return w.id == "w"; });
     },
     [](const Tree& t) -> const std::map<std::string, std::string>& { return t.world_entries; },
     [](const Tree& t) { return t.paths.worlds; }},
    {"uninstall",
     [](const Tree& t, const Platform& p) {
       return answer(
           uninstall_pack(t.paths, "resource_packs", t.pack, p),
           "packNotFound");
     },
     [](const Tree& t) { return t.packs / t.pack; },
     [](const Tree& t) {
       auto packs = scan_installed_packs(t.paths.data);
       return std::any_of(packs.begin(), packs.end(),
                          [&](const InstalledPack& p) { return p.folder == t.pack; });
     },
     [](const Tree& t) -> const std::map<std::string, std::string>& { return t.pack_entries; },
     [](const Tree& t) { return t.packs; }},
};

// Everything under a trash name is a whole copy of the item.
void expect_whole_copies_in_trash(const Tree& t, const Command& c) {
  for (const auto& name : names_in(t.paths.trash, false))
    EXPECT_EQ(entries_below(t.paths.trash / name), c.entries(t)) << name;
}

TEST(TrashMoveAcrossVolumes, KilledAtEveryStepTheGameSeesTheItemWholeOrNotAtAll) {
  for (const auto& c : kCommands) {
    int steps = 0;
    {
      Tree reference;
      CrossVolumePlatform counter(-1, When::Before, reference.app.path());
      ASSERT_EQ(c.run(reference, counter), 0) << c.name;
      steps = counter.calls();
      ASSERT_GE(steps, 10) << c.name;
    }
    for (When when : {When::Before, When::After}) {
      for (int at = 0; at < steps; ++at) {
        SCOPED_TRACE(std::string(c.name) + ", killed " +
                     (when == When::Before ? "before" : "after") + " step " + std::to_string(at));
        Tree t;
        ASSERT_EQ(in_child([&] { return c.run(t, CrossVolumePlatform(at, when, t.app.path())); }),
                  -SIGKILL);

        // Whole where the game looks, or gone from its sight.
        const bool listed = c.listed(t);
        if (listed) {
          EXPECT_EQ(entries_below(c.item(t)), c.entries(t));
        } else {
          EXPECT_FALSE(entry_exists(c.item(t)));
        }
        // An uninstall drops the pack's row only once the pack is gone.
        if (listed && std::string_view(c.name) == "uninstall") EXPECT_TRUE(t.pack_row());
        EXPECT_LE(names_in(t.paths.trash, false).size(), 1u);
        expect_whole_copies_in_trash(t, c);
        if (!listed) {
          EXPECT_EQ(names_in(t.paths.trash, false).size(), 1u)
              << "gone from the game, not in the trash";
        }

        // Done again, in the folder's next turn: gone, nothing hidden left,
        // and every copy in the trash whole.
        EXPECT_EQ(c.run(t, NoEnvPlatform{}), listed ? 0 : 2);
        EXPECT_FALSE(c.listed(t));
        EXPECT_FALSE(entry_exists(c.item(t)));
        EXPECT_EQ(names_in(c.parent(t), true), std::vector<std::string>{});
        EXPECT_GE(names_in(t.paths.trash, false).size(), 1u);
        expect_whole_copies_in_trash(t, c);
        EXPECT_EQ(t.bystanders_now(), t.bystanders);
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

TEST(TrashMoveAcrossVolumes, WhenTheItemCannotBeTakenAwayItStaysAndTheTrashCopyGoes) {
  for (const auto& c : kCommands) {
    SCOPED_TRACE(c.name);
    Tree t;
    EXPECT_EQ(c.run(t, CrossVolumePlatform(-1, When::Before, t.app.path(), true)), 1);
    EXPECT_TRUE(c.listed(t));
    EXPECT_EQ(entries_below(c.item(t)), c.entries(t));
    EXPECT_EQ(names_in(t.paths.trash, false), std::vector<std::string>{});
    EXPECT_EQ(names_in(t.paths.trash, true), std::vector<std::string>{});
    EXPECT_EQ(names_in(c.parent(t), true), std::vector<std::string>{});
    if (std::string_view(c.name) == "uninstall") EXPECT_TRUE(t.pack_row());
  }
}

// At every step of a delete across volumes, the Worlds screen lists the
// folder from another thread, and a restore into the same folder starts
// meanwhile. The listing shows the world whole or not at all and leaves the
// delete's hidden folder to it; the restore waits for the folder's turn and
// lands whole; the trash ends with one whole copy.
class LookingAtEveryStep : public CrossVolumePlatform {
 public:
  LookingAtEveryStep(fs::path app, std::function<void()> look)
      : CrossVolumePlatform(-1, When::Before, std::move(app)), look_(std::move(look)) {}

 protected:
  void at_step() const override { look_(); }

 private:
  std::function<void()> look_;
};

TEST(TrashMoveAcrossVolumes, ListingsAndARestoreBesideADeleteSeeNoHalfWorld) {
  Tree t;
  const auto whole = folder_size(t.paths.worlds / "w");
  const auto backup = t.game / "backup.mcworld";
  write_zip(backup, {stored("level.dat", "nbt"), stored("levelname.txt", "Restored"),
                     stored("db/CURRENT", "MANIFEST-000001\n")});
  std::optional<std::future<Result<std::string>>> restored;
  int looks = 0, seen_whole = 0;
  LookingAtEveryStep platform(t.app.path(), [&] {
    ++looks;
    if (!restored)
      restored = std::async(std::launch::async, [&] { return restore_world(backup, t.paths.worlds); });
    auto worlds = std::async(std::launch::async, [&] { return list_worlds(t.paths.worlds); }).get();
    const bool listed =
        std::any_of(worlds.begin(), worlds.end(), [](const WorldInfo& w) { return w.id == "w"; });
    for (const auto& w : worlds)
      if (w.id == "w") EXPECT_EQ(w.size, whole) << "listed part-way, at look " << looks;
    // Not listed: gone from the game's sight, not half there under its name.
    if (!listed) EXPECT_FALSE(entry_exists(t.paths.worlds / "w")) << "at look " << looks;
    seen_whole += listed;
  });
  ASSERT_TRUE(delete_world(t.paths.worlds, "w", t.paths.trash, platform));
  ASSERT_TRUE(restored);
  auto id = restored->get();
  ASSERT_TRUE(id) << id.error().message;

  EXPECT_GE(looks, 10);
  EXPECT_GT(seen_whole, 0);  // the copy's steps come before the world goes
  EXPECT_FALSE(entry_exists(t.paths.worlds / "w"));
  EXPECT_EQ(names_in(t.paths.worlds, true), std::vector<std::string>{});
  EXPECT_EQ(entries_below(t.paths.worlds / *id),
            (std::map<std::string, std::string>{{"level.dat", "nbt"},
                                                {"levelname.txt", "Restored"},
                                                {"db/", ""},
                                                {"db/CURRENT", "MANIFEST-000001\n"}}));
  EXPECT_EQ(names_in(t.paths.trash, false).size(), 1u);
  expect_whole_copies_in_trash(t, kCommands[0]);
  EXPECT_EQ(t.bystanders_now(), t.bystanders);
}

}  // namespace
}  // namespace orv::bedrock
