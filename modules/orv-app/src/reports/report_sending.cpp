/*
 * Sends problem reports through post_report, using the reports folder as a queue of pending
 * payloads. The failure reason decides what happens to the queue: a sent or rejected report is
 * deleted, and a report that failed with reportRetry is kept or queued. The manual command builds
 * a fresh report, while the automatic upload and the start-up flush send with consent "always".
 */
#include "reports/report_sending.h"

#include "orv/app/records.h"
#include "orv/bedrock/report_queue.h"
#include "orv/net/text.h"

namespace orv::app {

namespace {

namespace fs = std::filesystem;

fs::path reports_folder(const AppState& state) { return state.data_dir / "reports"; }

std::optional<std::string> settings_game_version(const AppState& state) {
  const auto detection = state.cached_detection(false);
  const auto* install = bedrock::find_install(detection, state.settings_channel());
  if (!install || install->game_version.empty()) return std::nullopt;
  return install->game_version;
}

std::string first_chars(std::string_view text, std::size_t count) {
  auto cps = text::decode(text);
  if (cps.size() > count) cps.resize(count);
  return text::encode(cps);
}

}  // namespace

std::string without_url_query(std::string_view value) {
  const auto sep = value.find("://");
  // A "://" at position 0 means an empty scheme, so the value is left as it is.
  if (sep == std::string_view::npos || sep == 0) return std::string(value);
  for (std::size_t i = 0; i < sep; ++i) {
    const char c = value[i];
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!(alpha || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))))
      return std::string(value);
  }
  // The search starts after "://"; when there is no '?' or '#', the npos length keeps the whole
  // value.
  return std::string(value.substr(0, value.find_first_of("?#", sep + 3)));
}

Result<ReportSendResult> report_send(const AppState& state, std::string_view id, Millis deadline) {
  const fs::path folder = reports_folder(state);
  auto pending = bedrock::find_pending_report(folder, id);
  if (!pending)
    return fail(with_reason(error_new(ErrorKind::NotFound, "report not found"), "reportNotFound"));
  auto client = state.shared_net_client();
  if (!client) return fail(std::move(client.error()));
  const std::string mode = state.settings_snapshot().reports;
  auto sent = post_report(*client, bedrock::report_base_url(state.platform()), pending->payload, mode, deadline);
  // A reportRetry failure, or a missing client, leaves the report queued for a later try.
  if (sent || sent.error().reason() == "reportRejected") bedrock::delete_pending_report(folder, pending->id);
  return sent;
}

Result<ReportSendResult> report_manual(const AppState& state, std::string_view text, Millis deadline) {
  const auto version = settings_game_version(state);
  // The prefix is added outside the 4000-character limit.
  const std::string report_text = "[user report] " + first_chars(text, kManualReportChars);
  const auto install_id = bedrock::load_or_create_install_id(state.data_dir);
  const auto payload =
      bedrock::build_report(state.platform(), "launcher_error", report_text, kAppVersion, version, install_id);
  auto client = state.shared_net_client();
  if (!client) return fail(std::move(client.error()));
  auto sent = post_report(*client, bedrock::report_base_url(state.platform()), payload, "once", deadline);
  if (sent || sent.error().reason() != "reportRetry") return sent;
  // `reportRetry` tells the user the report waits to be sent later: queue
  // it as it was sent, or take that promise back when it cannot be queued.
  if (!bedrock::save_pending_report(reports_folder(state), payload)) sent.error().context.erase("reason");
  return sent;
}

void auto_send_report(const bedrock::Payload& payload, const fs::path& data_dir, const NetClient& client,
                      const std::string& base_url, Millis deadline) {
  // Any failure is queued, reportRejected included.
  if (post_report(client, base_url, payload, "always", deadline)) return;
  (void)bedrock::save_pending_report(data_dir / "reports", payload);
}

void start_auto_send(Runtime& runtime, bedrock::Payload payload, fs::path data_dir, NetClient client,
                     std::string base_url) {
  // Copies, so the report is still here when no job could be started.
  const bool started = runtime.detach_blocking(
      [payload, data_dir, client = std::move(client), base_url = std::move(base_url)] {
        auto_send_report(payload, data_dir, client, base_url);
      });
  // No job to send on: keep the report for the next start instead.
  if (!started) (void)bedrock::save_pending_report(data_dir / "reports", payload);
}

// Each upload may take up to the full deadline, so n reports can take n times the deadline.
// Stopping at the first retry-worthy failure leaves that report and all later ones queued for the
// next start.
void flush_pending_reports(const AppState& state, Millis deadline) {
  auto client = state.shared_net_client();
  if (!client) return;
  const fs::path folder = reports_folder(state);
  for (const auto& pending : bedrock::list_pending_reports(folder)) {
    auto sent =
        post_report(*client, bedrock::report_base_url(state.platform()), pending.payload, "always", deadline);
    if (!sent && sent.error().reason() != "reportRejected") return;
    bedrock::delete_pending_report(folder, pending.id);
  }
}

}  // namespace orv::app
