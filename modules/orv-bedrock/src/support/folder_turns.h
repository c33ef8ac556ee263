// Turns for the game's folders that packages are unpacked into. Every
// operation that writes into one of them (an install, an uninstall, a world
// restore) or copies one (a new profile's copy of the pack folders) holds the
// folder's turn while it works, so none of them sees another's work half done.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orv::bedrock {

// The key by which the locks of this program tell folders apart: the
// absolute, lexically normal path ("a/b/" and "a/b" are one folder).
std::string folder_key(const std::filesystem::path& folder);

// One mutex per folder key (`folder_key`) for the life of the process. Each
// kind of lock keeps its own set; the set's own lock is held only while a
// mutex is looked up or added.
class FolderMutexes {
 public:
  std::mutex& of(const std::string& key);

 private:
  std::mutex lookup_;
  std::map<std::string, std::unique_ptr<std::mutex>> mutexes_;
};

// Removes the temporary unpack folders (".orvb-tmp-<hex>", as
// `unpack_temp_name` makes them) directly in `folder`: unpacks cut short by a
// crash left them. For a caller that holds the turn every unpack into
// `folder` holds, so that none is under way; failures to remove are ignored.
void remove_stale_unpack_folders(const std::filesystem::path& folder);

// `remove_stale_unpack_folders` of `folder` in its turn, when that turn is
// free at this moment; when an unpack (or another holder) has it, does
// nothing and returns at once: its temporary folder is live, and a listing
// must not wait for a long restore.
void remove_stale_unpack_folders_if_free(const std::filesystem::path& folder);

// Holds the turns of a set of folders for its lifetime. They are taken in one
// fixed order, so two holders of overlapping sets never wait on each other.
// Taking a folder's turn removes the unpack folders a crash left in it.
class FolderTurns {
 public:
  explicit FolderTurns(std::vector<std::filesystem::path> folders);
  FolderTurns(const FolderTurns&) = delete;
  FolderTurns& operator=(const FolderTurns&) = delete;

 private:
  std::vector<std::unique_lock<std::mutex>> held_;
};

}  // namespace orv::bedrock
