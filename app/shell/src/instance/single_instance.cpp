// The single-instance guard: an advisory lock on "instance.lock" says who is
// first; a local socket "instance.sock" beside it carries later launches to it.
#include "orv/shell/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace orv::shell {

namespace {

constexpr char kLockName[] = "instance.lock";
constexpr char kSocketName[] = "instance.sock";

// The socket's address through the folder's descriptor, so a deep data
// folder never exceeds the short socket path limit.
bool socket_address(int dir_fd, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  const std::string path = "/proc/self/fd/" + std::to_string(dir_fd) + "/" + kSocketName;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Tells the first instance of this launch; it may still be setting up its
// socket, so a refused connection is tried again for a short while.
void forward_launch(int dir_fd) {
  sockaddr_un address;
  if (!socket_address(dir_fd, address)) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      static constexpr char kMessage[] = "launch\n";
      [[maybe_unused]] auto n = ::send(fd, kMessage, sizeof kMessage - 1, MSG_NOSIGNAL);
      ::close(fd);
      return;
    }
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

int listen_on(int dir_fd) {
  sockaddr_un address;
  if (!socket_address(dir_fd, address)) return -1;
  // We hold the lock, so a socket file left here belongs to a dead instance.
  ::unlinkat(dir_fd, kSocketName, 0);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const mode_t old_mask = ::umask(0077);  // only this user may connect
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::umask(old_mask);
  if (!bound || ::listen(fd, 8) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

InstanceGuard::~InstanceGuard() {
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    ::unlinkat(dir_fd_, kSocketName, 0);
  }
  if (lock_fd_ >= 0) ::close(lock_fd_);
  if (dir_fd_ >= 0) ::close(dir_fd_);
}

bool InstanceGuard::disabled_by(const char* env_value) {
  return env_value != nullptr && std::strcmp(env_value, "1") == 0;
}

std::unique_ptr<InstanceGuard> InstanceGuard::acquire(const std::filesystem::path& folder, Outcome& outcome) {
  std::unique_ptr<InstanceGuard> guard(new InstanceGuard);
  outcome = Outcome::First;
  guard->dir_fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (guard->dir_fd_ < 0) return guard;
  guard->lock_fd_ = ::openat(guard->dir_fd_, kLockName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (guard->lock_fd_ < 0) return guard;
  if (::flock(guard->lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return guard;
    forward_launch(guard->dir_fd_);
    outcome = Outcome::Forwarded;
    return guard;
  }
  guard->listen_fd_ = listen_on(guard->dir_fd_);
  return guard;
}

bool InstanceGuard::accept_launch() {
  if (listen_fd_ < 0) return false;
  const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return false;
  ucred peer{};
  socklen_t size = sizeof peer;
  const bool same_user =
      ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
  ::close(fd);  // the launch's arguments are not used, so nothing is read
  return same_user;
}

}  // namespace orv::shell
