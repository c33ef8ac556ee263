// What the application core needs of the window shell; the GTK shell, the
// headless driver and the tests implement it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::app {

// One filter of the open-file dialog; extensions without dots, lower case.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

class Host {
 public:
  virtual ~Host() = default;
  // Delivers an event (e.g. "orvb-app-update") to the page's listeners. Any
  // thread; failures are dropped.
  virtual void emit(std::string_view event, std::string payload_json) = 0;
  // The native open-file dialog with one filter, no title, no start folder.
  // Called from a blocking-pool thread, which waits until the user closes it;
  // none when cancelled or not a usable path.
  virtual std::optional<std::filesystem::path> pick_file(const FileFilter& filter) = 0;
  // Ends the application with this exit code (after the update installer
  // started). Any thread.
  virtual void exit_app(int code) = 0;
};

}  // namespace orv::app
