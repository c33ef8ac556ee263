/*
 * Exercises the table that serves the embedded page. resolve_page_path maps a request path to a
 * table entry or to /index.html. decompress_entry inflates an entry's Brotli data and checks it
 * against the recorded plain size. percent_decode, mime_type_for and is_html are helpers around
 * them. The fixture builds a small sorted table from compressed bodies held in its own vectors.
 */
#include "orv/shell/page_table.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orv::shell {
namespace {

// A small table of the page's shape: paths sorted, the entry document present.
class PageTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* path : {"/about.html", "/assets/index-Ab1.js", "/assets/orv tron.png", "/docs/index.html",
                             "/index.html"}) {
      plain_.emplace_back(std::string("body of ") + path);
      packed_.push_back(pack(plain_.back()));
      paths_.emplace_back(path);
    }
    // Entries are made only after all three vectors are full: they refer to the strings in paths_
    // and packed_, and growing those vectors while filling them could move the strings and leave
    // earlier entries dangling.
    for (std::size_t i = 0; i < paths_.size(); ++i)
      entries_.push_back({paths_[i], reinterpret_cast<const unsigned char*>(packed_[i].data()), packed_[i].size(),
                          plain_[i].size()});
    table_.entries = entries_;
  }

  static std::string pack(const std::string& plain) {
    // The 16 extra bytes are slack over Brotli's worst-case bound; size goes in as the capacity
    // and comes back as the compressed length.
    std::string out(BrotliEncoderMaxCompressedSize(plain.size()) + 16, '\0');
    std::size_t size = out.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                          reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                          reinterpret_cast<std::uint8_t*>(out.data()));
    out.resize(size);
    return out;
  }

  std::vector<std::string> paths_, plain_, packed_;
  std::vector<PageEntry> entries_;
  PageTable table_;
};

// A request resolves to the decoded path itself, to it with one trailing slash removed, or to it
// with .html or /index.html added. Anything still unmatched, including '..' paths and doubled
// slashes, falls back to the entry document, so every request here resolves.
TEST_F(PageTableTest, LookupRule) {
  struct Case {
    const char* request;
    const char* expected;
  } cases[] = {
      {"", "/index.html"},                               // the root
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/assets/index-Ab1.js", "/assets/index-Ab1.js"},  // as it is
      {"/assets/index-Ab1.js/", "/assets/index-Ab1.js"}, // one trailing slash dropped
      {"/about", "/about.html"},                          // with ".html"
      {"/about/", "/about.html"},
      {"/docs", "/docs/index.html"},                      // with "/index.html"
      {"/docs/", "/docs/index.html"},
      {"/assets/orv%20tron.png", "/assets/orv tron.png"}, // percent-decoded
      {"/assets/index%2DAb1.js", "/assets/index-Ab1.js"},
      {"/no/such/page", "/index.html"},                   // not in the table: the entry document
      {"/assets/missing.js", "/index.html"},
      {"/about//", "/index.html"},                        // only one slash is dropped
      {"/%zz", "/index.html"},                            // malformed escape kept, then not found
      {"/../index.html", "/index.html"},
  };
  for (const auto& c : cases) {
    auto resolved = resolve_page_path(table_, c.request);
    ASSERT_TRUE(resolved) << c.request;
    EXPECT_EQ(*resolved, c.expected) << c.request;
  }
}

// /index.html is the fallback, so a table without it answers nothing, not even for the root.
TEST_F(PageTableTest, NoEntryDocumentMeansNoAnswer) {
  PageTable empty;
  EXPECT_FALSE(resolve_page_path(empty, "/"));
  EXPECT_FALSE(resolve_page_path(empty, "/x"));
}

// plain_size must equal the inflated length exactly, so one byte more makes decompression fail,
// and so do bytes that are not a Brotli stream.
TEST_F(PageTableTest, EntriesDecompressToTheirContent) {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    auto plain = decompress_entry(entries_[i]);
    ASSERT_TRUE(plain) << entries_[i].path;
    EXPECT_EQ(*plain, plain_[i]);
  }
  PageEntry wrong_size = entries_[0];
  wrong_size.plain_size += 1;
  EXPECT_FALSE(decompress_entry(wrong_size));
  PageEntry damaged = entries_[0];
  const unsigned char junk[] = {0xff, 0xff, 0xff, 0xff};
  damaged.data = junk;
  damaged.size = sizeof junk;
  EXPECT_FALSE(decompress_entry(damaged));
}

// Only a percent sign followed by two hex digits of either case is decoded, and only once. A short
// or non-hex escape is kept as written, and %00 yields a real NUL byte.
TEST(PercentDecodeTest, DecodesWellFormedEscapesOnly) {
  struct Case {
    const char* input;
    std::string expected;
  } cases[] = {
      {"a%20b", "a b"}, {"%2F%2f", "//"}, {"%", "%"}, {"%2", "%2"}, {"%G1", "%G1"}, {"100%", "100%"},
      {"%00", std::string(1, '\0')}, {"%C3%A9", "\xC3\xA9"}, {"%252F", "%2F"},  // decoded once only
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.input), c.expected) << c.input;
}

// The type comes from the last path segment's extension, compared without regard to case; a dot in
// a folder name does not count.
TEST(MimeTypeTest, ByExtension) {
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html"},  {"/a/x.JS", "text/javascript"}, {"/s.css", "text/css"},
      {"/p.png", "image/png"},       {"/p.jpeg", "image/jpeg"},      {"/noext", "application/octet-stream"},
      {"/dir.v2/file", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(mime_type_for(c.path), c.type) << c.path;
  EXPECT_TRUE(is_html("/index.html"));
  EXPECT_FALSE(is_html("/x.js"));
}

}  // namespace
}  // namespace orv::shell
