// Unpacking into a temporary folder beside the destination, moved into place
// by one rename, so the game never sees a half-unpacked pack or world.
#include "orv/bedrock/archive.h"
#include "orv/bedrock/install.h"
#include "packages/install/unpack_internal.h"

namespace orv::bedrock {

namespace {

// The files the game looks for at the top of a pack or world.
constexpr std::string_view kGameNames[] = {"manifest.json", "level.dat"};

// Gives each game file its exact name, stopping at the first rename that fails; a file that is
// absent is not an error.
Status name_game_files(const fs::path& folder, const Platform& platform) {
  for (auto name : kGameNames)
    if (auto named = give_game_name(folder, name, platform); !named) return named;
  return {};
}

}  // namespace

Status give_game_name(const fs::path& folder, std::string_view name, const Platform& platform) {
  // The entry matched without regard to letter case; when none matches, or it already has the
  // exact name, there is nothing to rename.
  auto found = platform.find_entry_nocase(folder, name);
  if (!found || found->filename() == name) return {};
  // The rename never replaces an entry, and a refusal names the entry as found.
  if (auto err = platform.rename_noreplace(*found, folder / name)) return fail(io_error(err, *found));
  return {};
}

namespace install_detail {

Status unpack_into(const PackageScan& scan, std::span<const ExtractTarget> targets, ExtractBudget& budget,
                   const Platform& platform) {
  // Creates every parent folder first, then extracts all targets in one call, then names the game
  // files in each. Once extraction has run, any failure removes every destination, so no
  // half-unpacked folder stays behind.
  Status done;
  for (const auto& t : targets) {
    std::error_code ec;
    fs::create_directories(t.destination.parent_path(), ec);
    if (ec) return fail(io_error(ec, t.destination.parent_path()));
  }
  if (auto written = extract_prefixes(scan.path, targets, budget, platform); !written)
    done = fail(std::move(written.error()));
  for (std::size_t i = 0; done && i < targets.size(); ++i) done = name_game_files(targets[i].destination, platform);
  if (!done) {
    std::error_code ec;
    // Removal errors are ignored, so the caller gets the error that caused the failure.
    for (const auto& t : targets) fs::remove_all(t.destination, ec);
  }
  return done;
}

}  // namespace install_detail

Status extract_via_temp(const PackageScan& scan, std::string_view prefix, const fs::path& parent,
                        const fs::path& destination, ExtractBudget& budget, const Platform& platform) {
  const ExtractTarget temp{std::string(prefix), parent / unpack_temp_name()};
  if (auto unpacked = install_detail::unpack_into(scan, std::span(&temp, 1), budget, platform); !unpacked)
    return unpacked;
  // This is a no-replace rename, so a destination taken since it was chosen fails here; the
  // temporary folder is then removed and the error names the destination.
  if (auto err = platform.rename_noreplace(temp.destination, destination)) {
    std::error_code ec;
    fs::remove_all(temp.destination, ec);
    return fail(io_error(err, destination));
  }
  return {};
}

Status extract_via_temp(const PackageScan& scan, std::string_view prefix, const fs::path& parent,
                        const fs::path& destination) {
  // A fresh budget, so the cap covers this one unpack only.
  ExtractBudget budget;
  return extract_via_temp(scan, prefix, parent, destination, budget);
}

}  // namespace orv::bedrock
