// The table of every command the page can call: name, arguments in the order
// they are read, and whether it is answered at once or by a task.
#pragma once

#include <string_view>
#include <vector>

#include "dispatch/arguments.h"

namespace orv::app {

enum class Runs : std::uint8_t { Immediate, Task };

struct CommandSpec {
  std::string_view name;
  std::vector<ArgSpec> args;
  Runs runs = Runs::Task;
};

// All 40 commands. Names are matched exactly.
const std::vector<CommandSpec>& command_table();

// The entry of `name`, or null for a name outside the table.
const CommandSpec* find_command(std::string_view name);

}  // namespace orv::app
