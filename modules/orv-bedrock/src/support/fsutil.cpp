#include "orv/bedrock/fsutil.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "orv/bedrock/archive.h"
#include "orv/bedrock/env.h"
#include "orv/net/text.h"

namespace orv::bedrock {

fs::path app_root() {
  if (auto home = env_value("ORVB_HOME")) return fs::path(*home);
  if (auto local = env_value("LOCALAPPDATA")) return fs::path(*local) / "ORMBedrock";
  if (auto home = env_value("HOME")) return fs::path(*home) / ".local" / "share" / "ORMBedrock";
  // Never a folder relative to wherever the program was started from.
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir)
    return fs::path(pw->pw_dir) / ".local" / "share" / "ORMBedrock";
  return fs::temp_directory_path() / "ORMBedrock";
}

std::string stamp_at(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  auto secs = duration_cast<seconds>(when.time_since_epoch()).count();
  if (secs < 0) secs = 0;
  sys_seconds t{seconds{secs}};
  auto day = floor<days>(t);
  year_month_day ymd{day};
  hh_mm_ss hms{t - day};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02u%02u-%02ld%02ld%02ld", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<long>(hms.hours().count()), static_cast<long>(hms.minutes().count()),
                static_cast<long>(hms.seconds().count()));
  return buf;
}

std::string now_stamp() { return stamp_at(std::chrono::system_clock::now()); }

std::error_code rename_noreplace(const fs::path& from, const fs::path& to) {
  if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return {};
  int err = errno;
  if (err != EINVAL && err != ENOSYS) return {err, std::system_category()};
  // File systems without RENAME_NOREPLACE: check, then rename.
  struct stat st{};
  if (::lstat(to.c_str(), &st) == 0) return {EEXIST, std::system_category()};
  if (::rename(from.c_str(), to.c_str()) != 0) return {errno, std::system_category()};
  return {};
}

bool entry_exists(const fs::path& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

namespace {

// Copies one item (a folder tree or a single file) to a free destination.
Status copy_item(const fs::path& source, const fs::path& destination, const Platform& platform) {
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(source, ec)))
    return copy_dir(source, destination, platform);
  platform.copying_file(destination);
  if (!fs::copy_file(source, destination, fs::copy_options::none, ec)) return fail(io_error(ec, source));
  return {};
}

}  // namespace

fs::path aside_candidate(const fs::path& item, const fs::path& folder, unsigned n) {
  // "dir/x/" names x, as "dir/x" does.
  auto base = item.has_filename() ? item : item.parent_path();
  auto name = text::path_text(base.filename());
  if (name.empty() || name == "." || name == "..") name = "item";
  auto candidate = now_stamp() + "-" + name;
  if (n > 0) candidate += "-" + std::to_string(n);
  return folder / candidate;
}

namespace {

// Gives a whole copy the first free name from the `n`-th attempt on, never
// replacing anything.
Result<fs::path> place_copy(const fs::path& copy, const fs::path& item, const fs::path& folder,
                            unsigned n, const Platform& platform) {
  for (;; ++n) {
    auto target = aside_candidate(item, folder, n);
    if (entry_exists(target)) continue;
    auto err = platform.rename_noreplace(copy, target);
    if (!err) return target;
    if (err != std::errc::file_exists) return fail(io_error(err, target));
  }
}

// Takes the item out of sight in one step, then removes it. A folder first
// gets a temporary name beside itself, which listings skip and the next turn
// of its folder removes when this removal is cut short or fails; a file goes
// in the one step of its removal.
Status take_away(const fs::path& item, const Platform& platform) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(item, ec))) {
    if (auto err = platform.remove_all(item)) return fail(io_error(err, item));
    return {};
  }
  const auto named = item.has_filename() ? item : item.parent_path();
  auto hidden = named.parent_path() / unpack_temp_name();
  if (auto err = platform.rename_noreplace(item, hidden)) return fail(io_error(err, item));
  (void)platform.remove_all(hidden);
  return {};
}

// The move between volumes. The copy is made under a temporary name and
// given its trash name only when whole, and the item stays whole until it
// goes out of sight in one step: a move cut short leaves the item in place or
// gone, never half of it, and no part of a copy under a trash name.
Result<fs::path> copy_aside(const fs::path& item, const fs::path& folder, unsigned n,
                            const Platform& platform) {
  auto copy = folder / unpack_temp_name();
  auto placed = [&]() -> Result<fs::path> {
    if (auto copied = copy_item(item, copy, platform); !copied)
      return fail(std::move(copied.error()));
    return place_copy(copy, item, folder, n, platform);
  }();
  if (!placed) {
    (void)platform.remove_all(copy);
    return placed;
  }
  if (auto taken = take_away(item, platform); !taken) {
    // The item stays where it was; its copy would only be a second one.
    (void)platform.remove_all(*placed);
    return fail(std::move(taken.error()));
  }
  return placed;
}

}  // namespace

Result<fs::path> move_aside(const fs::path& item, const fs::path& folder,
                            const Platform& platform) {
  if (auto err = platform.create_directories(folder)) return fail(io_error(err, folder));

  for (unsigned n = 0;; ++n) {
    auto target = aside_candidate(item, folder, n);
    if (entry_exists(target)) continue;
    auto err = platform.rename_noreplace(item, target);
    if (!err) return target;
    if (err == std::errc::file_exists) continue;  // taken between the test and the rename
    if (err == std::errc::no_such_file_or_directory && !entry_exists(item))
      return fail(io_error(err, item));
    // Other volumes and the like.
    return copy_aside(item, folder, n, platform);
  }
}

fs::path unique_path(const fs::path& folder, std::string_view name) {
  auto first = folder / std::string(name);
  if (!entry_exists(first)) return first;
  for (unsigned n = 2;; ++n) {
    auto candidate = folder / (std::string(name) + "-" + std::to_string(n));
    if (!entry_exists(candidate)) return candidate;
  }
}

Status atomic_write(const fs::path& path, std::string_view bytes, const Platform& platform) {
  return orv::atomic_write(path, bytes, [&](const fs::path& from, const fs::path& to) { return platform.rename(from, to); });
}

Status copy_dir(const fs::path& source, const fs::path& destination, const Platform& platform) {
  return copy_dir_except(source, destination, nullptr, platform);
}

Status copy_dir_except(const fs::path& source, const fs::path& destination,
                       bool (*leave_out)(std::string_view), const Platform& platform) {
  std::error_code ec;
  fs::create_directories(destination, ec);
  if (ec) return fail(io_error(ec, destination));
  fs::directory_iterator it(source, ec);
  if (ec) return fail(io_error(ec, source));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(io_error(ec, source));
    const auto& entry = *it;
    if (leave_out && leave_out(entry.path().filename().native())) continue;
    auto status = entry.symlink_status(ec);
    if (ec) return fail(io_error(ec, source));
    auto target = destination / entry.path().filename();
    if (fs::is_directory(status)) {
      if (auto r = copy_dir(entry.path(), target, platform); !r) return r;
      continue;
    }
    platform.copying_file(target);
    if (!fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing, ec))
      return fail(io_error(ec, entry.path()));
  }
  if (ec) return fail(io_error(ec, source));
  return {};
}

namespace {

std::uint64_t size_below(int dirfd) {
  DIR* dir = ::fdopendir(dirfd);
  if (!dir) {
    ::close(dirfd);
    return 0;
  }
  std::uint64_t total = 0;
  while (dirent* e = ::readdir(dir)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st{};
    if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      int sub = ::openat(::dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) total += size_below(sub);
    } else {
      total += static_cast<std::uint64_t>(st.st_size);
    }
  }
  ::closedir(dir);
  return total;
}

}  // namespace

std::uint64_t folder_size(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  return size_below(fd);
}

}  // namespace orv::bedrock
