// How the program ends while work may still be running: at once, as closing
// the window does, without waiting for threads or freeing what they use.
#pragma once

namespace orv::app {

// Flushes standard output and standard error, then ends the process with
// `code`. Running threads are abandoned, not unwound: no exit handlers, no
// static destructors (and so no leak check of a sanitizer build) run.
[[noreturn]] void end_process(int code);

}  // namespace orv::app
