#include "worlds/backup_part.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>

#include "orv/bedrock/fsutil.h"
#include "orv/net/random_hex.h"

namespace orv::bedrock {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPartSuffix = ".mcworld.part";
// This version's temporary: the base, "." and 16 lower-case hex digits.
constexpr std::size_t kPartHexChars = 16;
// The ZIP writer of earlier versions wrote beside the temporary through a
// name of its own: the temporary's name, "." and six letters or digits.
constexpr std::size_t kWriterTempChars = 6;
// The time stamp that ends every base, "YYYYMMDD-HHMMSS".
constexpr std::size_t kStampChars = 15;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_lower_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f');
}
bool is_alnum(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool all_chars(std::string_view text, bool (*pred)(char)) {
  return std::all_of(text.begin(), text.end(), pred);
}

bool is_stamp(std::string_view text) {
  return text.size() == kStampChars && text[8] == '-' && all_chars(text.substr(0, 8), is_digit) &&
         all_chars(text.substr(9), is_digit);
}

// "<safe name>_<world id>_<stamp>", as `backup_world` names a backup. The
// stamp is what tells these names from anyone else's.
bool is_backup_base(std::string_view base) {
  if (base.size() < kStampChars + 1 || !is_stamp(base.substr(base.size() - kStampChars)))
    return false;
  auto head = base.substr(0, base.size() - kStampChars);
  if (!head.ends_with('_')) return false;
  head.remove_suffix(1);
  // A name and an id, neither empty, either of which may hold "_" itself.
  auto sep = head.find('_', 1);
  return sep != std::string_view::npos && sep + 1 < head.size();
}

// `<base> <dot> <count chars>`: the base, when the name has that form.
std::optional<std::string_view> base_before(std::string_view name, std::size_t count,
                                            bool (*pred)(char)) {
  if (name.size() < count + 1 || name[name.size() - count - 1] != '.' ||
      !all_chars(name.substr(name.size() - count), pred))
    return std::nullopt;
  return name.substr(0, name.size() - count - 1);
}

// A temporary of a backup of this or an earlier version, by its name:
// "<base>.<16 hex>.mcworld.part" (this version's), "<base>.mcworld.part" and
// "<base>.mcworld.part.XXXXXX" (earlier versions'). Nothing else: the folder
// is the user's, and a browser downloading "Castle.mcworld" into it writes
// "Castle.mcworld.part" until the download ends.
bool is_backup_part_name(std::string_view name) {
  if (!name.ends_with(kPartSuffix)) {
    auto part = base_before(name, kWriterTempChars, is_alnum);
    if (!part || !part->ends_with(kPartSuffix)) return false;
    return is_backup_base(part->substr(0, part->size() - kPartSuffix.size()));
  }
  auto stem = name.substr(0, name.size() - kPartSuffix.size());
  if (is_backup_base(stem)) return true;
  auto base = base_before(stem, kPartHexChars, is_lower_hex);
  return base && is_backup_base(*base);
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
