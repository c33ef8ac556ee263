#include "orv/bedrock/report_queue.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "orv/bedrock/fsutil.h"
#include "orv/bedrock/random.h"
#include "orv/net/file_read.h"
#include "orv/net/file_write.h"

namespace orv::bedrock {

namespace {

std::string new_report_id() {
  char suffix[9];
  std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random_u64() & 0xFFFFFFFFu));
  return now_stamp() + "-" + suffix;
}

// A queued report holds at most 8,000 bytes of text and a few short fields;
// a file larger than this is no report of ours and is skipped.
constexpr std::uint64_t kQueueFileCap = 1ull << 20;

std::optional<Pending> read_pending(const std::filesystem::path& file) {
  auto body = read_file_capped(file, kQueueFileCap);
  if (!body) return std::nullopt;
  auto pending = json::read<Pending>(*body);
  if (!pending) return std::nullopt;
  return std::move(*pending);
}

bool same_failure(const Payload& a, const Payload& b) {
  return a.kind == b.kind && a.signature == b.signature;
}

bool is_queue_id(std::string_view id) {
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

}  // namespace

const json::Record<Pending>& json_record(json::Tag<Pending>) {
  static const json::Record<Pending> record{
      "Pending",
      {json::field("id", &Pending::id, json::required),
       json::field("created", &Pending::created, json::required),
       json::field("payload", &Pending::payload, json::required)}};
  return record;
}

Result<Pending> save_pending_report(const std::filesystem::path& folder, const Payload& payload) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(io_error(ec, folder));

  for (auto& waiting : list_pending_reports(folder))
    if (same_failure(waiting.payload, payload)) return std::move(waiting);

  Pending pending;
  pending.id = new_report_id();
  pending.created = now_stamp();
  pending.payload = payload;
  // A new file under a new name: anything already there (another report, a
  // FIFO, a link) fails the save instead of being opened, so no report is
  // overwritten and nothing can hold the save up.
  if (auto written = write_new_file(folder / (pending.id + ".json"), json::write_pretty(pending)); !written)
    return fail(std::move(written.error()));

  auto queue = list_pending_reports(folder);
  for (std::size_t i = 0; queue.size() - i > kMaxPendingReports; ++i)
    delete_pending_report(folder, queue[i].id);
  return pending;
}

std::vector<Pending> list_pending_reports(const std::filesystem::path& folder) {
  std::vector<Pending> queue;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return queue;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    if (auto pending = read_pending(it->path())) queue.push_back(std::move(*pending));
  }
  std::stable_sort(queue.begin(), queue.end(),
                   [](const Pending& a, const Pending& b) { return a.id < b.id; });
  return queue;
}

std::optional<Pending> find_pending_report(const std::filesystem::path& folder,
                                           std::string_view id) {
  for (auto& pending : list_pending_reports(folder))
    if (pending.id == id) return std::move(pending);
  return std::nullopt;
}

void delete_pending_report(const std::filesystem::path& folder, std::string_view id) {
  if (!is_queue_id(id)) return;
  // unlink, not remove: a folder that happens to carry the name is not a
  // queued report and stays. Failures are ignored.
  const auto file = folder / (std::string(id) + ".json");
  (void)::unlink(file.c_str());
}

}  // namespace orv::bedrock
