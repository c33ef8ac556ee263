/*
 * Holds the application's shared state, with one mutex per part: the settings and their file, the
 * cached game detection, the hub client built on first use, per-name library folder locks, the
 * pending update and the single update check that runs at a time. Game detection works together
 * with `FolderMove`. While one thread moves game folders, detection on other threads either waits
 * for the move to end or returns a result without caching it, so a half-finished switch is never
 * cached.
 */
#include <system_error>
#include <thread>

#include "orv/app/state.h"
#include "orv/bedrock/fsutil.h"
#include "orv/bedrock/launch.h"
#include "orv/bedrock/profiles.h"

namespace orv::app {

namespace fs = std::filesystem;

// A directory that cannot be created is ignored here; `load_settings` then falls back to the
// defaults when no file can be read.
std::shared_ptr<AppState> AppState::create(const bedrock::Platform& platform) {
  fs::path data_dir = bedrock::app_root();
  std::error_code ignored;
  fs::create_directories(data_dir, ignored);
  Settings settings = load_settings(data_dir);
  return std::make_shared<AppState>(std::move(data_dir), std::move(settings), platform);
}

AppState::AppState(fs::path dir, Settings settings, const bedrock::Platform& platform)
    : data_dir(std::move(dir)), platform_(platform), settings_(std::move(settings)) {}

Settings AppState::settings_snapshot() const {
  std::lock_guard hold(settings_lock_);
  return settings_;
}

bool AppState::settings_preview() const {
  return bedrock::parse_channel(settings_snapshot().channel) == bedrock::Channel::Preview;
}

bedrock::Channel AppState::settings_channel() const {
  return settings_preview() ? bedrock::Channel::Preview : bedrock::Channel::Release;
}

Result<Settings> AppState::set_settings(const nlohmann::json& patch) {
  std::lock_guard hold(settings_lock_);
  // The patch is merged onto the current settings as JSON, key by key, so keys it leaves out keep
  // their values. A patch that is not an object rewrites the current settings unchanged.
  json::Ordered merged = json::write_value(settings_);
  if (patch.is_object())
    for (const auto& [key, value] : patch.items()) merged[key] = json::Ordered(value);
  // Invalid UTF-8 in a patched string is replaced during the dump instead of throwing.
  auto read = read_settings(merged.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  if (!read) return fail(parse_error(read.error(), "settings"));
  Settings next = normalise_settings(std::move(*read));

  std::error_code ignored;
  fs::create_directories(data_dir, ignored);
  // Written whole through a temporary sibling: a crash mid-write leaves the
  // old settings, never a cut-off file that would reset them all.
  const fs::path file = data_dir / kSettingsFile;
  if (auto written = bedrock::atomic_write(file, settings_pretty(next)); !written)
    return fail(with_detail_path(written.error(), "path", file));
  // Memory is updated only after the file was written, and the lock is held across both, so
  // concurrent calls leave the file and memory in agreement.
  settings_ = next;
  return next;
}

bedrock::Detection AppState::cached_detection(bool force) const { return detection(force, true); }

bedrock::Detection AppState::detection_now() const { return detection(false, false); }

bedrock::Detection AppState::detection(bool force, bool wait_for_moves) const {
  std::unique_lock hold(detection_lock_);
  // The thread doing a folder move must not wait for itself, so its own detections run as if no
  // move were going on.
  const bool mover = folder_mover_ == std::this_thread::get_id();
  for (;;) {
    if (!force && detection_cache_) return *detection_cache_;
    const bool moving = !mover && folder_mover_;
    if (moving && wait_for_moves) {
      folders_settled_.wait(hold);
      continue;
    }
    // Example: a move that starts and ends while `detect_game` runs leaves `folder_mover_` empty
    // but raises `folder_moves_` from 3 to 4, so the result counts as overlapped.
    const std::uint64_t moves_before = folder_moves_;
    hold.unlock();
    bedrock::Detection fresh = bedrock::detect_game(platform_);
    // Read before the lock is taken again: a switch that begins after this
    // read is caught by the count of moves below.
    const bool unfinished = switch_unfinished();
    hold.lock();
    // Folders moved while it ran: what it saw may be half of a switch.
    const bool overlapped = moving || (!mover && (folder_mover_ || folder_moves_ != moves_before));
    if (!overlapped) {
      // A result taken while a profile journal shows an unfinished switch is returned but not
      // cached.
      if (!unfinished) detection_cache_ = fresh;
      return fresh;
    }
    if (!wait_for_moves) return fresh;
  }
}

bool AppState::switch_unfinished() const {
  for (bool preview : {false, true})
    if (bedrock::read_journal(bedrock::profiles_path(data_dir, preview))) return true;
  return false;
}

AppState::FolderMove::FolderMove(const AppState& state)
    : state_(state), folders_(state.game_folders_lock_) {
  std::lock_guard hold(state_.detection_lock_);
  ++state_.folder_moves_;
  state_.folder_mover_ = std::this_thread::get_id();
}

AppState::FolderMove::~FolderMove() {
  {
    std::lock_guard hold(state_.detection_lock_);
    state_.folder_mover_.reset();
  }
  // Notified after `detection_lock_` is released; waiters in `detection` and
  // `settled_folder_moves` then re-check `folder_mover_`.
  state_.folders_settled_.notify_all();
}

void AppState::clear_detection() const {
  std::lock_guard hold(detection_lock_);
  detection_cache_.reset();
}

std::optional<std::uint64_t> AppState::settled_folder_moves(bool wait) const {
  std::unique_lock hold(detection_lock_);
  const bool mover = folder_mover_ == std::this_thread::get_id();
  while (!mover && folder_mover_) {
    if (!wait) return std::nullopt;
    folders_settled_.wait(hold);
  }
  return folder_moves_;
}

Result<content::HubClient> AppState::shared_hub_client() const {
  std::lock_guard hold(hub_client_lock_);
  // A failed build leaves the slot empty, so the next call tries again.
  if (!hub_client_) {
    auto built = content::hub_client_new(data_dir);
    if (!built) return fail(built.error());
    hub_client_ = std::move(*built);
  }
  return *hub_client_;
}

Result<NetClient> AppState::shared_net_client() const {
  auto hub = shared_hub_client();
  if (!hub) return fail(hub.error());
  return hub->net;
}

std::shared_ptr<std::mutex> AppState::library_folder_lock(const std::string& name) const {
  std::lock_guard hold(library_locks_lock_);
  // Entries that no caller holds any more are dropped on each call. A name keeps the same mutex as
  // long as someone holds it, and a call made after that gets a new one.
  std::erase_if(library_locks_, [](const auto& entry) { return entry.second.expired(); });
  auto& slot = library_locks_[name];
  auto lock = slot.lock();
  if (!lock) {
    lock = std::make_shared<std::mutex>();
    slot = lock;
  }
  return lock;
}

void AppState::set_pending_update(std::optional<PendingUpdate> update) const {
  std::lock_guard hold(pending_update_lock_);
  pending_update_ = std::move(update);
}

std::optional<PendingUpdate> AppState::take_pending_update() const {
  std::lock_guard hold(pending_update_lock_);
  // Only one caller receives a given pending update; later calls get nullopt until it is set
  // again.
  return std::exchange(pending_update_, std::nullopt);
}

void AppState::set_last_update_status(AppUpdateStatus status) const {
  std::lock_guard hold(last_update_status_lock_);
  last_update_status_ = std::move(status);
}

std::optional<AppUpdateStatus> AppState::last_update_status() const {
  std::lock_guard hold(last_update_status_lock_);
  return last_update_status_;
}

AppUpdateStatus AppState::shared_update_check(const std::function<AppUpdateStatus()>& check) const {
  std::promise<AppUpdateStatus> mine;
  std::shared_future<AppUpdateStatus> running;
  {
    std::lock_guard hold(update_check_lock_);
    // A caller arriving while a check runs waits on its future instead of starting one. If that
    // check threw, `get` rethrows the same exception here.
    if (update_check_.valid()) {
      running = update_check_;
      ++update_check_waiters_;
    } else {
      update_check_ = mine.get_future().share();
    }
  }
  if (running.valid()) {
    running.wait();
    {
      std::lock_guard hold(update_check_lock_);
      --update_check_waiters_;
    }
    return running.get();
  }
  // The slot is emptied before the result is published: whoever comes after
  // it starts a check of their own.
  auto finish = [this] {
    std::lock_guard hold(update_check_lock_);
    update_check_ = {};
  };
  try {
    AppUpdateStatus status = check();
    finish();
    mine.set_value(status);
    return status;
  } catch (...) {
    finish();
    mine.set_exception(std::current_exception());
    throw;
  }
}

std::size_t AppState::update_check_waiters() const {
  std::lock_guard hold(update_check_lock_);
  return update_check_waiters_;
}

}  // namespace orv::app
