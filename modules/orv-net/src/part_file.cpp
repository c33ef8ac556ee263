/*
 * Writes downloads into randomly named part files beside their destination and keeps a per-process
 * registry of the part names that running jobs hold. PartNames::claim draws an unheld name under
 * its mutex, deletes leftover parts of the same destination that no job holds, and records the new
 * name until release. PartFile opens a part by name through open_with and writes into it
 * sequentially or at offsets.
 */
#include "part_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "orv/net/random_hex.h"

namespace orv {

namespace {

// The part is reopened by name for every attempt and segment: something put
// in its place meanwhile fails the open instead of being followed (a link)
// or holding it until a reader comes (a FIFO).
Result<int> open_with(const std::filesystem::path& path, int flags) {
  int fd;
  do {
    // O_NONBLOCK makes opening a FIFO for writing fail at once instead of waiting; the mode 0644
    // applies only when O_CREAT creates the file.
    fd = ::open(path.c_str(), flags | O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(io_error_errno(path));
  return fd;
}

// "<dest name>.<16 lower-case hex digits>.part", as `part_path` makes them.
bool is_part_of(const std::string& name, const std::string& dest_name) {
  constexpr std::size_t kHex = 16;
  constexpr std::string_view kSuffix = ".part";
  // Length is checked first: for a destination named "a.iso" a part name must be 5 + 1 + 16 + 5 =
  // 27 characters.
  if (name.size() != dest_name.size() + 1 + kHex + kSuffix.size()) return false;
  if (!name.starts_with(dest_name) || name[dest_name.size()] != '.' || !name.ends_with(kSuffix)) return false;
  for (std::size_t i = dest_name.size() + 1; i < dest_name.size() + 1 + kHex; ++i) {
    const char c = name[i];
    // Only lower-case hex digits count, matching what random_hex16 produces.
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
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
  // A moved-from PartFile has fd_ at -1 and closes nothing.
  if (fd_ >= 0) ::close(fd_);
}

Status PartFile::set_length(std::uint64_t length) {
  if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) return fail(io_error_errno(path_));
  return {};
}

Status PartFile::append(std::span<const char> bytes) {
  // write may store fewer bytes than asked, so the loop resubmits the rest and retries after
  // EINTR.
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
    // pwrite does not move the file offset; the local offset advances by whatever each call
    // stored.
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
  auto part = dest;
  part += "." + random_hex16() + ".part";
  return part;
}


std::filesystem::path PartNames::claim(const std::filesystem::path& dest) {
  std::lock_guard lock(mutex_);
  auto part = part_path(dest);
  while (held_.contains(part)) part = part_path(dest);
  const auto parent = dest.parent_path();
  const auto dest_name = dest.filename().string();
  std::error_code ec;
  // An error while listing ends the clean-up quietly and the claim still succeeds; an empty parent
  // means the current directory is listed.
  for (auto it = std::filesystem::directory_iterator(parent.empty() ? "." : parent, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const auto& entry = it->path();
    if (!is_part_of(entry.filename().string(), dest_name) || held_.contains(parent / entry.filename())) continue;
    std::error_code kind_ec;
    // Real directories are kept; a symlink is removed as a link, even when it points at a
    // directory.
    if (it->is_directory(kind_ec) && !it->is_symlink(kind_ec)) continue;
    std::error_code ignored;  // a part that cannot go now goes with a later job
    std::filesystem::remove(entry, ignored);
  }
  held_.insert(part);
  return part;
}

void PartNames::release(const std::filesystem::path& part) {
  std::lock_guard lock(mutex_);
  // Releasing a name that is not held does nothing.
  held_.erase(part);
}

}  // namespace orv
