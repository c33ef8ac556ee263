// The server ping command: the exchange runs on the task's own coroutine, so a
// ping waiting for its look-up or its pong holds no worker thread.
#include "commands/commands.h"
#include "ping/ping_exchange.h"

namespace orv::app {

namespace {

asio::awaitable<Answer> server_ping(TaskCall call) {
  std::string host = call.args.text("host");
  const std::uint16_t port = call.args.u16("port");
  // The look-up is a detached job of the runtime, which ends it before the
  // process ends.
  LookupStarter start = [runtime = call.runtime](std::move_only_function<void()> job) {
    return runtime->detach_blocking(std::move(job));
  };
  HostResolver resolver = system_resolve;
  auto result = co_await ping_server(std::move(host), port, std::move(start), std::move(resolver), PingLimits{});
  co_return answer_result(result);
}

}  // namespace

void register_ping_commands(CommandRegistry& registry) { registry.task("server_ping", server_ping); }

}  // namespace orv::app
