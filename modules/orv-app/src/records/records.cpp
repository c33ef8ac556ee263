/*
 * Describes the app's records for the JSON layer. Each description is a function-local static
 * built on first use and returned by reference thereafter. Errors are written as compact JSON with
 * the fields code, message and context, where code comes from error_code.
 */
#include "orv/app/records.h"

#include "orv/net/text.h"

namespace orv::app {

const json::Record<AppInfo>& json_record(json::Tag<AppInfo>) {
  static const json::Record<AppInfo> r{"AppInfo",
                                       {json::field("productName", &AppInfo::product_name, json::required),
                                        json::field("version", &AppInfo::version, json::required),
                                        json::field("dataDir", &AppInfo::data_dir, json::required)}};
  return r;
}

const json::Record<Places>& json_record(json::Tag<Places>) {
  static const json::Record<Places> r{"Places",
                                      {json::field("packsRoot", &Places::packs_root, json::optional),
                                       json::field("worldsDir", &Places::worlds_dir, json::optional)}};
  return r;
}

const json::Record<DetectResult>& json_record(json::Tag<DetectResult>) {
  static const json::Record<DetectResult> r{
      "DetectResult",
      {json::field("detection", &DetectResult::detection, json::required),
       json::field("places", &DetectResult::places, json::required),
       json::field("gameRunning", &DetectResult::game_running, json::required),
       json::field("channel", &DetectResult::channel, json::required)}};
  return r;
}

const json::Record<AppUpdateStatus>& json_record(json::Tag<AppUpdateStatus>) {
  static const json::Record<AppUpdateStatus> r{
      "AppUpdateStatus",
      {json::field("state", &AppUpdateStatus::state, json::required),
       json::field("current", &AppUpdateStatus::current, json::required),
       json::field("latest", &AppUpdateStatus::latest, json::optional),
       json::field("rollout", &AppUpdateStatus::rollout, json::optional),
       json::field("bucket", &AppUpdateStatus::bucket, json::required),
       json::field("notes", &AppUpdateStatus::notes, json::optional),
       json::field("error", &AppUpdateStatus::error, json::optional)}};
  return r;
}

// Each error kind maps to a fixed camel-case code, such as UnsafePath to "unsafePath".
std::string_view error_code(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Network: return "network";
    case ErrorKind::Http: return "http";
    case ErrorKind::HashMismatch: return "hashMismatch";
    case ErrorKind::SizeMismatch: return "sizeMismatch";
    case ErrorKind::Io: return "io";
    case ErrorKind::Parse: return "parse";
    case ErrorKind::UnsafePath: return "unsafePath";
    case ErrorKind::NotFound: return "notFound";
    case ErrorKind::Unsupported: return "unsupported";
    case ErrorKind::Offline: return "offline";
    case ErrorKind::Process: return "process";
    case ErrorKind::Database: return "database";
    case ErrorKind::Other: return "other";
  }
  // Reached only for a value outside the listed kinds, which is reported as "other".
  return "other";
}

std::string error_record_json(const AppError& error) {
  json::Ordered context = json::Ordered::object();
  // json::Ordered keeps insertion order, so the output's keys follow the context's order.
  for (const auto& [key, value] : error.context) context[key] = value;  // the map is already in key order
  json::Ordered record = json::Ordered::object();
  // For example, a Network error with reason dns is written as
  // {"code":"network","message":"...","context":{"reason":"dns"}}.
  record["code"] = error_code(error.kind);
  record["message"] = error.message;
  record["context"] = std::move(context);
  // The dump is compact, keeps non-ASCII characters as they are, and replaces invalid UTF-8
  // instead of throwing.
  return record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Checks the path's native string form.
bool path_is_utf8(const std::filesystem::path& path) { return text::is_valid_utf8(path.native()); }

}  // namespace orv::app
