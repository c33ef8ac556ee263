// Running part of a test in a forked child: for work that is killed on
// purpose, or that must run as another user.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace orv::testing {

// Runs `body` in a forked child; its exit code, or minus the signal that
// ended it (1000 when the child could not be started or waited for).
inline int in_child(const std::function<int()>& body) {
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return 1000;
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000;
}

}  // namespace orv::testing
