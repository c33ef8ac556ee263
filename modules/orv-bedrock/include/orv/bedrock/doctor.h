// The doctor: a read-only diagnosis of the game installation of one channel.
// It returns findings with a stable id, a severity, named parameters for the
// page's texts and, where the user can act, the code of a fix. It changes no
// file and never fails; whatever it cannot read it skips.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "orv/bedrock/detection.h"
#include "orv/bedrock/manifest.h"
#include "orv/bedrock/packs.h"
#include "orv/bedrock/platform/platform.h"
#include "orv/bedrock/versions.h"
#include "orv/net/json_record.h"

namespace orv::bedrock {

// Display order: errors first. JSON "error", "warn", "info".
enum class Severity : std::uint8_t { Error = 0, Warn = 1, Info = 2 };

struct Finding {
  std::string id;
  Severity severity = Severity::Info;
  std::map<std::string, std::string> params;  // written with keys in byte order
  std::optional<std::string> fix;

  bool operator==(const Finding&) const = default;
};
const json::Record<Finding>& json_record(json::Tag<Finding>);

// Below this many free bytes (1 GiB) the disk counts as nearly full.
inline constexpr std::uint64_t kLowDiskBytes = 1073741824;

// Everything the diagnosis reads, gathered by the doctor command.
struct DoctorInput {
  std::optional<std::uint64_t> free_bytes;
  Detection detection;
  std::vector<InstalledPack> packs;
  std::optional<std::filesystem::path> data_folder;
  std::optional<Latest> latest;
  Channel channel = Channel::Release;
};

// All findings, errors first; equal severities keep the order they were made.
std::vector<Finding> run_doctor(const DoctorInput& input);

// Broken, doubled, too new and dependency-missing packs. Without an engine
// no pack is checked against the game version.
std::vector<Finding> check_packs(std::span<const InstalledPack> packs,
                                 const std::optional<std::array<std::uint32_t, 3>>& engine);

// The most of a content log that is read: its last 64 MiB, where the newest
// lines are; the lines before them are not counted.
inline constexpr std::uint64_t kContentLogCap = 64ull << 20;

// `contentLogErrors` for the newest "ContentLog*" file of `logs`, if it has
// error lines (within its last `kContentLogCap` bytes).
std::vector<Finding> scan_content_log(const std::filesystem::path& logs);

// Free bytes for the user on the volume of `path`, or none.
std::optional<std::uint64_t> free_disk_bytes(const std::filesystem::path& path,
                                             const Platform& platform = system_platform());

// (1, major, minor) from major 2 on, so 26.0.0 compares like 1.26.0; else
// (major, minor, patch). The pre-release text is ignored.
std::array<std::uint32_t, 3> engine_key(const ManifestVersion& version);

}  // namespace orv::bedrock

namespace orv::json {

template <>
struct Value<bedrock::Severity> {
  static Read<bedrock::Severity> read(const Node& n);
  static Ordered write(bedrock::Severity v);
};

}  // namespace orv::json
