// The page's profile rows.
#include "orv/bedrock/fsutil.h"
#include "orv/bedrock/packs.h"
#include "orv/bedrock/profiles.h"
#include "profiles/store_lock.h"

namespace orv::bedrock {

namespace {

ProfileRow row_of(const fs::path& store, const Profile& profile, bool active,
                  std::span<const ProfileItem> items) {
  ProfileRow row{profile, active, 0, 0, 0};
  for (const auto& item : items) {
    // The active profile's data is in the live folders, the others' in their stash.
    auto folder = active ? item.path : profile_data_dir(store, profile.id) / item.name;
    auto count = count_subfolders(folder);
    (item.name == kWorldsItem ? row.worlds : row.packs) += count;
  }
  // The live folders are not measured.
  row.bytes = active ? 0 : folder_size(profile_data_dir(store, profile.id));
  return row;
}

}  // namespace

std::vector<ProfileRow> list_profiles(const fs::path& store, std::span<const ProfileItem> items) {
  auto lock = profiles_detail::lock_store(store);
  auto state = load_state(store);
  std::vector<ProfileRow> rows;
  rows.reserve(state.profiles.size());
  for (const auto& profile : state.profiles)
    rows.push_back(row_of(store, profile, profile.id == state.active, items));
  return rows;
}

}  // namespace orv::bedrock
