// The program's start: builds the application, configures and runs the shell.
#pragma once

namespace orv::shell {

// Builds the application state and core, takes the single-instance guard
// (unless ORVB_MULTI_INSTANCE is exactly "1"), builds the configuration, then
// runs the window until it closes. Ends the process itself: 0 after the window
// closed or a forwarded second launch, the requested code after an exit
// request, 1 with "orvanta Bedrock: <error>" on standard error when the shell
// cannot start. `--automation` (tests only) lets WebKitWebDriver drive the
// window.
[[noreturn]] void run(int argc, char** argv);

}  // namespace orv::shell
