// Finishing installs and profile switches that were interrupted (the program
// ended in the middle of them), run once at start on a background thread.
#pragma once

#include "orv/app/state.h"

namespace orv::app {

// Ends the installs that their journals show were cut short (finished or
// undone, with the game-folders lock held shared); then fills the detection
// cache (detecting when nothing is cached) and, for the release and then the
// preview channel with a data folder, finishes the switch that channel's
// journal shows was interrupted. A finished switch moved folders, so the
// cached detection is emptied. Errors are dropped. Blocks for the length of
// a detection; call it off the main thread.
void recover_switches_at_start(const AppState& state);

// Ends the installs that their journals show were cut short (finished or
// undone), over every game folder of `detection` and the app's trash: a
// journal naming anything else is set aside, and each set aside is told on
// standard error. For a caller that holds the game-folders lock, shared or
// through a FolderMove: an install's journal names folders that a profile
// switch moves, so they are ended before any switch or resume moves them.
// Errors are dropped, as at start.
void end_cut_short_installs(const AppState& state, const orv::bedrock::Detection& detection);

}  // namespace orv::app
