// Starting programs with an argument vector, never through a shell.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace orv::bedrock::linux_spawn {

// The standard streams of a started program: -1 means /dev/null.
struct Streams {
  int out = -1;
};

// Starts `program` (found on the search path) with `arguments` after its own
// name, standard input and error on /dev/null, in a process group of its own.
std::optional<pid_t> spawn(const std::string& program, const std::vector<std::string>& arguments,
                           Streams streams);

// The program's wait status when it has ended (reaping it), else nothing;
// never waits. -1 when it is no child of this process any more.
std::optional<int> ended(pid_t pid);

// Waits for the program until `deadline`; its wait status, or nothing when it
// is still running then.
std::optional<int> wait_until(pid_t pid, std::chrono::steady_clock::time_point deadline);

// Kills the program's process group and reaps the program.
void kill_and_reap(pid_t pid);

}  // namespace orv::bedrock::linux_spawn
