// The application core as one object: the shared state, the runtime and the
// command dispatcher. The window's bridge, the headless driver and the tests
// all reach the back end through `dispatch`.
#pragma once

#include <memory>
#include <string_view>

#include "orv/app/answer.h"
#include "orv/app/host.h"
#include "orv/app/state.h"
#include "orv/bedrock/platform/platform.h"

namespace orv::app {

class Runtime;
class Dispatcher;

class App {
 public:
  // Builds the one AppState (data folder, settings.json read leniently), the
  // runtime (worker + growable blocking pool), and the dispatcher. `platform`
  // and `host` outlive the App.
  static std::shared_ptr<App> create(const orv::bedrock::Platform& platform, Host& host);
  // Waits for every running task and job, then stops the runtime.
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Answers one call through `responder`, exactly once: immediate commands on
  // the calling thread, task commands as one detached task. `args_json` is the
  // JSON text of the argument object (empty counts as {}).
  void dispatch(std::string_view name, std::string_view args_json, Responder responder);
  // The work the window's set-up hook starts once: the background detection
  // and switch recovery thread, the report flush when reports is "always",
  // the update-check task when autoUpdate is on.
  void start_background();
  std::shared_ptr<AppState> state() const;
  // Waits until no task or background job is running (the headless driver's
  // end of input; tests).
  void wait_idle();

 private:
  App(const orv::bedrock::Platform& platform, Host& host);

  std::shared_ptr<AppState> state_;
  std::unique_ptr<Runtime> runtime_;
  std::unique_ptr<Dispatcher> dispatcher_;
  Host& host_;
  const orv::bedrock::Platform& platform_;
};

}  // namespace orv::app
