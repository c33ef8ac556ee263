// Linux implementation of a folder's identity: device and inode from statx,
// with the birth time where the file system keeps one (or NTFS's creation
// time, through ntfs-3g, which gives it elsewhere) and the inode
// generation where it gives one (FS_IOC_GETVERSION: ext4 draws it at random
// for each new inode, so a folder made within the same clock tick on a
// freed inode still differs).
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "orv/bedrock/platform/platform.h"

namespace orv::bedrock {

namespace {

// NTFS mounted through ntfs-3g gives no birth time to statx, but keeps the
// creation time of every file and folder and gives it as this attribute:
// 100 ns units since 1601-01-01, in the machine's byte order.
constexpr const char* kNtfsCreationTime = "system.ntfs_crtime";
constexpr std::int64_t kNtfsTicksPerSecond = 10'000'000;
constexpr std::int64_t kNtfsSecondsBefore1970 = 11'644'473'600;

// The folder's NTFS creation time as a birth time, so that it compares as
// one; none where the attribute is not there (or is 0: no time kept). Read
// through `fd` when the folder is open (not -1), else by `path`, never
// through a link.
std::optional<BirthTime> ntfs_birth(int fd, const std::filesystem::path& path) {
  std::uint64_t ticks = 0;
  const auto size = fd >= 0 ? ::fgetxattr(fd, kNtfsCreationTime, &ticks, sizeof ticks)
                            : ::lgetxattr(path.c_str(), kNtfsCreationTime, &ticks, sizeof ticks);
  if (size != static_cast<ssize_t>(sizeof ticks) || ticks == 0) return std::nullopt;
  const auto since_1601 = static_cast<std::int64_t>(ticks / kNtfsTicksPerSecond);
  const auto rest = static_cast<std::uint32_t>(ticks % kNtfsTicksPerSecond);
  return BirthTime{since_1601 - kNtfsSecondsBefore1970, rest * 100};
}

// The identity statx gave, where it gave a folder's, with the NTFS creation
// time where statx gave no birth time.
std::optional<FolderIdentity> identity_of(const struct statx& sx, int fd,
                                          const std::filesystem::path& path) {
  if (!S_ISDIR(sx.stx_mode)) return std::nullopt;
  FolderIdentity out{static_cast<std::uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor)),
                     static_cast<std::uint64_t>(sx.stx_ino), FolderMarks{}};
  if (sx.stx_mask & STATX_BTIME)
    out.marks->birth =
        BirthTime{static_cast<std::int64_t>(sx.stx_btime.tv_sec), sx.stx_btime.tv_nsec};
  else
    out.marks->birth = ntfs_birth(fd, path);
  return out;
}

constexpr unsigned kIdentityMask = STATX_TYPE | STATX_INO | STATX_BTIME;

// The inode generation of the open folder `fd`, where its file system gives
// one. The request is declared to carry a long, and FUSE copies back that
// many bytes, given or not, where ext4 and btrfs write an int: read into
// room for the long, so that nothing beside it is overwritten.
std::optional<std::uint32_t> generation_of(int fd) {
  long room = 0;
  if (::ioctl(fd, FS_IOC_GETVERSION, &room) != 0) return std::nullopt;
  std::uint32_t generation = 0;
  std::memcpy(&generation, &room, sizeof generation);
  return generation;
}

}  // namespace

std::optional<FolderIdentity> Platform::folder_identity(const std::filesystem::path& path) const {
  // Opened (never through a link, never waiting on a pipe) for the
  // generation number, which only an open folder tells.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct statx sx {};
  if (fd < 0) {
    // A folder this user may not open still has its device, inode and birth time.
    if (errno != EACCES && errno != EPERM) return std::nullopt;
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, kIdentityMask, &sx) != 0)
      return std::nullopt;
    return identity_of(sx, -1, path);
  }
  std::optional<FolderIdentity> out;
  if (::statx(fd, "", AT_EMPTY_PATH, kIdentityMask, &sx) == 0) out = identity_of(sx, fd, path);
  if (out) out->marks->generation = generation_of(fd);
  ::close(fd);
  return out;
}

}  // namespace orv::bedrock
