// Data profiles: named sets of the game's pack folders and worlds per channel,
// exchanged with the live folders by renames under a crash-safe journal.
//
// Store layout (one per channel): `profiles.json` (the list), `switch.json`
// (the journal, present only while a switch is under way or was interrupted)
// and `data/<id>/<item name>` (the stashed folders of inactive profiles).
//
// Every operation on one store holds that store's in-process lock, so a
// resume at start-up, a listing and a create, rename, delete or switch never
// overlap within the process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orv/bedrock/detection.h"
#include "orv/bedrock/platform/platform.h"
#include "orv/net/error.h"
#include "orv/net/json_record.h"

namespace orv::bedrock {

namespace fs = std::filesystem;

inline constexpr std::string_view kProfilesFile = "profiles.json";
inline constexpr std::string_view kJournalFile = "switch.json";
inline constexpr std::string_view kWorldsItem = "minecraftWorlds";
inline constexpr std::size_t kMaxProfiles = 32;
inline constexpr std::size_t kMaxProfileName = 40;

// One live folder under profile control. JSON keys: path, name.
struct ProfileItem {
  fs::path path;     // the live folder, as the game uses it
  std::string name;  // its folder name inside a stash
};

// JSON keys: id, name, created.
struct Profile {
  std::string id;  // folder name in `data`; never changes
  std::string name;
  std::string created;  // time stamp
};

// profiles.json. JSON keys: active, profiles.
struct State {
  std::string active;
  std::vector<Profile> profiles;  // creation order
};

// switch.json. JSON keys: from, to, done, items.
struct Journal {
  std::string from;
  std::string to;
  std::uint64_t done = 0;  // switch steps completed
  // The live folders as they were when the switch began, so that a resume
  // moves exactly those folders back, whatever detection finds later. Null
  // when a path could not be written as text; then the caller's folders serve.
  std::optional<std::vector<ProfileItem>> items;
};

// One row of the page's profile list. JSON keys: id, name, created, active,
// packs, worlds, bytes (one flat object).
struct ProfileRow {
  Profile profile;
  bool active = false;
  std::uint64_t packs = 0;
  std::uint64_t worlds = 0;
  std::uint64_t bytes = 0;
};

// JSON keys: channel, profiles, gameRunning.
struct ProfilesList {
  Channel channel = Channel::Release;
  std::vector<ProfileRow> profiles;
  bool game_running = false;
};

// app data/profiles/<"release"|"preview">.
fs::path profiles_path(const fs::path& app_data, bool preview);
// The five items in switch order: the four pack folders, then the worlds folder.
std::vector<ProfileItem> profile_items(const fs::path& data, const fs::path& worlds);
fs::path profile_data_dir(const fs::path& store, std::string_view id);

// True for a text usable as one folder name below the store: not empty, not
// "." or "..", no separator, drive colon or NUL.
bool is_path_component(std::string_view text);

// {active "main", [{main, "Main", now}]}.
State default_state();
// The stored list, or the default state when it is missing or unreadable.
State load_state(const fs::path& store);
Status save_state(const fs::path& store, const State& state);
Status write_journal(const fs::path& store, const Journal& journal);
// The journal of a switch that has not finished: switch.json when it can be
// read and parses; nothing otherwise (an unreadable journal counts as absent
// everywhere, and the next switch overwrites it). Takes no lock: the journal
// is only ever replaced whole.
std::optional<Journal> read_journal(const fs::path& store);

// Works out the channel's live folders as they are at the moment of the call
// (for the commands: a fresh detection, then `profile_context`). Finishing an
// interrupted switch moves the game's folders, and a folder moved out can make
// detection pick another user's worlds folder, so the operations below ask for
// the folders only after any resume they performed. Called with the store's
// lock held: it must not call the profile operations itself.
using ResolveItems = std::function<Result<std::vector<ProfileItem>>()>;

// The rows of the store's profiles, counted in `items` (the live folders of
// the active profile). Writes nothing and finishes no switch.
std::vector<ProfileRow> list_profiles(const fs::path& store, std::span<const ProfileItem> items);
// Finishes a pending switch, then lists with the folders `resolve` gives after
// it. A failing resume or resolve is returned and nothing is listed.
Result<std::vector<ProfileRow>> resume_and_list_profiles(const Platform& platform, const fs::path& store,
                                                         const ResolveItems& resolve);
// Lists a new profile whose stash holds empty folders, or copies of the live
// pack folders with `copy_packs` (made while no install writes into them; the
// temporary folders of unpacks are left out). The stash is built aside and
// renamed into place through `platform`: a failed creation leaves nothing.
Result<Profile> create_profile(const fs::path& store, std::string_view name, bool copy_packs,
                               std::span<const ProfileItem> items, const Platform& platform = system_platform());
Status rename_profile(const fs::path& store, std::string_view id, std::string_view name);
Status delete_profile(const fs::path& store, std::string_view id, const fs::path& trash);

// Finishes a pending switch first, then exchanges the live folders with the
// target's stash; the folders come from `resolve`, called once, after any
// resume (its error is returned unchanged). Renames and folder creation go
// through `platform`.
Status switch_profile(const Platform& platform, const fs::path& store, std::string_view target,
                      const ResolveItems& resolve, bool game_running);
// True when a pending switch was finished; false when there is no readable
// journal. Uses the folders recorded in the journal when it has them, else
// `items`. Whatever the caller resolved before this call may be out of date
// once it answers true.
Result<bool> resume_switch(const Platform& platform, const fs::path& store,
                           std::span<const ProfileItem> items);
// Performs the steps from `journal.done` on, rewriting the journal after each.
Status run_switch_steps(const Platform& platform, const fs::path& store, const Journal& journal,
                        std::span<const ProfileItem> items);

// The Windows drive prefix of a path in upper case ("C:", "\\?\C:",
// "\\SERVER\SHARE"), or "/" for a path without one.
std::string drive_prefix(const fs::path& path);

const json::Record<ProfileItem>& json_record(json::Tag<ProfileItem>);
const json::Record<Profile>& json_record(json::Tag<Profile>);
const json::Record<State>& json_record(json::Tag<State>);
const json::Record<Journal>& json_record(json::Tag<Journal>);
const json::Record<ProfilesList>& json_record(json::Tag<ProfilesList>);

}  // namespace orv::bedrock

namespace orv::json {

template <>
struct Value<bedrock::ProfileRow> {
  static Read<bedrock::ProfileRow> read(const Node& n);
  static Ordered write(const bedrock::ProfileRow& v);
};

}  // namespace orv::json
