// Creating, renaming and deleting profiles.
#include <algorithm>
#include <cstdio>

#include "orv/bedrock/archive.h"
#include "orv/bedrock/fsutil.h"
#include "orv/bedrock/names.h"
#include "orv/bedrock/profiles.h"
#include "orv/bedrock/random.h"
#include "orv/net/text.h"
#include "profiles/store_files.h"
#include "profiles/store_lock.h"
#include "support/folder_turns.h"

namespace orv::bedrock {

namespace {

AppError profile_error(ErrorKind kind, std::string message, std::string_view reason) {
  return with_reason(error_new(kind, std::move(message)), reason);
}

// The display name, trimmed: 1 to 40 characters, none of them a control.
Result<std::string> checked_name(std::string_view text) {
  auto name = text::trim(text);
  auto chars = text::decode(name);
  bool ok = !chars.empty() && chars.size() <= kMaxProfileName &&
            std::none_of(chars.begin(), chars.end(), [](char32_t c) { return text::is_control(c); });
  if (!ok) return fail(profile_error(ErrorKind::Other, "profile name must be 1\u201340 characters", "badProfileName"));
  return name;
}

// Another profile (not `except_id`) already carries this name, ASCII case ignored.
bool name_taken(const State& state, std::string_view name, std::string_view except_id) {
  return std::any_of(state.profiles.begin(), state.profiles.end(), [&](const Profile& p) {
    return p.id != except_id && text::iequals_ascii(p.name, name);
  });
}

Profile* find_profile(State& state, std::string_view id) {
  auto it = std::find_if(state.profiles.begin(), state.profiles.end(),
                         [&](const Profile& p) { return p.id == id; });
  return it == state.profiles.end() ? nullptr : &*it;
}

AppError exists_error() {
  return profile_error(ErrorKind::Other, "a profile with this name already exists", "profileExists");
}

AppError not_found_error() { return profile_error(ErrorKind::NotFound, "profile not found", "profileNotFound"); }

std::string random_profile_id() {
  char buf[16];
  std::snprintf(buf, sizeof buf, "p%x", static_cast<unsigned>(random_u64() & 0xFFFFFFFFu));
  return buf;
}

// An id taken by a listed profile, or whose stash folder is there already
// (left by a profile list that was lost, or by an older creation): a new
// profile never starts in a folder it did not make.
std::string id_for_name(const fs::path& store, const State& state, std::string_view name) {
  auto id = safe_folder_name(text::ascii_lower(name));
  std::replace(id.begin(), id.end(), ' ', '-');
  bool taken = id == "main" ||
               std::any_of(state.profiles.begin(), state.profiles.end(), [&](const Profile& p) { return p.id == id; }) ||
               profiles_detail::path_exists(profile_data_dir(store, id));
  return taken ? random_profile_id() : id;
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool copies(bool copy_packs, const ProfileItem& item) { return copy_packs && item.name != kWorldsItem; }

// A new profile's stash, built in `folder`: copies of the pack folders when
// asked, else empty folders; the worlds folder always starts empty. The pack
// folders are copied in their turn, so no install, uninstall or restore is
// writing into them meanwhile, and without the temporary folders of unpacks.
Status build_stash(const fs::path& folder, bool copy_packs, std::span<const ProfileItem> items,
                   const Platform& platform) {
  std::vector<fs::path> copied;
  for (const auto& item : items)
    if (copies(copy_packs, item)) copied.push_back(item.path);
  FolderTurns turns(std::move(copied));
  if (auto err = platform.create_directories(folder)) return fail(io_error(err, folder));
  for (const auto& item : items) {
    auto target = folder / item.name;
    if (auto err = platform.create_directories(target)) return fail(io_error(err, target));
    if (copies(copy_packs, item) && is_folder(item.path))
      if (auto copied_item = copy_dir_except(item.path, target, is_temp_folder_name); !copied_item) return copied_item;
  }
  return {};
}

}  // namespace

Result<Profile> create_profile(const fs::path& store, std::string_view text, bool copy_packs,
                               std::span<const ProfileItem> items, const Platform& platform) {
  auto name = checked_name(text);
  if (!name) return fail(std::move(name.error()));
  auto lock = profiles_detail::lock_store(store);
  auto state = load_state(store);
  if (state.profiles.size() >= kMaxProfiles)
    return fail(profile_error(ErrorKind::Other, "too many profiles", "tooManyProfiles"));
  if (name_taken(state, *name, {})) return fail(exists_error());

  // The stash is built aside and renamed into place whole, after the profile
  // is listed: a creation that fails removes what it began, and one cut short
  // leaves a listed profile without a stash (an empty one) and a temporary
  // folder that the next operation on the store removes.
  Profile profile{id_for_name(store, state, *name), *name, {}};
  auto stash = profile_data_dir(store, profile.id);
  auto building = profiles_detail::stash_folder(store) / unpack_temp_name();
  std::error_code ec;
  auto undo = [&](AppError error) -> Result<Profile> {
    fs::remove_all(building, ec);
    return fail(std::move(error));
  };
  if (auto built = build_stash(building, copy_packs, items, platform); !built) return undo(std::move(built.error()));

  profile.created = now_stamp();
  state.profiles.push_back(profile);
  if (auto saved = save_state(store, state); !saved) return undo(std::move(saved.error()));
  if (auto err = platform.rename_noreplace(building, stash)) {
    state.profiles.pop_back();
    (void)save_state(store, state);  // else the profile stays, listed and empty
    return undo(io_error(err, stash));
  }
  return profile;
}

Status rename_profile(const fs::path& store, std::string_view id, std::string_view text) {
  auto name = checked_name(text);
  if (!name) return fail(std::move(name.error()));
  auto lock = profiles_detail::lock_store(store);
  auto state = load_state(store);
  if (name_taken(state, *name, id)) return fail(exists_error());
  auto* profile = find_profile(state, id);
  if (!profile) return fail(not_found_error());
  profile->name = *name;
  return save_state(store, state);
}

Status delete_profile(const fs::path& store, std::string_view id, const fs::path& trash) {
  auto lock = profiles_detail::lock_store(store);
  auto state = load_state(store);
  if (id == state.active)
    return fail(profile_error(ErrorKind::Other, "switch to another profile before deleting this one",
                              "profileActive"));
  if (!find_profile(state, id)) return fail(not_found_error());
  auto stash = profile_data_dir(store, id);
  if (profiles_detail::path_exists(stash)) {
    if (auto moved = move_aside(stash, trash); !moved) return fail(std::move(moved.error()));
  }
  std::erase_if(state.profiles, [&](const Profile& p) { return p.id == id; });
  return save_state(store, state);
}

}  // namespace orv::bedrock
