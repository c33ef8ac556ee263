// The application core as one object: the shared state, the runtime and the
// command dispatcher. The window's bridge, the headless driver and the tests
// all reach the back end through `dispatch`.
#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "orv/app/answer.h"
#include "orv/app/host.h"
#include "orv/app/state.h"
#include "orv/bedrock/platform/platform.h"

namespace orv::app {

class Runtime;
class Dispatcher;

// How long the end of the headless driver or of the App waits for the tasks
// and jobs under way before it abandons them, as closing the window does at
// once. Network work can last far longer (a name look-up at a server that
// never answers, an upload to a server that trickles its answer), and the
// end must not wait for it.
inline constexpr std::chrono::seconds kShutdownGrace{5};

class App {
 public:
  // Builds the one AppState (data folder, settings.json read leniently), the
  // runtime (worker + growable blocking pool), and the dispatcher. `platform`
  // and `host` outlive the App.
  static std::shared_ptr<App> create(const orv::bedrock::Platform& platform, Host& host);
  // Waits up to kShutdownGrace for the running tasks and jobs, then stops
  // the runtime and frees everything. Work still running past the bound
  // uses this object, so it is not freed: the process ends instead, with
  // code 1 and a line on standard error (`end_process`). A program that ends
  // with work abandoned on purpose does so itself first (`wait_idle_for`).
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
  // Waits until no task or background job is running (tests).
  void wait_idle();
  // The same for at most `bound` (the headless driver's end of input); true
  // when nothing is running any more.
  bool wait_idle_for(std::chrono::milliseconds bound);

 private:
  App(const orv::bedrock::Platform& platform, Host& host);

  std::shared_ptr<AppState> state_;
  std::unique_ptr<Runtime> runtime_;
  std::unique_ptr<Dispatcher> dispatcher_;
  Host& host_;
  const orv::bedrock::Platform& platform_;
};

}  // namespace orv::app
