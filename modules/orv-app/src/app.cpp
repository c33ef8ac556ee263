#include "orv/app/app.h"

#include <algorithm>
#include <iostream>
#include <string>
#include <thread>

#include "dispatch/dispatcher.h"
#include "orv/app/process_end.h"
#include "orv/app/records.h"
#include "orv/app/recovery.h"
#include "runtime/runtime.h"

namespace orv::app {

namespace {

// Tasks only wait for their blocking jobs, so a few workers carry many.
unsigned worker_count() { return std::clamp(std::thread::hardware_concurrency(), 2u, 4u); }

}  // namespace

std::shared_ptr<App> App::create(const bedrock::Platform& platform, Host& host) {
  return std::shared_ptr<App>(new App(platform, host));
}

App::App(const bedrock::Platform& platform, Host& host)
    : state_(AppState::create(platform)),
      runtime_(std::make_unique<Runtime>(worker_count())),
      dispatcher_(std::make_unique<Dispatcher>(CommandContext{state_, &host, runtime_.get()})),
      host_(host),
      platform_(platform) {}

App::~App() {
  // Running tasks use the dispatcher's bodies and the state: let them end
  // first, or leave all of it in place for them.
  if (runtime_->shutdown_within(kShutdownGrace)) return;
  std::cerr << kProductName << ": work still running " << kShutdownGrace.count()
            << " s after the application was closed is abandoned" << std::endl;
  end_process(1);
}

void App::dispatch(std::string_view name, std::string_view args_json, Responder responder) {
  dispatcher_->dispatch(name, args_json, std::move(responder));
}

std::shared_ptr<AppState> App::state() const { return state_; }

void App::wait_idle() { runtime_->wait_idle(); }

bool App::wait_idle_for(std::chrono::milliseconds bound) { return runtime_->wait_idle_for(bound); }

void App::start_background() {
  // The first detection and the switch recovery block for a while: a pool
  // thread of their own, never a task worker.
  runtime_->detach_blocking([state = state_] { recover_switches_at_start(*state); });
  const Settings settings = state_->settings_snapshot();
  if (settings.reports == "always") dispatcher_->start(BackgroundJob::FlushPendingReports);
  if (settings.auto_update) dispatcher_->start(BackgroundJob::UpdateCheck);
}

}  // namespace orv::app
