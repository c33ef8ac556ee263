// Detection, the version check and the doctor.
#include "bodies/detect_bodies.h"
#include "commands/commands.h"

namespace orv::app {

namespace {

asio::awaitable<Answer> detect(TaskCall call) {
  auto job = [state = call.state, force = call.args.flag("force")] {
    return detect_blocking(*state, force);
  };
  auto done = co_await call.blocking(std::move(job));
  co_return answer_result(done);
}

// The feed request blocks, so it runs on the blocking pool like file work.
asio::awaitable<Answer> versions_check(TaskCall call) {
  auto job = [state = call.state, force = call.args.flag("force")] {
    return versions_check_blocking(*state, force);
  };
  auto done = co_await call.blocking(std::move(job));
  co_return answer_result(done);
}

// The latest versions first (their failure only drops the version findings),
// then the doctor.
asio::awaitable<Answer> doctor_run(TaskCall call) {
  auto latest_job = [state = call.state] { return doctor_latest(*state); };
  auto latest = co_await call.blocking(std::move(latest_job));
  auto job = [state = call.state, latest = latest ? std::move(*latest) : std::nullopt] {
    return doctor_run_blocking(*state, latest);
  };
  auto done = co_await call.blocking(std::move(job));
  co_return answer_result(done);
}

}  // namespace

void register_detect_commands(CommandRegistry& registry) {
  registry.task("detect", detect);
  registry.task("versions_check", versions_check);
  registry.task("doctor_run", doctor_run);
}

}  // namespace orv::app
