// The game folders of a channel, as the commands resolve them.
#include "orv/bedrock/game_dirs.h"

#include <set>

namespace orv::bedrock {

namespace {

// Chooses the user whose folder holds worlds: first a non-Shared user with a worlds folder, then
// Shared if it has one, then Shared even without worlds. Example: Shared and Alex both with worlds
// gives Alex.
const UserDir* worlds_user(const DataRoot& root) {
  for (const auto& u : root.users)
    if (u.user != "Shared" && u.has_worlds) return &u;
  for (const auto& u : root.users)
    if (u.has_worlds) return &u;
  for (const auto& u : root.users)
    if (u.user == "Shared") return &u;
  return nullptr;
}

}  // namespace

// data is the root's Shared folder, which can be absent even when a worlds user exists; a channel
// with no root gives both empty.
GameDataDirs game_data_dir(const Detection& detection, bool preview) {
  const auto* root = find_data_root(detection, preview ? Channel::Preview : Channel::Release);
  if (!root) return {};
  GameDataDirs dirs{root->shared, std::nullopt};
  if (const auto* user = worlds_user(*root)) dirs.worlds = user->path / "minecraftWorlds";
  return dirs;
}

std::vector<InstallFolder> install_folders(const Detection& detection) {
  return install_folders(detection.data);
}

std::vector<InstallFolder> install_folders(const std::vector<DataRoot>& roots) {
  std::vector<InstallFolder> out;
  std::set<fs::path> seen;
  // Each com.mojang folder is added once, even though the Shared user appears both as root.shared
  // and in users. Each folder gives every install location and then the worlds location.
  auto add = [&](const fs::path& com_mojang) {
    if (!seen.insert(com_mojang).second) return;
    for (auto location : kInstallLocations)
      out.push_back({com_mojang / location, std::string(location)});
    out.push_back({com_mojang / kWorldsLocation, std::string(kWorldsLocation)});
  };
  for (const auto& root : roots) {
    if (root.shared) add(*root.shared);
    for (const auto& user : root.users) add(user.path);
  }
  return out;
}

Result<ProfileContext> profile_context(const fs::path& app_data, const Detection& detection,
                                       Channel channel) {
  bool preview = channel == Channel::Preview;
  auto dirs = game_data_dir(detection, preview);
  // Fails with the reason noData when the channel has no root or its root has no Shared folder.
  if (!dirs.data)
    return fail(with_reason(error_new(ErrorKind::NotFound, "Minecraft data folder not found"), "noData"));
  // Without a worlds user, the worlds folder falls back to minecraftWorlds inside the shared data
  // folder.
  auto worlds = dirs.worlds ? *dirs.worlds : *dirs.data / "minecraftWorlds";
  return ProfileContext{profiles_path(app_data, preview), profile_items(*dirs.data, worlds)};
}

}  // namespace orv::bedrock
