// Which journals a recovery may act on: those naming only the places an
// install makes, inside the folders a recovery is given. Not a public header.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "packages/install/journal.h"

namespace orv::bedrock::install_detail {

// Why no install of this program can have written `journal` (the reason
// names the place it could not have named); none when one can: each new
// copy directly in a folder of the scope, or in any folder named as one
// (a pack folder of `kInstallLocations`, or "minecraftWorlds": a game this
// start did not find), unpacked beside it under a temporary name; each
// earlier copy directly in such a folder, bound for the scope's trash,
// staged there under a temporary name; each row the row of its new copy.
// A path holding ".", ".." or an empty name is never such a place.
std::optional<std::string> not_ours(const InstallJournal& journal, const RecoveryScope& scope);

// The folders the journal's changes need (`journal_folders`) that are not
// folders of the scope, each once.
std::vector<fs::path> folders_outside(const InstallJournal& journal, const RecoveryScope& scope);

}  // namespace orv::bedrock::install_detail
