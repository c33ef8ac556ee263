#include "part_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

namespace orv {

namespace {

Result<int> open_with(const std::filesystem::path& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_WRONLY | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(io_error_errno(path));
  return fd;
}

}  // namespace

Result<PartFile> PartFile::create(const std::filesystem::path& path) {
  auto fd = open_with(path, O_CREAT | O_TRUNC);
  if (!fd) return fail(std::move(fd.error()));
  return PartFile(path, *fd);
}

Result<PartFile> PartFile::open_existing(const std::filesystem::path& path) {
  auto fd = open_with(path, 0);
  if (!fd) return fail(std::move(fd.error()));
  return PartFile(path, *fd);
}

PartFile::~PartFile() {
  if (fd_ >= 0) ::close(fd_);
}

Status PartFile::set_length(std::uint64_t length) {
  if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) return fail(io_error_errno(path_));
  return {};
}

Status PartFile::append(std::span<const char> bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(io_error_errno(path_));
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

Status PartFile::write_at(std::span<const char> bytes, std::uint64_t offset) {
  while (!bytes.empty()) {
    ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(io_error_errno(path_));
    bytes = bytes.subspan(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return {};
}

Status PartFile::sync() {
  if (::fsync(fd_) != 0) return fail(io_error_errno(path_));
  return {};
}

std::filesystem::path part_path(const std::filesystem::path& dest) {
  std::random_device device;
  const std::uint64_t salt = (static_cast<std::uint64_t>(device()) << 32) | device();
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%016llx.part", static_cast<unsigned long long>(salt));
  auto part = dest;
  part += suffix;
  return part;
}

}  // namespace orv
