// The download engine: files from mirror URLs into a folder, in parallel and
// in ranged segments, with retries, size and digest checks and progress.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "orv/net/digests.h"
#include "orv/net/error.h"
#include "orv/net/net_client.h"
#include "orv/net/progress_channel.h"

namespace orv {

struct DownloadFile {
  // Relative to the destination folder, already normalised by `safe_relative_path`.
  std::string path;
  std::vector<std::string> urls;
  std::optional<std::uint64_t> size;
  Digests digests;
  // Redirects only to where `https_or_loopback_url` allows (see `HttpRequest`).
  bool https_redirects_only = false;
};

struct DownloadSummary {
  std::uint64_t file_count = 0;
  std::uint64_t byte_count = 0;
};

// Bytes transferred in one batch; never decreases.
using ProgressCounter = std::atomic<std::uint64_t>;

// A one-shot notification that keeps a signal given before anyone waits.
class StopSignal {
 public:
  void notify();
  // True once notified; waits at most `wait` for it.
  bool wait_for(std::chrono::milliseconds wait);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopped_ = false;
};

// One file: the bytes transferred for it, or its last attempt's error with
// `path` = its final name. The file appears under its final name only after
// its size and digests have been checked.
Result<std::uint64_t> download_file(const NetClient& client, const std::filesystem::path& folder,
                                    const DownloadFile& file, ProgressCounter& progress,
                                    const std::optional<ProgressSender>& sender, std::uint64_t tag);

// Every file of the list, at most twice `max_parallel` at a time; a failed
// file does not stop the others. Fails with the first failure to finish,
// with `failed_files` added. Blocks the calling thread.
Result<DownloadSummary> download_files(const NetClient& client, const std::filesystem::path& folder,
                                       std::vector<DownloadFile> files, std::optional<ProgressSender> sender,
                                       std::uint64_t tag);

// Sends a `Progress` every half second until `stop` is notified.
void progress_ticker(const ProgressSender& sender, StopSignal& stop, const ProgressCounter& progress,
                     std::uint64_t tag, std::uint64_t bytes_total);

}  // namespace orv
