// The commands answered at once, on the calling thread (the thirteenth,
// last_app_update, lives with the update commands).
#include <system_error>

#include "bodies/game_places.h"
#include "commands/commands.h"
#include "orv/bedrock/game_dirs.h"
#include "orv/bedrock/launch.h"
#include "orv/bedrock/report_queue.h"
#include "orv/bedrock/server_ping.h"
#include "orv/content/maker.h"

namespace orv::app {

namespace {

namespace fs = std::filesystem;
using bedrock::Channel;

const bedrock::Platform& platform_of(const CommandContext& ctx) { return ctx.state->platform(); }

// The pending reports' folder; unlike app_subfolder, it is not created here.
fs::path reports_folder(const AppState& state) { return state.data_dir / "reports"; }

Answer app_info(const CommandContext& ctx, const Args&) {
  // The info record carries the data folder as a JSON string, so a path that is not UTF-8 gets the
  // plain invalid-UTF-8 text instead of a record.
  if (!path_is_utf8(ctx.state->data_dir)) return plain_answer(std::string(kInvalidUtf8PathText));
  return answer_value(AppInfo{std::string(kProductName), std::string(kAppVersion), ctx.state->data_dir});
}

Answer get_settings(const CommandContext& ctx, const Args&) { return answer_value(ctx.state->settings_snapshot()); }

Answer set_settings(const CommandContext& ctx, const Args& args) {
  // Whatever set_settings yields is turned into a value, null or error record by answer_result.
  return answer_result(ctx.state->set_settings(args.json("patch")));
}

Answer open_game(const CommandContext& ctx, const Args& args) {
  const auto named = args.opt_text("channel");
  // A channel name that does not parse is treated like no name at all: both fall back to the
  // settings channel.
  std::optional<Channel> channel = named ? bedrock::parse_channel(*named) : std::nullopt;
  if (!channel) channel = ctx.state->settings_channel();
  // Never waits for a folder move: the installed games are right whatever moves.
  const bedrock::Detection detection = ctx.state->detection_now();
  const bedrock::Install* install = bedrock::find_install(detection, *channel);
  // A missing install answers NotFound (noBedrock); a copy not marked official answers Unsupported
  // (unofficialInstall); only an official one is launched through its package family.
  if (!install)
    return error_answer(
        with_reason(error_new(ErrorKind::NotFound, "Minecraft: Bedrock Edition is not installed"), "noBedrock"));
  if (!install->official)
    return error_answer(with_reason(
        error_new(ErrorKind::Unsupported, "this copy of Minecraft was not installed from Microsoft Store or the Xbox app"),
        "unofficialInstall"));
  return answer_result(bedrock::launch_game(install->package_family, platform_of(ctx)));
}

Answer open_store(const CommandContext& ctx, const Args& args) {
  // Only an explicit "preview" names the Preview; there is no settings fall-back.
  const bool preview = args.opt_text("channel") == "preview";
  // For example "release", a missing channel or a misspelt one all open the release page.
  return answer_result(bedrock::open_store_page(preview, platform_of(ctx)));
}

Answer open_updates(const CommandContext& ctx, const Args&) {
  return answer_result(bedrock::shell_open(bedrock::kStoreUpdatesLink, std::nullopt, platform_of(ctx)));
}

// A folder of the app data folder, created when missing (failure ignored).
fs::path app_subfolder(const AppState& state, std::string_view name) {
  fs::path folder = state.data_dir / name;
  std::error_code ignored;
  // An already existing folder is not an error either; the path is returned even when creation
  // failed.
  fs::create_directories(folder, ignored);
  return folder;
}

AppError folder_not_found() {
  return with_reason(error_new(ErrorKind::NotFound, "folder not found"), "folderNotFound");
}

// The worlds folder of the settings channel. While folders move it is not
// known without waiting, which this thread must never do.
Result<fs::path> worlds_folder_now(const AppState& state) {
  const auto places = places_now(state);
  // Places not known at once means a switch is moving folders, answered with
  // switch_unfinished_error; known places without a worlds folder answer folderNotFound.
  if (!places) return fail(switch_unfinished_error());
  if (!places->dirs.worlds) return fail(folder_not_found());
  return *places->dirs.worlds;
}

// The folders that detection finds in the same place whatever a profile
// switch has moved; nothing for another kind.
std::optional<fs::path> fixed_folder_of_kind(const AppState& state, std::string_view kind) {
  // The app's own folders need no detection; backups and profiles are created on demand so they
  // can be opened before first use.
  if (kind == "backups") return app_subfolder(state, "backups");
  if (kind == "profiles") return app_subfolder(state, "profiles");
  if (kind == "app") return state.data_dir;
  // Any other kind, "worlds" included, returns nothing before detection is read; worlds is
  // resolved by folder_of_kind.
  if (kind != "data" && kind != "logs" && kind != "packs" && kind != "legacy") return std::nullopt;
  const bedrock::Detection detection = state.detection_now();
  const Channel channel = state.settings_channel();
  const bedrock::DataRoot* root = bedrock::find_data_root(detection, channel);
  // The settings channel's data root; without one, data and logs are not found.
  if (kind == "data") return root ? std::optional(root->root) : std::nullopt;
  if (kind == "logs") {
    std::error_code ec;
    // A logs path that is not a directory, or that cannot be checked, counts as not found.
    if (root && fs::is_directory(root->logs, ec)) return root->logs;
    return std::nullopt;
  }
  // Packs live in the channel's game data folder, looked up with the preview flag taken from the
  // settings channel.
  if (kind == "packs") return bedrock::game_data_dir(detection, channel == Channel::Preview).data;
  return detection.legacy_uwp;
}

Result<fs::path> folder_of_kind(const AppState& state, std::string_view kind) {
  // Worlds goes first because it depends on the switch state; any kind with no fixed folder, for
  // example "xyz", ends as folderNotFound.
  if (kind == "worlds") return worlds_folder_now(state);
  if (auto fixed = fixed_folder_of_kind(state, kind)) return std::move(*fixed);
  return fail(folder_not_found());
}

Answer open_folder(const CommandContext& ctx, const Args& args) {
  const auto folder = folder_of_kind(*ctx.state, args.text("kind"));
  if (!folder) return error_answer(folder.error());
  return answer_result(bedrock::open_existing_folder(*folder, platform_of(ctx)));
}

Answer open_orm(const CommandContext& ctx, const Args& args) {
  const std::string& url = args.text("url");
  // Only a URL accepted by is_allowed_page_url is opened; the refusal names the maker domain with
  // reason notorm.
  if (!content::is_allowed_page_url(url))
    return error_answer(with_reason(error_new(ErrorKind::Unsupported, "only pages of " +
                                                                          std::string(content::kMakerDomain) +
                                                                          " can be opened here"),
                                    "notorm"));
  // open_url reports failure as an error_code; a non-zero one becomes a Process error with its
  // message, and success answers null.
  if (std::error_code failed = platform_of(ctx).open_url(url))
    return error_answer(error_new(ErrorKind::Process, failed.message()));
  return answer_null();
}

// Shared by server_join and server_add: a link that cannot be built from the host and port answers
// badHost.
AppError bad_server_address() {
  return with_reason(error_new(ErrorKind::Other, "bad server address"), "badHost");
}

Answer server_join(const CommandContext& ctx, const Args& args) {
  const auto link = bedrock::join_uri(args.text("host"), args.u16("port"));
  if (!link) return error_answer(bad_server_address());
  return answer_result(bedrock::open_link(*link, platform_of(ctx)));
}

Answer server_add(const CommandContext& ctx, const Args& args) {
  const auto link = bedrock::add_server_uri(args.text("name"), args.text("host"), args.u16("port"));
  if (!link) return error_answer(bad_server_address());
  return answer_result(bedrock::open_link(*link, platform_of(ctx)));
}

Answer reports_pending(const CommandContext& ctx, const Args&) {
  return answer_value(bedrock::list_pending_reports(reports_folder(*ctx.state)));
}

Answer report_discard(const CommandContext& ctx, const Args& args) {
  bedrock::delete_pending_report(reports_folder(*ctx.state), args.text("id"));
  return answer_null();
}

}  // namespace

// Each name must be in the command table as an immediate command and be registered once, or the
// process ends at start.
void register_immediate_commands(CommandRegistry& registry) {
  registry.immediate("app_info", app_info);
  registry.immediate("get_settings", get_settings);
  registry.immediate("set_settings", set_settings);
  registry.immediate("open_game", open_game);
  registry.immediate("open_store", open_store);
  registry.immediate("open_updates", open_updates);
  registry.immediate("open_folder", open_folder);
  registry.immediate("open_orm", open_orm);
  registry.immediate("server_join", server_join);
  registry.immediate("server_add", server_add);
  registry.immediate("reports_pending", reports_pending);
  registry.immediate("report_discard", report_discard);
  // last_app_update is registered with the other update commands.
}

}  // namespace orv::app
