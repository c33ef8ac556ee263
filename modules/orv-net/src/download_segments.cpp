/*
 * Fetches a large file as parallel byte ranges. probe_and_segment first requests bytes=0-0; only a
 * 206 whose Content-Range ends in a parseable total counts as range support, and that total must
 * equal the declared size. It then creates the part at full length, and run_segments splits the
 * file into segment_count ranges, each fetched on its own thread by download_segment. Its
 * SegmentSink checks the 206 status and the exact Content-Range before writing pieces at their
 * offsets. Finally the whole part is hashed from disk and checked for size and digests.
 */
#include <charconv>
#include <exception>
#include <thread>
#include <vector>

#include "download_steps.h"
#include "orv/net/text.h"
#include "http_transfer.h"
#include "part_file.h"

namespace orv {

namespace {

// Visible ASCII and tabs only; anything else counts as no header.
std::string_view header_text(std::string_view value) {
  // Any byte outside 0x20..0x7e other than a tab empties the whole value, which the callers then
  // treat as a missing or wrong range.
  for (unsigned char c : value)
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return {};
  return value;
}

std::optional<std::uint64_t> parse_u64(std::string_view s) { return text::parse_int<std::uint64_t>(s); }

// "bytes START-END/TOTAL" exactly as asked (TOTAL may be "*").
bool is_range_asked(std::string_view value, std::uint64_t start, std::uint64_t end, std::uint64_t total) {
  const std::string asked = "bytes " + std::to_string(start) + "-" + std::to_string(end) + "/";
  if (!text::iequals_ascii(value.substr(0, asked.size()), asked)) return false;
  const auto rest = value.substr(asked.size());
  return rest == "*" || rest == std::to_string(total);
}

class ProbeSink : public ResponseSink {
 public:
  // Any status but 206 stops the transfer at the head, so a server that ignores Range does not
  // stream the whole file into the probe.
  Verdict on_head(const HttpResponse& head) override {
    status = head.status;
    content_range = std::string(header_text(head.header("Content-Range")));
    return status == 206 ? Verdict::Continue : Verdict::Stop;
  }
  Verdict on_piece(std::span<const char>) override { return Verdict::Continue; }
  long status = 0;
  std::string content_range;
};

class SegmentSink : public FailingSink {
 public:
  SegmentSink(const FileJob& job, const std::string& url, std::uint64_t start, std::uint64_t end,
              std::uint64_t total)
      : job_(job), url_(url), start_(start), end_(end), total_(total) {}

  Verdict on_head(const HttpResponse& head) override {
    // Any status other than 206, such as a 200 carrying the whole file, fails the segment.
    if (head.status != 206) {
      return stop(with_detail(error_new(ErrorKind::Http, "phân đoạn trả HTTP " + http_status_text(head.status)),
                              "url", url_));
    }
    // Bytes of another range written at this offset would corrupt the file.
    const auto range = header_text(head.header("Content-Range"));
    if (!is_range_asked(range, start_, end_, total_)) {
      auto e = with_detail(error_new(ErrorKind::Http, "phân đoạn trả sai khoảng byte"), "url", url_);
      e = with_detail_string(std::move(e), "expected",
                             "bytes " + std::to_string(start_) + "-" + std::to_string(end_) + "/" +
                                 std::to_string(total_));
      return stop(with_detail(std::move(e), "actual", range));
    }
    // Reopens the part that probe_and_segment created and sized, so each segment thread writes
    // through its own handle at absolute offsets.
    auto part = PartFile::open_existing(job_.part);
    if (!part) return stop(std::move(part.error()));
    part_.emplace(std::move(*part));
    return Verdict::Continue;
  }

  Verdict on_piece(std::span<const char> piece) override {
    // Both ends are inclusive, so 0-99 expects 100 bytes. A piece that would pass that count stops
    // the transfer before it is written; short bodies are caught in download_segment.
    const std::uint64_t expected = end_ - start_ + 1;
    if (written + piece.size() > expected) return stop(size_mismatch(url_, expected, written + piece.size()));
    if (auto w = part_->write_at(piece, start_ + written); !w) return stop(std::move(w.error()));
    written += piece.size();
    job_.client.counters->bytes.fetch_add(piece.size(), std::memory_order_relaxed);
    return Verdict::Continue;
  }

  std::uint64_t written = 0;

 private:
  const FileJob& job_;
  const std::string& url_;
  std::uint64_t start_, end_, total_;
  std::optional<PartFile> part_;
};

AppError broken_task(std::string_view what) {
  return error_new(ErrorKind::Other, "tác vụ phân đoạn hỏng: " + std::string(what));
}

struct Range {
  std::uint64_t start, end;
};

// The chunk size is rounded up so the ranges cover total, and the last range may be shorter. For
// total 10 and count 4, chunk 3 gives 0-2, 3-5, 6-8 and 9-9; for count 6, chunk 2 gives only five
// ranges. Total 0 gives no ranges, and count 0 acts as 1.
std::vector<Range> split_ranges(std::uint64_t total, std::uint64_t count) {
  const std::uint64_t k = std::max<std::uint64_t>(count, 1);
  const std::uint64_t chunk = total / k + (total % k != 0);
  std::vector<Range> out;
  for (std::uint64_t i = 0; i < k && chunk > 0 && i * chunk < total; ++i)
    out.push_back({i * chunk, std::min((i + 1) * chunk, total) - 1});
  return out;
}

// Every segment runs on its own thread; all are waited for, and the first
// failure in range order is the attempt's.
Result<std::uint64_t> run_segments(const FileJob& job, const std::string& url, std::uint64_t total) {
  const auto ranges = split_ranges(total, job.client.config->segment_count);
  // A slot still empty after the joins is reported as a broken task.
  std::vector<std::optional<Result<std::uint64_t>>> results(ranges.size());
  std::vector<std::thread> tasks;
  tasks.reserve(ranges.size());
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    try {
      // The thread body catches its own exceptions, because one escaping a std::thread would
      // terminate the program; a failure to start the thread is stored in the same slot.
      tasks.emplace_back([&, i] {
        try {
          results[i] = download_segment(job, url, ranges[i].start, ranges[i].end, total);
        } catch (const std::exception& e) {
          results[i] = fail(broken_task(e.what()));
        }
      });
    } catch (const std::exception& e) {
      results[i] = fail(broken_task(e.what()));
    }
  }
  // Every thread is joined before results are read, even when one failed early, because the
  // threads reference this function's locals.
  for (auto& t : tasks) t.join();
  std::uint64_t sum = 0;
  std::optional<AppError> first;
  for (auto& r : results) {
    // Only successes are summed, and the first failure in range order becomes the attempt's error.
    if (!r) r = fail(broken_task("không có kết quả"));
    if (*r) {
      sum += **r;
    } else if (!first) {
      first = std::move(r->error());
    }
  }
  if (first) return fail(std::move(*first));
  return sum;
}

}  // namespace

Result<std::optional<std::uint64_t>> probe_and_segment(const FileJob& job, const std::string& url) {
  std::string content_range;
  {
    // Scoping the probe's Permit to this block ends it before the segment threads create their
    // own.
    Permit permit(*job.client.semaphore);
    job.client.counters->requests.fetch_add(1, std::memory_order_relaxed);
    ProbeSink sink;
    const auto probe = file_request(job, url, {{"Range", "bytes=0-0"}});
    auto head = http_transfer(job.client, probe, sink);
    // A failure while reading the probe's own body does not matter.
    if (!head && sink.status == 0) return fail(net_error(head.error(), url));
    // Returning an empty optional makes the caller fall back to one GET.
    if (sink.status != 206) return std::optional<std::uint64_t>{};
    content_range = std::move(sink.content_range);
  }
  const auto slash = content_range.rfind('/');
  const auto total = parse_u64(slash == std::string::npos ? std::string_view{}
                                                          : std::string_view(content_range).substr(slash + 1));
  if (!total) return std::optional<std::uint64_t>{};
  const std::uint64_t size = job.file.size.value_or(0);
  // A mismatch fails the attempt instead of falling back; a file with no declared size compares as
  // 0.
  if (*total != size) return fail(size_mismatch(url, size, *total));

  {
    // The handle that creates and sizes the part goes out of scope before the segments reopen the
    // file.
    auto part = PartFile::create(job.part);
    if (!part) return fail(std::move(part.error()));
    if (auto s = part->set_length(*total); !s) return fail(std::move(s.error()));
  }
  auto sum = run_segments(job, url, *total);
  if (!sum) return fail(std::move(sum.error()));
  // Progress on this path is added in one step, and only after every segment has succeeded.
  job.progress.fetch_add(*sum, std::memory_order_relaxed);

  // The file is hashed from disk because segments are written out of order and are not hashed
  // while streaming.
  auto hashed = hash_file(job.part, job.file.digests);
  if (!hashed) return fail(std::move(hashed.error()));
  if (hashed->size != *total) return fail(size_mismatch(url, *total, hashed->size));
  if (auto v = verify_hashes(job.file.digests, hashed->digests, url); !v) return fail(std::move(v.error()));
  return std::optional<std::uint64_t>(*sum);
}

Result<std::uint64_t> download_segment(const FileJob& job, const std::string& url, std::uint64_t start,
                                       std::uint64_t end, std::uint64_t total) {
  // Each segment holds its own permit for the whole request.
  Permit permit(*job.client.semaphore);
  job.client.counters->requests.fetch_add(1, std::memory_order_relaxed);
  SegmentSink sink(job, url, start, end, total);
  const auto request =
      file_request(job, url, {{"Range", "bytes=" + std::to_string(start) + "-" + std::to_string(end)}});
  auto head = http_transfer(job.client, request, sink);
  // The sink's error takes precedence, so a bad range, size or write is reported as such rather
  // than as a network error.
  if (sink.error) return fail(std::move(*sink.error));
  if (!head) return fail(net_error(head.error(), url));
  const std::uint64_t expected = end - start + 1;
  // Catches a body that ended before covering the whole range.
  if (sink.written != expected) return fail(size_mismatch(url, expected, sink.written));
  return sink.written;
}

}  // namespace orv
