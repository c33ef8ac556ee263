// Reading one input line of the headless driver.
//
// The call's `id` and `args` are kept as the JSON text they came in, never
// built into a value tree and written back: the back end reads the arguments
// itself, under its own nesting limit, as the window's bridge hands them on,
// and a value nested too deep for a recursive writer passes through unchanged.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orv::headless {

struct CallLine {
  std::string id = "null";  // the JSON text of "id"; null when it is missing
  // The text of "cmd"; none when the line is not a JSON object whose "cmd"
  // is a string (then `id` still names the line where it can).
  std::optional<std::string> command;
  std::string args = "{}";  // the JSON text of "args"; {} when it is missing
};

// A repeated key counts with its last value, as in a JSON object. A line
// that is not one JSON value has no command and the id null.
CallLine read_call_line(std::string_view line);

}  // namespace orv::headless
