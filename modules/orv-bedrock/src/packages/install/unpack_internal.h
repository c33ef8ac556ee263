// Unpacking an install's items into temporary folders; not a public header.
#pragma once

#include <span>

#include "orv/bedrock/install.h"

namespace orv::bedrock::install_detail {

// Unpacks, in one pass over the scanned package, each target's prefix into
// its destination, a new temporary folder (whose parent is made when
// missing), and gives the manifest.json and level.dat in each the game's own
// names. On failure nothing of the temporary folders remains.
Status unpack_into(const PackageScan& scan, std::span<const ExtractTarget> targets, ExtractBudget& budget,
                   const Platform& platform);

}  // namespace orv::bedrock::install_detail
