// Which page calls pass: every application command, and of the shell's own
// operations exactly nine, only for the window "main" and the embedded page.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orv::shell {

enum class ShellOp {
  EventEmit,
  EventEmitTo,
  EventListen,
  EventUnlisten,
  WindowClose,
  WindowIsMaximized,
  WindowMinimize,
  WindowStartDragging,
  WindowToggleMaximize,
};

// "plugin:event|emit", … for the nine permitted operations; none otherwise.
std::optional<ShellOp> permitted_shell_op(std::string_view command);
// Whether the name is a shell operation ("plugin:…") rather than an application command.
bool is_shell_operation(std::string_view command);

struct CallOrigin {
  std::string_view window_label;  // the calling window
  bool embedded_page = false;     // the caller's document is the embedded page
};

struct CallDecision {
  enum class Kind { Command, ShellOperation, Rejected } kind = Kind::Rejected;
  ShellOp op{};
  std::string error;  // Rejected: a text naming the command
};

// The route of one call. A caller that is not the embedded page of the
// window "main" is refused everything; an application command goes to the
// dispatcher; a shell operation passes only when it is one of the nine.
CallDecision check_call(std::string_view command, const CallOrigin& origin);

}  // namespace orv::shell
