// Finishing installs and profile switches that were interrupted (the program
// ended in the middle of them), run once at start on a background thread.
#pragma once

#include "orv/app/state.h"
#include "orv/bedrock/detection.h"

namespace orv::app {

// Fills the detection cache (detecting when nothing is cached) and ends the
// installs that their journals show were cut short, holding the
// game-folders lock exclusively, so that every command that writes into the
// game's folders waits for it. Then it removes what unpacks cut short left in
// the worlds folders and, unless an install remains unfinished, for the
// release and then the preview channel with a data folder, finishes the
// switch that channel's journal shows was interrupted. A finished switch
// moved folders, so the cached detection is emptied. Errors are dropped.
// Blocks for the length of a detection; call it off the main thread.
void recover_switches_at_start(const AppState& state);

// Ends the installs that their journals show were cut short (finished or
// undone), over every game folder found on the disk now (the data roots
// read afresh, not those of `detection`, which may be older) and the app's
// trash: a journal naming anything else that an install could not have
// written is set aside, one naming only folders not found now (none there,
// or not the folders it changed) waits for a try that finds them. When the
// data roots read now differ from `detection`'s, the cached detection is
// emptied, so that the caller resolves its own folders afresh after this
// call. Each set aside, each waiting, each folder left
// unproven and each install that could not be ended is told on standard
// error. For a caller that holds the game-folders lock (shared, or
// exclusively as a FolderMove does): an install's journal names folders that
// a profile switch moves or a new profile copies. While an install remains
// that could not be ended (also one waiting that names folders found now
// too): Other, its message naming each such install, what
// stopped it and what to do (`install_unfinished_error`), reason
// installUnfinished, detail `journal`; the caller then moves and copies
// nothing.
Status end_cut_short_installs(const AppState& state, const orv::bedrock::Detection& detection);

// Removes from every worlds folder that `detection` knows (each user's
// minecraftWorlds in each channel's data root) the temporary folders that
// restores and installs cut short left, with the game-folders lock held
// shared; a folder that a restore or install is unpacking into now is left
// alone, without waiting. Part of `recover_switches_at_start`.
void remove_unpack_leftovers_at_start(const AppState& state,
                                      const orv::bedrock::Detection& detection);

}  // namespace orv::app
