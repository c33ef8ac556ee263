// Creating, renaming and deleting profiles.
#include <algorithm>
#include <cstdio>

#include "orv/bedrock/fsutil.h"
#include "orv/bedrock/names.h"
#include "orv/bedrock/profiles.h"
#include "orv/bedrock/random.h"
#include "orv/net/text.h"
#include "profiles/store_files.h"
#include "profiles/store_lock.h"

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

std::string id_for_name(const State& state, std::string_view name) {
  auto id = safe_folder_name(text::ascii_lower(name));
  std::replace(id.begin(), id.end(), ' ', '-');
  bool taken = id == "main" || std::any_of(state.profiles.begin(), state.profiles.end(),
                                           [&](const Profile& p) { return p.id == id; });
  return taken ? random_profile_id() : id;
}

Status make_folder(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return fail(io_error(ec, path));
  return {};
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// A new profile's stash: copies of the pack folders when asked, else empty
// folders; the worlds folder always starts empty.
Status fill_new_stash(const fs::path& stash, bool copy_packs, std::span<const ProfileItem> items) {
  for (const auto& item : items) {
    auto target = stash / item.name;
    if (copy_packs && item.name != kWorldsItem && is_folder(item.path)) {
      if (auto copied = copy_dir(item.path, target); !copied) return copied;
    } else if (auto made = make_folder(target); !made) {
      return made;
    }
  }
  return {};
}

}  // namespace

Result<Profile> create_profile(const fs::path& store, std::string_view text, bool copy_packs,
                               std::span<const ProfileItem> items) {
  auto name = checked_name(text);
  if (!name) return fail(std::move(name.error()));
  auto lock = profiles_detail::lock_store(store);
  auto state = load_state(store);
  if (state.profiles.size() >= kMaxProfiles)
    return fail(profile_error(ErrorKind::Other, "too many profiles", "tooManyProfiles"));
  if (name_taken(state, *name, {})) return fail(exists_error());

  Profile profile{id_for_name(state, *name), *name, {}};
  auto stash = profile_data_dir(store, profile.id);
  if (auto made = make_folder(stash); !made) return fail(std::move(made.error()));
  if (auto filled = fill_new_stash(stash, copy_packs, items); !filled) return fail(std::move(filled.error()));

  profile.created = now_stamp();
  state.profiles.push_back(profile);
  if (auto saved = save_state(store, state); !saved) return fail(std::move(saved.error()));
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
