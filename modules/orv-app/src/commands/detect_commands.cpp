// The detect command bodies; not built yet: each answers Unsupported "not built yet".
#include "commands/commands.h"

namespace orv::app {

void register_detect_commands(CommandRegistry& registry) { (void)registry; }

}  // namespace orv::app
