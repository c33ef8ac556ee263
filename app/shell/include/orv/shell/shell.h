// What start-up needs of a desktop web-view shell. The GTK/WebKitGTK host
// implements it on Linux; a Windows host would implement the same.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orv/shell/app_config.h"

namespace orv::shell {

// One answer to a page call, as the page's promise receives it.
struct Reply {
  enum class Kind { Ok, Error, Plain };
  Kind kind = Kind::Error;
  std::string text;  // Ok: JSON result; Error: JSON error record; Plain: text
};
// Answers a page call; may be called from any thread, only the first call counts.
using ReplyFn = std::function<void(Reply)>;

struct PickFilter {
  std::string name;
  std::vector<std::string> extensions;  // without dots, lower case
};

enum class PageLoadEvent { Started, Finished };

struct ShellCallbacks {
  // Once, on the main thread, after the window exists and before its page loads.
  std::function<void()> setup;
  // The page of the web view `label` started or finished loading (main thread).
  std::function<void(std::string_view label, PageLoadEvent event)> page_load;
  // An application command from the embedded page (main thread).
  std::function<void(std::string_view name, std::string_view args_json, ReplyFn reply)> invoke;
  // The stored settings as JSON text, as `get_settings` answers them; each
  // document of the page receives them as it is served (main thread).
  std::function<std::string()> page_settings;
};

struct ShellOptions {
  bool automation = false;             // let WebDriver drive the window (tests only)
  std::vector<std::string> languages;  // preferred page languages, most wanted first
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Runs the event loop on the calling (main) thread until the window closes
  // or `exit` is called; the exit code.
  virtual int run() = 0;

  // Window operations by label; a missing window makes each a no-op. Main thread.
  virtual void show_window(std::string_view label) = 0;
  // Unminimizes, shows and focuses, each step's failure ignored.
  virtual void focus_window(std::string_view label) = 0;
  virtual void set_background(std::string_view label, Rgba colour) = 0;

  // Any thread.
  // Runs `task` on the main thread.
  virtual void post(std::function<void()> task) = 0;
  // Delivers an event to the page's listeners.
  virtual void emit(std::string_view event, std::string payload_json) = 0;
  // The native open-file dialog, run on the main thread while the calling
  // worker waits; none when cancelled or not a local path.
  virtual std::optional<std::filesystem::path> pick_file(const PickFilter& filter) = 0;
  // Ends the event loop; `run` returns `code`.
  virtual void exit(int code) = 0;
};

// The shell of this platform, with its window created from `config` (hidden).
// None, with the reason in `error`, when the display cannot be opened.
std::unique_ptr<Shell> make_shell(const AppConfig& config, const ShellOptions& options,
                                  ShellCallbacks callbacks, std::string& error);

}  // namespace orv::shell
