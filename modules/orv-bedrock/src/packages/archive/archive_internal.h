// What the archive code shares about an open package; not a public header.
#pragma once

#include <zip.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "orv/bedrock/archive.h"

namespace orv::bedrock {

// How much of the package libzip reads at once. It asks for a few KiB at a
// time (and seeks between entries); through a buffer this size an unpack
// makes a few hundred reads of the file instead of thousands.
inline constexpr std::size_t kPackageReadBuffer = 1 << 20;

struct OpenPackage::Impl {
  zip_t* zip = nullptr;
  // The stdio buffer of the stream libzip reads through; freed after it.
  std::unique_ptr<char[]> read_buffer;
  std::uint64_t entries = 0;
  // Raw names of the entries whose stored name holds a NUL byte (libzip shows
  // those bytes as spaces), by index.
  std::unordered_map<std::uint64_t, std::string> nul_names;

  ~Impl() {
    if (zip) zip_discard(zip);  // closes the stream before its buffer goes
  }
};

// An entry's name and declared sizes, read without decompressing.
struct EntryInfo {
  std::string name;  // as stored (raw bytes when it holds a NUL)
  std::uint64_t size = 0;
  std::uint64_t comp_size = 0;
};

Result<EntryInfo> entry_info(OpenPackage& archive, std::uint64_t index);

// Indices of the central-directory entries whose raw names contain NUL,
// with those names; refuses a directory it cannot walk.
Result<std::unordered_map<std::uint64_t, std::string>> names_with_nul(int fd, std::uint64_t expected_entries);

}  // namespace orv::bedrock
