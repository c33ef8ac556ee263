/*
 * Resolves the settings channel's game folders from a detection and corrects them for an
 * unfinished profile switch by reading that channel's switch journal. `channel_places` makes one
 * resolution, and `current_places` repeats it until the state's settled folder moves read the same
 * before and after. `places_now` tries once without waiting, and `settled_places` refuses while a
 * switch is unfinished. The rest builds the user-facing refusals for unfinished switches and
 * installs, and derives the paths an install needs from resolved places.
 */
#include "bodies/game_places.h"

#include "orv/bedrock/profiles.h"
#include "orv/net/text.h"

namespace orv::app {

namespace fs = std::filesystem;
namespace bedrock = orv::bedrock;

namespace {

// Every missing-folder refusal shares kind NotFound and reason noData.
AppError no_data(std::string message) {
  return with_reason(error_new(ErrorKind::NotFound, std::move(message)), "noData");
}

// A journal read back from the channel's profiles store is what marks a switch as unfinished here.
std::optional<bedrock::Journal> unfinished_switch(const AppState& state, bool preview) {
  return bedrock::read_journal(bedrock::profiles_path(state.data_dir, preview));
}

// The worlds folder the switch moves, as its journal recorded it when the
// switch began.
std::optional<fs::path> recorded_worlds(const bedrock::Journal& journal) {
  // A journal with no items records no worlds folder, so the worlds folder becomes absent rather
  // than the detected one.
  if (!journal.items) return std::nullopt;
  for (const auto& item : *journal.items)
    if (item.name == bedrock::kWorldsItem) return item.path;
  return std::nullopt;
}

// The places of the settings channel in `detection`, read together with the
// channel's switch journal: consistent when no folder move began or ended
// meanwhile, which each caller below makes sure of.
ChannelPlaces channel_places(const AppState& state, bedrock::Detection detection) {
  ChannelPlaces out;
  out.preview = state.settings_preview();
  out.dirs = bedrock::game_data_dir(detection, out.preview);
  out.detection = std::move(detection);
  // Replaces the detected worlds folder even when the journal records none, so a folder detection
  // found elsewhere never stands in.
  if (auto journal = unfinished_switch(state, out.preview)) {
    out.switch_unfinished = true;
    out.dirs.worlds = recorded_worlds(*journal);
  }
  return out;
}

}  // namespace

ChannelPlaces current_places(const AppState& state, bool force) {
  // Loops until no folder move settled while the detection and journal were read. For example,
  // with before = 4 and a move ending mid-read, after = 5, so the places are made again.
  for (;;) {
    const auto before = state.settled_folder_moves(true);
    auto places = channel_places(state, state.cached_detection(force));
    if (state.settled_folder_moves(true) == before) return places;
  }
}

Result<ChannelPlaces> settled_places(const AppState& state) {
  // Refused before detecting: a detection made now would not even be cached.
  if (unfinished_switch(state, state.settings_preview())) return fail(switch_unfinished_error());
  // Checked again after detecting, since a switch may have begun after the journal read above.
  auto places = current_places(state);
  if (places.switch_unfinished) return fail(switch_unfinished_error());
  return places;
}

std::optional<ChannelPlaces> places_now(const AppState& state) {
  // `false` does not wait; an empty answer means a move is under way.
  const auto before = state.settled_folder_moves(false);
  if (!before) return std::nullopt;
  auto places = channel_places(state, state.detection_now());
  // Any change means a move began or ended meanwhile, so these places may mix old and new folders.
  if (state.settled_folder_moves(false) != before) return std::nullopt;
  return places;
}

AppError switch_unfinished_error() {
  return with_reason(
      error_new(ErrorKind::Other,
                "a profile switch has not finished \u2014 wait for it, or open Profiles on the "
                "Game screen to finish it, then try again"),
      "switchUnfinished");
}

std::string install_named(const std::string& installing, const fs::path& journal) {
  // An empty `installing` stands for an unknown install, so the journal's path names it instead.
  return installing.empty() ? "an install recorded in " + text::path_text(journal)
                            : "an install of " + installing;
}

std::string install_unfinished_text(const bedrock::UnsettledInstall& install) {
  const auto which = install_named(install.installing, install.journal);
  const auto path = install.error.detail("path");
  // With a "path" detail the cause reads "<path>: <message>"; without one it is the message alone.
  const auto cause =
      path.empty() ? install.error.message : std::string(path) + ": " + install.error.message;
  return which + " was cut short and could not be finished or undone: " + cause + " \u2014 " +
         install.remedy;
}

AppError install_unfinished_error(const std::vector<bedrock::UnsettledInstall>& unsettled) {
  std::string message, journals;
  // Message and journals line up one entry per install, newline-joined with no trailing newline;
  // an empty list gives both empty.
  for (const auto& install : unsettled) {
    message += (message.empty() ? "" : "\n") + install_unfinished_text(install);
    journals += (journals.empty() ? "" : "\n") + text::path_text(install.journal);
  }
  auto error = error_new(ErrorKind::Other, std::move(message));
  return with_detail(with_reason(std::move(error), "installUnfinished"), "journal", journals);
}

Result<fs::path> require_data_dir(const ChannelPlaces& places) {
  if (!places.dirs.data) return fail(no_data("Minecraft data folder not found"));
  return *places.dirs.data;
}

Result<fs::path> require_worlds_dir(const ChannelPlaces& places) {
  if (!places.dirs.worlds) return fail(no_data("Minecraft worlds folder not found"));
  return *places.dirs.worlds;
}

Result<bedrock::InstallPaths> install_paths(const fs::path& app_data, const ChannelPlaces& places) {
  auto data = require_data_dir(places);
  if (!data) return fail(std::move(data.error()));
  // With no worlds folder named, the data folder's minecraftWorlds serves, e.g.
  // <data>/minecraftWorlds.
  fs::path worlds = places.dirs.worlds ? *places.dirs.worlds : *data / "minecraftWorlds";
  return bedrock::InstallPaths{std::move(*data), std::move(worlds), app_data / "trash",
                               app_data / "installed.json"};
}

std::optional<bedrock::GameVersion> channel_engine(const bedrock::Detection& detection, bool preview) {
  // The install of the matching channel, if the detection holds one.
  const auto* install = bedrock::find_install(detection, channel_of(preview));
  if (!install) return std::nullopt;
  return install->engine;
}

}  // namespace orv::app
