#include "worlds/backup_part.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "orv/bedrock/fsutil.h"
#include "orv/net/random_hex.h"

namespace orv::bedrock {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPartSuffix = ".mcworld.part";
// The ZIP writer of earlier versions wrote beside the temporary through a
// name of its own: the temporary's name, "." and six letters or digits.
constexpr std::size_t kWriterTempChars = 6;

// A temporary of a backup of this or an earlier version, by its name.
bool is_backup_part_name(std::string_view name) {
  if (name.ends_with(kPartSuffix)) return true;
  if (name.size() < kPartSuffix.size() + 1 + kWriterTempChars) return false;
  auto tail = name.substr(name.size() - kWriterTempChars);
  auto head = name.substr(0, name.size() - kWriterTempChars - 1);
  return name[head.size()] == '.' && head.ends_with(kPartSuffix) &&
         std::all_of(tail.begin(), tail.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
         });
}

// flock, again when a signal cuts it short; false when it is not granted.
bool take_lock(int fd, int how) {
  for (;;) {
    if (::flock(fd, how) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// The exclusive lock on the backups folder for its lifetime; not held when
// the folder cannot be opened or the file system has no locks.
class FolderLock {
 public:
  explicit FolderLock(const fs::path& folder) : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ >= 0 && !take_lock(fd_, LOCK_EX)) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Removes the file at `path` when it is a regular file nobody holds.
void remove_if_let_go(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st{};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && take_lock(fd, LOCK_EX | LOCK_NB)) ::unlink(path.c_str());
  ::close(fd);
}

// For a caller holding the folder's lock.
void remove_stale_locked(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec))
    if (is_backup_part_name(it->path().filename().native())) remove_if_let_go(it->path());
}

}  // namespace

Result<BackupPart> BackupPart::create(const fs::path& folder, const std::string& base) {
  FolderLock lock(folder);
  if (lock.held()) remove_stale_locked(folder);
  for (;;) {
    auto path = folder / (base + "." + random_hex16() + std::string(kPartSuffix));
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST || errno == EINTR) continue;
      return fail(io_error_errno(path));
    }
    // Where the file system has no locks, no clean-up can take this one either.
    take_lock(fd, LOCK_EX | LOCK_NB);
    return BackupPart(std::move(path), fd);
  }
}

BackupPart::~BackupPart() {
  if (fd_ >= 0) ::close(fd_);
}

Result<fs::path> BackupPart::place(const fs::path& folder, const std::string& base) {
  for (unsigned n = 0;; ++n) {
    auto target = folder / (base + (n > 0 ? "-" + std::to_string(n) : std::string()) + ".mcworld");
    auto err = rename_noreplace(path_, target);
    if (!err) return target;
    if (err != std::errc::file_exists) return fail(io_error(err, target));
  }
}

void BackupPart::discard() { ::unlink(path_.c_str()); }

void remove_stale_backup_parts(const fs::path& folder) {
  FolderLock lock(folder);
  if (lock.held()) remove_stale_locked(folder);
}

}  // namespace orv::bedrock
