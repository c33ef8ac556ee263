// Uploading one problem report to the maker's report intake.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "orv/bedrock/report.h"
#include "orv/net/error.h"
#include "orv/net/json_record.h"
#include "orv/net/net_client.h"

namespace orv::app {

// An accepted upload.
struct ReportSendResult {
  std::uint16_t status = 0;                  // 200..299
  std::optional<std::string> knownIssueUrl;  // "/known_issue/url" of the answer when it is a text
};
const json::Record<ReportSendResult>& json_record(json::Tag<ReportSendResult>);

// The intake address: the base without trailing "/" and "/api/v1/crash".
std::string report_intake_url(std::string_view base_url);

// The longest one report upload may take in all. The client's read time-out
// alone restarts with every byte, so an intake that trickles its answer
// would otherwise hold the upload, and the page waiting on it, for good.
inline constexpr Millis kReportDeadline{30'000};

// POSTs a copy of `payload` with `consent` "always" when `mode` is exactly
// "always", else "once", as compact JSON. One request, no retry, no download
// permit, ended after `deadline` in all. No answer (the deadline passing
// among the causes): Http with the client's text and reason `reportRetry`. A
// status outside 2xx: Http "report server answered HTTP <n>" with `body` (its
// first 300 characters) and reason `reportRetry` for 429 and 5xx, else
// `reportRejected`.
Result<ReportSendResult> post_report(const NetClient& client, std::string_view base_url,
                                     const bedrock::Payload& payload, std::string_view mode,
                                     Millis deadline = kReportDeadline);

}  // namespace orv::app
