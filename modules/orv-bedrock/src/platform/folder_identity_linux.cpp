// Linux implementation of a folder's identity: device and inode from statx,
// with the birth time where the file system keeps one and the inode
// generation where it gives one (FS_IOC_GETVERSION: ext4 draws it at random
// for each new inode, so a folder made within the same clock tick on a
// freed inode still differs).
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include "orv/bedrock/platform/platform.h"

namespace orv::bedrock {

namespace {

std::optional<FolderIdentity> identity_of(const struct statx& sx) {
  if (!S_ISDIR(sx.stx_mode)) return std::nullopt;
  FolderIdentity out{static_cast<std::uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor)),
                     static_cast<std::uint64_t>(sx.stx_ino), FolderMarks{}};
  if (sx.stx_mask & STATX_BTIME)
    out.marks->birth =
        BirthTime{static_cast<std::int64_t>(sx.stx_btime.tv_sec), sx.stx_btime.tv_nsec};
  return out;
}

constexpr unsigned kIdentityMask = STATX_TYPE | STATX_INO | STATX_BTIME;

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
    return identity_of(sx);
  }
  std::optional<FolderIdentity> out;
  if (::statx(fd, "", AT_EMPTY_PATH, kIdentityMask, &sx) == 0) out = identity_of(sx);
  if (int generation = 0; out && ::ioctl(fd, FS_IOC_GETVERSION, &generation) == 0)
    out->marks->generation = static_cast<std::uint32_t>(generation);
  ::close(fd);
  return out;
}

}  // namespace orv::bedrock
