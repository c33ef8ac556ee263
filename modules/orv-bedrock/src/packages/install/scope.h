// Which journals a recovery may act on: those naming only the places an
// install makes, inside the folders a recovery is given. Not a public header.
#pragma once

#include <optional>
#include <string>

#include "packages/install/journal.h"

namespace orv::bedrock::install_detail {

// Why `journal` names a place that no install within `scope` makes (the
// reason names that place); none when it names only such places: each new
// copy directly in one of the scope's folders, unpacked beside it under a
// temporary name; each earlier copy directly in one of them, bound for the
// trash, staged there under a temporary name; each row the row of its new
// copy. A path holding ".", ".." or an empty name is never such a place.
std::optional<std::string> outside_scope(const InstallJournal& journal, const RecoveryScope& scope);

}  // namespace orv::bedrock::install_detail
