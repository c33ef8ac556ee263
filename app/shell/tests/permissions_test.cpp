/*
 * Checks check_call, which decides for each call from the web page whether it goes to the command
 * dispatcher, maps to one of the shell's own ShellOp operations, or is refused with '<command> not
 * allowed'. Plain command names pass to the dispatcher unchecked. Only a fixed list of
 * plugin:event and plugin:window names maps to an operation, and any other plugin name is refused,
 * compared byte for byte.
 */
#include "orv/shell/permissions.h"

#include <gtest/gtest.h>

namespace orv::shell {
namespace {

using Kind = CallDecision::Kind;

TEST(PermissionCheckTest, RoutesCallsOfTheEmbeddedPage) {
  const CallOrigin page{"main", true};
  struct Case {
    const char* command;
    Kind kind;
    std::optional<ShellOp> op;
  } cases[] = {
      {"app_info", Kind::Command, {}},
      {"get_settings", Kind::Command, {}},
      {"no_such_command", Kind::Command, {}},  // the dispatcher answers unknown commands
      {"plugin:event|emit", Kind::ShellOperation, ShellOp::EventEmit},
      {"plugin:event|emit_to", Kind::ShellOperation, ShellOp::EventEmitTo},
      {"plugin:event|listen", Kind::ShellOperation, ShellOp::EventListen},
      {"plugin:event|unlisten", Kind::ShellOperation, ShellOp::EventUnlisten},
      {"plugin:window|close", Kind::ShellOperation, ShellOp::WindowClose},
      {"plugin:window|is_maximized", Kind::ShellOperation, ShellOp::WindowIsMaximized},
      {"plugin:window|minimize", Kind::ShellOperation, ShellOp::WindowMinimize},
      {"plugin:window|start_dragging", Kind::ShellOperation, ShellOp::WindowStartDragging},
      {"plugin:window|toggle_maximize", Kind::ShellOperation, ShellOp::WindowToggleMaximize},
      {"plugin:window|set_title", Kind::Rejected, {}},
      {"plugin:window|maximize", Kind::Rejected, {}},
      {"plugin:window|internal_toggle_maximize", Kind::Rejected, {}},  // the double-click gesture
      {"plugin:webview|create_webview", Kind::Rejected, {}},
      {"plugin:path|resolve_directory", Kind::Rejected, {}},
      {"plugin:dialog|open", Kind::Rejected, {}},
      {"plugin:updater|check", Kind::Rejected, {}},
      {"plugin:event|emit ", Kind::Rejected, {}},
      {"plugin:EVENT|emit", Kind::Rejected, {}},
  };
  // d.op is checked only when the case names an operation; these tests leave its value for
  // commands and refusals unspecified.
  for (const auto& c : cases) {
    const CallDecision d = check_call(c.command, page);
    EXPECT_EQ(d.kind, c.kind) << c.command;
    if (c.op) {
      EXPECT_EQ(d.op, *c.op) << c.command;
    }
    if (c.kind == Kind::Rejected) {
      EXPECT_EQ(d.error, std::string(c.command) + " not allowed");
    }
  }
}

// Only the window label main, spelled exactly, with the flag set counts as the page; any other
// origin is refused even plain commands, and the error still names the command.
TEST(PermissionCheckTest, OtherCallersAndWindowsAreRefusedEverything) {
  const CallOrigin origins[] = {{"main", false}, {"other", true}, {"", true}, {"Main", true}};
  for (const auto& origin : origins)
    for (const char* command : {"app_info", "plugin:window|close", "plugin:event|listen"}) {
      const CallDecision d = check_call(command, origin);
      EXPECT_EQ(d.kind, Kind::Rejected) << command << " from " << origin.window_label;
      EXPECT_NE(d.error.find(command), std::string::npos);
    }
}

}  // namespace
}  // namespace orv::shell
