// The self-update commands and the update check at start-up. Blocking jobs
// are named locals before the co_await: GCC 12 destroys a lambda temporary
// inside a co_await expression twice.
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include "commands/commands.h"
#include "updater/app_update.h"

namespace orv::app {

namespace {

// Waits on the runtime's timer, then ends the application with exit code 0.
asio::awaitable<void> exit_after_installer(Host* host) {
  asio::steady_timer timer(co_await asio::this_coro::executor, kExitAfterInstaller);
  std::error_code ignored;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  host->exit_app(0);
}

asio::awaitable<Answer> check_app_update_command(TaskCall call) {
  auto job = [state = call.state] { return check_app_update(*state); };
  auto status = co_await call.blocking(std::move(job));
  co_return answer_result(status);
}

asio::awaitable<Answer> install_app_update_command(TaskCall call) {
  auto job = [state = call.state] { return install_app_update(*state); };
  auto installed = co_await call.blocking(std::move(job));
  if (installed) call.runtime->spawn(exit_after_installer(call.host));
  co_return answer_result(installed);
}

Answer last_app_update(const CommandContext& context, const Args&) {
  auto status = context.state->last_update_status();
  if (!status) return answer_null();
  return answer_value(*status);
}

// Once at start-up when `autoUpdate` is on: the delay, the same check as the
// command, and the event in every state.
asio::awaitable<void> update_check_task(CommandContext context) {
  asio::steady_timer timer(co_await asio::this_coro::executor, update_delay(context.state->platform()));
  std::error_code ignored;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  auto job = [state = context.state] { return check_app_update(*state); };
  auto status = co_await context.runtime->blocking(std::move(job));
  if (status) context.host->emit(kUpdateEvent, json::write_compact(*status));
}

}  // namespace

void register_update_commands(CommandRegistry& registry) {
  registry.task("check_app_update", check_app_update_command);
  registry.task("install_app_update", install_app_update_command);
  registry.immediate("last_app_update", last_app_update);
  registry.background(BackgroundJob::UpdateCheck, update_check_task);
}

}  // namespace orv::app
