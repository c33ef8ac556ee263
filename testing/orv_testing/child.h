// Running part of a test in a forked child: for work that is killed on
// purpose, or that must run as another user.
#pragma once

#include <grp.h>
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

// In a forked child, for work that must meet the system's refusals: root
// reads and writes any file, so a root process becomes a user id nothing
// else runs as (with no groups). False when that failed.
inline bool become_plain_user() {
  if (::geteuid() != 0) return true;
  const uid_t spare = 1'900'000'000 + static_cast<uid_t>(::getpid() % 100'000);
  return ::setgroups(0, nullptr) == 0 && ::setgid(spare) == 0 && ::setuid(spare) == 0;
}

}  // namespace orv::testing
