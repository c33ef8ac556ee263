// Package archives (.mcpack, .mcaddon, .mcworld, .mctemplate, .zip) come from
// outside: this is the only code that opens them. The scan checks every entry
// name and the declared sizes before anything is unpacked, and finds the packs
// and worlds inside; extraction re-checks every name and counts what it writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orv/bedrock/manifest.h"
#include "orv/bedrock/platform/platform.h"
#include "orv/net/error.h"
#include "orv/net/json_record.h"

namespace orv::bedrock {

namespace fs = std::filesystem;

// Chosen by the package file's extension; JSON texts "mcPack", "mcAddon",
// "mcWorld", "mcTemplate", "zip", "other".
enum class ArchiveKind : std::uint8_t { McPack, McAddon, McWorld, McTemplate, Zip, Other };

std::string_view archive_kind_text(ArchiveKind kind);

// Fixed limits against decompression bombs.
inline constexpr std::uint64_t kMaxEntries = 60'000;
inline constexpr std::uint64_t kMaxEntrySize = 1ull << 30;         // declared, one entry
inline constexpr std::uint64_t kMaxTotalSize = 3ull << 30;         // declared sum, and bytes written
// An entry of more than kRatioFloor that declares more than kMaxRatio times
// its compressed size is highly compressed. Such entries may declare
// kHighRatioAllowance in all: a file of zeros that a world may hold passes,
// while the declared total and the bytes written still bound every archive.
inline constexpr std::uint64_t kRatioFloor = 8ull << 20;
inline constexpr std::uint64_t kMaxRatio = 250;
inline constexpr std::uint64_t kHighRatioAllowance = 256ull << 20;
inline constexpr std::uint64_t kLevelNameCap = 4096;
inline constexpr std::size_t kCopyBuffer = 64 * 1024;

// A pack found in a package: `dir` is its folder prefix ("" or "a/b/").
struct ScannedPack {
  std::string dir;
  PackManifest manifest;
  std::optional<std::string> icon;  // entry name of its pack_icon.png
  PackKind kind = PackKind::Unknown;
};

struct ScannedWorld {
  std::string dir;
  std::string name;  // never empty
};

// A manifest that could not be read or parsed.
struct BadManifest {
  std::string path;  // entry name
  std::string why;
};

struct PackageScan {
  fs::path path;
  std::vector<ScannedPack> packs;  // sorted by `dir`
  std::vector<ScannedWorld> worlds;  // archive order
  std::vector<BadManifest> bad_manifests;
  ArchiveKind kind = ArchiveKind::Other;
};

// An archive opened for reading; the file is closed when it goes away.
class OpenPackage {
 public:
  struct Impl;
  explicit OpenPackage(std::unique_ptr<Impl> impl);
  OpenPackage(OpenPackage&&) noexcept;
  OpenPackage& operator=(OpenPackage&&) noexcept;
  ~OpenPackage();

  std::uint64_t entry_count() const;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// Bytes written under one package's cap, shared by every extraction of that
// package so a package of many packs cannot write many times the cap.
struct ExtractBudget {
  std::uint64_t written = 0;
};

// Opens the package without ever waiting on what the path leads to. The
// file opened must be a regular file (a link to one is followed): anything
// else, such as a FIFO, a device or a folder, is refused as Io "package is
// not a file" with the details `path` and `reason` "notAFile". A package
// that cannot be opened is the I/O error naming it; one that is no ZIP
// archive is Parse "notZip".
Result<OpenPackage> open_package(const fs::path& path);

// The refusal of `open_package` for a path that does not lead to a regular
// file, found without opening anything: so a caller may refuse such a path
// before it takes a lock or starts work that a package needs. A path that
// cannot be looked at is the I/O error naming it.
Status require_package_file(const fs::path& path);

// The entry name as a safe relative path ("a/b" or "a/b/" for a folder);
// nothing when the entry is to be skipped; UnsafePath ("unsafePath") for
// absolute, drive, NUL or ".." names.
Result<std::optional<std::string>> sanitize_entry_path(std::string_view name);

// The first `cap` decompressed bytes of an entry (all of a smaller one).
Result<std::string> read_entry_capped(OpenPackage& archive, std::uint64_t index, std::uint64_t cap);

Result<PackageScan> scan_package(const fs::path& path);

// A fresh ".orvb-tmp-<hex>" name for a folder a package is unpacked into
// before it is renamed into place; listings skip such folders.
std::string unpack_temp_name();
// Gives the entry `name` directly in an unpacked `folder` that exact name when
// the package spelt it in other letters (MANIFEST.JSON, LEVEL.DAT): package
// scans find such files in any case, as the game's own file system does,
// while this one matches names exactly. Does nothing when the exact name is
// there or no such entry is.
Status give_game_name(const fs::path& folder, std::string_view name, const Platform& platform);

// True for every name that `unpack_temp_name` can make, and only for those.
bool is_unpack_temp_name(std::string_view name);
// True for the names of this program's temporary folders (".orvb-..."): no
// listing, count or copy of the game's folders takes them for content.
bool is_temp_folder_name(std::string_view name);

// Unpacks the entries below `prefix` into `destination` as regular files and
// folders only; returns the bytes written by this call. The overload with a
// budget counts against (and updates) that shared budget, and tells the
// platform of each file it creates.
Result<std::uint64_t> extract_prefix(const fs::path& package, std::string_view prefix,
                                     const fs::path& destination);
Result<std::uint64_t> extract_prefix(const fs::path& package, std::string_view prefix,
                                     const fs::path& destination, ExtractBudget& budget,
                                     const Platform& platform = system_platform());

// One folder of a package to unpack, and the folder to unpack it into.
struct ExtractTarget {
  std::string prefix;
  fs::path destination;
};

// `extract_prefix` of every target in one pass over the package: each entry
// is looked at once and written below each target whose prefix it lies under
// (an entry of a pack nested in another goes to both), so the time grows
// with the entries, not with entries times targets. Returns the bytes
// written in all.
Result<std::uint64_t> extract_prefixes(const fs::path& package, std::span<const ExtractTarget> targets,
                                       ExtractBudget& budget, const Platform& platform = system_platform());

ArchiveKind archive_kind_of(const fs::path& path);

}  // namespace orv::bedrock

namespace orv::json {

template <>
struct Value<bedrock::ArchiveKind> {
  static Read<bedrock::ArchiveKind> read(const Node& n);
  static Ordered write(bedrock::ArchiveKind v);
};

}  // namespace orv::json
