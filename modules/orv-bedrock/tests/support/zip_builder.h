// Small ZIP archives made byte by byte, so tests can craft the hostile ones
// (lying sizes, NUL or ".." names, link modes) that no well-behaved writer makes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::testing {

struct ZipEntry {
  std::string name;                // raw bytes as stored
  std::string data;                // the bytes stored in the archive
  std::uint16_t method = 0;        // 0 stored, 8 deflated
  std::uint64_t size = 0;          // declared uncompressed size
  std::uint32_t crc = 0;
  std::optional<std::uint64_t> comp_size;  // declared; the data length otherwise
  std::uint32_t unix_mode = 0;     // file type and permissions; 0 = none given
  std::uint16_t flags = 0;         // general purpose bits (1 = encrypted)
};

std::uint32_t crc32_of(std::string_view bytes);

// An entry stored as is (declared size = the content's size).
ZipEntry stored(std::string name, std::string content);
// An entry deflated by libzip.
ZipEntry deflated(std::string name, const std::string& content);
// A folder entry ("name/").
ZipEntry folder(std::string name);

// The archive's bytes: local headers, central directory, end record.
std::string build_zip(const std::vector<ZipEntry>& entries);
void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries);

// A manifest.json text for a pack with one module of `module_type`.
std::string manifest_json(std::string_view name, std::string_view uuid, std::string_view version = "[1, 0, 0]",
                          std::string_view module_type = "resources", std::string_view extra = "");

}  // namespace orv::testing
