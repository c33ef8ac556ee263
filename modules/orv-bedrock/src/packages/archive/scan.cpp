// The safety scan of a package: names and declared sizes of every entry are
// checked before anything is unpacked; then the packs (folders with
// manifest.json) and worlds (folders with level.dat) are found.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "packages/archive/archive_internal.h"
#include "orv/net/text.h"

namespace orv::bedrock {

namespace {

// An entry that passed the scan: its index in the archive and its sanitised name.
struct Kept {
  std::uint64_t index;
  std::string name;  // sanitised
};

// The kept entries, with a lookup by ASCII-lower-cased name (first wins).
struct KeptEntries {
  std::vector<Kept> list;
  std::unordered_map<std::string, std::size_t> by_lower_name;

  // emplace never replaces an existing key, so among names equal apart from case, the lookup keeps
  // the first. `list` keeps every entry.
  void add(std::uint64_t index, std::string name) {
    by_lower_name.emplace(text::ascii_lower(name), list.size());
    list.push_back({index, std::move(name)});
  }
  // The caller passes a name already lower-cased. The pointer points into `list` and is only valid
  // until the next add.
  const Kept* find_lower(const std::string& lower_name) const {
    auto it = by_lower_name.find(lower_name);
    return it == by_lower_name.end() ? nullptr : &list[it->second];
  }
};

AppError entry_too_large(std::string_view entry) {
  auto e = error_new(ErrorKind::Unsupported, "package contains a file that is too large to unpack safely");
  return with_reason(with_detail(std::move(e), "entry", entry), "zipBomb");
}

AppError package_too_large() {
  return with_reason(error_new(ErrorKind::Unsupported, "package is too large to unpack safely"), "zipBomb");
}

// A large entry that comes from next to nothing. Small ones are never judged
// by their ratio: a few bytes of anything compress well.
bool highly_compressed(std::uint64_t size, std::uint64_t comp_size) {
  // A comp_size of 0 is taken as 1, so there is no division by zero. The division rounds down, so
  // the ratio must still be above kMaxRatio after truncation.
  if (size <= kRatioFloor) return false;
  return size / std::max<std::uint64_t>(comp_size, 1) > kMaxRatio;
}

// Step through every entry: names, then the declared-size limits.
Result<KeptEntries> check_entries(OpenPackage& archive) {
  // Checks use declared sizes only; nothing is read. Each entry's name is checked before its size,
  // so an unsafe name fails even when its size is also over a limit. Skipped entries count toward
  // no total.
  KeptEntries kept;
  std::uint64_t total = 0;
  std::uint64_t highly_compressed_total = 0;
  for (std::uint64_t i = 0; i < archive.entry_count(); ++i) {
    auto info = entry_info(archive, i);
    if (!info) return fail(std::move(info.error()));
    auto name = sanitize_entry_path(info->name);
    if (!name) return fail(std::move(name.error()));
    if (!*name) continue;
    if (info->size > kMaxEntrySize) return fail(entry_too_large(**name));
    if (highly_compressed(info->size, info->comp_size)) {
      highly_compressed_total += info->size;
      // Only highly compressed entries add to this sum. The entry that pushes it over the
      // allowance is the one named in the error.
      if (highly_compressed_total > kHighRatioAllowance) return fail(entry_too_large(**name));
    }
    total += info->size;
    // This is the sum over all kept entries, compressed or not.
    if (total > kMaxTotalSize) return fail(package_too_large());
    kept.add(i, std::move(**name));
  }
  return kept;
}

// The folder prefix of a kept entry named `<prefix><file>` (any letter case).
std::optional<std::string> prefix_of(const std::string& name, std::string_view file) {
  // Example: "Packs/BP/Manifest.JSON" with "manifest.json" gives "Packs/BP/", in its original
  // case. A root "manifest.json" gives "". "xmanifest.json" gives nothing, since a slash must come
  // before the file name. `file` must be lower case.
  auto lower = text::ascii_lower(name);
  if (lower == file) return std::string();
  std::string tail = "/" + std::string(file);
  if (lower.size() > tail.size() && lower.ends_with(tail)) return name.substr(0, name.size() - file.size());
  return std::nullopt;
}

// Takes every manifest.json at any depth. A failed read or parse does not stop the scan; it is
// recorded in bad_manifests with its message. A manifest longer than kManifestCap is read cut
// short, so it is parsed from truncated text.
void read_packs(OpenPackage& archive, const KeptEntries& kept, PackageScan& scan) {
  for (const auto& entry : kept.list) {
    auto prefix = prefix_of(entry.name, "manifest.json");
    if (!prefix) continue;
    auto bytes = read_entry_capped(archive, entry.index, kManifestCap);
    if (!bytes) {
      scan.bad_manifests.push_back({entry.name, bytes.error().message});
      continue;
    }
    auto manifest = parse_manifest(*bytes, entry.name);
    if (!manifest) {
      scan.bad_manifests.push_back({entry.name, manifest.error().message});
      continue;
    }
    ScannedPack pack;
    pack.dir = *prefix;
    // The icon is looked up beside the manifest, in any letter case.
    if (const Kept* icon = kept.find_lower(text::ascii_lower(*prefix) + "pack_icon.png")) pack.icon = icon->name;
    pack.kind = pack_kind(*manifest);
    pack.manifest = std::move(*manifest);
    scan.packs.push_back(std::move(pack));
  }
}

// True when some folder in `folders` is a proper ancestor of `dir` (the empty
// prefix is the ancestor of every non-empty one).
bool inside_any(const std::string& dir, const std::unordered_set<std::string>& folders) {
  // Example: "w/bp/" with {"w/"} checks "w/" and returns true. "w/" alone never tests itself,
  // because the loop stops at a final slash. So a folder is never its own ancestor.
  if (dir.empty()) return false;
  if (folders.contains(std::string())) return true;
  for (std::size_t slash = dir.find('/'); slash != std::string::npos && slash + 1 < dir.size();
       slash = dir.find('/', slash + 1))
    if (folders.contains(dir.substr(0, slash + 1))) return true;
  return false;
}

// Falls back to "World" when levelname.txt is missing, cannot be read, or is blank after trimming.
// Reads are capped at kLevelNameCap, and bytes that are not valid text are converted lossily.
std::string world_name(OpenPackage& archive, const KeptEntries& kept, const std::string& prefix) {
  const Kept* entry = kept.find_lower(text::ascii_lower(prefix) + "levelname.txt");
  if (!entry) return "World";
  auto bytes = read_entry_capped(archive, entry->index, kLevelNameCap);
  if (!bytes) return "World";
  auto name = text::trim(text::lossy(*bytes));
  return name.empty() ? std::string("World") : name;
}

void read_worlds(OpenPackage& archive, const KeptEntries& kept, PackageScan& scan) {
  std::vector<std::string> world_dirs;
  for (const auto& entry : kept.list)
    if (auto prefix = prefix_of(entry.name, "level.dat")) world_dirs.push_back(std::move(*prefix));
  std::unordered_set<std::string> world_set(world_dirs.begin(), world_dirs.end());

  // Packs are filtered first. A pack in any world folder is dropped, but a pack whose folder is
  // itself a world folder stays, because inside_any skips the folder itself.
  std::erase_if(scan.packs, [&](const ScannedPack& p) { return inside_any(p.dir, world_set); });
  std::unordered_set<std::string> pack_dirs;
  for (const auto& p : scan.packs) pack_dirs.insert(p.dir);

  for (const auto& dir : world_dirs) {
    // A world sharing its folder with a remaining pack is left out, so the pack wins. A world
    // nested in another world is also left out. Example: worlds at "" and "a/" give only the root
    // world.
    if (pack_dirs.contains(dir) || inside_any(dir, world_set)) continue;
    scan.worlds.push_back({dir, world_name(archive, kept, dir)});
  }
}

}  // namespace

// The entry count is checked before any entry is looked at, and every entry passes check_entries
// before any content is read.
Result<PackageScan> scan_package(const fs::path& path) {
  auto archive = open_package(path);
  if (!archive) return fail(std::move(archive.error()));
  if (archive->entry_count() > kMaxEntries) {
    auto e = with_detail_u64(error_new(ErrorKind::Unsupported, "package has too many files"), "count",
                             archive->entry_count());
    return fail(with_reason(std::move(e), "tooManyFiles"));
  }
  auto kept = check_entries(*archive);
  if (!kept) return fail(std::move(kept.error()));

  PackageScan scan;
  scan.path = path;
  read_packs(*archive, *kept, scan);
  read_worlds(*archive, *kept, scan);
  // Sorted by folder once worlds have removed their packs. Being stable, it keeps archive order
  // among packs in the same folder.
  std::stable_sort(scan.packs.begin(), scan.packs.end(),
                   [](const ScannedPack& a, const ScannedPack& b) { return a.dir < b.dir; });
  // The kind comes from the file name, not from what the scan found.
  scan.kind = archive_kind_of(path);
  return scan;
}

}  // namespace orv::bedrock
