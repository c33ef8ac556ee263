// Looking up and unpacking the embedded page's files.
#include <brotli/decode.h>

#include <algorithm>

#include "orv/shell/page_table.h"

namespace orv::shell {

namespace {

// The fallback for empty and unknown paths.
constexpr std::string_view kEntryDocument = "/index.html";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // -1 tells percent_decode to keep the '%' as literal text.
  return -1;
}

std::string_view extension_of(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: "/a.b/c" has no extension, "/x.tar.gz" gives
  // "gz", and a trailing dot gives "".
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return path.substr(dot + 1);
}

}  // namespace

const PageEntry* PageTable::find(std::string_view path) const {
  // The binary search needs `entries` sorted ascending by path in plain string order.
  auto it = std::lower_bound(entries.begin(), entries.end(), path,
                             [](const PageEntry& e, std::string_view p) { return e.path < p; });
  if (it == entries.end() || it->path != path) return nullptr;
  return &*it;
}

// A path with no record gets an empty span.
std::span<const std::string_view> PageTable::inline_hashes_of(std::string_view path) const {
  for (const auto& doc : inline_hashes)
    if (doc.path == path) return doc.hashes;
  return {};
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a '%' with two more characters after it can decode. Invalid escapes such as "%zz" stay
    // as written. The pass runs once, so "%252E" becomes "%2E" and is not decoded again.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::optional<std::string> resolve_page_path(const PageTable& table, std::string_view request_path) {
  // Only one trailing slash is removed, so "/" becomes empty and maps to the entry document.
  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  std::string path = percent_decode(request_path);
  if (path.empty()) path = kEntryDocument;
  // For example "/docs" tries "/docs", then "/docs.html", then "/docs/index.html".
  for (std::string candidate : {path, path + ".html", path + "/index.html"}) {
    if (table.find(candidate)) return candidate;
  }
  // Any path that is not found is served the entry document; the result is nullopt only when the
  // table lacks it.
  if (table.find(kEntryDocument)) return std::string(kEntryDocument);
  return std::nullopt;
}

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"html", "text/html"},       {"js", "text/javascript"},   {"mjs", "text/javascript"},
      {"css", "text/css"},         {"json", "application/json"}, {"png", "image/png"},
      {"jpg", "image/jpeg"},       {"jpeg", "image/jpeg"},      {"gif", "image/gif"},
      {"webp", "image/webp"},      {"svg", "image/svg+xml"},    {"ico", "image/x-icon"},
      {"woff2", "font/woff2"},     {"txt", "text/plain"},       {"wasm", "application/wasm"},
  };
  std::string ext(extension_of(path));
  // Extensions match case-insensitively, so "A.PNG" is image/png.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const auto& [key, type] : kTypes)
    if (ext == key) return type;
  return "application/octet-stream";
}

bool is_html(std::string_view path) { return mime_type_for(path) == "text/html"; }

std::optional<std::string> decompress_entry(const PageEntry& entry) {
  // The buffer is exactly plain_size bytes. Output that needs more fails, and so does output that
  // comes out shorter.
  std::string out(entry.plain_size, '\0');
  std::size_t size = out.size();
  const auto result = BrotliDecoderDecompress(entry.size, entry.data, &size,
                                              reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != entry.plain_size) return std::nullopt;
  return out;
}

}  // namespace orv::shell
