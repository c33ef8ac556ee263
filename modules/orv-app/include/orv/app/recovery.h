// Finishing installs and profile switches that were interrupted (the program
// ended in the middle of them), run once at start on a background thread.
#pragma once

#include "orv/app/state.h"
#include "orv/bedrock/detection.h"

namespace orv::app {

// Ends the installs that their journals show were cut short (finished or
// undone, with the game-folders lock held shared); then fills the detection
// cache (detecting when nothing is cached), removes what unpacks cut short
// left in the worlds folders, and, for the release and then the
// preview channel with a data folder, finishes the switch that channel's
// journal shows was interrupted. A finished switch moved folders, so the
// cached detection is emptied. Errors are dropped. Blocks for the length of
// a detection; call it off the main thread.
void recover_switches_at_start(const AppState& state);

// Ends the installs that their journals show were cut short (finished or
// undone). For a caller that holds the game-folders lock, shared or through
// a FolderMove: an install's journal names folders that a profile switch
// moves, so they are ended before any switch or resume moves them. Errors
// are dropped, as at start.
void end_cut_short_installs(const AppState& state);

// Removes from every worlds folder that `detection` knows (each user's
// minecraftWorlds in each channel's data root) the temporary folders that
// restores and installs cut short left, with the game-folders lock held
// shared; a folder that a restore or install is unpacking into now is left
// alone, without waiting. Part of `recover_switches_at_start`.
void remove_unpack_leftovers_at_start(const AppState& state,
                                      const orv::bedrock::Detection& detection);

}  // namespace orv::app
