#include "support/image_volume.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace orv::bedrock::profiles_test {

namespace {

// Starts a program with its arguments (never through a shell), its output
// dropped; its process, or -1 when it could not be started.
pid_t start_program(const std::vector<std::string>& argv) {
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
  return spawned == 0 ? pid : -1;
}

// The exit code of a program started, or -1 when it did not exit by itself.
int wait_for(pid_t pid) {
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a program to its end: its exit code, or -1 when it could not be run.
int run_program(const std::vector<std::string>& argv) {
  return wait_for(start_program(argv));
}

dev_t device_of(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}

// A program for the system's administration (mkfs.btrfs, mkntfs), whose
// folder a search path may leave out.
std::string admin_program(const std::string& name) {
  const fs::path sbin = fs::path("/usr/sbin") / name;
  std::error_code ec;
  return fs::exists(sbin, ec) ? sbin.string() : name;
}

// Makes the file system of `kind` in the image file: the exit code of the
// program that makes it.
int make_file_system(ImageVolume::Kind kind, const std::string& image) {
  switch (kind) {
    case ImageVolume::Kind::Btrfs:
      return run_program({admin_program("mkfs.btrfs"), "-q", image});
    case ImageVolume::Kind::Ntfs:
      return run_program({admin_program("mkntfs"), "-F", "-q", "-f", image});
    case ImageVolume::Kind::Ext4Fuse:
      return run_program({admin_program("mkfs.ext4"), "-q", "-F", image});
  }
  return -1;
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
  const auto size = kind == Kind::Btrfs ? "128M" : "32M";
  if (run_program({"truncate", "-s", size, image}) != 0) return nullptr;
  if (make_file_system(kind, image) != 0 || !volume->attach()) return nullptr;
  return volume;
}

std::string ImageVolume::name(Kind kind) {
  switch (kind) {
    case Kind::Btrfs:
      return "btrfs";
    case Kind::Ntfs:
      return "ntfs";
    case Kind::Ext4Fuse:
      return "ext4_fuse";
  }
  return {};
}

bool ImageVolume::attach() {
  const auto image = (dir_ / "volume.img").string();
  if (kind_ == Kind::Btrfs) {
    mounted_ = run_program({"mount", "-o", "loop", image, root().string()}) == 0;
  } else if (kind_ == Kind::Ntfs) {
    mounted_ = run_program({"ntfs-3g", image, root().string()}) == 0;
  } else {
    // In the foreground, so that an unmount can wait for it to write the
    // image out and end; mounted once the folder is on a device of its own.
    // The kernel tells fuse2fs that a file was closed in the background, and
    // fuse2fs serves requests on several threads: a removal (or a rename
    // over the file) sent just after the close may come first. fuse2fs would
    // then keep the file under a hidden name in its folder until the close
    // arrives, or for good when the volume is unmounted first. With
    // hard_remove it removes the file at once, so that a folder holds just
    // what the program left in it when the test looks.
    server_ = start_program({"fuse2fs", "-f", "-o", "hard_remove", image, root().string()});
    const auto outside = device_of(dir_.path());
    for (int tries = 0; server_ >= 0 && tries < 1000 && !mounted_; ++tries) {
      int status = 0;
      if (::waitpid(server_, &status, WNOHANG) == server_) {
        server_ = -1;
        break;
      }
      mounted_ = device_of(root()) != outside;
      if (!mounted_) ::usleep(10'000);
    }
  }
  return mounted_;
}

bool ImageVolume::detach() {
  if (!mounted_) return true;
  if (run_program({"umount", root().string()}) != 0) return false;
  mounted_ = false;
  if (server_ >= 0) wait_for(server_);
  server_ = -1;
  return true;
}

ImageVolume::~ImageVolume() {
  detach();
  if (server_ >= 0) {
    ::kill(server_, SIGTERM);
    wait_for(server_);
  }
  if (lock_ >= 0) ::close(lock_);
}

dev_t ImageVolume::device() const {
  return device_of(root());
}

bool ImageVolume::mount_again(Number number) {
  const auto was = device();
  if (!detach()) return false;
  const auto wanted = number == Number::Same ? was : before_;
  before_ = was;
  const auto got = [&] {
    const auto now = device();
    return number == Number::Other ? now != was : now == wanted;
  };
  // Volumes without a disk of their own (btrfs's, FUSE's, tmpfs's) get the
  // lowest free number when mounted: a small tmpfs volume takes each number
  // the volume gets that is not the one asked for, one more at each try,
  // until it gets that one (or, for another, one it did not have).
  std::vector<fs::path> spacers;
  for (int n = 0; n < 8 && attach() && !got(); ++n) {
    if ((number != Number::Other && device() > wanted) || !detach()) break;
    const auto spacer = dir_ / ("spacer-" + std::to_string(n));
    std::error_code ec;
    fs::create_directory(spacer, ec);
    if (ec ||
        run_program({"mount", "-t", "tmpfs", "-o", "size=64k", "spacer", spacer.string()}) != 0)
      break;
    spacers.push_back(spacer);
  }
  for (const auto& spacer : spacers) run_program({"umount", spacer.string()});
  return mounted_ && got();
}

}  // namespace orv::bedrock::profiles_test
