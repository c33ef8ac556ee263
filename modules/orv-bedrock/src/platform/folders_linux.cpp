// Linux implementation of the folder services: creating, removing and
// flushing folders, and telling volumes apart.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "orv/bedrock/platform/platform.h"

namespace orv::bedrock {

namespace {

// The device holding the path's own entry (a link is renamed as itself), or,
// when it does not exist, the device of its nearest existing parent.
std::optional<dev_t> device_of(const std::filesystem::path& path) {
  std::error_code ec;
  auto place = std::filesystem::absolute(path, ec);
  if (ec) place = path;
  struct stat st{};
  if (::lstat(place.c_str(), &st) == 0) return st.st_dev;
  for (;;) {
    if (!place.has_relative_path()) return std::nullopt;
    place = place.parent_path();
    if (::stat(place.c_str(), &st) == 0) return st.st_dev;
  }
}

// Runs `flush` on the folder `path` opened for reading; a file system that
// cannot flush a folder (EINVAL) has nothing to flush.
std::error_code flush_opened(const std::filesystem::path& path, int (*flush)(int)) {
  int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {errno, std::system_category()};
  int rc = flush(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0 && err != EINVAL) return {err, std::system_category()};
  return {};
}

}  // namespace

std::error_code Platform::sync_folder(const std::filesystem::path& folder) const {
  return flush_opened(folder, ::fsync);
}

std::error_code Platform::sync_volume(const std::filesystem::path& path) const {
  return flush_opened(path, ::syncfs);
}

std::error_code Platform::create_directories(const std::filesystem::path& path) const {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return ec;
}

std::error_code Platform::remove_all(const std::filesystem::path& path) const {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  return ec;
}

// Devices, not drive letters: Linux has none, and a mount point inside one
// tree is another volume all the same.
bool Platform::same_volume(const std::filesystem::path& a, const std::filesystem::path& b) const {
  auto da = device_of(a);
  auto db = device_of(b);
  return da && db && *da == *db;
}

}  // namespace orv::bedrock
