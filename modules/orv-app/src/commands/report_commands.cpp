// The report commands and the start-up flush of the report queue. Uploads
// are synchronous HTTP requests, so each runs as one blocking-pool job.
// Each job is a named local before the co_await: GCC 12 destroys a lambda
// temporary inside a co_await expression twice, releasing its captures twice.
#include "commands/commands.h"
#include "reports/report_sending.h"

namespace orv::app {

namespace {

asio::awaitable<Answer> report_send_command(TaskCall call) {
  auto job = [state = call.state, id = call.args.text("id")] { return report_send(*state, id); };
  auto result = co_await call.blocking(std::move(job));
  co_return answer_result(result);
}

asio::awaitable<Answer> report_manual_command(TaskCall call) {
  auto job = [state = call.state, text = call.args.text("text")] { return report_manual(*state, text); };
  auto result = co_await call.blocking(std::move(job));
  co_return answer_result(result);
}

asio::awaitable<void> flush_reports(CommandContext context) {
  auto job = [state = context.state] { flush_pending_reports(*state); };
  co_await context.runtime->blocking(std::move(job));
}

}  // namespace

void register_report_commands(CommandRegistry& registry) {
  registry.task("report_send", report_send_command);
  registry.task("report_manual", report_manual_command);
  registry.background(BackgroundJob::FlushPendingReports, flush_reports);
}

}  // namespace orv::app
