// Problem reports waiting to be sent: one JSON file per report in the app
// data folder's `reports` folder, at most 20 of them.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orv/bedrock/report.h"
#include "orv/net/error.h"
#include "orv/net/json_record.h"

namespace orv::bedrock {

struct Pending {
  std::string id;       // "YYYYMMDD-HHMMSS-" and 8 hex digits: sorts in time order
  std::string created;  // UTC time stamp of the store
  Payload payload;

  bool operator==(const Pending&) const = default;
};
const json::Record<Pending>& json_record(json::Tag<Pending>);

inline constexpr std::size_t kMaxPendingReports = 20;

// Stores `payload` unless a waiting report has the same kind and signature
// (that one is returned unchanged), then trims the queue to the limit.
Result<Pending> save_pending_report(const std::filesystem::path& folder, const Payload& payload);

// Every readable report in the folder, oldest first; unreadable or foreign
// files are skipped.
std::vector<Pending> list_pending_reports(const std::filesystem::path& folder);

std::optional<Pending> find_pending_report(const std::filesystem::path& folder,
                                           std::string_view id);

// Removes `<id>.json`; ids with anything but ASCII letters, digits and "-"
// remove nothing. Never fails.
void delete_pending_report(const std::filesystem::path& folder, std::string_view id);

}  // namespace orv::bedrock
