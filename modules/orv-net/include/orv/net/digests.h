// SHA-1, SHA-512, MD5 and SHA-256, computed together in one pass.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "orv/net/error.h"

namespace orv {

// Expected values are kept as given; actual values are lower-case hex.
struct Digests {
  std::optional<std::string> sha1;
  std::optional<std::string> sha512;
  std::optional<std::string> md5;
  std::optional<std::string> sha256;

  bool operator==(const Digests&) const = default;
};

class MultiHasher {
 public:
  // Switches on exactly the algorithms whose expected value is present.
  explicit MultiHasher(const Digests& expected);
  ~MultiHasher();
  MultiHasher(MultiHasher&&) noexcept;
  MultiHasher& operator=(MultiHasher&&) noexcept;

  void update(std::span<const std::uint8_t> bytes);
  void update(const void* data, std::size_t size);
  // Ends the hasher; digests of the switched-on algorithms only.
  Digests finish();

  // How many algorithms are switched on.
  int active_count() const;

 private:
  friend MultiHasher hasher_with_sha1(const Digests& expected);
  friend struct HashFileAccess;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// As the constructor, with SHA-1 always switched on.
MultiHasher hasher_with_sha1(const Digests& expected);

// The first algorithm (sha1, sha512, md5, sha256) whose expected value differs
// from the actual one, as HashMismatch; `file` only labels the error.
Status verify_hashes(const Digests& expected, const Digests& actual, std::string_view file);

struct HashedFile {
  std::uint64_t size = 0;
  Digests digests;
};

// Reads the whole file once; SHA-1 always, plus every expected algorithm.
// Never waits on what the path leads to: anything but a regular file (links
// followed), such as a FIFO, a device or a folder, is refused as Io with the
// detail `path`.
Result<HashedFile> hash_file(const std::filesystem::path& path, const Digests& expected);

}  // namespace orv
