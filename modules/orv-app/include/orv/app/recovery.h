// Finishing profile switches that were interrupted (the program ended in the
// middle of moving folders), run once at start on a background thread.
#pragma once

#include "orv/app/state.h"

namespace orv::app {

// Fills the detection cache (detecting when nothing is cached), then, for the
// release and then the preview channel with a data folder, finishes the
// switch that channel's journal shows was interrupted. A finished switch
// moved folders, so the cached detection is emptied. Errors are dropped.
// Blocks for the length of a detection; call it off the main thread.
void recover_switches_at_start(const AppState& state);

}  // namespace orv::app
