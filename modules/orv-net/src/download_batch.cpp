/*
 * Downloads a list of files on a pool of threads while a separate thread reports progress every
 * half second. download_files sums the declared sizes and starts progress_ticker when a sender is
 * given. It then has run_on_threads call JobRunner::work on up to twice the configured
 * parallelism; each call takes the next file index from a shared atomic and appends that file's
 * result under a mutex. Once the pool ends, the StopSignal ends the ticker, one last Progress
 * event with zero speed is sent, and the results become a summary or the first failure annotated
 * with the failure count.
 */
#include <algorithm>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>

#include "orv/net/download.h"

namespace orv {

// The flag is set under the mutex before notifying, so a waiter that tests the predicate just
// before it blocks cannot miss the stop.
void StopSignal::notify() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}

// Returns true as soon as notify has run, even if that was before this call, and false when the
// wait times out; the predicate also absorbs spurious wakeups.
bool StopSignal::wait_for(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, wait, [&] { return stopped_; });
}

namespace {

constexpr std::chrono::milliseconds kTick{500};

// Elapsed time below 0.001 s counts as 0.001, so 5000 bytes at 0 s gives 5,000,000. A quotient at
// or above the uint64 maximum, or one that is not a number, fails the negated less-than and
// returns the maximum instead of an out-of-range conversion.
std::uint64_t average_speed(std::uint64_t bytes, double seconds) {
  const double speed = static_cast<double>(bytes) / std::max(seconds, 0.001);
  constexpr auto top = std::numeric_limits<std::uint64_t>::max();
  if (!(speed < static_cast<double>(top))) return top;
  return static_cast<std::uint64_t>(speed);
}

// The file jobs of a batch: the next file in list order goes to whichever
// worker is free, results are kept in the order the files finish.
class JobRunner {
 public:
  JobRunner(const NetClient& client, const std::filesystem::path& folder, const std::vector<DownloadFile>& files,
            ProgressCounter& progress, const std::optional<ProgressSender>& sender, std::uint64_t tag)
      : client_(client), folder_(folder), files_(files), progress_(progress), sender_(sender), tag_(tag) {}

  // fetch_add gives every file index to exactly one thread, and a thread returns once the index
  // passes the end. Results are stored in finish order, not list order, so they cannot be paired
  // with files by position.
  void work() {
    for (;;) {
      const std::size_t i = next_.fetch_add(1);
      if (i >= files_.size()) return;
      auto result = run_one(files_[i]);
      std::lock_guard lock(mutex_);
      finished_.push_back(std::move(result));
    }
  }

  // Moves the vector out without taking the lock, so it may only be called after every work call
  // has returned.
  std::vector<Result<std::uint64_t>> take_results() { return std::move(finished_); }

 private:
  // An exception from download_file becomes an Other error, so it cannot escape a worker thread
  // and terminate the program.
  Result<std::uint64_t> run_one(const DownloadFile& file) {
    try {
      return download_file(client_, folder_, file, progress_, sender_, tag_);
    } catch (const std::exception& e) {
      return fail(error_new(ErrorKind::Other, e.what()));
    }
  }

  // These references bind to the caller's objects, which must outlive the runner.
  const NetClient& client_;
  const std::filesystem::path& folder_;
  const std::vector<DownloadFile>& files_;
  ProgressCounter& progress_;
  const std::optional<ProgressSender>& sender_;
  std::uint64_t tag_;
  std::atomic<std::size_t> next_{0};
  std::mutex mutex_;
  std::vector<Result<std::uint64_t>> finished_;
};

// Runs `work` on `count` threads, the calling one included.
template <class F>
void run_on_threads(std::size_t count, F&& work) {
  // Starts count-1 extra threads, each with a copy of work; if a thread cannot be created,
  // spawning stops and the threads already started plus the caller finish the list. A count of 0
  // runs nothing.
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < count; ++i) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer workers still finish the list
    }
  }
  if (count > 0) work();
  for (auto& t : threads) t.join();
}

}  // namespace

void progress_ticker(const ProgressSender& sender, StopSignal& stop, const ProgressCounter& progress,
                     std::uint64_t tag, std::uint64_t bytes_total) {
  const auto start = std::chrono::steady_clock::now();
  while (!stop.wait_for(kTick)) {
    const std::uint64_t done = progress.load(std::memory_order_relaxed);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sender.send(Progress{tag, done, bytes_total, average_speed(done, seconds)});
  }
}

Result<DownloadSummary> download_files(const NetClient& client, const std::filesystem::path& folder,
                                       std::vector<DownloadFile> files, std::optional<ProgressSender> sender,
                                       std::uint64_t tag) {
  // Files without a declared size add 0, so the reported total can be lower than the bytes
  // actually downloaded.
  std::uint64_t bytes_total = 0;
  for (const auto& f : files) bytes_total += f.size.value_or(0);
  ProgressCounter progress{0};
  StopSignal stop;

  // Without a sender there is nothing to report, so no reporter runs.
  std::thread ticker;
  if (sender) {
    try {
      ticker = std::thread([&] { progress_ticker(*sender, stop, progress, tag, bytes_total); });
    } catch (const std::system_error&) {
      // The final event is still sent.
    }
  }

  JobRunner runner(client, folder, files, progress, sender, tag);
  // For example, max_parallel 3 gives 6 threads for 10 files but only 2 threads for 2 files; a
  // max_parallel of 0 is treated as 1.
  const std::uint64_t in_flight = 2 * std::max<std::uint64_t>(client.config->max_parallel, 1);
  run_on_threads(std::min<std::uint64_t>(files.size(), in_flight), [&] { runner.work(); });

  // The ticker is stopped and joined first, so no periodic event can follow the final one.
  stop.notify();
  if (ticker.joinable()) ticker.join();
  const std::uint64_t done = progress.load();
  if (sender) sender->send(Progress{tag, done, bytes_total, 0});

  auto results = runner.take_results();
  std::uint64_t failed = 0;
  std::uint64_t byte_count = 0;
  std::optional<AppError> first;
  // Only the first failure in finish order is returned, with the others counted in failed_files;
  // byte_count is then discarded.
  for (auto& r : results) {
    if (r) {
      byte_count += *r;
      continue;
    }
    ++failed;
    if (!first) first = std::move(r.error());
  }
  if (first) return fail(with_detail_u64(std::move(*first), "failed_files", failed));
  return DownloadSummary{files.size(), byte_count};
}

}  // namespace orv
