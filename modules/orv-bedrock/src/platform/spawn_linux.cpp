/*
 * Starts programs through posix_spawnp, searching the path, with input and error on /dev/null,
 * output on /dev/null or a given descriptor, an empty signal mask, SIGPIPE at its default and a
 * new process group. ended checks once without blocking, wait_until repeats that check until a
 * deadline, and kill_and_reap kills the group and then reaps the child. A caller keeps each pid
 * until one of these has reaped it.
 */
#include "spawn_linux.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

// Handed to posix_spawnp so the child inherits this process's environment.
extern char** environ;

namespace orv::bedrock::linux_spawn {

namespace {

// posix_spawn's file actions and attributes, released on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  // Copying is deleted: a copy would destroy the same actions and attributes twice.
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

void redirect(SpawnSetup& setup, Streams streams) {
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  if (streams.out >= 0) {
    // The duplicate made in the child has no close-on-exec flag, so a pipe end opened with
    // O_CLOEXEC still reaches the program as its output.
    posix_spawn_file_actions_adddup2(&setup.actions, streams.out, 1);
  } else {
    posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
}

void detach_signals(SpawnSetup& setup) {
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  // Group 0 makes the child the leader of a new group whose id is its own pid, the id
  // kill_and_reap signals.
  posix_spawnattr_setpgroup(&setup.attributes, 0);
  posix_spawnattr_setflags(&setup.attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

}  // namespace

std::optional<pid_t> spawn(const std::string& program, const std::vector<std::string>& arguments,
                           Streams streams) {
  SpawnSetup setup;
  redirect(setup, streams);
  detach_signals(setup);
  std::vector<char*> argv;
  // Room for the program's name, each argument and the closing null pointer.
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ) != 0)
    return std::nullopt;
  return pid;
}

std::optional<int> ended(pid_t pid) {
  for (;;) {
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs, which falls through to nothing.
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return -1;  // not our child any more: nothing to wait for
    return std::nullopt;
  }
}

std::optional<int> wait_until(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    if (auto status = ended(pid)) return status;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    // waitpid has no timeout, so the check is repeated every 5 ms instead of blocking.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void kill_and_reap(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  int status = 0;
  // A blocking wait, retried only on EINTR, so the killed child leaves no zombie.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace orv::bedrock::linux_spawn
