// The embedded page: a read-only table of Brotli-compressed files and the
// rule that maps a request path of the page's origin to one of them.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orv::shell {

struct PageEntry {
  std::string_view path;  // absolute from the page's root: "/index.html"
  const unsigned char* data = nullptr;
  std::size_t size = 0;        // compressed
  std::size_t plain_size = 0;  // decompressed
};

// The script hashes of one document's inline scripts ("'sha256-…'").
struct DocumentHashes {
  std::string_view path;
  std::span<const std::string_view> hashes;
};

struct PageTable {
  std::span<const PageEntry> entries;  // sorted by path
  std::span<const std::string_view> script_hashes;  // one per script file
  std::span<const DocumentHashes> inline_hashes;

  // The entry with exactly this path; none when absent.
  const PageEntry* find(std::string_view path) const;
  // The inline-script hashes of the document at `path` (empty when none).
  std::span<const std::string_view> inline_hashes_of(std::string_view path) const;
};

// The table generated from the page's build output for this program.
PageTable embedded_page_table();

// The table path that answers a request path (the URL path, still percent-
// encoded, without query): one trailing "/" dropped, percent-decoded, the
// empty path standing for the entry document; then the path as it is, with
// ".html", with "/index.html", and finally "/index.html". None only when the
// table has no "/index.html" either.
std::optional<std::string> resolve_page_path(const PageTable& table, std::string_view request_path);

// Decodes %XX escapes; a malformed escape is kept as it stands.
std::string percent_decode(std::string_view text);

// The MIME type by the path's extension (HTML, scripts, style sheets, pictures…).
std::string_view mime_type_for(std::string_view path);
bool is_html(std::string_view path);

// The plain bytes of an entry; none when the data does not decompress to
// exactly its recorded size.
std::optional<std::string> decompress_entry(const PageEntry& entry);

}  // namespace orv::shell
