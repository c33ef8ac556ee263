// The pack commands: list, uninstall, pick, check and install.
#include "bodies/pack_bodies.h"
#include "bodies/pickers.h"
#include "commands/commands.h"
#include "reports/auto_report.h"

namespace orv::app {

namespace {

asio::awaitable<Answer> list_packs(TaskCall call) {
  auto job = [state = call.state] { return list_packs_blocking(*state); };
  auto done = co_await call.blocking(std::move(job));
  co_return answer_result(done);
}

asio::awaitable<Answer> uninstall_pack(TaskCall call) {
  // Location and folder are copied into the job as texts, so it owns them after the call's
  // arguments are gone.
  auto job = [state = call.state, location = call.args.text("location"),
              folder = call.args.text("folder")] {
    return uninstall_pack_blocking(*state, location, folder);
  };
  auto done = co_await call.blocking(std::move(job));
  co_return answer_result(done);
}

// The test override answers at once; a dialog that fails to finish answers null.
asio::awaitable<Answer> pick_package(TaskCall call) {
  // The test override skips the dialog and the blocking pool altogether.
  if (auto given = test_pick_file()) co_return answer_value(*given);
  auto job = [host = call.host] { return pick_package_blocking(*host); };
  // Only the host is captured; the dialog runs as a blocking job because it waits for the user.
  auto chosen = co_await call.blocking(std::move(job));
  // An empty choice is written as JSON null too.
  co_return answer_value(chosen ? *chosen : std::nullopt);
}

asio::awaitable<Answer> check_package(TaskCall call) {
  auto job = [state = call.state, path = call.args.text("path")] {
    return check_package_blocking(*state, path);
  };
  auto done = co_await call.blocking(std::move(job));
  co_return answer_result(done);
}

// A failure is reported (or skipped by the report's rules) before the answer.
asio::awaitable<Answer> install_package(TaskCall call) {
  auto job = [state = call.state, path = call.args.text("path"),
              source = call.args.text("source")] {
    return install_package_blocking(*state, path, source);
  };
  auto done = co_await call.blocking(std::move(job));
  // Only a failed install is reported; the report runs as its own blocking job with a copy of the
  // error, since filing it is blocking work.
  if (!done) {
    auto report_job = [state = call.state, runtime = call.runtime, error = done.error()] {
      auto_report_failure(*state, *runtime, kInstallFailKind, error);
    };
    // The report job's own outcome is not looked at: the answer is always the install's result.
    co_await call.blocking(std::move(report_job));
  }
  co_return answer_result(done);
}

}  // namespace

// All five run as tasks; each must match a task entry of the command table.
void register_packs_commands(CommandRegistry& registry) {
  registry.task("list_packs", list_packs);
  registry.task("uninstall_pack", uninstall_pack);
  registry.task("pick_package", pick_package);
  registry.task("check_package", check_package);
  registry.task("install_package", install_package);
}

}  // namespace orv::app
