/*
 * Gives each folder one mutex for the whole process, keyed by its normal absolute path, and clears
 * the unpack folders a crash left behind while that mutex is held. FolderTurns sorts its folders
 * by key, drops duplicates, then locks and sweeps each one in that order, keeping every lock until
 * it is destroyed. The if-free variant only tries the lock and skips the sweep when the folder is
 * busy.
 */
#include "support/folder_turns.h"

#include <algorithm>

#include "orv/bedrock/archive.h"

namespace orv::bedrock {

namespace fs = std::filesystem;

std::string folder_key(const fs::path& folder) {
  std::error_code ec;
  auto absolute = fs::absolute(folder, ec);
  auto key = (ec ? folder : absolute).lexically_normal();
  // A trailing separator leaves an empty filename, so the parent is taken and "/a/b/" and "/a/b"
  // give one key; a root such as "/" stays as it is.
  if (!key.has_filename() && key.has_parent_path() && key != key.root_path()) key = key.parent_path();
  return key.string();
}

std::mutex& FolderMutexes::of(const std::string& key) {
  std::lock_guard guard(lookup_);
  auto& slot = mutexes_[key];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

namespace {

// The turns of all folders, for the life of the process.
FolderMutexes& folder_turns() {
  static FolderMutexes turns;
  return turns;
}

}  // namespace

void remove_stale_unpack_folders(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (!is_unpack_temp_name(it->path().filename().string())) continue;
    std::error_code type_ec;
    if (!it->is_directory(type_ec) || it->is_symlink(type_ec)) continue;
    std::error_code remove_ec;
    fs::remove_all(it->path(), remove_ec);
  }
}

void remove_stale_unpack_folders_if_free(const fs::path& folder) {
  std::unique_lock turn(folder_turns().of(folder_key(folder)), std::try_to_lock);
  if (turn.owns_lock()) remove_stale_unpack_folders(folder);
}

FolderTurns::FolderTurns(std::vector<fs::path> folders) {
  std::vector<std::pair<std::string, fs::path>> keyed;
  for (auto& f : folders) keyed.emplace_back(folder_key(f), std::move(f));
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // Duplicates are dropped after sorting because one holder locking the same non-recursive mutex
  // twice would wait on itself.
  keyed.erase(std::unique(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
              keyed.end());
  for (const auto& [key, folder] : keyed) {
    held_.emplace_back(folder_turns().of(key));
    remove_stale_unpack_folders(folder);
  }
}

}  // namespace orv::bedrock
