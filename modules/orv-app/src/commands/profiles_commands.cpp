// The profile commands of the settings channel.
#include "bodies/profile_bodies.h"
#include "commands/commands.h"

namespace orv::app {

namespace {

asio::awaitable<Answer> profiles_list(TaskCall call) {
  // Each job captures a clone of the state pointer and copies of its arguments, so it owns all it
  // uses while the coroutine waits.
  auto job = [state = call.state] { return profiles_list_blocking(*state); };
  auto done = co_await call.blocking(std::move(job));
  co_return answer_result(done);
}

asio::awaitable<Answer> profile_create(TaskCall call) {
  auto job = [state = call.state, name = call.args.text("name"),
              copy = call.args.flag("copyPacks")] {
    // The copyPacks flag is passed as copy_packs, together with the name to create.
    return profile_create_blocking(*state, name, copy);
  };
  auto done = co_await call.blocking(std::move(job));
  co_return answer_result(done);
}

asio::awaitable<Answer> profile_rename(TaskCall call) {
  auto job = [state = call.state, id = call.args.text("id"), name = call.args.text("name")] {
    return profile_rename_blocking(*state, id, name);
  };
  auto done = co_await call.blocking(std::move(job));
  co_return answer_result(done);
}

asio::awaitable<Answer> profile_delete(TaskCall call) {
  auto job = [state = call.state, id = call.args.text("id")] {
    return profile_delete_blocking(*state, id);
  };
  auto done = co_await call.blocking(std::move(job));
  co_return answer_result(done);
}

asio::awaitable<Answer> profile_switch(TaskCall call) {
  auto job = [state = call.state, id = call.args.text("id")] {
    // Refusal while the game runs, the resume and the emptying of the cached detection all happen
    // inside the blocking body; here only null or the error record is answered.
    return profile_switch_blocking(*state, id);
  };
  auto done = co_await call.blocking(std::move(job));
  co_return answer_result(done);
}

}  // namespace

void register_profiles_commands(CommandRegistry& registry) {
  // All five are task commands; profiles_list also finishes an interrupted switch before listing.
  registry.task("profiles_list", profiles_list);
  registry.task("profile_create", profile_create);
  registry.task("profile_rename", profile_rename);
  registry.task("profile_delete", profile_delete);
  registry.task("profile_switch", profile_switch);
}

}  // namespace orv::app
