// Values exchanged with the platform's process, opening and snapshot services.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace orv::bedrock {

// A program run to completion with its output captured.
struct CapturedCommand {
  std::string program;                 // found on the search path
  std::vector<std::string> arguments;  // passed one by one, never through a shell
  std::chrono::milliseconds timeout{30000};  // then the process is killed
  bool no_window = true;               // no console window where the system would show one
};

// One running process: its id and the file name of its executable.
struct ProcessEntry {
  std::uint32_t pid = 0;
  std::string exe_name;
};

// Values of the shell's open operation, as ShellExecuteW reports them:
// above 32 is success, everything else is a failure code.
inline constexpr std::int64_t kShellOpenOk = 42;
inline constexpr std::int64_t kShellFileNotFound = 2;
inline constexpr std::int64_t kShellNoAssociation = 31;

}  // namespace orv::bedrock
