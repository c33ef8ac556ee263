/*
 * Downloads one file into a part file and renames the part to the destination on success, retrying
 * across the file's URLs. Each attempt uses the URL at index attempt modulo the URL count and
 * sleeps a backoff before any retry. Files whose declared size exceeds the segment threshold first
 * try the segmented path. A failed attempt deletes its part, and when attempts run out, the last
 * error is returned tagged with the destination path.
 */
#include <system_error>
#include <thread>

#include "download_steps.h"
#include "orv/net/safe_path.h"
#include "part_file.h"

namespace orv {

namespace {

// A single mirror answering a client error will answer it again.
bool ends_attempts(const AppError& error, std::size_t url_count) {
  // Applies only to a file with one URL and an HTTP error, since there is no other URL to rotate
  // to. Any 4xx except 408 and 429 ends the attempts: 404 stops, while 429 and 503 are retried.
  if (url_count != 1 || error.kind != ErrorKind::Http) return false;
  const auto status = error.detail("status");
  return status.starts_with('4') && status != "408" && status != "429";
}

Result<std::uint64_t> run_attempt(const FileJob& job, const std::string& url) {
  const auto& config = *job.client.config;
  const auto& size = job.file.size;
  // A file with no size, or one at or below segment_threshold, goes straight to a single GET. An
  // empty optional means ranges were not served, so the same URL is fetched with one GET within
  // this attempt.
  if (size && *size > config.segment_threshold) {
    auto segmented = probe_and_segment(job, url);
    if (!segmented) return fail(std::move(segmented.error()));
    if (*segmented) return **segmented;
  }
  return download_single(job, url);
}

}  // namespace

Result<std::uint64_t> download_file(const NetClient& client, const std::filesystem::path& folder,
                                    const DownloadFile& file, ProgressCounter& progress,
                                    const std::optional<ProgressSender>& sender, std::uint64_t tag) {
  if (file.urls.empty())
    return fail(with_detail(error_new(ErrorKind::Other, "tệp không có URL"), "path", file.path));
  const auto dest = push_relative(folder, file.path);
  if (const auto parent = dest.parent_path(); !parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return fail(io_error(ec, parent));
  }
  const PartClaim part(*client.parts, dest);
  const FileJob job{client, file, part.path(), progress};
  const auto& config = *client.config;
  AppError last;
  // retries counts extra attempts: with retries 2 and two URLs, the attempts go to urls[0],
  // urls[1], urls[0].
  for (std::uint32_t attempt = 0; attempt <= config.retries; ++attempt) {
    const std::string& url = file.urls[attempt % file.urls.size()];
    if (attempt > 0) std::this_thread::sleep_for(retry_backoff(client, attempt - 1));
    auto bytes = run_attempt(job, url);
    if (bytes) {
      std::error_code ec;
      // A failed rename fails the file at once, without another attempt.
      std::filesystem::rename(job.part, dest, ec);
      if (ec) return fail(io_error(ec, dest));
      client.counters->files.fetch_add(1, std::memory_order_relaxed);
      if (sender) sender->send(FileDone{file.path, tag});
      return *bytes;
    }
    std::error_code ignored;
    // The part is removed, ignoring any error including a missing part, so the next attempt starts
    // from nothing.
    std::filesystem::remove(job.part, ignored);
    last = std::move(bytes.error());
    if (ends_attempts(last, file.urls.size())) break;
  }
  return fail(with_detail_path(std::move(last), "path", dest));
}

}  // namespace orv
