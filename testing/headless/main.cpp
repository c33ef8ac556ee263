// orvb-headless: the real back end without a window, for tests.
//
// Reads one call per line from standard input, {"id":N,"cmd":"name","args":{...}},
// and prints one line per answer, event and recorded system action:
//   {"id":N,"ok":<result>}   {"id":N,"err":<error record or plain text>}
//   {"event":"<name>","payload":<json>}   {"shell":"<op>",...}
// The id is echoed and the arguments handed on as the text they came in, as
// the window's bridge hands them on. At the end of input it waits for the
// running tasks and jobs, at most orv::app::kShutdownGrace, then exits 0.
// Background work still running then is abandoned, as closing the window
// abandons it; a call still unanswered is named on standard error, one line
// each, and the driver exits orv::headless::kUnansweredExit.
// The environment is read as the program reads it (ORVB_HOME,
// ORVB_BEDROCK_DATA, ORVB_FIXTURE_PACKAGES, ...).
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "call_line.h"
#include "orv/app/app.h"
#include "orv/app/recovery.h"
#include "pending_calls.h"
#include "recording.h"

namespace {

using orv::app::Answer;

std::string answer_line(const std::string& id, const Answer& answer) {
  const std::string head = "{\"id\":" + id + ",";
  switch (answer.kind) {
    case Answer::Kind::Ok: return head + "\"ok\":" + answer.text + "}";
    case Answer::Kind::Error: return head + "\"err\":" + answer.text + "}";
    case Answer::Kind::Plain:
      return head + "\"err\":" + nlohmann::json(answer.text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
             "}";
  }
  return head + "\"err\":null}";
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  orv::headless::LineOut out;
  orv::headless::PendingCalls pending;
  orv::headless::RecordingPlatform platform(out);
  orv::headless::RecordingHost host(out);
  auto app = orv::app::App::create(platform, host);
  // As the window's start-up does: finish interrupted profile switches (and
  // fill the detection cache) before the first call is read.
  orv::app::recover_switches_at_start(*app->state());

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    orv::headless::CallLine call = orv::headless::read_call_line(line);
    if (!call.command) {
      out.write(answer_line(call.id, orv::app::plain_answer("not a call: expected {\"id\":N,\"cmd\":\"name\",\"args\":{...}}")));
      continue;
    }
    const std::uint64_t ticket = pending.open({call.id, *call.command});
    app->dispatch(*call.command, call.args,
                  orv::app::Responder([&out, &pending, ticket, id = call.id](Answer answer) {
                    pending.settle(ticket, [&] { out.write(answer_line(id, answer)); });
                  }));
  }
  // Past the bound the threads still running use the App, the output and
  // the pending calls: the process ends around them instead of freeing any.
  if (!app->wait_idle_for(orv::app::kShutdownGrace)) pending.end_process(out, orv::app::kShutdownGrace);
  app.reset();
  return 0;
}
