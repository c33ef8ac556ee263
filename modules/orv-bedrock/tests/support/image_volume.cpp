#include "support/image_volume.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace orv::bedrock::profiles_test {

namespace {

// Runs a program with its arguments (never through a shell), its output
// dropped; its exit code, or -1 when it could not be run.
int run_program(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (spawned != 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A program for the system's administration (mkfs.btrfs, mkntfs), whose
// folder a search path may leave out.
std::string admin_program(const std::string& name) {
  const fs::path sbin = fs::path("/usr/sbin") / name;
  std::error_code ec;
  return fs::exists(sbin, ec) ? sbin.string() : name;
}

}  // namespace

std::unique_ptr<ImageVolume> ImageVolume::mount(Kind kind) {
  auto volume = std::unique_ptr<ImageVolume>(new ImageVolume(kind));
  const auto lock = fs::temp_directory_path() / "orvb-test-volumes.lock";
  volume->lock_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (volume->lock_ < 0 || ::flock(volume->lock_, LOCK_EX) != 0) return nullptr;
  const auto image = (volume->dir_ / "volume.img").string();
  std::error_code ec;
  fs::create_directory(volume->root(), ec);
  if (ec) return nullptr;
  // btrfs wants somewhat over 100 MiB; the image is sparse all the same.
  const bool made = kind == Kind::Btrfs
                        ? run_program({"truncate", "-s", "128M", image}) == 0 &&
                              run_program({admin_program("mkfs.btrfs"), "-q", image}) == 0
                        : run_program({"truncate", "-s", "32M", image}) == 0 &&
                              run_program({admin_program("mkntfs"), "-F", "-q", "-f", image}) == 0;
  if (!made || !volume->attach()) return nullptr;
  volume->mounted_ = true;
  return volume;
}

bool ImageVolume::attach() const {
  const auto image = (dir_ / "volume.img").string();
  if (kind_ == Kind::Btrfs)
    return run_program({"mount", "-o", "loop", image, root().string()}) == 0;
  return run_program({"ntfs-3g", image, root().string()}) == 0;
}

ImageVolume::~ImageVolume() {
  if (mounted_) run_program({"umount", root().string()});
  if (lock_ >= 0) ::close(lock_);
}

dev_t ImageVolume::device() const {
  struct stat st {};
  return ::stat(root().c_str(), &st) == 0 ? st.st_dev : 0;
}

bool ImageVolume::mount_again(Number number) {
  const auto was = device();
  if (run_program({"umount", root().string()}) != 0) return false;
  mounted_ = false;
  if (number == Number::Same) {
    mounted_ = attach();
    return mounted_ && device() == was;
  }
  // Volumes without a disk of their own (btrfs's, FUSE's, tmpfs's) get the
  // lowest free number when mounted: small tmpfs volumes take the numbers
  // freed, one more at each try, until the volume gets another than it had.
  std::vector<fs::path> spacers;
  for (int n = 0; n < 8; ++n) {
    const auto spacer = dir_ / ("spacer-" + std::to_string(n));
    std::error_code ec;
    fs::create_directory(spacer, ec);
    if (ec ||
        run_program({"mount", "-t", "tmpfs", "-o", "size=64k", "spacer", spacer.string()}) != 0)
      break;
    spacers.push_back(spacer);
    if (!attach()) break;
    mounted_ = true;
    if (device() != was || run_program({"umount", root().string()}) != 0) break;
    mounted_ = false;
  }
  for (const auto& spacer : spacers) run_program({"umount", spacer.string()});
  return mounted_ && device() != was;
}

}  // namespace orv::bedrock::profiles_test
