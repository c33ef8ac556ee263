// The whole game detection: packages, data roots, the legacy folder.

#include "orv/bedrock/detection.h"
#include "orv/net/file_read.h"
#include "orv/net/text.h"

namespace orv::bedrock {

namespace {

// A fixture that cannot be read or is not UTF-8 gives no list.
std::optional<std::vector<PsPkg>> read_fixture(const fs::path& path) {
  // The listing of a few packages takes kilobytes.
  auto body = read_file_capped(path, 16ull << 20);
  // A file that is too large or unreadable, or bytes that are not valid UTF-8, give no list;
  // detection then has no installs while method still says fixture.
  if (!body || !text::is_valid_utf8(*body)) return std::nullopt;
  return parse_ps_output(*body);
}

// Unlike the fixture, command output is converted lossily, so invalid bytes do not discard the
// list; a command that cannot run gives no list.
std::optional<std::vector<PsPkg>> query_packages(const Platform& platform) {
  auto output = platform.run_captured(package_query_command());
  if (!output) return std::nullopt;
  return parse_ps_output(text::lossy(*output));
}

// The old store app's folder under LOCALAPPDATA; an empty LOCALAPPDATA gives nothing rather than a
// path relative to the working folder.
std::optional<fs::path> legacy_folder(const fs::path& local_appdata) {
  if (local_appdata.empty()) return std::nullopt;
  fs::path folder =
      local_appdata / "Packages" / kLegacyPackageFolder / "LocalState" / "games" / "com.mojang";
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return std::nullopt;
  return folder;
}

}  // namespace

// A fixture named by ORVB_FIXTURE_PACKAGES replaces the PowerShell query entirely. method records
// which source answered: fixture, powershell, or none when the query failed. Packages other than
// release and preview add no install, but the education package still sets education_installed.
Detection detect_game(const Platform& platform) {
  const fs::path local_appdata = platform.env("LOCALAPPDATA").value_or(std::string());

  Detection out;
  std::optional<std::vector<PsPkg>> packages;
  if (auto fixture = platform.env("ORVB_FIXTURE_PACKAGES")) {
    packages = read_fixture(*fixture);
    out.method = "fixture";
  } else {
    packages = query_packages(platform);
    out.method = packages ? "powershell" : "none";
  }

  // An empty list lets the single loop run unchanged when no package list was obtained.
  const std::vector<PsPkg> no_packages;
  for (const auto& pkg : packages ? *packages : no_packages) {
    if (auto install = install_from_pkg(pkg)) out.installs.push_back(std::move(*install));
    if (pkg.name == kEducationPackage) out.education_installed = true;
  }
  out.data = detect_data_roots(platform);
  out.legacy_uwp = legacy_folder(local_appdata);
  return out;
}

// Release is looked up before Preview, so the result keeps that order; a channel whose root is
// missing is left out.
std::vector<DataRoot> detect_data_roots(const Platform& platform) {
  const fs::path appdata = platform.env("APPDATA").value_or(std::string());
  std::vector<DataRoot> out;
  for (Channel channel : {Channel::Release, Channel::Preview}) {
    if (auto root = data_root(appdata, channel, platform)) out.push_back(std::move(*root));
  }
  return out;
}

// The first install of the channel, or null; the pointer is only valid while detection lives and
// is not changed.
const Install* find_install(const Detection& detection, Channel channel) {
  for (const auto& install : detection.installs)
    if (install.channel == channel) return &install;
  return nullptr;
}

const DataRoot* find_data_root(const Detection& detection, Channel channel) {
  for (const auto& root : detection.data)
    if (root.channel == channel) return &root;
  return nullptr;
}

}  // namespace orv::bedrock
