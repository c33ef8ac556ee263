/*
 * Ends the process at once, flushing stdout and stderr first, since _exit skips stdio cleanup.
 */
#include "orv/app/process_end.h"

#include <cstdio>
#include <unistd.h>

namespace orv::app {

void end_process(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(code);
}

}  // namespace orv::app
