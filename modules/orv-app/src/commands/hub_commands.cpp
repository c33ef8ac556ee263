// The catalogue command bodies: the general search, the Bedrock sections, the
// server list and the download of an item to its pre-install check. Only the
// download reports failures automatically.
#include "bodies/hub_prepare.h"
#include "commands/commands.h"
#include "hub/hub_bodies.h"

namespace orv::app {

namespace {

// Each job is a named value before it is awaited: GCC 12 destroys the
// captures of a lambda written inside a co_await expression twice.
asio::awaitable<Answer> hub_search(TaskCall call) {
  auto job = [state = call.state, q = call.args.text("q"), sub = call.args.opt_text("sub"),
              sort = call.args.opt_text("sort"), page = call.args.u32("page")] {
    return hub_search_blocking(*state, q, sub, sort, page);
  };
  auto done = co_await call.blocking(std::move(job));
  co_return answer_result(done);
}

asio::awaitable<Answer> hub_bedrock(TaskCall call) {
  auto job = [state = call.state, q = call.args.text("q"), kind = call.args.text("kind"),
              sort = call.args.opt_text("sort"), page = call.args.u32("page")] {
    return hub_bedrock_blocking(*state, q, kind, sort, page);
  };
  auto done = co_await call.blocking(std::move(job));
  co_return answer_result(done);
}

// The whole preparation is one job; its report, if any, is filed before the answer.
asio::awaitable<Answer> hub_prepare(TaskCall call) {
  auto job = [state = call.state, runtime = call.runtime, id = call.args.text("id")] {
    return prepare_hub_package(*state, *runtime, id);
  };
  auto done = co_await call.blocking(std::move(job));
  co_return answer_result(done);
}

asio::awaitable<Answer> servers_list(TaskCall call) {
  auto job = [state = call.state, page = call.args.u32("page")] { return servers_list_blocking(*state, page); };
  auto done = co_await call.blocking(std::move(job));
  co_return answer_result(done);
}

}  // namespace

void register_hub_commands(CommandRegistry& registry) {
  registry.task("hub_search", hub_search);
  registry.task("hub_bedrock", hub_bedrock);
  registry.task("hub_prepare", hub_prepare);
  registry.task("servers_list", servers_list);
}

}  // namespace orv::app
