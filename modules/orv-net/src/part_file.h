// The temporary file a download is written into before it gets its name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <set>
#include <span>

#include "orv/net/error.h"

namespace orv {

class PartFile {
 public:
  // Created, or emptied when it exists.
  static Result<PartFile> create(const std::filesystem::path& path);
  // Opened for writing as it is.
  static Result<PartFile> open_existing(const std::filesystem::path& path);

  PartFile(PartFile&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_) { other.fd_ = -1; }
  PartFile& operator=(PartFile&&) = delete;
  ~PartFile();

  Status set_length(std::uint64_t length);
  // At the end of what was written so far.
  Status append(std::span<const char> bytes);
  Status write_at(std::span<const char> bytes, std::uint64_t offset);
  // Everything written is on disk.
  Status sync();

 private:
  PartFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  std::filesystem::path path_;
  int fd_ = -1;
};

// "<final name>.<random hex>.part" beside the final name: every job has its
// own, so two jobs for one destination never write into the same file.
std::filesystem::path part_path(const std::filesystem::path& dest);

// The temporary names that running download jobs of this process write into.
class PartNames {
 public:
  // A fresh name for `dest`, held until `release`. Every other part of `dest`
  // that no running job holds is removed first: it was left by a job that was
  // killed or whose rename failed, and no job ever resumes one.
  std::filesystem::path claim(const std::filesystem::path& dest);
  void release(const std::filesystem::path& part);

 private:
  std::mutex mutex_;  // also keeps a claim's clean-up apart from other claims
  std::set<std::filesystem::path> held_;
};

// Holds one job's part name for its lifetime.
class PartClaim {
 public:
  PartClaim(PartNames& names, const std::filesystem::path& dest) : names_(names), path_(names.claim(dest)) {}
  ~PartClaim() { names_.release(path_); }
  PartClaim(const PartClaim&) = delete;
  PartClaim& operator=(const PartClaim&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  PartNames& names_;
  std::filesystem::path path_;
};

}  // namespace orv
