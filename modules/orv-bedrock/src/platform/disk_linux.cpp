// Linux implementation of the free disk space query.
#include <sys/statvfs.h>

#include "orv/bedrock/platform/platform.h"

namespace orv::bedrock {

std::optional<std::uint64_t> Platform::free_disk_bytes(const std::filesystem::path& path) const {
  struct statvfs info {};
  if (::statvfs(path.c_str(), &info) != 0) return std::nullopt;
  // f_bavail counts the blocks an unprivileged user may still take.
  return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

}  // namespace orv::bedrock
