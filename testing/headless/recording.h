// The platform and host of the headless driver: everything the back end would
// hand to the system (opening links and folders, starting programs and the
// game, the installer, file dialogs, ending the program) is printed as one
// {"shell":...} line instead of being done.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "orv/app/host.h"
#include "orv/bedrock/platform/platform.h"

namespace orv::headless {

// Writes whole lines to standard output, one writer at a time, flushed.
class LineOut {
 public:
  void write(std::string_view line);
  // Ends the process with `code` between two lines: a line being written is
  // finished first, and no other starts (`orv::app::end_process`).
  [[noreturn]] void end_process(int code);

 private:
  std::mutex lock_;
};

class RecordingPlatform final : public orv::bedrock::Platform {
 public:
  explicit RecordingPlatform(LineOut& out) : out_(out) {}
  std::int64_t shell_execute(std::string_view target, const std::optional<std::string>& parameters) const override;
  std::error_code start_program(const std::string& program, const std::vector<std::string>& arguments) const override;
  Status start_installer(const std::vector<std::string>& argv) const override;

 private:
  LineOut& out_;
};

class RecordingHost final : public orv::app::Host {
 public:
  explicit RecordingHost(LineOut& out) : out_(out) {}
  void emit(std::string_view event, std::string payload_json) override;
  std::optional<std::filesystem::path> pick_file(const orv::app::FileFilter& filter) override;
  void exit_app(int code) override;

 private:
  LineOut& out_;
};

}  // namespace orv::headless
