// Linux: running a program to completion with its output captured.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "orv/bedrock/platform/platform.h"
#include "spawn_linux.h"

namespace orv::bedrock {

namespace {

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1000));
}

// Reads until end of file; false when the deadline passed first.
bool read_all(int fd, std::string& out, Clock::time_point deadline) {
  char buffer[65536];
  for (;;) {
    if (Clock::now() >= deadline) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, remaining_ms(deadline));
    if (ready < 0 && errno != EINTR) return true;
    if (ready <= 0) continue;
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return true;
    }
    out.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace

std::optional<std::string> Platform::run_captured(const CapturedCommand& command) const {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
  const auto deadline = Clock::now() + command.timeout;
  auto pid = linux_spawn::spawn(command.program, command.arguments, {.out = pipe_fds[1]});
  ::close(pipe_fds[1]);
  if (!pid) {
    ::close(pipe_fds[0]);
    return std::nullopt;
  }
  std::string output;
  const bool complete = read_all(pipe_fds[0], output, deadline);
  ::close(pipe_fds[0]);
  auto status = complete ? linux_spawn::wait_until(*pid, deadline) : std::nullopt;
  if (!status) {
    linux_spawn::kill_and_reap(*pid);
    return std::nullopt;
  }
  if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return std::nullopt;
  return output;
}

}  // namespace orv::bedrock
