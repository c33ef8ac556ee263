/*
 * Routes a named call to its body. The constructor indexes every table row by name, then each
 * register_* group fills in bodies, and entry() aborts at start-up on a name outside the table, a
 * kind mismatch or a second registration. dispatch reads the arguments first, answers immediate
 * bodies inline and spawns task bodies inside task_frame.
 */
#include "dispatch/dispatcher.h"

#include <cstdlib>

#include "dispatch/task_frame.h"

namespace orv::app {

Dispatcher::Dispatcher(CommandContext context) : context_(std::move(context)) {
  // Entries must exist before the groups register, since entry() aborts for a name without one.
  for (const auto& spec : command_table()) entries_[spec.name].spec = &spec;
  register_immediate_commands(*this);
  register_profiles_commands(*this);
  register_worlds_commands(*this);
  register_packs_commands(*this);
  register_detect_commands(*this);
  register_ping_commands(*this);
  register_hub_commands(*this);
  register_update_commands(*this);
  register_report_commands(*this);
}

Dispatcher::Entry& Dispatcher::entry(std::string_view name, Runs runs) {
  auto it = entries_.find(name);
  // A body for a name outside the table, or registered as the other kind, is
  // a programming error found at start.
  if (it == entries_.end() || it->second.spec->runs != runs || it->second.immediate || it->second.task)
    std::abort();
  return it->second;
}

void Dispatcher::immediate(std::string_view name, ImmediateBody body) {
  entry(name, Runs::Immediate).immediate = std::move(body);
}

void Dispatcher::task(std::string_view name, TaskBody body) { entry(name, Runs::Task).task = std::move(body); }

// Unlike commands, registering the same job twice replaces the first body.
void Dispatcher::background(BackgroundJob job, BackgroundBody body) { background_[job] = std::move(body); }

void Dispatcher::dispatch(std::string_view name, std::string_view args_json, Responder responder) {
  try {
    auto it = entries_.find(name);
    if (it == entries_.end()) return responder.plain(unknown_command_text(name));
    const Entry& entry = it->second;
    auto args = read_arguments(entry.spec->name, entry.spec->args, args_json);
    if (!args) return responder.plain(std::move(args.error()));
    if (entry.spec->runs == Runs::Immediate) {
      // A table row with no registered body answers not_built_yet instead of failing.
      if (!entry.immediate) return responder.answer(not_built_yet());
      return responder.answer(entry.immediate(context_, *args));
    }
    if (!entry.task) return responder.answer(not_built_yet());
    // std::map keeps node addresses stable, so &entry.task stays valid for the spawned task while
    // the dispatcher lives.
    TaskCall call{context_.state, context_.host, context_.runtime, std::move(*args)};
    context_.runtime->spawn(task_frame(&entry.task, std::move(call), std::move(responder)));
  } catch (...) {
    // Allocation failures and the like before the body could start.
    responder.error(escaped_failure(std::current_exception()));
  }
}

void Dispatcher::start(BackgroundJob job) {
  auto it = background_.find(job);
  if (it == background_.end()) return;
  const BackgroundBody* body = &it->second;
  CommandContext context = context_;
  // A captureless lambda taking parameters, so the coroutine frame holds its own copies rather
  // than captures of a lambda object that is gone after this statement.
  auto run = [](const BackgroundBody* body, CommandContext context) -> asio::awaitable<void> {
    try {
      co_await (*body)(std::move(context));
    } catch (...) {
      // A background job's failure reaches nobody.
    }
  };
  try {
    context_.runtime->spawn(run(body, std::move(context)));
  } catch (...) {
  }
}

}  // namespace orv::app
