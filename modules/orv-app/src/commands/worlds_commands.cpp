// The world commands: list, back up, delete, restore and pick a world file.
#include "bodies/pickers.h"
#include "bodies/world_bodies.h"
#include "commands/commands.h"
#include "reports/auto_report.h"

namespace orv::app {

namespace {

asio::awaitable<Answer> worlds_list(TaskCall call) {
  auto job = [state = call.state] { return worlds_list_blocking(*state); };
  auto done = co_await call.blocking(std::move(job));
  co_return answer_result(done);
}

asio::awaitable<Answer> world_backup(TaskCall call) {
  auto job = [state = call.state, id = call.args.text("id")] {
    return world_backup_blocking(*state, id);
  };
  auto done = co_await call.blocking(std::move(job));
  co_return answer_result(done);
}

asio::awaitable<Answer> world_delete(TaskCall call) {
  auto job = [state = call.state, id = call.args.text("id")] {
    return world_delete_blocking(*state, id);
  };
  auto done = co_await call.blocking(std::move(job));
  co_return answer_result(done);
}

// A failure is reported (or skipped by the report's rules) before the answer.
asio::awaitable<Answer> world_restore(TaskCall call) {
  auto job = [state = call.state, path = call.args.text("path")] {
    return world_restore_blocking(*state, path);
  };
  auto done = co_await call.blocking(std::move(job));
  if (!done) {
    auto report_job = [state = call.state, runtime = call.runtime, error = done.error()] {
      auto_report_failure(*state, *runtime, kImportFailKind, error);
    };
    co_await call.blocking(std::move(report_job));
  }
  co_return answer_result(done);
}

// The test override answers at once; a dialog that fails to finish answers null.
asio::awaitable<Answer> pick_world_file(TaskCall call) {
  if (auto given = test_pick_file()) co_return answer_value(*given);
  auto job = [host = call.host] { return pick_world_file_blocking(*host); };
  auto chosen = co_await call.blocking(std::move(job));
  co_return answer_value(chosen ? *chosen : std::nullopt);
}

}  // namespace

void register_worlds_commands(CommandRegistry& registry) {
  registry.task("worlds_list", worlds_list);
  registry.task("world_backup", world_backup);
  registry.task("world_delete", world_delete);
  registry.task("world_restore", world_restore);
  registry.task("pick_world_file", pick_world_file);
}

}  // namespace orv::app
