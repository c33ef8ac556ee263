// The server ping command: the exchange runs on the task's own coroutine, so a
// ping waiting for its look-up or its pong holds no worker thread.
#include "commands/commands.h"
#include "ping/ping_exchange.h"

namespace orv::app {

namespace {

asio::awaitable<Answer> server_ping(TaskCall call) {
  auto result = co_await ping_server(call.args.text("host"), call.args.u16("port"));
  co_return answer_result(result);
}

}  // namespace

void register_ping_commands(CommandRegistry& registry) { registry.task("server_ping", server_ping); }

}  // namespace orv::app
