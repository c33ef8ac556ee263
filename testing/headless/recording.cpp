/*
 * Turns each system action the back end asks for into one compact JSON line on the shared
 * `LineOut`, and reports success without doing the action. Records use `ordered_json`, so keys
 * print in the order they are written. Invalid UTF-8 in strings is replaced when the record is
 * dumped, not thrown on. `LineOut` lets one writer at a time through its mutex.
 */
#include "recording.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "orv/app/process_end.h"
#include "orv/bedrock/platform/process.h"

namespace orv::headless {

namespace {

std::string line_of(const nlohmann::ordered_json& record) {
  return record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

void LineOut::write(std::string_view line) {
  std::lock_guard hold(lock_);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  // The line is flushed at once, so a reader of the pipe sees each line as it is written and
  // nothing is left buffered when the process ends.
  std::fflush(stdout);
}

void LineOut::end_process(int code) {
  // The lock is never released: a line being written finishes first, and any later write blocks
  // until the process is gone.
  lock_.lock();  // held until the process has ended
  orv::app::end_process(code);
}

std::int64_t RecordingPlatform::shell_execute(std::string_view target,
                                              const std::optional<std::string>& parameters) const {
  nlohmann::ordered_json line{{"shell", "open"}, {"target", target}};
  // With no parameters the key still appears, with the value null.
  line["parameters"] = parameters ? nlohmann::ordered_json(*parameters) : nlohmann::ordered_json(nullptr);
  out_.write(line_of(line));
  return orv::bedrock::kShellOpenOk;
}

std::error_code RecordingPlatform::start_program(const std::string& program,
                                                 const std::vector<std::string>& arguments) const {
  out_.write(line_of({{"shell", "start"}, {"program", program}, {"args", arguments}}));
  return {};
}

Status RecordingPlatform::start_installer(const std::vector<std::string>& argv) const {
  out_.write(line_of({{"shell", "spawn"}, {"argv", argv}}));
  return {};
}

void RecordingHost::emit(std::string_view event, std::string payload_json) {
  auto payload = nlohmann::ordered_json::parse(payload_json, nullptr, false);
  // Parsing is done without exceptions, so invalid text gives a discarded value and no line is
  // written.
  if (payload.is_discarded()) return;  // an event the page could not read is dropped
  out_.write(line_of({{"event", event}, {"payload", payload}}));
}

std::optional<std::filesystem::path> RecordingHost::pick_file(const orv::app::FileFilter& filter) {
  // There is nobody to pick: the dialog is printed and counts as cancelled.
  out_.write(line_of({{"shell", "pick_file"}, {"filter", {{"name", filter.name}, {"extensions", filter.extensions}}}}));
  return std::nullopt;
}

// The request is only printed; this method does not end the process.
void RecordingHost::exit_app(int code) { out_.write(line_of({{"shell", "exit"}, {"code", code}})); }

}  // namespace orv::headless
