#include "orv/net/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>

namespace orv {

namespace {

constexpr std::uint64_t kChunk = 64 * 1024;

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

enum class Oversize { Refuse, Head };

// The size a regular file states; nothing for devices, FIFOs and the files
// (of /proc, say) that state 0 whatever they hold.
std::optional<std::uint64_t> stated_size(int fd) {
  struct stat info{};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

AppError too_large(const std::filesystem::path& path, std::optional<std::uint64_t> size, std::uint64_t cap) {
  auto message = size ? "file too large (" + std::to_string(*size) + " bytes)"
                      : "file too large (more than " + std::to_string(cap) + " bytes)";
  auto e = io_error_custom(ErrorKind::Unsupported, std::move(message), path);
  return with_reason(with_detail_u64(std::move(e), "limit", cap), "fileTooLarge");
}

// Reads from the file's position. A file that states its size is read up to
// that size (never more than the cap) into storage allocated once; a stream
// is read in chunks up to the cap, or one byte past it when that byte decides
// a refusal.
Result<std::string> read_fd(int fd, const std::filesystem::path& path, std::uint64_t cap, Oversize oversize) {
  const auto size = stated_size(fd);
  if (size && *size > cap && oversize == Oversize::Refuse) return fail(too_large(path, size, cap));
  const bool probe = !size && oversize == Oversize::Refuse && cap < std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t limit = size ? std::min(*size, cap) : cap + (probe ? 1 : 0);
  std::string out;
  while (out.size() < limit) {
    const std::size_t used = out.size();
    const auto room = static_cast<std::size_t>(size ? limit - used : std::min(limit - used, kChunk));
    ssize_t n = 0;
    out.resize_and_overwrite(used + room, [&](char* buffer, std::size_t) {
      n = ::read(fd, buffer + used, room);
      return used + (n > 0 ? static_cast<std::size_t>(n) : 0);
    });
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(io_error_errno(path));
    if (n == 0) break;
  }
  if (probe && out.size() > cap) return fail(too_large(path, std::nullopt, cap));
  return out;
}

Result<std::string> read_path(const std::filesystem::path& path, std::uint64_t cap, Oversize oversize) {
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) return fail(io_error_errno(path));
  return read_fd(file.fd, path, cap, oversize);
}

}  // namespace

Result<std::string> read_file_capped(const std::filesystem::path& path, std::uint64_t cap) {
  return read_path(path, cap, Oversize::Refuse);
}

Result<std::string> read_file_head(const std::filesystem::path& path, std::uint64_t cap) {
  return read_path(path, cap, Oversize::Head);
}

Result<std::string> read_open_file_head(int fd, const std::filesystem::path& path, std::uint64_t cap) {
  return read_fd(fd, path, cap, Oversize::Head);
}

Result<FileTail> read_file_tail(const std::filesystem::path& path, std::uint64_t cap) {
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) return fail(io_error_errno(path));
  FileTail tail;
  if (auto size = stated_size(file.fd); size && *size > cap) {
    if (::lseek(file.fd, static_cast<off_t>(*size - cap), SEEK_SET) < 0) return fail(io_error_errno(path));
    tail.cut = true;
  }
  auto bytes = read_fd(file.fd, path, cap, Oversize::Head);
  if (!bytes) return fail(std::move(bytes.error()));
  tail.bytes = std::move(*bytes);
  return tail;
}

}  // namespace orv
