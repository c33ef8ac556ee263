// Sending problem reports: the two commands, the automatic upload of a report
// just filed, and the start-up flush of the queue.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "orv/app/state.h"
#include "orv/bedrock/report.h"
#include "orv/net/error.h"
#include "orv/net/net_client.h"
#include "runtime/runtime.h"
#include "reports/post_report.h"

namespace orv::app {

// The longest user text a manual report carries, in characters.
inline constexpr std::size_t kManualReportChars = 4000;

// The URL without its query and fragment when `value` is an absolute URL
// (scheme "://"), else `value` unchanged. Download addresses in error details
// can carry signed query strings that the redaction does not recognise.
std::string without_url_query(std::string_view value);

// Sends the queued report `id` with the `reports` setting as consent mode;
// deletes it when sent or rejected. NotFound "report not found", reason
// `reportNotFound`, for an id that is not queued. Blocking, for `deadline` at
// most beyond finding the report.
Result<ReportSendResult> report_send(const AppState& state, std::string_view id, Millis deadline = kReportDeadline);

// Builds a "launcher_error" report of "[user report] " and the first 4000
// characters of `text` and sends it once with consent "once". An upload that
// fails with `reportRetry` queues the report as sent, so that it can be sent
// later; when it cannot be queued, the failure loses its `reason`. Blocking;
// the upload ends after `deadline`, as one worth retrying.
Result<ReportSendResult> report_manual(const AppState& state, std::string_view text,
                                       Millis deadline = kReportDeadline);

// Uploads `payload` once with consent "always", for `deadline` at most; on
// any failure queues it as built in `<data_dir>/reports`. Every failure is
// dropped. Blocking.
void auto_send_report(const bedrock::Payload& payload, const std::filesystem::path& data_dir,
                      const NetClient& client, const std::string& base_url, Millis deadline = kReportDeadline);

// Starts `auto_send_report` as a detached job of `runtime` and returns at
// once: the failed command answers without waiting. When no job can be
// started the report is queued instead.
void start_auto_send(Runtime& runtime, bedrock::Payload payload, std::filesystem::path data_dir, NetClient client,
                     std::string base_url);

// Sends the queued reports oldest first with consent "always", deleting each
// one that was sent or rejected, and stops at the first other failure (an
// upload still running at `deadline` among them). Does nothing without the
// shared client. Blocking.
void flush_pending_reports(const AppState& state, Millis deadline = kReportDeadline);

}  // namespace orv::app
