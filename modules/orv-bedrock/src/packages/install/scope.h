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
  Waits,      // none of its folders is found, nor may be: kept, for a recovery that finds them
  HoldsBack,  // some are found, or may be, others not: kept, and those may not change
  Ends,       // every folder it names is found: finished or undone
};

// How a folder a journal names stands on the disk now.
enum class Finding {
  Found,     // a folder of the scope, and provably the one the install changed
  Absent,    // not a folder of the scope, or nothing stands at its path
  Another,   // another folder stands at its path: a stand-in at the mount point of a
             // drive not mounted, a copy on another disk
  Unproven,  // on the inode the install recorded, but not provably that folder: a volume
             // that keeps no folder marks, mounted again under another device number
};

// A folder of a journal that a recovery did not find, or an earlier copy
// its undo would have to leave where it is.
struct Unfound {
  fs::path path;
  Finding finding = Finding::Absent;
  // An earlier copy the undo would take back (from the trash, or at its
  // place), not a folder the install put copies into.
  bool earlier_copy = false;
  // Unproven on another device number than the one recorded: its volume was
  // mounted again since.
  bool mounted_again = false;
};

struct JournalFate {
  Fate fate = Fate::Ends;
  std::string why;               // for SetAside: what no install would have named
  std::vector<Unfound> unfound;  // for Waits and HoldsBack: the folders not found, each once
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
// folder at its path is provably that one (`same_install_folder`). Waits
// when none is found and none may be (nothing at a path, or another
// folder). Otherwise, for a journal an undo would end, each earlier copy is
// judged as the undo would judge it (`earlier_copy_unproven`): one it could
// not prove its own, in the trash or at its place in a folder found, would
// stay where it is while the journal ended, half a pack in the game. Ends
// when all are found and no earlier copy is unproven; HoldsBack otherwise:
// some are found, or on the recorded inode without a proof either way, and
// must not change while the journal may yet end on them.
JournalFate judge_journal(const InstallJournal& journal, const RecoveryScope& scope,
                          const Platform& platform);

}  // namespace orv::bedrock::install_detail
