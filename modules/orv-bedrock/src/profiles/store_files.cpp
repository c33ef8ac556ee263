// The profile store's files and records.
#include "orv/bedrock/fsutil.h"
#include "orv/bedrock/json_path.h"
#include "orv/bedrock/profiles.h"
#include "orv/net/file_read.h"
#include "profiles/store_files.h"

namespace orv::bedrock {

namespace {

// The pack folders under the game's data folder that each profile keeps its own copy of; worlds
// are added separately because they live elsewhere.
constexpr std::string_view kItemNames[] = {"resource_packs", "behavior_packs", "skin_packs",
                                           "world_templates"};

}  // namespace

// Preview and release get separate stores, such as app_data/profiles/release, so their profiles
// never share folders.
fs::path profiles_path(const fs::path& app_data, bool preview) {
  return app_data / "profiles" / (preview ? "preview" : "release");
}

// The order matters: a switch's steps are numbered by position in this list. A journal without
// recorded items resumes from this list, so reordering it would make `done` point at other
// folders.
std::vector<ProfileItem> profile_items(const fs::path& data, const fs::path& worlds) {
  std::vector<ProfileItem> items;
  items.reserve(std::size(kItemNames) + 1);
  for (auto name : kItemNames) items.push_back({data / name, std::string(name)});
  items.push_back({worlds, std::string(kWorldsItem)});
  return items;
}

// The id becomes a folder name. Stored ids are only accepted as single path components, so this
// always stays inside the stash folder.
fs::path profile_data_dir(const fs::path& store, std::string_view id) { return profiles_detail::stash_folder(store) / id; }

bool is_path_component(std::string_view text) {
  // Examples: "main" passes, while "", "..", "a/b" and "c:" are rejected.
  if (text.empty() || text == "." || text == "..") return false;
  // A colon would make the name a drive on Windows, where joining it replaces
  // the whole path instead of appending one folder.
  return text.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

// One profile, "main", which is also the active one.
State default_state() { return State{"main", {Profile{"main", "Main", now_stamp()}}}; }

State load_state(const fs::path& store) {
  // A missing file, one over the cap, or one that fails validation all yield the default state. A
  // later save then overwrites whatever was there.
  auto text = read_file_capped(store / kProfilesFile, profiles_detail::kStoreFileCap);
  if (!text) return default_state();
  auto state = profiles_detail::parse_state(*text);
  return state ? std::move(*state) : default_state();
}

Status save_state(const fs::path& store, const State& state) {
  // `atomic_write` replaces the file whole, so a reader sees either the old state or the new one.
  return atomic_write(store / kProfilesFile, json::write_pretty(state));
}

Status write_journal(const fs::path& store, const Journal& journal) {
  // Written after every switch step, so it stays compact.
  return atomic_write(store / kJournalFile, json::write_compact(journal));
}

std::optional<Journal> read_journal(const fs::path& store) {
  // A missing, oversized or invalid journal reads as none.
  auto text = read_file_capped(store / kJournalFile, profiles_detail::kStoreFileCap);
  if (!text) return std::nullopt;
  return profiles_detail::parse_journal(*text);
}

const json::Record<ProfileItem>& json_record(json::Tag<ProfileItem>) {
  static const json::Record<ProfileItem> r{
      "ProfileItem",
      {json::field("path", &ProfileItem::path, json::required),
       json::field("name", &ProfileItem::name, json::required)}};
  return r;
}

const json::Record<Profile>& json_record(json::Tag<Profile>) {
  static const json::Record<Profile> r{"Profile",
                                       {json::field("id", &Profile::id, json::required),
                                        json::field("name", &Profile::name, json::required),
                                        json::field("created", &Profile::created, json::required)}};
  return r;
}

const json::Record<State>& json_record(json::Tag<State>) {
  static const json::Record<State> r{"State",
                                     {json::field("active", &State::active, json::required),
                                      json::field("profiles", &State::profiles, json::required)}};
  return r;
}

const json::Record<Journal>& json_record(json::Tag<Journal>) {
  // `items` is optional so that a journal of an earlier version still resumes.
  static const json::Record<Journal> r{"Journal",
                                       {json::field("from", &Journal::from, json::required),
                                        json::field("to", &Journal::to, json::required),
                                        json::field("done", &Journal::done, json::required),
                                        json::field("items", &Journal::items, json::optional)}};
  return r;
}

const json::Record<ProfilesList>& json_record(json::Tag<ProfilesList>) {
  static const json::Record<ProfilesList> r{
      "ProfilesList",
      {json::field("channel", &ProfilesList::channel, json::required),
       json::field("profiles", &ProfilesList::profiles, json::required),
       json::field("gameRunning", &ProfilesList::game_running, json::required)}};
  return r;
}

namespace profiles_detail {

std::optional<State> parse_state(std::string_view text) {
  auto state = json::read<State>(text);
  // One bad id rejects the whole file. Whether `active` names a listed profile is not checked
  // here.
  if (!state || !is_path_component(state->active)) return std::nullopt;
  for (const auto& p : state->profiles)
    if (!is_path_component(p.id)) return std::nullopt;
  return std::move(*state);
}

std::optional<Journal> parse_journal(std::string_view text) {
  auto journal = json::read<Journal>(text);
  // Only the names are checked, since they are joined under the stash; the recorded paths are the
  // absolute live folders.
  if (!journal || !is_path_component(journal->from) || !is_path_component(journal->to))
    return std::nullopt;
  if (journal->items)
    for (const auto& item : *journal->items)
      if (!is_path_component(item.name)) return std::nullopt;
  return std::move(*journal);
}

bool path_exists(const fs::path& path) {
  std::error_code ec;
  // `symlink_status` does not follow links, so a dangling link still counts as present. Any error,
  // including a permission failure, counts as absent.
  auto st = fs::symlink_status(path, ec);
  return !ec && st.type() != fs::file_type::not_found;
}

fs::path stash_folder(const fs::path& store) { return store / "data"; }

}  // namespace profiles_detail

}  // namespace orv::bedrock

namespace orv::json {

// A row is one flat object: the Profile's keys plus four extra keys. The same node is read twice,
// once as a Profile and once for the extras.
Read<bedrock::ProfileRow> Value<bedrock::ProfileRow>::read(const Node& n) {
  auto profile = read_value<bedrock::Profile>(n);
  if (!profile) return std::unexpected(std::move(profile.error()));
  struct Extra {
    bool active = false;
    std::uint64_t packs = 0, worlds = 0, bytes = 0;
  };
  static const Record<Extra> extra{"ProfileRow",
                                   {field("active", &Extra::active, required),
                                    field("packs", &Extra::packs, required),
                                    field("worlds", &Extra::worlds, required),
                                    field("bytes", &Extra::bytes, required)}};
  if (n.type != Node::Type::Object) return type_fault(n, "struct ProfileRow");
  auto rest = read_record(extra, n);
  if (!rest) return std::unexpected(std::move(rest.error()));
  return bedrock::ProfileRow{std::move(*profile), rest->active, rest->packs, rest->worlds, rest->bytes};
}

Ordered Value<bedrock::ProfileRow>::write(const bedrock::ProfileRow& v) {
  // The extras are added to the Profile's object rather than nested, matching how `read` expects
  // them.
  Ordered out = write_value(v.profile);
  out["active"] = v.active;
  out["packs"] = v.packs;
  out["worlds"] = v.worlds;
  out["bytes"] = v.bytes;
  return out;
}

}  // namespace orv::json
