// The report commands and the start-up flush of the report queue. Uploads
// are synchronous HTTP requests, so each runs as one blocking-pool job.
#include "commands/commands.h"
#include "reports/report_sending.h"

namespace orv::app {

namespace {

asio::awaitable<Answer> report_send_command(TaskCall call) {
  auto result = co_await call.blocking(
      [state = call.state, id = call.args.text("id")] { return report_send(*state, id); });
  co_return answer_result(result);
}

asio::awaitable<Answer> report_manual_command(TaskCall call) {
  auto result = co_await call.blocking(
      [state = call.state, text = call.args.text("text")] { return report_manual(*state, text); });
  co_return answer_result(result);
}

asio::awaitable<void> flush_reports(CommandContext context) {
  co_await context.runtime->blocking([state = context.state] { flush_pending_reports(*state); });
}

}  // namespace

void register_report_commands(CommandRegistry& registry) {
  registry.task("report_send", report_send_command);
  registry.task("report_manual", report_manual_command);
  registry.background(BackgroundJob::FlushPendingReports, flush_reports);
}

}  // namespace orv::app
