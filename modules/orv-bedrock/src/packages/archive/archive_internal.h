// What the archive code shares about an open package; not a public header.
#pragma once

#include <zip.h>

#include <cstdint>
#include <string>
#include <unordered_map>

#include "orv/bedrock/archive.h"

namespace orv::bedrock {

struct OpenPackage::Impl {
  zip_t* zip = nullptr;
  std::uint64_t entries = 0;
  // Raw names of the entries whose stored name holds a NUL byte (libzip shows
  // those bytes as spaces), by index.
  std::unordered_map<std::uint64_t, std::string> nul_names;

  ~Impl() {
    if (zip) zip_discard(zip);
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
