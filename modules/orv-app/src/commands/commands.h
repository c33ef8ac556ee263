// How command bodies join the dispatcher.
//
// The dispatcher owns the table of all 40 commands: names, arguments (read
// and type-checked before a body runs) and whether each runs at once or as a
// task. The bodies live one group per file in this folder; each group file
// defines its `register_*_commands` function, which hands its bodies to the
// registry. A command whose body is not registered answers Unsupported
// "not built yet".
//
// A task body is a coroutine on the runtime's worker pool:
//
//   asio::awaitable<Answer> profile_delete(TaskCall call) {
//     auto job = [state = call.state, id = call.args.text("id")] {
//       return profile_delete_blocking(*state, id);   // Status or Result<T>
//     };
//     auto done = co_await call.blocking(std::move(job));
//     co_return answer_result(done);                 // null / record / error record
//   }
//   void register_profiles_commands(CommandRegistry& registry) {
//     registry.task("profile_delete", profile_delete);
//   }
//
// Rules for task bodies: never block a worker thread — file work, synchronous
// HTTP requests and anything else that waits goes through `call.blocking`, as
// one closure that owns its values (move a clone of `call.state` into it, never
// a reference to the call). Name the closure before the `co_await`: GCC 12
// destroys a lambda written inside a `co_await` expression twice. Answer by
// returning; the frame delivers the answer
// exactly once and turns an escaping exception (allocation failures included)
// into the kind-Other error record.
#pragma once

#include <asio/awaitable.hpp>
#include <concepts>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "dispatch/arguments.h"
#include "orv/app/answer.h"
#include "orv/app/host.h"
#include "orv/app/records.h"
#include "orv/app/state.h"
#include "orv/net/json_record.h"
#include "runtime/runtime.h"

namespace orv::app {

// What every body may use besides its arguments.
struct CommandContext {
  std::shared_ptr<AppState> state;
  Host* host = nullptr;
  Runtime* runtime = nullptr;
};

// One call of a task command: its context and its checked arguments.
struct TaskCall {
  std::shared_ptr<AppState> state;
  Host* host = nullptr;
  Runtime* runtime = nullptr;
  Args args;

  // Runs `job` as one blocking-pool job and resumes when it ended. The result
  // is the job's own `Result<T>` / `Status` unchanged, or, for a job returning
  // a plain T, `Result<T>`. A job that fails to complete (it threw) becomes
  // kind Other with the pool's text and no details.
  template <class F>
  auto blocking(F job) const -> asio::awaitable<typename Runtime::template BlockingResult<F>> {
    return runtime->blocking(std::move(job));
  }
};

// An immediate body runs on the calling thread and answers before returning.
using ImmediateBody = std::function<Answer(const CommandContext&, const Args&)>;
// A task body runs as one detached task; its answer is what it returns.
using TaskBody = std::function<asio::awaitable<Answer>(TaskCall)>;
// A background job of the start-up hook; it never answers anything.
using BackgroundBody = std::function<asio::awaitable<void>(CommandContext)>;

// The background jobs the start-up hook starts besides detection.
enum class BackgroundJob : std::uint8_t {
  FlushPendingReports,  // when `reports` is "always"
  UpdateCheck,          // when `autoUpdate` is on
};

class CommandRegistry {
 public:
  virtual ~CommandRegistry() = default;
  // The name must be in the command table with the matching way of running,
  // and registered once; anything else ends the process at start.
  virtual void immediate(std::string_view name, ImmediateBody body) = 0;
  virtual void task(std::string_view name, TaskBody body) = 0;
  virtual void background(BackgroundJob job, BackgroundBody body) = 0;
};

// One per group file.
void register_immediate_commands(CommandRegistry& registry);  // the 13 immediate commands
void register_profiles_commands(CommandRegistry& registry);   // profiles_list, profile_create/rename/delete/switch
void register_worlds_commands(CommandRegistry& registry);     // worlds_list, world_backup/delete/restore, pick_world_file
void register_packs_commands(CommandRegistry& registry);      // list_packs, uninstall_pack, pick_package, check/install_package
void register_detect_commands(CommandRegistry& registry);     // detect, versions_check, doctor_run
void register_ping_commands(CommandRegistry& registry);       // server_ping
void register_hub_commands(CommandRegistry& registry);        // hub_search, hub_bedrock, hub_prepare, servers_list
void register_update_commands(CommandRegistry& registry);     // check/install/last... app update tasks + UpdateCheck
void register_report_commands(CommandRegistry& registry);     // report_send, report_manual + FlushPendingReports

// ---- answers ------------------------------------------------------------

// The answer of a command without a value: JSON null.
Answer answer_null();
// A path as a JSON string; the plain invalid-UTF-8 text when it cannot be one.
Answer answer_path(const std::filesystem::path& path);
// Unsupported "not built yet": a command whose body has not been registered.
Answer not_built_yet();

// A value written through its field table (or as a plain JSON value).
template <class T>
Answer answer_value(const T& value) {
  return ok_answer(json::write_compact(value));
}

// The value, null for a Status, or the error record.
template <class T>
Answer answer_result(const Result<T>& result) {
  if (!result) return error_answer(result.error());
  if constexpr (std::is_void_v<T>) {
    return answer_null();
  } else if constexpr (std::same_as<T, std::filesystem::path>) {
    return answer_path(*result);
  } else {
    return answer_value(*result);
  }
}

}  // namespace orv::app
