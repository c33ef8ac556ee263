/*
 * Writes files so that a reader of the target sees either its old content or the whole new one.
 * atomic_write creates the parent folders, writes the bytes into a temporary named "<stem>." plus
 * a random part plus ".tmp" beside the target through write_new_file (exclusive create, write,
 * fsync, close), puts it over the target through the rename step, and fsyncs the folder so the
 * rename itself lasts. A failed write or rename removes its temporary. remove_stale_temporaries
 * deletes leftovers whose names have exactly that form with 16 lower-case hex digits.
 */
#include "orv/net/file_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include "orv/net/random_hex.h"

namespace orv {

namespace fs = std::filesystem;

namespace {

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// write may take fewer bytes than offered, so the loop resumes after the part already written; an
// EINTR interruption retries without advancing.
Status write_all(int fd, std::string_view bytes, const fs::path& path) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(io_error_errno(path));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

Status fsync_folder(const fs::path& folder) {
  // A path with no parent lives in the current directory.
  Fd dir{::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd < 0) return fail(io_error_errno(folder));
  // EINVAL is tolerated, since some file systems cannot fsync a directory at all.
  if (::fsync(dir.fd) != 0 && errno != EINVAL) return fail(io_error_errno(folder));
  return {};
}

constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::size_t kTempHexDigits = 16;

// "<stem>." for the temporaries of `path`.
std::string temp_prefix(const fs::path& path) { return path.stem().string() + "."; }

// Empty text passes; the one caller always hands over exactly kTempHexDigits characters.
bool is_lower_hex(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

Status write_new_file(const fs::path& path, std::string_view bytes) {
  // O_EXCL also refuses a link at the name, dangling or not.
  Fd file{::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)};
  if (file.fd < 0) return fail(io_error_errno(path));
  auto written = write_all(file.fd, bytes, path);
  // Data that did not reach the disk is not a successful write.
  if (written && ::fsync(file.fd) != 0) written = fail(io_error_errno(path));
  // close is checked as well, since a write error can surface only there; the exchange keeps Fd's
  // destructor from closing the descriptor a second time.
  if (written && ::close(std::exchange(file.fd, -1)) != 0) written = fail(io_error_errno(path));
  if (!written) {
    std::error_code ignored;
    // O_EXCL made the name this call's own, so whatever partial file sits there can go.
    fs::remove(path, ignored);
  }
  return written;
}

Status atomic_write(const fs::path& path, std::string_view bytes) {
  return atomic_write(path, bytes, [](const fs::path& from, const fs::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code() : std::error_code(errno, std::system_category());
  });
}

Status atomic_write(const fs::path& path, std::string_view bytes, const RenameStep& rename) {
  std::error_code ec;
  auto parent = path.parent_path();
  if (!parent.empty()) {
    fs::create_directories(parent, ec);
    if (ec) return fail(io_error(ec, parent));
  }
  // A name of our own, so two writers never write into one temporary file.
  auto tmp = parent / (temp_prefix(path) + random_hex16() + std::string(kTempSuffix));
  // write_new_file has already removed its own partial temporary.
  if (auto written = write_new_file(tmp, bytes); !written) return written;
  if (auto err = rename(tmp, path)) {
    auto e = io_error(err, path);
    fs::remove(tmp, ec);
    return fail(std::move(e));
  }
  // With an empty parent this syncs the current directory.
  return fsync_folder(parent);
}

void remove_stale_temporaries(const fs::path& path) {
  const auto folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  const auto prefix = temp_prefix(path);
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // An error opening or stepping through the folder ends the sweep quietly; nothing is reported.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const auto name = it->path().filename().string();
    // For "cfg.json" the prefix is "cfg.", so only 24-character names such as "cfg." + 16 hex
    // digits + ".tmp" are candidates.
    if (name.size() != prefix.size() + kTempHexDigits + kTempSuffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(kTempSuffix) || !is_lower_hex(std::string_view(name).substr(prefix.size(), kTempHexDigits)))
      continue;
    std::error_code type_ec;
    // is_regular_file follows links, so the symlink check keeps a link to a regular file from
    // being removed; an entry whose type cannot be read is skipped.
    if (!it->is_regular_file(type_ec) || it->is_symlink(type_ec)) continue;
    std::error_code remove_ec;
    fs::remove(it->path(), remove_ec);
  }
}

}  // namespace orv
