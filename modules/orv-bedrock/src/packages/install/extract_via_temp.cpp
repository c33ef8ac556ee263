// Unpacking into a temporary folder beside the destination, moved into place
// by one rename, so the game never sees a half-unpacked pack or world.
#include "orv/bedrock/archive.h"
#include "orv/bedrock/install.h"

namespace orv::bedrock {

Status extract_via_temp(const PackageScan& scan, std::string_view prefix, const fs::path& parent,
                        const fs::path& destination, ExtractBudget& budget, const Platform& platform) {
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return fail(io_error(ec, parent));
  auto temp = parent / unpack_temp_name();

  Status done;
  if (auto written = extract_prefix(scan.path, prefix, temp, budget); !written) {
    done = fail(std::move(written.error()));
  } else if (auto err = platform.rename_noreplace(temp, destination)) {
    done = fail(io_error(err, destination));
  }
  if (!done) fs::remove_all(temp, ec);
  return done;
}

Status extract_via_temp(const PackageScan& scan, std::string_view prefix, const fs::path& parent,
                        const fs::path& destination) {
  ExtractBudget budget;
  return extract_via_temp(scan, prefix, parent, destination, budget);
}

}  // namespace orv::bedrock
