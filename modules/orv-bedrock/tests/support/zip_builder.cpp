/*
 * Builds ZIP archives byte by byte in memory, so each declared size, CRC, flag, mode and name is
 * exactly what the test sets. stored and folder take size and CRC from the content, while deflated
 * uses libzip only to obtain a compressed stream. build_zip lays the entries out, write_zip saves
 * them to a file, and manifest_json supplies the text of a pack's manifest.
 */
#include "support/zip_builder.h"

#include <zip.h>

#include <array>
#include <cstdlib>
#include <fstream>

namespace orv::testing {

namespace {

// Writes the low byte first, as ZIP fields are little-endian: 0x0102 appends 0x02 then 0x01, and
// put32 applies the same order to both halves.
void put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// Values too large for a 32-bit field saturate rather than wrap: a declared size of 5 GiB is
// written as 0xFFFFFFFF.
std::uint32_t clamp32(std::uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v); }

}  // namespace

// Table-driven CRC-32 whose table is built once, on the first call. The register starts and ends
// inverted, so an empty input gives 0.
std::uint32_t crc32_of(std::string_view bytes) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// comp_size stays empty, so build_zip declares the data's own length as the compressed size.
ZipEntry stored(std::string name, std::string content) {
  ZipEntry e;
  e.name = std::move(name);
  e.size = content.size();
  e.crc = crc32_of(content);
  e.data = std::move(content);
  return e;
}

ZipEntry folder(std::string name) { return stored(std::move(name) + "/", ""); }

// Compresses by writing a one-entry libzip archive into a memory buffer, then reopening it and
// reading that entry's bytes raw, still compressed. Any libzip failure aborts the process.
ZipEntry deflated(std::string name, const std::string& content) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_source_keep(buffer);
  zip_t* writer = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (!writer) std::abort();
  zip_source_t* data = zip_source_buffer(writer, content.data(), content.size(), 0);
  zip_int64_t index = zip_file_add(writer, "x", data, 0);
  if (index < 0 || zip_set_file_compression(writer, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9) != 0)
    std::abort();
  if (zip_close(writer) != 0) std::abort();

  zip_source_keep(buffer);  // each archive takes one reference
  zip_t* reader = zip_open_from_source(buffer, ZIP_RDONLY, &error);
  if (!reader) std::abort();
  zip_stat_t st;
  zip_stat_index(reader, 0, 0, &st);
  zip_file_t* raw = zip_fopen_index(reader, 0, ZIP_FL_COMPRESSED);
  std::string packed(st.comp_size, '\0');
  if (!raw || zip_fread(raw, packed.data(), packed.size()) != static_cast<zip_int64_t>(packed.size())) std::abort();
  zip_fclose(raw);
  zip_close(reader);
  zip_source_free(buffer);
  zip_error_fini(&error);

  ZipEntry e;
  e.name = std::move(name);
  e.data = std::move(packed);
  // Size and CRC describe the uncompressed content, while data holds the compressed bytes.
  e.method = 8;
  e.size = content.size();
  e.crc = crc32_of(content);
  return e;
}

// Each local header, name and data go to out. Each central record collects separately, with the
// offset of its local header, and is appended only after all data, followed by the end record.
std::string build_zip(const std::vector<ZipEntry>& entries) {
  std::string out;
  std::string central;
  for (const auto& e : entries) {
    auto offset = static_cast<std::uint32_t>(out.size());
    // A declared comp_size may differ from the bytes actually stored, which is how a test builds
    // an archive with lying sizes.
    auto comp = e.comp_size.value_or(e.data.size());
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, e.flags);
    put16(out, e.method);
    put16(out, 0);
    put16(out, 0x21);
    put32(out, e.crc);
    put32(out, clamp32(comp));
    put32(out, clamp32(e.size));
    put16(out, static_cast<std::uint32_t>(e.name.size()));
    put16(out, 0);
    out += e.name;
    out += e.data;

    put32(central, 0x02014b50);
    put16(central, e.unix_mode ? (3u << 8) | 20 : 20);  // made by: Unix when a mode is given
    put16(central, 20);
    put16(central, e.flags);
    put16(central, e.method);
    put16(central, 0);
    put16(central, 0x21);
    put32(central, e.crc);
    put32(central, clamp32(comp));
    put32(central, clamp32(e.size));
    put16(central, static_cast<std::uint32_t>(e.name.size()));
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    // The Unix mode goes in the upper 16 bits of the external attributes, so a mode of 0 sets no
    // bits.
    put32(central, e.unix_mode << 16);
    put32(central, offset);
    central += e.name;
  }
  auto cd_offset = static_cast<std::uint32_t>(out.size());
  out += central;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  // The count fields are 16 bits wide, so 70000 entries are recorded as 65535.
  auto count = static_cast<std::uint32_t>(entries.size() > 0xFFFF ? 0xFFFF : entries.size());
  put16(out, count);
  put16(out, count);
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, cd_offset);
  put16(out, 0);
  return out;
}

void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  auto bytes = build_zip(entries);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// All arguments are pasted in unescaped. version must be raw JSON, and extra lands after the
// modules array, so it has to start with a comma, e.g. , "dependencies": [].
std::string manifest_json(std::string_view name, std::string_view uuid, std::string_view version,
                          std::string_view module_type, std::string_view extra) {
  std::string out = R"({"format_version": 2, "header": {"name": ")";
  out += name;
  out += R"(", "uuid": ")";
  out += uuid;
  out += R"(", "version": )";
  out += version;
  out += R"(}, "modules": [{"type": ")";
  out += module_type;
  out += R"(", "uuid": "00000000-0000-0000-0000-00000000000f", "version": [1, 0, 0]}])";
  out += extra;
  out += "}";
  return out;
}

}  // namespace orv::testing
