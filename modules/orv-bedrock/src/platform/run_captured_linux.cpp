// Linux: running a program to completion with its output captured.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "orv/bedrock/platform/platform.h"
#include "spawn_linux.h"

namespace orv::bedrock {

namespace {

using Clock = std::chrono::steady_clock;

// How often, while the output stays quiet, the program is checked for having
// ended.
constexpr auto kExitCheck = std::chrono::milliseconds(20);
// How long, once the program has ended, the pipe is read for what is still
// on its way. A child the program left running may hold the pipe open for
// good, so its end of file is not waited for.
constexpr auto kDrain = std::chrono::milliseconds(100);

int wait_ms(Clock::time_point until, std::chrono::milliseconds most) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
  return static_cast<int>(std::clamp(left, std::chrono::milliseconds(0), most).count());
}

enum class Read { Data, Quiet, End };

// One wait of at most `wait` ms for output, and one read when some came.
Read read_some(int fd, std::string& out, int wait) {
  pollfd p{fd, POLLIN, 0};
  const int ready = ::poll(&p, 1, wait);
  if (ready < 0) return errno == EINTR ? Read::Quiet : Read::End;
  if (ready == 0) return Read::Quiet;
  char buffer[65536];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  if (got > 0) {
    out.append(buffer, static_cast<std::size_t>(got));
    return Read::Data;
  }
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return Read::Quiet;
  return Read::End;
}

// What is left in the pipe after the program ended.
void drain(int fd, std::string& out) {
  const auto until = Clock::now() + kDrain;
  while (Clock::now() < until)
    if (read_some(fd, out, wait_ms(until, kDrain)) != Read::Data) return;
}

// Reads the output until the program ends (then drains the pipe) or the pipe
// closes (then waits for the program); its wait status, or nothing when the
// deadline came first.
std::optional<int> collect(pid_t pid, int fd, std::string& out, Clock::time_point deadline) {
  for (;;) {
    if (auto status = linux_spawn::ended(pid)) {
      drain(fd, out);
      return status;
    }
    if (Clock::now() >= deadline) return std::nullopt;
    if (read_some(fd, out, wait_ms(deadline, kExitCheck)) == Read::End)
      return linux_spawn::wait_until(pid, deadline);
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
  auto status = collect(*pid, pipe_fds[0], output, deadline);
  ::close(pipe_fds[0]);
  if (!status) {
    linux_spawn::kill_and_reap(*pid);
    return std::nullopt;
  }
  if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return std::nullopt;
  return output;
}

}  // namespace orv::bedrock
