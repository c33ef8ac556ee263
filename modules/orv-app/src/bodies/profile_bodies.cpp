#include "bodies/profile_bodies.h"

#include <mutex>
#include <optional>
#include <shared_mutex>
#include <system_error>

#include "bodies/game_places.h"
#include "orv/app/recovery.h"
#include "orv/bedrock/game_dirs.h"
#include "orv/bedrock/launch.h"

namespace orv::app {

namespace fs = std::filesystem;
namespace bedrock = orv::bedrock;

namespace {

Result<bedrock::ProfileContext> context(const AppState& state, bedrock::Channel channel,
                                        bool fresh = false) {
  return bedrock::profile_context(state.data_dir, state.cached_detection(fresh), channel);
}

bool game_running(const AppState& state) {
  return !bedrock::running_game_pids(state.platform()).empty();
}

bool journal_pending(const fs::path& store) {
  std::error_code ec;
  return fs::exists(store / bedrock::kJournalFile, ec);
}

// The live folders for the store operations, asked for after any resume they
// perform. With a switch pending, the resume moves folders (and a moved-away
// worlds folder changes which user detection picks), so the folders come from
// a fresh detection, which also replaces the cached one; otherwise the folders
// resolved before serve.
bedrock::ResolveItems resolver(const AppState& state, bedrock::Channel channel,
                               const bedrock::ProfileContext& ctx, bool pending) {
  return [&state, channel, &ctx, pending]() -> Result<std::vector<bedrock::ProfileItem>> {
    if (!pending) return ctx.items;
    auto now = context(state, channel, true);
    if (!now) return fail(std::move(now.error()));
    return std::move(now->items);
  };
}

}  // namespace

Result<bedrock::ProfilesList> profiles_list_blocking(const AppState& state) {
  const bool preview = state.settings_preview();
  const auto channel = channel_of(preview);
  // A resume moves the game's folders: nothing may write into them, nor
  // detect them, meanwhile.
  std::optional<AppState::FolderMove> moving;
  const bool pending = journal_pending(bedrock::profiles_path(state.data_dir, preview));
  if (pending) {
    moving.emplace(state);
    if (auto ended = end_cut_short_installs(state, state.cached_detection(false)); !ended)
      return fail(std::move(ended.error()));
  }
  auto ctx = context(state, channel);
  if (!ctx) return fail(std::move(ctx.error()));
  auto rows = bedrock::resume_and_list_profiles(state.platform(), ctx->store,
                                                resolver(state, channel, *ctx, pending));
  // A resume that failed part-way may still have moved folders.
  if (!rows) {
    if (pending) state.clear_detection();
    return fail(std::move(rows.error()));
  }
  bedrock::ProfilesList out;
  out.channel = channel;
  out.profiles = std::move(*rows);
  out.game_running = game_running(state);
  return out;
}

Result<bedrock::Profile> profile_create_blocking(const AppState& state, std::string_view name,
                                                 bool copy_packs) {
  // Copies the live pack folders, which a switch must not move meanwhile.
  std::shared_lock folders(state.game_folders_lock());
  // An install cut short may have left a new copy without its row, or its
  // earlier copy in the trash: it is ended before the copy is taken, and
  // before the folders to copy are resolved.
  if (copy_packs)
    if (auto ended = end_cut_short_installs(state, state.cached_detection(false)); !ended)
      return fail(std::move(ended.error()));
  auto ctx = context(state, channel_of(state.settings_preview()));
  if (!ctx) return fail(std::move(ctx.error()));
  return bedrock::create_profile(ctx->store, name, copy_packs, ctx->items);
}

Status profile_rename_blocking(const AppState& state, std::string_view id, std::string_view name) {
  auto ctx = context(state, channel_of(state.settings_preview()));
  if (!ctx) return fail(std::move(ctx.error()));
  return bedrock::rename_profile(ctx->store, id, name);
}

Status profile_delete_blocking(const AppState& state, std::string_view id) {
  auto ctx = context(state, channel_of(state.settings_preview()));
  if (!ctx) return fail(std::move(ctx.error()));
  return bedrock::delete_profile(ctx->store, id, state.data_dir / "trash");
}

Status profile_switch_blocking(const AppState& state, std::string_view id) {
  // The switch moves the game's folders: nothing may write into them, nor
  // detect them, meanwhile.
  AppState::FolderMove moving(state);
  const auto channel = channel_of(state.settings_preview());
  const bool running = game_running(state);
  // Installs cut short end before the folders to move are resolved.
  if (!running)
    if (auto ended = end_cut_short_installs(state, state.cached_detection(false)); !ended)
      return ended;
  auto ctx = context(state, channel);
  if (!ctx) return fail(std::move(ctx.error()));
  // A running game is refused before anything moves, so no resume runs then.
  const bool pending = !running && journal_pending(ctx->store);
  auto switched = bedrock::switch_profile(state.platform(), ctx->store, id,
                                          resolver(state, channel, *ctx, pending), running);
  // The folders moved: after a switch (also to the active profile), after a
  // resume even when the switch that followed it was refused, and after a
  // switch that failed part-way. Only the refusal for a running game comes
  // before anything could move.
  if (!running) state.clear_detection();
  return switched;
}

}  // namespace orv::app
