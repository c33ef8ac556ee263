// The data root of a channel with its users, and the containment test.
#include <algorithm>

#include "orv/bedrock/detection.h"
#include "orv/net/text.h"

namespace orv::bedrock {

namespace {

// An environment override (ORVB_BEDROCK_DATA, or ORVB_BEDROCK_DATA_PREVIEW for Preview) wins over
// the roaming folder even when appdata is empty; whether the folder exists is checked later by
// data_root.
std::optional<fs::path> root_folder(const fs::path& appdata, Channel channel, const Platform& platform) {
  const bool preview = channel == Channel::Preview;
  if (auto given = platform.env(preview ? "ORVB_BEDROCK_DATA_PREVIEW" : "ORVB_BEDROCK_DATA"))
    return fs::path(*given);
  // Without a roaming folder there is no root: never one relative to the working folder.
  if (appdata.empty()) return std::nullopt;
  return appdata / (preview ? kPreviewDataFolder : kReleaseDataFolder);
}

// Folders among the entries of `folder` (links to folders count); 0 when unlistable.
std::uint64_t count_folders(const fs::path& folder) {
  std::uint64_t count = 0;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // A listing error, whether at opening or during increment, ends the loop with the count so far;
  // an entry whose type cannot be read is not counted.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_directory(type_ec)) ++count;
  }
  return count;
}

// An entry counts as a user only when <entry>/games/com.mojang is a folder. The user name is the
// entry's own folder name, and worlds are counted only when minecraftWorlds exists there.
std::optional<UserDir> user_dir(const fs::directory_entry& entry) {
  UserDir user;
  user.path = entry.path() / "games" / "com.mojang";
  std::error_code ec;
  if (!fs::is_directory(user.path, ec)) return std::nullopt;
  user.user = text::path_text(entry.path().filename());
  const fs::path worlds = user.path / "minecraftWorlds";
  user.has_worlds = fs::is_directory(worlds, ec);
  user.world_count = user.has_worlds ? count_folders(worlds) : 0;
  return user;
}

std::vector<UserDir> list_users(const fs::path& users_folder) {
  std::vector<UserDir> users;
  std::error_code ec;
  fs::directory_iterator it(users_folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (auto user = user_dir(*it)) users.push_back(std::move(*user));
  }
  // "Shared" first, then byte order of the names (std::string compares bytes unsigned).
  std::stable_sort(users.begin(), users.end(), [](const UserDir& a, const UserDir& b) {
    const bool a_shared = a.user == "Shared";
    const bool b_shared = b.user == "Shared";
    // Example: users bob, Shared and Alice sort as Shared, Alice, bob, because upper-case letters
    // come before lower-case ones in byte order.
    if (a_shared != b_shared) return a_shared;
    return a.user < b.user;
  });
  return users;
}

}  // namespace

// Gives nothing when the root is unknown or is not a folder; a missing Users folder gives an empty
// user list, not a failure. shared is the Shared user's path, which the sort has placed first.
std::optional<DataRoot> data_root(const fs::path& appdata, Channel channel, const Platform& platform) {
  auto root = root_folder(appdata, channel, platform);
  std::error_code ec;
  if (!root || !fs::is_directory(*root, ec)) return std::nullopt;
  DataRoot out;
  out.channel = channel;
  out.root = *root;
  out.users = list_users(*root / "Users");
  for (const auto& user : out.users) {
    if (user.user == "Shared") {
      out.shared = user.path;
      break;
    }
  }
  out.logs = *root / "logs";
  return out;
}

// Both paths are resolved through links with canonical, so both must exist. inner must start with
// every component of outer and have at least one more. Example: outer C:/a with inner C:/a/b is
// true, while C:/a itself or C:/ab is false, because whole components are compared, not
// characters.
bool is_strictly_inside(const fs::path& outer, const fs::path& inner) {
  std::error_code ec;
  const fs::path outer_real = fs::canonical(outer, ec);
  if (ec) return false;
  const fs::path inner_real = fs::canonical(inner, ec);
  if (ec) return false;
  auto o = outer_real.begin();
  auto i = inner_real.begin();
  for (; o != outer_real.end(); ++o, ++i) {
    if (i == inner_real.end() || *o != *i) return false;
  }
  return i != inner_real.end();
}

}  // namespace orv::bedrock
