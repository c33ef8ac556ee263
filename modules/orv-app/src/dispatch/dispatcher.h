// Matches a call's name against the command table, reads its arguments and
// runs its body: immediate bodies on the calling thread, task bodies as one
// detached task on the runtime.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "commands/commands.h"
#include "dispatch/command_table.h"

namespace orv::app {

class Dispatcher final : public CommandRegistry {
 public:
  // Registers every group's bodies.
  explicit Dispatcher(CommandContext context);

  // Answers through `responder` exactly once.
  void dispatch(std::string_view name, std::string_view args_json, Responder responder);

  // Starts a registered background job as a detached task.
  void start(BackgroundJob job);

  void immediate(std::string_view name, ImmediateBody body) override;
  void task(std::string_view name, TaskBody body) override;
  void background(BackgroundJob job, BackgroundBody body) override;

 private:
  struct Entry {
    const CommandSpec* spec = nullptr;
    ImmediateBody immediate;
    TaskBody task;
  };
  Entry& entry(std::string_view name, Runs runs);

  CommandContext context_;
  std::map<std::string_view, Entry, std::less<>> entries_;
  std::map<BackgroundJob, BackgroundBody> background_;
};

}  // namespace orv::app
