// Programs the network tests start: run one to its end, or keep one running
// with a pipe to its standard input and one from its standard output.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orv::app::testnet {

// Runs `argv` (argv[0] found on the search path) with the extra environment
// variables, standard input empty and its standard output dropped; its exit
// code, or -1 when it could not run.
int run_program(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
                const std::optional<std::filesystem::path>& cwd = std::nullopt);

// A program that runs until this object goes: its standard input is closed
// and it is killed and reaped if still there.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // One line of its standard output without the line end; none at its end.
  std::optional<std::string> read_line();
  // Writes to its standard input.
  bool write(const std::string& text);
  // Closes its standard input (end of input for the program).
  void close_input();
  // Waits for it to end; its exit code (-1 when killed by a signal).
  int wait();

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string pending_;
};

}  // namespace orv::app::testnet
