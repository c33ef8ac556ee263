// The temporary file a world backup is written into, and the removal of the
// ones that backups cut short (by a kill, a crash or a power cut) left behind.
//
// Every running backup holds an exclusive flock on its own temporary file for
// as long as it works on it; a temporary that can be locked belongs to no
// running backup, in this process or any other, and is removed. Temporaries
// are created, and the stale ones removed, only under an exclusive flock on
// the backups folder itself, so no clean-up sees a new temporary in the short
// time between its creation and its lock.
#pragma once

#include <filesystem>
#include <string>

#include "orv/net/error.h"

namespace orv::bedrock {

class BackupPart {
 public:
  // Removes the stale temporaries of `folder` (which must exist), then
  // creates a fresh temporary "<base>.<16 hex digits>.mcworld.part" in it,
  // held until this object is destroyed.
  static Result<BackupPart> create(const std::filesystem::path& folder, const std::string& base);

  BackupPart(BackupPart&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_) { other.fd_ = -1; }
  BackupPart& operator=(BackupPart&&) = delete;
  // Closes the file, which lets go of it.
  ~BackupPart();

  // Open for writing, at offset 0 when created.
  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }

  // Gives the temporary its final name in `folder`: "<base>.mcworld", or the
  // first of "<base>-1.mcworld", "<base>-2.mcworld", ... that is free, by a
  // rename that never replaces a file. An io error naming the final path when
  // the rename fails otherwise (the temporary then stays, to be removed as
  // stale once it is let go).
  Result<std::filesystem::path> place(const std::filesystem::path& folder, const std::string& base);

  // Removes the temporary (a failed backup); a failure to remove is ignored.
  void discard();

 private:
  BackupPart(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  std::filesystem::path path_;
  int fd_ = -1;
};

// Removes the temporaries in `folder` that no running backup holds: those of
// `BackupPart` and those earlier versions wrote ("<base>.mcworld.part" and
// the ZIP writer's own "<base>.mcworld.part.XXXXXX"), the base always being
// "<safe name>_<world id>_<stamp>"; any other name is left alone. Only
// regular files are removed; failures are ignored, and nothing is done when
// the folder cannot be locked.
void remove_stale_backup_parts(const std::filesystem::path& folder);

}  // namespace orv::bedrock
