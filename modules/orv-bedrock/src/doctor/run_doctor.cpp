// The doctor's diagnosis of one channel's installation.
#include <algorithm>

#include "orv/bedrock/doctor.h"
#include "orv/net/text.h"

namespace orv::bedrock {

namespace {

constexpr std::uint64_t kMebibyte = 1048576;

// At most one of noGame, unofficialInstall and gameOutdated.
void check_game(const DoctorInput& input, const Install* install, std::vector<Finding>& out) {
  const std::string channel(channel_name(input.channel));
  // The early returns keep these three findings exclusive: no install stops before the official
  // test, and an unofficial one before any version comparison.
  if (!install) {
    out.push_back({"noGame", Severity::Error, {{"channel", channel}}, "openStore"});
    return;
  }
  if (!install->official) {
    out.push_back({"unofficialInstall",
                   Severity::Error,
                   {{"channel", channel}, {"signature", install->signature_kind}},
                   "openStore"});
    return;
  }
  // Without the latest version, an official install gets no game finding.
  if (!input.latest) return;
  auto row = compare_installed(*install, *input.latest);
  if (!row.update_available) return;
  out.push_back({"gameOutdated",
                 Severity::Warn,
                 {{"installed", row.installed}, {"latest", row.latest.value_or("")}},
                 "openUpdates"});
}

}  // namespace

std::vector<Finding> run_doctor(const DoctorInput& input) {
  std::vector<Finding> out;
  const Install* install = find_install(input.detection, input.channel);
  check_game(input, install, out);

  // This finding carries no fix.
  if (!input.data_folder)
    out.push_back({"noDataFolder",
                   Severity::Error,
                   {{"channel", std::string(channel_name(input.channel))}},
                   {}});

  // An unknown free space gives no finding; the megabyte count is truncated, so 1,572,864 free
  // bytes shows as "1".
  if (input.free_bytes && *input.free_bytes < kLowDiskBytes)
    out.push_back({"lowDisk",
                   Severity::Warn,
                   {{"freeMb", std::to_string(*input.free_bytes / kMebibyte)}},
                   {}});

  // The old Store package's data only ever belonged to the release game.
  if (input.channel == Channel::Release && input.detection.legacy_uwp)
    out.push_back({"legacyUwpData",
                   Severity::Info,
                   {{"path", text::path_text(*input.detection.legacy_uwp)}},
                   "openFolder"});

  std::optional<std::array<std::uint32_t, 3>> engine;
  // Without an install the engine stays empty, and check_packs then skips its needsNewerGame test.
  if (install) engine = install->engine;
  auto pack_findings = check_packs(input.packs, engine);
  out.insert(out.end(), pack_findings.begin(), pack_findings.end());

  // The content log is only scanned when a data root is known for the channel.
  if (const DataRoot* root = find_data_root(input.detection, input.channel)) {
    auto log_findings = scan_content_log(root->logs);
    out.insert(out.end(), log_findings.begin(), log_findings.end());
  }

  // Relies on Severity following the kSeverityNames order, so errors come before warnings and
  // info; the stable sort keeps the order findings were added within each severity.
  std::stable_sort(out.begin(), out.end(),
                   [](const Finding& a, const Finding& b) { return a.severity < b.severity; });
  return out;
}

std::optional<std::uint64_t> free_disk_bytes(const std::filesystem::path& path,
                                             const Platform& platform) {
  return platform.free_disk_bytes(path);
}

}  // namespace orv::bedrock
