// Switching profiles by renaming folders under the journal, and finishing an
// interrupted switch.
//
// A switch over n items is 3n steps; for item k: 3k moves the live folder to
// the old profile's stash, 3k+1 moves the new profile's stash to the live
// place, 3k+2 makes sure the live folder exists. The journal is rewritten
// after every step, and every step can be repeated after a crash without harm:
// a finished move finds its source gone, an ensure is idempotent.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "orv/bedrock/fsutil.h"
#include "orv/bedrock/profiles.h"
#include "orv/net/text.h"
#include "profiles/locked_ops.h"
#include "profiles/store_files.h"
#include "profiles/store_lock.h"

namespace orv::bedrock {

namespace {

struct SwitchStep {
  bool move = true;
  fs::path from;  // the ensured folder for an ensure step
  fs::path to;
};

std::vector<SwitchStep> switch_steps(const fs::path& store, const Journal& journal,
                                     std::span<const ProfileItem> items) {
  std::vector<SwitchStep> steps;
  steps.reserve(items.size() * 3);
  for (const auto& item : items) {
    steps.push_back({true, item.path, profile_data_dir(store, journal.from) / item.name});
    steps.push_back({true, profile_data_dir(store, journal.to) / item.name, item.path});
    steps.push_back({false, item.path, {}});
  }
  return steps;
}

Status make_folder(const Platform& platform, const fs::path& path) {
  if (path.empty()) return {};  // the parent of a bare relative name: the current folder
  if (auto ec = platform.create_directories(path)) return fail(io_error(ec, path));
  return {};
}

// A rename is durable only once both folders that it changed are flushed;
// before that the journal must not claim the step.
Status sync_folder(const fs::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(io_error_errno(folder));
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0 && err != EINVAL) return fail(io_error(std::error_code(err, std::system_category()), folder));
  return {};
}

Status move_step(const Platform& platform, const SwitchStep& step, std::size_t& moved) {
  if (!profiles_detail::path_exists(step.from)) return {};  // done before, or never existed
  if (profiles_detail::path_exists(step.to))
    return fail(with_detail_path(
        with_reason(error_new(ErrorKind::Other,
                              "both copies of a profile folder exist \u2014 stopped to keep your data safe"),
                    "profileConflict"),
        "path", step.to));
  if (auto made = make_folder(platform, step.to.parent_path()); !made) return made;
  // Never replaces: a folder that appeared at the destination meanwhile stays.
  if (auto ec = platform.rename_noreplace(step.from, step.to))
    return fail(with_reason(io_error(ec, step.from), "profileMove"));
  ++moved;
  if (auto synced = sync_folder(step.to.parent_path()); !synced) return synced;
  return sync_folder(step.from.parent_path());
}

// `moved` counts the renames made, so a caller knows whether anything moved.
Status run_steps(const Platform& platform, const fs::path& store, const Journal& journal,
                 std::span<const ProfileItem> items, std::size_t& moved) {
  auto steps = switch_steps(store, journal, items);
  for (auto i = journal.done; i < steps.size(); ++i) {
    const auto& step = steps[i];
    auto done = step.move ? move_step(platform, step, moved) : make_folder(platform, step.from);
    if (!done) return done;
    if (auto written = write_journal(store, Journal{journal.from, journal.to, i + 1, journal.items}); !written)
      return written;
  }
  return {};
}

void remove_journal(const fs::path& store) {
  std::error_code ec;
  fs::remove(store / kJournalFile, ec);
}

}  // namespace

namespace profiles_detail {

Result<bool> resume_locked(const Platform& platform, const fs::path& store, const ResolveItems& fallback) {
  auto journal = read_journal(store);
  if (!journal) return false;  // an unreadable one is left in place; the next switch overwrites it
  // The folders of the interrupted switch, not those found now: a moved-away
  // worlds folder can make detection pick another user's folder.
  std::vector<ProfileItem> resolved;
  if (!journal->items) {
    auto items = fallback();
    if (!items) return fail(std::move(items.error()));
    resolved = std::move(*items);
  }
  std::span<const ProfileItem> folders = journal->items ? std::span<const ProfileItem>(*journal->items) : resolved;
  std::size_t moved = 0;
  if (auto ran = run_steps(platform, store, *journal, folders, moved); !ran) return fail(std::move(ran.error()));
  auto state = load_state(store);
  state.active = journal->to;
  if (auto saved = save_state(store, state); !saved) return fail(std::move(saved.error()));
  remove_journal(store);
  return true;
}

}  // namespace profiles_detail

namespace {

// The live folders as the journal records them; nothing when a path would
// not read back the same from the journal's text.
std::optional<std::vector<ProfileItem>> recorded_items(std::span<const ProfileItem> items) {
  std::vector<ProfileItem> out(items.begin(), items.end());
  for (const auto& item : out)
    if (fs::path(text::path_text(item.path)) != item.path) return std::nullopt;
  return out;
}

AppError switch_error(std::string message, std::string_view reason) {
  return with_reason(error_new(ErrorKind::Other, std::move(message)), reason);
}

// Everything before the first move: the checks, the folders the moves need.
Status prepare_switch(const Platform& platform, const fs::path& store, const State& state,
                      std::span<const ProfileItem> items) {
  for (const auto& item : items)
    if (!platform.same_volume(store, item.path))
      return fail(switch_error("profiles need the app data and Minecraft data on the same drive",
                               "profilesOtherDrive"));
  for (const auto& item : items)
    if (auto made = make_folder(platform, item.path.parent_path()); !made) return made;
  auto stash = profile_data_dir(store, state.active);
  if (auto made = make_folder(platform, stash); !made) return made;
  for (const auto& item : items)
    if (profiles_detail::path_exists(stash / item.name))
      return fail(with_detail_path(
          switch_error("profile storage is not clean \u2014 open the profiles folder and check", "profileDirty"),
          "path", stash / item.name));
  return {};
}

}  // namespace

Status run_switch_steps(const Platform& platform, const fs::path& store, const Journal& journal,
                        std::span<const ProfileItem> items) {
  std::size_t moved = 0;
  return run_steps(platform, store, journal, items, moved);
}

Result<bool> resume_switch(const Platform& platform, const fs::path& store, std::span<const ProfileItem> items) {
  auto lock = profiles_detail::lock_store(store);
  return profiles_detail::resume_locked(platform, store, [&]() -> Result<std::vector<ProfileItem>> {
    return std::vector<ProfileItem>(items.begin(), items.end());
  });
}

Status switch_profile(const Platform& platform, const fs::path& store, std::string_view target,
                      const ResolveItems& resolve, bool game_running) {
  if (game_running) return fail(switch_error("close Minecraft before switching profiles", "gameRunning"));
  auto lock = profiles_detail::lock_store(store);
  if (profiles_detail::path_exists(store / kJournalFile)) {
    if (auto resumed = profiles_detail::resume_locked(platform, store, resolve); !resumed)
      return fail(std::move(resumed.error()));
  }
  auto state = load_state(store);
  if (target == state.active) return {};
  bool listed = std::any_of(state.profiles.begin(), state.profiles.end(),
                            [&](const Profile& p) { return p.id == target; });
  if (!listed) return fail(with_reason(error_new(ErrorKind::NotFound, "profile not found"), "profileNotFound"));
  // Only now: a resume above may have moved the folders a resolve before it saw.
  auto resolved = resolve();
  if (!resolved) return fail(std::move(resolved.error()));
  const std::vector<ProfileItem>& items = *resolved;
  if (auto ready = prepare_switch(platform, store, state, items); !ready) return ready;

  Journal journal{state.active, std::string(target), 0, recorded_items(items)};
  if (auto written = write_journal(store, journal); !written) return written;
  std::size_t moved = 0;
  if (auto ran = run_steps(platform, store, journal, items, moved); !ran) {
    // Nothing has moved: the old profile is still fully live, and a journal
    // left behind would only make every later listing fail.
    if (moved == 0) remove_journal(store);
    return ran;
  }
  state.active = std::string(target);
  if (auto saved = save_state(store, state); !saved) return saved;
  remove_journal(store);
  return {};
}

}  // namespace orv::bedrock
