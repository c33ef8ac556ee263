// The one shared application state of the process: the app data folder and
// five values, each behind its own lock, and the update check in progress.
// Every accessor holds its lock only while a value is copied in or out
// (set_settings also while it writes the file, shared_hub_client while it
// builds the client). Only a FolderMove takes two: the game-folders lock,
// then the detection lock briefly.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>

#include "orv/app/records.h"
#include "orv/app/settings.h"
#include "orv/bedrock/detection.h"
#include "orv/bedrock/platform/platform.h"
#include "orv/content/hub_client.h"
#include "orv/net/error.h"
#include "orv/net/net_client.h"

namespace orv::app {

// The update the last check found available, taken by the update install.
// The self-update code fills in what it needs to download and verify it.
struct PendingUpdate {
  std::string version;
  nlohmann::json release;  // the signed release entry of the update feed, as read
};

class AppState {
 public:
  // Finds the app data folder (`app_root`), creates it (failure ignored) and
  // reads settings.json leniently: any failure means the defaults. Never fails.
  static std::shared_ptr<AppState> create(const orv::bedrock::Platform& platform);
  // A state over an explicit folder and settings (tests, benchmarks).
  AppState(std::filesystem::path data_dir, Settings settings, const orv::bedrock::Platform& platform);

  // The app data folder; never changes.
  const std::filesystem::path data_dir;

  // The platform the game integration runs on (detection, launching, opening).
  const orv::bedrock::Platform& platform() const { return platform_; }

  // A copy of the current settings.
  Settings settings_snapshot() const;
  // True exactly when the settings' channel is "preview".
  bool settings_preview() const;
  orv::bedrock::Channel settings_channel() const;

  // Merges `patch` (when it is an object) into the current settings, reads the
  // result back (Parse, source "settings", on a bad value), normalises it,
  // writes settings.json atomically (NotFound/Io with `path` on failure) and
  // stores and returns it. On failure nothing changes, in memory or on disk.
  Result<Settings> set_settings(const nlohmann::json& patch);

  // The cached detection, or (with `force`, or when none is cached) a fresh
  // one, run without holding the lock and then cached. Never fails.
  //
  // A detection that a FolderMove overlapped saw the folders half moved (a
  // user whose worlds folder is away seems to have none, and another user's
  // folder is picked): it is never cached nor answered. A detection due
  // while folders move waits for the move to end; one that a move began
  // during is made again after it. The mover's own thread detects without
  // waiting: it knows where its folders are, and empties the cache itself
  // once they have moved.
  //
  // Nor is a detection cached while a profile switch of either channel has
  // not finished (its journal is there): with the active user's worlds folder
  // moved out, detection picks another user's folder, and a cached copy
  // would outlive the repair of the switch.
  orv::bedrock::Detection cached_detection(bool force) const;
  // For the commands answered on the window's thread, which must never wait
  // for a folder move: the cached detection, or else a fresh one made at
  // once. One that a move under way may have overlapped is answered as it is
  // (the installed games and the data roots' own folders are right whatever
  // moves) but not cached.
  orv::bedrock::Detection detection_now() const;
  // Empties the detection cache (after a profile switch moved the folders).
  void clear_detection() const;
  // The number of FolderMoves begun so far, once none is under way on
  // another thread: waits for one that is, or, without `wait`, answers
  // nothing then. The same number before and after a step means that no
  // folder move overlapped it.
  std::optional<std::uint64_t> settled_folder_moves(bool wait) const;

  // A copy of the catalogue client, built on first use under its lock; a
  // failed build leaves the slot empty so the next call tries again.
  Result<orv::content::HubClient> shared_hub_client() const;
  // The process's one HTTP client, from the catalogue client.
  Result<NetClient> shared_net_client() const;

  // The update found by the last check: stored by the check, taken once by
  // the install.
  void set_pending_update(std::optional<PendingUpdate> update) const;
  std::optional<PendingUpdate> take_pending_update() const;

  // Guards the game's data folders as a whole, not a value: the commands that
  // write into them (installs, uninstalls, world and profile changes) hold it
  // shared while they work; a profile switch, and the resume of an interrupted
  // one, hold it exclusively through a FolderMove, since they move those
  // folders away.
  std::shared_mutex& game_folders_lock() const { return game_folders_lock_; }

  // Held by a profile switch, or the resume of an interrupted one, for as long
  // as it may move the game's folders: the game-folders lock exclusively, and
  // the mark that keeps every other thread's detection out of the cache.
  class FolderMove {
   public:
    explicit FolderMove(const AppState& state);
    ~FolderMove();
    FolderMove(const FolderMove&) = delete;
    FolderMove& operator=(const FolderMove&) = delete;

   private:
    const AppState& state_;
    std::unique_lock<std::shared_mutex> folders_;
  };

  // The lock of one folder of the app data folder's `library`, by the
  // folder's name: catalogue downloads into one folder (of one item, or of
  // ids that give the same name) take turns. Forgotten once nobody holds it.
  std::shared_ptr<std::mutex> library_folder_lock(const std::string& name) const;

  // The status of the last update check, or none before any.
  void set_last_update_status(AppUpdateStatus status) const;
  std::optional<AppUpdateStatus> last_update_status() const;

  // One update check at a time: runs `check` when none is running, else
  // waits for the running one and answers its status (or its exception).
  AppUpdateStatus shared_update_check(const std::function<AppUpdateStatus()>& check) const;
  // Callers now waiting for a running check (tests).
  std::size_t update_check_waiters() const;

 private:
  const orv::bedrock::Platform& platform_;

  mutable std::mutex settings_lock_;
  Settings settings_;

  // `cached_detection`, or `detection_now` when not `wait_for_moves`.
  orv::bedrock::Detection detection(bool force, bool wait_for_moves) const;
  // True while a switch journal of either channel can be read.
  bool switch_unfinished() const;

  mutable std::mutex detection_lock_;
  mutable std::optional<orv::bedrock::Detection> detection_cache_;
  // Under detection_lock_: the folder moves begun so far, the thread of the
  // one under way, and the signal that it has ended.
  mutable std::uint64_t folder_moves_ = 0;
  mutable std::optional<std::thread::id> folder_mover_;
  mutable std::condition_variable folders_settled_;

  mutable std::mutex hub_client_lock_;
  mutable std::optional<orv::content::HubClient> hub_client_;

  mutable std::mutex pending_update_lock_;
  mutable std::optional<PendingUpdate> pending_update_;

  mutable std::mutex last_update_status_lock_;
  mutable std::optional<AppUpdateStatus> last_update_status_;

  mutable std::mutex update_check_lock_;
  mutable std::shared_future<AppUpdateStatus> update_check_;  // valid while a check runs
  mutable std::size_t update_check_waiters_ = 0;

  mutable std::shared_mutex game_folders_lock_;

  mutable std::mutex library_locks_lock_;
  mutable std::map<std::string, std::weak_ptr<std::mutex>> library_locks_;
};

}  // namespace orv::app
