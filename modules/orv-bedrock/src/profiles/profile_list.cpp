// The page's profile rows.
#include "orv/bedrock/fsutil.h"
#include "orv/bedrock/packs.h"
#include "orv/bedrock/profiles.h"
#include "profiles/locked_ops.h"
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

namespace profiles_detail {

std::vector<ProfileRow> list_locked(const fs::path& store, std::span<const ProfileItem> items) {
  auto state = load_state(store);
  std::vector<ProfileRow> rows;
  rows.reserve(state.profiles.size());
  for (const auto& profile : state.profiles)
    rows.push_back(row_of(store, profile, profile.id == state.active, items));
  return rows;
}

}  // namespace profiles_detail

std::vector<ProfileRow> list_profiles(const fs::path& store, std::span<const ProfileItem> items) {
  auto lock = profiles_detail::lock_store(store);
  return profiles_detail::list_locked(store, items);
}

Result<std::vector<ProfileRow>> resume_and_list_profiles(const Platform& platform, const fs::path& store,
                                                         const ResolveItems& resolve) {
  auto lock = profiles_detail::lock_store(store);
  if (auto resumed = profiles_detail::resume_locked(platform, store, resolve); !resumed)
    return fail(std::move(resumed.error()));
  // Resolved after the resume: it may have moved the live folders.
  auto items = resolve();
  if (!items) return fail(std::move(items.error()));
  return profiles_detail::list_locked(store, *items);
}

}  // namespace orv::bedrock
