/*
 * Uploads one report. It POSTs a copy of the payload, with the consent set, to the intake address,
 * reading at most kMaxAnswerBytes of the answer. A failure becomes an Http error with reason
 * reportRetry or reportRejected, and callers decide by that reason whether to keep a queued
 * report. A 2xx answer may name a known issue.
 */
#include "reports/post_report.h"

#include "orv/net/text.h"

namespace orv::app {

namespace {

// The error's body detail is limited to 300 characters.
constexpr std::size_t kBodyDetailChars = 300;
// The intake answers briefly; a larger answer counts as none (reportRetry).
constexpr std::uint64_t kMaxAnswerBytes = 1u << 20;

// Counts decoded code points, not bytes, so a multi-byte character is never cut in half.
std::string first_chars(std::string_view body, std::size_t count) {
  auto cps = text::decode(body);
  if (cps.size() > count) cps.resize(count);
  return text::encode(cps);
}

// Returns none for a body that does not parse, has no /known_issue/url, or holds a non-string
// there, so the answer body never turns an accepted upload into a failure.
std::optional<std::string> known_issue_url(std::string_view body) {
  auto node = json::parse(body);
  if (!node) return std::nullopt;
  const auto plain = json::to_plain(*node);
  const auto pointer = nlohmann::json::json_pointer("/known_issue/url");
  if (!plain.contains(pointer)) return std::nullopt;
  const auto& value = plain.at(pointer);
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

std::string user_agent(const bedrock::Payload& payload) {
  return "orvanta-Bedrock/" + payload.app_version + " (windows; " + payload.arch + ")";
}

}  // namespace

const json::Record<ReportSendResult>& json_record(json::Tag<ReportSendResult>) {
  static const json::Record<ReportSendResult> record{
      "ReportSendResult",
      {json::field("status", &ReportSendResult::status, json::required),
       json::field("knownIssueUrl", &ReportSendResult::knownIssueUrl, json::optional)}};
  return record;
}

// Trailing slashes are stripped first, so "base/" and "base//" both give "base/api/v1/crash".
std::string report_intake_url(std::string_view base_url) {
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  return std::string(base_url) + "/api/v1/crash";
}

Result<ReportSendResult> post_report(const NetClient& client, std::string_view base_url,
                                     const bedrock::Payload& payload, std::string_view mode, Millis deadline) {
  // Only the copy gets the consent, so the caller's payload, which may be queued again, keeps the
  // fields it was built with.
  bedrock::Payload sent = payload;
  sent.consent = mode == "always" ? "always" : "once";
  HttpRequest request;
  request.method = "POST";
  request.url = report_intake_url(base_url);
  request.headers = {{"Content-Type", "application/json"}, {"User-Agent", user_agent(sent)}};
  request.body = json::write_compact(sent);
  request.timeout = deadline;

  auto response = http_send(client, request, kMaxAnswerBytes);
  if (!response) {
    std::string text = response.error().text;
    // For example, "text: cause1: cause2".
    for (const auto& cause : response.error().causes) text += ": " + cause;
    return fail(with_reason(error_new(ErrorKind::Http, std::move(text)), "reportRetry"));
  }
  const long status = response->status;
  if (status < 200 || status > 299) {
    // For example, 503 and 429 give reportRetry, while 404 gives reportRejected.
    const bool retry = status >= 500 || status == 429;
    auto error = error_new(ErrorKind::Http, "report server answered HTTP " + std::to_string(status));
    error = with_detail_string(std::move(error), "body", first_chars(response->body, kBodyDetailChars));
    return fail(with_reason(std::move(error), retry ? "reportRetry" : "reportRejected"));
  }
  // The cast cannot overflow, because the status is 200 to 299 here.
  return ReportSendResult{static_cast<std::uint16_t>(status), known_issue_url(response->body)};
}

}  // namespace orv::app
