// Start-up: the application core, the single-instance guard, the
// configuration and the shell's event loop, in that order.
#include "orv/shell/run.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string_view>
#include <thread>

#include "orv/app/app.h"
#include "orv/app/host.h"
#include "orv/app/process_end.h"
#include "orv/app/settings.h"
#include "orv/bedrock/platform/platform.h"
#include "orv/net/json_record.h"
#include "orv/shell/app_config.h"
#include "orv/shell/languages.h"
#include "orv/shell/shell.h"
#include "orv/shell/single_instance.h"
#include "orv/shell/theme_background.h"

namespace orv::shell {

namespace {

// The core's view of the window shell. The shell exists only after the core
// does, so calls before that are dropped (events) or answered empty.
class ShellHost final : public app::Host {
 public:
  void attach(Shell* shell) { shell_.store(shell); }

  void emit(std::string_view event, std::string payload_json) override {
    if (Shell* shell = shell_.load()) shell->emit(event, std::move(payload_json));
  }
  std::optional<std::filesystem::path> pick_file(const app::FileFilter& filter) override {
    Shell* shell = shell_.load();
    if (!shell) return std::nullopt;
    return shell->pick_file({filter.name, filter.extensions});
  }
  void exit_app(int code) override {
    if (Shell* shell = shell_.load()) shell->exit(code);
    else app::end_process(code);
  }

 private:
  std::atomic<Shell*> shell_{nullptr};
};

[[noreturn]] void fail(std::string_view error) {
  std::cerr << kProductName << ": " << error << std::endl;
  app::end_process(1);
}

std::string env_text(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

void run(int argc, char** argv) {
  bool automation = false;
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--automation") automation = true;

  static ShellHost host;
  std::shared_ptr<app::App> application = app::App::create(bedrock::system_platform(), host);
  const bool light = application->state()->settings_snapshot().theme == "light";

  std::unique_ptr<InstanceGuard> guard;
  if (!InstanceGuard::disabled_by(std::getenv("ORVB_MULTI_INSTANCE"))) {
    InstanceGuard::Outcome outcome;
    guard = InstanceGuard::acquire(application->state()->data_dir, outcome);
    if (outcome == InstanceGuard::Outcome::Forwarded) app::end_process(0);
  }

  // $DATA of the local-file scope: the roaming application-data folder. The
  // configuration is a handful of strings and views of the static page table,
  // so it is built right here on the main thread.
  AppConfig config = generated_context(env_text("APPDATA"));

  ShellOptions options;
  options.automation = automation;
  options.languages = preferred_languages(env_text("LANGUAGE"), env_text("LANG"));

  Shell* shell_ptr = nullptr;
  ShellCallbacks callbacks;
  callbacks.setup = [&shell_ptr, application, light] {
    application->start_background();
    if (light) shell_ptr->set_background(kMainWindowLabel, kLightBackground);
  };
  callbacks.page_load = [&shell_ptr](std::string_view label, PageLoadEvent event) {
    if (event == PageLoadEvent::Started && label == kMainWindowLabel) shell_ptr->show_window(kMainWindowLabel);
  };
  callbacks.page_settings = [application] { return json::write_compact(application->state()->settings_snapshot()); };
  callbacks.invoke = [&shell_ptr, application](std::string_view name, std::string_view args, ReplyFn reply) {
    // A theme switch: the window's own background, which frames the page,
    // follows at once, as the page itself does.
    if (auto colour = background_for_call(name, args)) shell_ptr->set_background(kMainWindowLabel, *colour);
    application->dispatch(name, args, app::Responder([reply = std::move(reply)](app::Answer answer) {
      const auto kind = answer.kind == app::Answer::Kind::Ok      ? Reply::Kind::Ok
                        : answer.kind == app::Answer::Kind::Error ? Reply::Kind::Error
                                                                  : Reply::Kind::Plain;
      reply(Reply{kind, std::move(answer.text)});
    }));
  };

  std::string error;
  std::unique_ptr<Shell> shell = make_shell(config, options, std::move(callbacks), error);
  if (!shell) fail(error);
  shell_ptr = shell.get();
  host.attach(shell_ptr);

  if (guard && guard->listen_fd() >= 0) {
    // A later launch of the same user brings this window forward.
    std::thread([g = guard.get(), shell_ptr] {
      for (;;) {
        if (g->accept_launch()) shell_ptr->post([shell_ptr] { shell_ptr->focus_window(kMainWindowLabel); });
        else std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a refused peer or a failed accept
      }
    }).detach();
  }

  const int code = shell->run();
  // The window is closed: the process ends at once. The core's tasks, jobs
  // and background thread are abandoned, never waited for.
  app::end_process(code);
}

}  // namespace orv::shell
