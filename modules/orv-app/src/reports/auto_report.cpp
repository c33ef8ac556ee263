#include "reports/auto_report.h"

#include "orv/app/records.h"
#include "orv/bedrock/report.h"
#include "orv/bedrock/report_queue.h"
#include "reports/report_sending.h"

namespace orv::app {

namespace bedrock = orv::bedrock;

namespace {

// The settings' channel as the report reads it: "preview" or the release game.
std::optional<std::string> game_version(const AppState& state, const Settings& settings) {
  const auto channel =
      settings.channel == "preview" ? bedrock::Channel::Preview : bedrock::Channel::Release;
  const auto detection = state.cached_detection(false);
  const auto* install = bedrock::find_install(detection, channel);
  if (!install || install->game_version.empty()) return std::nullopt;
  return install->game_version;
}

}  // namespace

bool auto_report_skipped(const Settings& settings, const AppError& error) {
  if (settings.reports == "off") return true;
  if (error.kind == ErrorKind::Network || error.kind == ErrorKind::Offline) return true;
  const auto reason = error.reason();
  return reason == "badExtension" || reason == "gameRunning" || reason == "cancelled";
}

std::string auto_report_text(const AppError& error) {
  std::string text = "[" + std::string(kind_name(error.kind)) + "] " + error.message + " | ";
  bool first = true;
  for (const auto& [key, value] : error.context) {
    if (!first) text += " | ";
    first = false;
    // Signed download addresses hide tokens the redaction cannot see.
    text += key + "=" + without_url_query(value);
  }
  return text;
}

void auto_report_failure(const AppState& state, Runtime& runtime, std::string_view kind, const AppError& error) {
  const auto settings = state.settings_snapshot();
  if (auto_report_skipped(settings, error)) return;
  auto version = game_version(state, settings);
  auto install_id = bedrock::load_or_create_install_id(state.data_dir);
  auto payload = bedrock::build_report(state.platform(), kind, auto_report_text(error), kAppVersion,
                                       version, install_id);
  // "always" sends at once (queued only when that fails); without a client,
  // and for any other setting, the report waits in the queue.
  if (settings.reports == "always") {
    if (auto client = state.shared_net_client()) {
      start_auto_send(runtime, std::move(payload), state.data_dir, std::move(*client),
                      bedrock::report_base_url(state.platform()));
      return;
    }
  }
  (void)bedrock::save_pending_report(state.data_dir / "reports", payload);
}

}  // namespace orv::app
