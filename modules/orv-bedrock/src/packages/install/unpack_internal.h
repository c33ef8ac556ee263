// Unpacking an install's items into temporary folders; not a public header.
#pragma once

#include <filesystem>
#include <string_view>

#include "orv/bedrock/install.h"

namespace orv::bedrock::install_detail {

// Unpacks `prefix` of the scanned package into the new folder `temp` (its
// parent made when missing) and gives its manifest.json and level.dat the
// game's own names. On failure nothing of `temp` remains.
Status unpack_into(const PackageScan& scan, std::string_view prefix, const std::filesystem::path& temp,
                   ExtractBudget& budget, const Platform& platform);

}  // namespace orv::bedrock::install_detail
