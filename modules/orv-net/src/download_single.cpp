/*
 * Downloads a file with one GET, writing and hashing each piece as it arrives. SingleSink creates
 * the part and the hasher only after a 2xx head, then appends and counts each piece and stops once
 * more bytes arrive than the declared size. download_single then syncs the part, checks the exact
 * size and compares the streamed digests with the expected ones.
 */
#include <optional>

#include "download_steps.h"
#include "http_transfer.h"
#include "part_file.h"

namespace orv {

namespace {

class SingleSink : public FailingSink {
 public:
  SingleSink(const FileJob& job, const std::string& url) : job_(job), url_(url) {}

  Verdict on_head(const HttpResponse& head) override {
    // A non-2xx head is an error, so an error page is never written into the part.
    if (head.status < 200 || head.status > 299) return stop(http_status_error(head.status, url_));
    auto part = PartFile::create(job_.part);
    if (!part) return stop(std::move(part.error()));
    part_.emplace(std::move(*part));
    hasher_.emplace(job_.file.digests);
    return Verdict::Continue;
  }

  Verdict on_piece(std::span<const char> piece) override {
    hasher_->update(piece.data(), piece.size());
    if (auto w = part_->append(piece); !w) return stop(std::move(w.error()));
    written_ += piece.size();
    job_.client.counters->bytes.fetch_add(piece.size(), std::memory_order_relaxed);
    job_.progress.fetch_add(piece.size(), std::memory_order_relaxed);
    const auto& size = job_.file.size;
    // The check runs after the piece is written and counted, so the overflowing piece is already
    // on disk and in the counters; a short body is caught after the transfer.
    if (size && written_ > *size) return stop(size_mismatch(url_, *size, written_));
    return Verdict::Continue;
  }

  std::optional<PartFile> part_;
  std::optional<MultiHasher> hasher_;
  std::uint64_t written_ = 0;

 private:
  const FileJob& job_;
  const std::string& url_;
};

}  // namespace

Result<std::uint64_t> download_single(const FileJob& job, const std::string& url) {
  Permit permit(*job.client.semaphore);
  job.client.counters->requests.fetch_add(1, std::memory_order_relaxed);
  SingleSink sink(job, url);
  auto head = http_transfer(job.client, file_request(job, url), sink);
  permit.release();  // the transfer is over; syncing and checking need no connection
  if (sink.error) return fail(std::move(*sink.error));
  if (!head) return fail(net_error(head.error(), url));
  // A transfer that ended without a 2xx head never created the part.
  if (!sink.part_) return fail(error_new(ErrorKind::Other, "tệp tạm không được tạo"));
  if (auto s = sink.part_->sync(); !s) return fail(std::move(s.error()));
  // The handle is dropped before the checks.
  sink.part_.reset();
  const auto& size = job.file.size;
  if (size && *size != sink.written_) return fail(size_mismatch(url, *size, sink.written_));
  // hasher_ is always set when part_ is, since on_head fills both together.
  if (auto v = verify_hashes(job.file.digests, sink.hasher_->finish(), url); !v) return fail(std::move(v.error()));
  return sink.written_;
}

}  // namespace orv
