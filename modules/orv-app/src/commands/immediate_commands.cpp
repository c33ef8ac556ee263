// The thirteen commands answered at once, on the calling thread.
#include "commands/commands.h"

namespace orv::app {

void register_immediate_commands(CommandRegistry& registry) { (void)registry; }

}  // namespace orv::app
