// Which journals a recovery may act on: those naming only the places an
// install makes, inside the folders a recovery is given and finds on the
// disk. Not a public header.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "packages/install/journal.h"

namespace orv::bedrock::install_detail {

// What a recovery does with a journal.
enum class Fate {
  SetAside,   // no install of this program can have written it
  Waits,      // none of its folders is found: kept as it is, for a recovery that finds them
  HoldsBack,  // some of its folders are found, some not: kept, and those found may not move
  Ends,       // every folder it names is found: finished or undone
};

struct JournalFate {
  Fate fate = Fate::Ends;
  std::string why;                // for SetAside: what no install would have named
  std::vector<fs::path> missing;  // for Waits and HoldsBack: the folders not found, each once
};

// What becomes of `journal` in a recovery over `scope`. SetAside when no
// install of this program can have written it: each new copy directly in a
// folder of the scope, or in any folder named as one (a pack folder of
// `kInstallLocations`, or "minecraftWorlds": a game this start did not
// find), unpacked beside it under a temporary name; each earlier copy
// directly in such a folder, bound for the scope's trash, staged there
// under a temporary name; each row the row of its new copy (a path holding
// ".", ".." or an empty name is never such a place). Otherwise its folders
// (`journal_folders`) are judged on the disk now: one is found when it is a
// folder of the scope and, where the journal recorded its identity, the
// folder at its path is provably that one (`same_install_folder`): nothing
// there, a folder made there since (a stand-in at the mount point of a
// drive not mounted) or one that cannot be proven is not found.
JournalFate judge_journal(const InstallJournal& journal, const RecoveryScope& scope,
                          const Platform& platform);

}  // namespace orv::bedrock::install_detail
