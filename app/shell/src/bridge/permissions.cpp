// The permission check of page calls.
#include "orv/shell/permissions.h"

#include <utility>

#include "orv/shell/app_config.h"

namespace orv::shell {

namespace {

// The nine shell operations a page may call, matched by exact name: "plugin:event|listen" gives
// EventListen, while a name such as "plugin:window|set_title" finds no entry and is refused. The
// lookup is a linear scan, so the order of the entries does not matter.
constexpr std::pair<std::string_view, ShellOp> kPermitted[] = {
    {"plugin:event|emit", ShellOp::EventEmit},
    {"plugin:event|emit_to", ShellOp::EventEmitTo},
    {"plugin:event|listen", ShellOp::EventListen},
    {"plugin:event|unlisten", ShellOp::EventUnlisten},
    {"plugin:window|close", ShellOp::WindowClose},
    {"plugin:window|is_maximized", ShellOp::WindowIsMaximized},
    {"plugin:window|minimize", ShellOp::WindowMinimize},
    {"plugin:window|start_dragging", ShellOp::WindowStartDragging},
    {"plugin:window|toggle_maximize", ShellOp::WindowToggleMaximize},
};

// The refusal record, whose error text is the command followed by " not allowed", for example
// "plugin:fs|read not allowed".
CallDecision rejected(std::string_view command) {
  CallDecision d;
  d.kind = CallDecision::Kind::Rejected;
  d.error = std::string(command) + " not allowed";
  return d;
}

}  // namespace

std::optional<ShellOp> permitted_shell_op(std::string_view command) {
  for (const auto& [name, op] : kPermitted)
    if (name == command) return op;
  return std::nullopt;
}

bool is_shell_operation(std::string_view command) { return command.starts_with("plugin:"); }

// The origin is checked first, so even an application command is refused from another window or
// document. A name without the "plugin:" prefix then goes to the dispatcher with no further check,
// and a "plugin:" name passes only when it is listed.
CallDecision check_call(std::string_view command, const CallOrigin& origin) {
  if (!origin.embedded_page || origin.window_label != kMainWindowLabel) return rejected(command);
  if (!is_shell_operation(command)) return {CallDecision::Kind::Command, {}, {}};
  if (auto op = permitted_shell_op(command)) return {CallDecision::Kind::ShellOperation, *op, {}};
  return rejected(command);
}

}  // namespace orv::shell
