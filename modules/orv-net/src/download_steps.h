// The transfers of one download attempt.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "http_transfer.h"
#include "orv/net/download.h"

namespace orv {

// What one file's attempts share.
struct FileJob {
  const NetClient& client;
  const DownloadFile& file;
  std::filesystem::path part;
  ProgressCounter& progress;
};

// A GET of one of the file's addresses, under the file's redirect rule.
inline HttpRequest file_request(const FileJob& job, std::string url, HeaderList headers = {}) {
  HttpRequest request = get_request(std::move(url), std::move(headers));
  request.https_redirects_only = job.file.https_redirects_only;
  return request;
}

// A sink that can end its transfer with an error of its own, kept for the caller.
class FailingSink : public ResponseSink {
 public:
  std::optional<AppError> error;

 protected:
  Verdict stop(AppError e) {
    error = std::move(e);
    return Verdict::Stop;
  }
};

// One GET into a fresh part, hashed while written.
Result<std::uint64_t> download_single(const FileJob& job, const std::string& url);

// Four ranged GETs into a pre-sized part, then the whole part hashed; nothing
// when the server does not serve ranges (the caller falls back to one GET).
Result<std::optional<std::uint64_t>> probe_and_segment(const FileJob& job, const std::string& url);

// One byte range, both ends inclusive, written at its offset in the part.
Result<std::uint64_t> download_segment(const FileJob& job, const std::string& url, std::uint64_t start,
                                       std::uint64_t end, std::uint64_t total);

}  // namespace orv
