/*
 * Checks download_file on single files: when a file comes as one stream and when it comes as a
 * one-byte range probe followed by four concurrent ranges. Also covers how it falls back when
 * ranges can't be trusted, the error kinds and details it returns, how many requests each failure
 * costs, how it cleans up ".part" files, and which redirects it follows. The Download fixture
 * lowers the segment threshold to 64 bytes and builds the client lazily from the config on the
 * first fetch, so a test must change the config before its first fetch. fetch passes a shared
 * ProgressCounter and the tag 7, which comes back in each FileDone. ranges_seen and entries read
 * the server log and the folder afterwards.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "orv/net/download.h"
#include "orv_testing/temp_dir.h"
#include "support/http_test_server.h"
#include "support/test_net.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using orv::testing::TempDir;
using orv::testing::TestConnection;
using orv::testing::TestRequest;
using orv::testing::TestServer;
using namespace std::chrono_literals;

Digests sha256_only(std::string value) {
  Digests d;
  d.sha256 = std::move(value);
  return d;
}

// Creates the hasher with only sha256 requested and returns that digest.
std::string sha256_of(std::string_view bytes) {
  MultiHasher h(sha256_only(""));
  h.update(bytes.data(), bytes.size());
  return *h.finish().sha256;
}

std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  // Gives varied lowercase letters: index 0 is 'a', 1 is 'h', and 13 is (91 + 1) % 26 = 14, which
  // is 'o'.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
  return s;
}

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> out;
  // Lists folders as well as files, relative to dir and sorted, so tests can assert the exact
  // tree, including leftover parts.
  for (const auto& e : fs::recursive_directory_iterator(dir)) out.push_back(fs::relative(e.path(), dir).string());
  std::sort(out.begin(), out.end());
  return out;
}

class Download : public ::testing::Test {
 protected:
  Download() {
    // Segments above 64 bytes keep the fixtures small.
    config.segment_threshold = 64;
  }
  Result<std::uint64_t> fetch(const DownloadFile& file, const std::optional<ProgressSender>& sender = {}) {
    // The tag 7 is echoed as the second field of the FileDone event, and progress accumulates over
    // every fetch in a test.
    return download_file(client(), dir.path(), file, progress, sender, 7);
  }
  NetClient& client() {
    // Built on first use, so config changes made earlier in the test apply and later changes do
    // not.
    if (!client_) client_ = orv::testing::test_client(config);
    return *client_;
  }
  std::vector<std::string> ranges_seen(const std::string& path) {
    std::vector<std::string> out;
    // Gives one entry per request to path, in arrival order, with an empty string where there was
    // no Range header.
    for (const auto& r : server.requests())
      if (r.path == path) out.push_back(r.header("Range"));
    return out;
  }

  TestServer server;
  TempDir dir;
  NetConfig config = orv::testing::fast_config();
  ProgressCounter progress{0};
  std::optional<NetClient> client_;
};

TEST_F(Download, FileWithoutUrlsFailsAtOnce) {
  // A file with no URLs fails before any request and before any folder is made, reporting its own
  // relative path.
  auto r = fetch({.path = "a.bin", .urls = {}, .size = {}, .digests = {}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Other);
  EXPECT_EQ(r.error().message, "tệp không có URL");
  EXPECT_EQ(r.error().detail("path"), "a.bin");
}

TEST_F(Download, SingleStreamWritesTheFileAndReportsIt) {
  const auto body = pattern(50);
  server.route("/f", orv::testing::serve_content(body));
  auto [sender, receiver] = progress_channel();
  // A 50-byte file is at or below the threshold, so it comes as one stream with no Range header.
  auto r = fetch({.path = "sub/dir/a.bin", .urls = {server.url("/f")}, .size = 50,
                  .digests = sha256_only(sha256_of(body))},
                 sender);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, 50u);
  EXPECT_EQ(orv::testing::read_file(dir / "sub/dir/a.bin"), body);
  // The missing folders sub and sub/dir are created, and no part remains.
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"sub", "sub/dir", "sub/dir/a.bin"}));
  EXPECT_EQ(progress.load(), 50u);
  EXPECT_EQ(client().counters->bytes.load(), 50u);
  EXPECT_EQ(client().counters->files.load(), 1u);
  // One request, one file and 50 bytes appear in the client counters.
  EXPECT_EQ(client().counters->requests.load(), 1u);
  auto events = receiver.drain();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<FileDone>(events[0]), (FileDone{"sub/dir/a.bin", 7}));
  EXPECT_EQ(ranges_seen("/f"), (std::vector<std::string>{""}));
}

TEST_F(Download, UnknownSizeOrSizeAtTheThresholdUsesOneStream) {
  server.route("/f", orv::testing::serve_content(pattern(200)));
  // An unknown size never segments, even though the body is 200 bytes.
  ASSERT_TRUE(fetch({.path = "a", .urls = {server.url("/f")}, .size = {}, .digests = {}}));
  server.route("/g", orv::testing::serve_content(pattern(64)));
  // A size equal to the threshold still uses one stream: only sizes above it are segmented.
  ASSERT_TRUE(fetch({.path = "b", .urls = {server.url("/g")}, .size = 64, .digests = {}}));
  EXPECT_EQ(ranges_seen("/f"), (std::vector<std::string>{""}));
  EXPECT_EQ(ranges_seen("/g"), (std::vector<std::string>{""}));
  EXPECT_EQ(orv::testing::read_file(dir / "a"), pattern(200));
}

TEST_F(Download, LargeFileComesInFourRanges) {
  const auto body = pattern(100);
  server.route("/big", orv::testing::serve_content(body));
  auto r = fetch({.path = "big.bin", .urls = {server.url("/big")}, .size = 100,
                  .digests = sha256_only(sha256_of(body))});
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, 100u);
  EXPECT_EQ(orv::testing::read_file(dir / "big.bin"), body);
  auto ranges = ranges_seen("/big");
  // The probe is always first. The four segments run concurrently, so only they are sorted.
  std::sort(ranges.begin() + 1, ranges.end());
  // 100 bytes in four segments of 25 each, after the probe "bytes=0-0".
  EXPECT_EQ(ranges, (std::vector<std::string>{"bytes=0-0", "bytes=0-24", "bytes=25-49", "bytes=50-74",
                                              "bytes=75-99"}));
  EXPECT_EQ(progress.load(), 100u);
  EXPECT_EQ(client().counters->requests.load(), 5u);
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"big.bin"}));
}

TEST_F(Download, RangesRoundTheChunkUpAndStopAtTheTotal) {
  // For 10 bytes, the chunk is 10 / 4 rounded up, which is 3. This gives 0-2, 3-5 and 6-8, and the
  // last range is cut to 9-9.
  config.segment_threshold = 5;
  const auto body = pattern(10);
  server.route("/ten", orv::testing::serve_content(body));
  ASSERT_TRUE(fetch({.path = "t", .urls = {server.url("/ten")}, .size = 10, .digests = {}}));
  auto ranges = ranges_seen("/ten");
  std::sort(ranges.begin() + 1, ranges.end());
  EXPECT_EQ(ranges, (std::vector<std::string>{"bytes=0-0", "bytes=0-2", "bytes=3-5", "bytes=6-8", "bytes=9-9"}));
  EXPECT_EQ(orv::testing::read_file(dir / "t"), body);
}

TEST_F(Download, ServerIgnoringRangesGetsOnePlainGet) {
  const auto body = pattern(100);
  server.route("/plain", orv::testing::serve_ignoring_range(body));
  auto r = fetch({.path = "p", .urls = {server.url("/plain")}, .size = 100, .digests = {}});
  ASSERT_TRUE(r) << r.error().message;
  // The probe gets a full 200 answer instead of a partial one, so the file is fetched with a
  // single plain GET.
  EXPECT_EQ(ranges_seen("/plain"), (std::vector<std::string>{"bytes=0-0", ""}));
  EXPECT_EQ(orv::testing::read_file(dir / "p"), body);
}

TEST_F(Download, UnknownTotalInTheProbeFallsBackToOneStream) {
  const auto body = pattern(100);
  server.route("/star", [body](const TestRequest& req, TestConnection& conn) {
    if (!req.header("Range").empty()) {
      // A total of "*" in Content-Range gives no length to split, so the download falls back to
      // one stream.
      conn.send(orv::testing::http_response(206, body.substr(0, 1), {{"Content-Range", "bytes 0-0/*"}}));
      return;
    }
    conn.send(orv::testing::http_response(200, body));
  });
  ASSERT_TRUE(fetch({.path = "s", .urls = {server.url("/star")}, .size = 100, .digests = {}}));
  EXPECT_EQ(ranges_seen("/star"), (std::vector<std::string>{"bytes=0-0", ""}));
}

// Only the probe's head matters; its body may break off before its byte.
TEST_F(Download, ProbeCutBeforeItsBodyStillStartsTheSegments) {
  const auto body = pattern(100);
  server.route("/cut-probe", [body](const TestRequest& req, TestConnection& conn) {
    if (req.header("Range") == "bytes=0-0") {
      // Only the head is sent, declaring 1 byte and a total of 100, before the connection ends.
      conn.send(orv::testing::http_head(206, 1, {{"Content-Range", "bytes 0-0/100"}}));
      return;
    }
    orv::testing::serve_content(body)(req, conn);
  });
  auto r = fetch({.path = "c", .urls = {server.url("/cut-probe")}, .size = 100, .digests = sha256_only(sha256_of(body))});
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(orv::testing::read_file(dir / "c"), body);
  EXPECT_EQ(server.hits("/cut-probe"), 5u);  // one probe, four segments: no attempt lost
}

// An answer whose body breaks off before its first byte is still an answer.
TEST_F(Download, StatusCutBeforeItsBodyIsReportedAsTheStatus) {
  server.route("/cut-404", [](const TestRequest&, TestConnection& conn) {
    // The head declares a 100-byte body but none is sent. The 404 itself decides the result.
    conn.send(orv::testing::http_head(404, 100));
  });
  auto r = fetch({.path = "n", .urls = {server.url("/cut-404")}, .size = {}, .digests = {}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Http);
  EXPECT_EQ(r.error().detail("status"), "404");
  // A 404 from the only mirror is not retried.
  EXPECT_EQ(server.hits("/cut-404"), 1u);
}

TEST_F(Download, WrongTotalInTheProbeIsASizeMismatch) {
  server.route("/total", orv::testing::serve_content(pattern(120)));
  const auto url = server.url("/total");
  // The probe reports a total of 120 against the expected 100. The error names both sizes and the
  // url and path, and no part is left.
  auto r = fetch({.path = "w", .urls = {url}, .size = 100, .digests = {}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::SizeMismatch);
  EXPECT_EQ(r.error().detail("expected"), "100");
  EXPECT_EQ(r.error().detail("actual"), "120");
  EXPECT_EQ(r.error().detail("url"), url);
  EXPECT_EQ(r.error().detail("path"), (dir / "w").string());
  EXPECT_EQ(server.hits("/total"), 5u);
  EXPECT_TRUE(entries(dir.path()).empty());
}

TEST_F(Download, SegmentAnsweringAnotherRangeIsRefused) {
  const auto body = pattern(100);
  // Every range answers with the first 25 bytes, labelled as such.
  server.route("/shifted", [body](const TestRequest& req, TestConnection& conn) {
    const auto range = req.header("Range");
    if (range == "bytes=0-0") {
      conn.send(orv::testing::http_response(206, body.substr(0, 1), {{"Content-Range", "bytes 0-0/100"}}));
      return;
    }
    // Each segment gets the first 25 bytes, so the segment for 25-49 sees the label of another
    // range.
    conn.send(orv::testing::http_response(206, body.substr(0, 25), {{"Content-Range", "bytes 0-24/100"}}));
  });
  // No retries, so the first refused segment ends the file.
  config.retries = 0;
  auto r = fetch({.path = "x", .urls = {server.url("/shifted")}, .size = 100, .digests = {}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Http);
  EXPECT_EQ(r.error().message, "phân đoạn trả sai khoảng byte");
  EXPECT_EQ(r.error().detail("expected"), "bytes 25-49/100");
  EXPECT_EQ(r.error().detail("actual"), "bytes 0-24/100");
  // This refusal carries an empty status detail.
  EXPECT_EQ(r.error().detail("status"), "");
  EXPECT_TRUE(entries(dir.path()).empty());
}

TEST_F(Download, SegmentWithoutPartialContentFailsTheAttempt) {
  const auto body = pattern(100);
  std::atomic<int> probes{0};
  server.route("/once", [&, body](const TestRequest& req, TestConnection& conn) {
    // Only the first probe succeeds. Every other request, probes and segments alike, gets a 404.
    if (req.header("Range") == "bytes=0-0" && probes++ == 0) {
      conn.send(orv::testing::http_response(206, body.substr(0, 1), {{"Content-Range", "bytes 0-0/100"}}));
      return;
    }
    conn.send(orv::testing::http_response(404, "gone"));
  });
  config.retries = 1;
  auto r = fetch({.path = "o", .urls = {server.url("/once")}, .size = 100, .digests = {}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Http);
  // The second attempt's probe got the 404: one plain GET followed it.
  EXPECT_EQ(r.error().message, "HTTP 404 Not Found");
  // Two attempts, with retries = 1. The first makes 5 requests (the probe and four segments) and
  // the second makes 2 (the probe, then one plain GET), for 7 in all.
  EXPECT_EQ(server.hits("/once"), 7u);
}

TEST_F(Download, AttemptCountsFollowTheStatus) {
  struct Case {
    int status;
    std::optional<std::uint64_t> size;
    int urls;
    std::size_t requests;
  } cases[] = {
      {404, std::nullopt, 1, 1},  // a client error from the only mirror ends at once
      {404, 100, 1, 2},           // the probe, then one plain GET
      {429, std::nullopt, 1, 5},
      {503, std::nullopt, 1, 5},
      {408, std::nullopt, 1, 5},
      {404, std::nullopt, 2, 5},  // two mirrors: every failure is retried
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets routes of its own, so hit counts don't mix between cases.
    const std::string a = "/c" + std::to_string(n) + "a", b = "/c" + std::to_string(n) + "b";
    ++n;
    server.route(a, orv::testing::serve_status(c.status));
    server.route(b, orv::testing::serve_status(c.status));
    std::vector<std::string> urls{server.url(a)};
    if (c.urls == 2) urls.push_back(server.url(b));
    auto r = fetch({.path = "f", .urls = urls, .size = c.size, .digests = {}});
    ASSERT_FALSE(r);
    EXPECT_EQ(server.hits(a) + server.hits(b), c.requests) << c.status;
    if (c.urls == 2) {
      // With two mirrors, the second one takes 2 of the 5 attempts.
      EXPECT_EQ(server.hits(b), 2u);
    }
  }
  // No failed case leaves its file or a part behind.
  EXPECT_TRUE(entries(dir.path()).empty());
}

TEST_F(Download, LongerBodyFailsAsSoonAsTheExcessArrives) {
  // Timed from the moment the server has the request, not from the call.
  std::atomic<std::chrono::steady_clock::time_point> arrived{};
  server.route("/long", [&arrived](const TestRequest&, TestConnection& conn) {
    // The clock starts when the request arrives, so a slow start is not counted as time spent
    // waiting.
    arrived = std::chrono::steady_clock::now();
    conn.send(orv::testing::http_head(200, 1000));
    conn.send(std::string(60, 'a'));
    // The connection stalls after the 60 bytes. The failure must come before this pause ends, not
    // after it.
    conn.pause(3000ms);
  });
  config.retries = 0;
  auto r = fetch({.path = "l", .urls = {server.url("/long")}, .size = 50, .digests = {}});
  ASSERT_FALSE(r);
  // The excess over the expected 50 bytes is caught within 900 ms of the request.
  EXPECT_LT(std::chrono::steady_clock::now() - arrived.load(), 900ms);
  EXPECT_EQ(r.error().kind, ErrorKind::SizeMismatch);
  EXPECT_EQ(r.error().detail("expected"), "50");
  // The error reports 60 bytes, the amount received when the excess was caught, not the declared
  // 1000.
  EXPECT_EQ(r.error().detail("actual"), "60");
  EXPECT_TRUE(entries(dir.path()).empty());
}

TEST_F(Download, ShorterBodyIsASizeMismatch) {
  server.route("/short", orv::testing::serve_content(pattern(40)));
  config.retries = 0;
  auto r = fetch({.path = "s", .urls = {server.url("/short")}, .size = 50, .digests = {}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::SizeMismatch);
  EXPECT_EQ(r.error().detail("actual"), "40");
}

TEST_F(Download, DigestMismatchFailsEveryAttemptAndLeavesNothing) {
  for (std::uint64_t size : {50u, 100u}) {
    const std::string path = "/d" + std::to_string(size);
    server.route(path, orv::testing::serve_content(pattern(size)));
    const auto url = server.url(path);
    // Each 50-byte file makes one request per attempt, and each 100-byte file makes five.
    auto r = fetch({.path = "h", .urls = {url}, .size = size, .digests = sha256_only(std::string(64, '0'))});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::HashMismatch) << size;
    EXPECT_EQ(r.error().detail("file"), url);
    EXPECT_EQ(r.error().detail("path"), (dir / "h").string());
    EXPECT_TRUE(entries(dir.path()).empty());
  }
  // 5 attempts of one stream each.
  EXPECT_EQ(server.hits("/d50"), 5u);
  EXPECT_EQ(server.hits("/d100"), 25u);  // probe and four segments, five times
}

TEST_F(Download, ExistingFileIsReplaced) {
  orv::testing::write_file(dir / "a.zip", "old contents that are longer");
  server.route("/a", orv::testing::serve_content("new"));
  ASSERT_TRUE(fetch({.path = "a.zip", .urls = {server.url("/a")}, .size = 3, .digests = {}}));
  // The shorter content replaces the old file entirely. Nothing of the longer old content remains
  // after it.
  EXPECT_EQ(orv::testing::read_file(dir / "a.zip"), "new");
}

// Parts of killed downloads are never resumed: the next job for the same
// destination removes them, and nothing else.
TEST_F(Download, StalePartsOfTheDestinationAreRemovedWhenItsJobStarts) {
  // These match destination + "." + sixteen lowercase hex digits + ".part" in the destination's
  // own folder, which is the form this job removes.
  const std::vector<std::string> stale{"sub/a.bin.0123456789abcdef.part", "sub/a.bin.fedcba9876543210.part"};
  const std::vector<std::string> others{
      "a.bin.0123456789abcdef.part",        // another folder's destination
      "sub/a.bin.part",                     // not a job's name
      "sub/a.bin.0123.part",                //
      "sub/a.bin.0123456789ABCDEF.part",    // never written by this program
      "sub/b.bin.0123456789abcdef.part",    // another destination
      "sub/xa.bin.0123456789abcdef.part",   //
      "sub/a.bin.0123456789abcdef.part.x",  //
  };
  for (const auto& name : stale) orv::testing::write_file(dir / name, pattern(100));
  for (const auto& name : others) orv::testing::write_file(dir / name, "keep");
  // A folder with a stale part's name is not removed.
  fs::create_directories(dir / "sub/a.bin.1111111111111111.part");  // a folder is not a part
  server.route("/gone", orv::testing::serve_status(404));
  server.route("/a", orv::testing::serve_content("new"));

  // Even a job that fails clears what earlier ones left.
  ASSERT_FALSE(fetch({.path = "sub/a.bin", .urls = {server.url("/gone")}, .size = {}, .digests = {}}));
  // After the failed job, the stale parts are gone. Everything listed in others, the sub folder
  // and the folder named like a part remain.
  std::vector<std::string> expected(others);
  expected.insert(expected.end(), {"sub", "sub/a.bin.1111111111111111.part"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(entries(dir.path()), expected);

  // The stale parts are put back to check that a successful job also removes them.
  for (const auto& name : stale) orv::testing::write_file(dir / name, pattern(100));
  ASSERT_TRUE(fetch({.path = "sub/a.bin", .urls = {server.url("/a")}, .size = 3, .digests = {}}));
  expected.push_back("sub/a.bin");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(entries(dir.path()), expected);
}

// A part being written is not stale: a second job for the same destination
// started meanwhile leaves it alone, and both jobs finish.
TEST_F(Download, RunningJobKeepsItsPartWhenAnotherStartsForTheSameFile) {
  const auto body = pattern(60);
  server.route("/slow", [body](const TestRequest&, TestConnection& conn) {
    // The first 30 bytes go out with the head, then the transfer stalls for 600 ms, so the slow
    // job's part has content before the second job starts.
    conn.send(orv::testing::http_head(200, body.size()) + body.substr(0, 30));
    conn.pause(600ms);
    conn.send(body.substr(30));
  });
  server.route("/fast", orv::testing::serve_content(body));
  std::optional<Result<std::uint64_t>> slow;
  std::thread first([&] { slow = fetch({.path = "same", .urls = {server.url("/slow")}, .size = 60, .digests = {}}); });
  auto part_written = [&] {
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().extension() == ".part" && e.file_size() > 0) return true;
    return false;
  };
  // Polls for up to 1000 × 5 ms for a non-empty ".part" next to the destination.
  for (int i = 0; i < 1000 && !part_written(); ++i) std::this_thread::sleep_for(5ms);
  // Recorded before the second fetch, to show that the two jobs really overlapped.
  const bool overlapped = part_written();
  auto fast = fetch({.path = "same", .urls = {server.url("/fast")}, .size = 60, .digests = {}});
  first.join();
  ASSERT_TRUE(overlapped);
  ASSERT_TRUE(fast) << fast.error().message;
  ASSERT_TRUE(slow && *slow) << slow->error().message;
  EXPECT_EQ(orv::testing::read_file(dir / "same"), body);
  // Both jobs renamed or removed their own parts, leaving only the destination.
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"same"}));
}

TEST_F(Download, FolderThatCannotBeCreatedEndsTheFile) {
  orv::testing::write_file(dir / "blocker", "a file where a folder is needed");
  server.route("/a", orv::testing::serve_content("x"));
  // "blocker" is a file, so the folder for "blocker/a" can't be created.
  auto r = fetch({.path = "blocker/a", .urls = {server.url("/a")}, .size = {}, .digests = {}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Io);
  EXPECT_EQ(r.error().detail("path"), (dir / "blocker").string());
  // The folder is created before any request, so the server is never contacted.
  EXPECT_EQ(server.hits("/a"), 0u);
}

TEST_F(Download, FailedRenameEndsTheFileAndKeepsThePart) {
  fs::create_directories(dir / "taken" / "inside");
  server.route("/a", orv::testing::serve_content("x"));
  // The destination is a non-empty folder, so renaming the finished part onto it fails.
  auto r = fetch({.path = "taken", .urls = {server.url("/a")}, .size = {}, .digests = {}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().detail("path"), (dir / "taken").string());
  EXPECT_EQ(server.hits("/a"), 1u);
  // The error names the destination, and the part stays next to it.
  EXPECT_EQ(entries(dir.path()).size(), 3u);  // the folder, its child and the part
}

TEST_F(Download, DroppedTransfersAreRetried) {
  const auto body = pattern(100);
  std::atomic<int> calls{0};
  // The first single GET and the first segment each break off.
  auto flaky = [&, body](const TestRequest& req, TestConnection& conn) {
    const auto range = req.header("Range");
    // Probes never break. The first non-probe request sends a head and 10 bytes, then ends.
    if (range != "bytes=0-0" && calls++ == 0) {
      conn.send(orv::testing::http_head(range.empty() ? 200 : 206, 100,
                                        {{"Content-Range", "bytes 0-24/100"}}));
      conn.send(body.substr(0, 10));
      return;
    }
    orv::testing::serve_content(body)(req, conn);
  };
  server.route("/flaky", flaky);
  // With a known size of 100, the broken request is the first segment, and only that segment is
  // fetched again.
  ASSERT_TRUE(fetch({.path = "seg", .urls = {server.url("/flaky")}, .size = 100, .digests = {}}));
  EXPECT_EQ(orv::testing::read_file(dir / "seg"), body);
  // Resetting the count makes the single GET of the next fetch break as well.
  calls = 0;
  // With an unknown size, the broken request is the whole single stream, and that stream is
  // retried.
  ASSERT_TRUE(fetch({.path = "one", .urls = {server.url("/flaky")}, .size = {}, .digests = {}}));
  EXPECT_EQ(orv::testing::read_file(dir / "one"), body);
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"one", "seg"}));
}

TEST_F(Download, CompressedBodyIsKeptAsSent) {
  const std::string gz("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xcb\x48\xcd\xc9\xc9\xd7\x51\x48\xaf\xca\x2c"
                       "\xe0\x02\x00\x86\x1f\x82\xa4\x0c\x00\x00\x00",
                       32);
  server.route("/gz", [gz](const TestRequest&, TestConnection& conn) {
    conn.send(orv::testing::http_response(200, gz, {{"Content-Encoding", "gzip"}}));
  });
  // The size and digest are those of the bytes as sent, so the body must be stored without
  // decoding.
  auto r = fetch({.path = "a.gz", .urls = {server.url("/gz")}, .size = 32, .digests = sha256_only(sha256_of(gz))});
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(orv::testing::read_file(dir / "a.gz"), gz);
}

// Every request (single stream, range probe, each segment) goes through two
// redirects, each with or without a page of its own, keeping its Range.
TEST_F(Download, RedirectedFileArrives) {
  const auto body = pattern(100);
  server.route("/real", orv::testing::serve_content(body));
  // Runs once with empty redirect bodies and once with a small HTML page.
  for (std::string page : {"", "<html><body>Moved</body></html>"}) {
    server.route("/moved", [page](const TestRequest&, TestConnection& conn) {
      conn.send(orv::testing::http_response(302, page, {{"Location", "/moved-again"}}));
    });
    server.route("/moved-again", [page](const TestRequest&, TestConnection& conn) {
      conn.send(orv::testing::http_response(301, page, {{"Location", "/real"}}));
    });
    for (std::optional<std::uint64_t> size : {std::optional<std::uint64_t>{}, std::optional<std::uint64_t>{100}}) {
      const auto before = server.requests().size();
      auto r = fetch({.path = "m", .urls = {server.url("/moved")}, .size = size, .digests = sha256_only(sha256_of(body))});
      ASSERT_TRUE(r) << page << " " << r.error().message;
      EXPECT_EQ(orv::testing::read_file(dir / "m"), body);
      std::vector<std::string> real_ranges;
      const auto seen = server.requests();
      // Only the requests made by this fetch are looked at, by starting from the log size taken
      // before it.
      for (std::size_t i = before; i < seen.size(); ++i)
        if (seen[i].path == "/real") real_ranges.push_back(seen[i].header("Range"));
      std::sort(real_ranges.begin(), real_ranges.end());
      const std::vector<std::string> expected =
          size ? std::vector<std::string>{"bytes=0-0", "bytes=0-24", "bytes=25-49", "bytes=50-74", "bytes=75-99"}
               : std::vector<std::string>{""};
      EXPECT_EQ(real_ranges, expected) << page;
      // Each request to /real comes after /moved and /moved-again, so there are 3 × 1 requests
      // without a size and 3 × 5 with one.
      EXPECT_EQ(seen.size() - before, 3 * expected.size()) << page;
    }
  }
}

// A file whose address must stay on https (or 127.0.0.1 itself): its ranges
// still come through a redirect to another port of 127.0.0.1, which gets the
// Range but no other header; a redirect to a host name is refused on every
// attempt and leaves nothing behind.
TEST_F(Download, HttpsOnlyFileFollowsOnlyAllowedRedirects) {
  TestServer cdn;
  const auto body = pattern(100);
  cdn.route("/real", orv::testing::serve_content(body));
  // Points at the same server through the host name "localhost" instead of 127.0.0.1.
  const std::string by_name = "http://localhost:" + std::to_string(cdn.port()) + "/real";
  server.route("/ticket/ok", [&](const TestRequest&, TestConnection& conn) {
    conn.send(orv::testing::http_response(302, "", {{"Location", cdn.url("/real")}}));
  });
  server.route("/ticket/by-name", [&](const TestRequest&, TestConnection& conn) {
    conn.send(orv::testing::http_response(302, "", {{"Location", by_name}}));
  });
  DownloadFile file{.path = "f", .urls = {server.url("/ticket/ok")}, .size = 100,
                    .digests = sha256_only(sha256_of(body)), .https_redirects_only = true};
  auto r = fetch(file);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(orv::testing::read_file(dir / "f"), body);
  // The probe and the four ranges each went through the redirect to the other port.
  EXPECT_EQ(cdn.requests().size(), 5u) << "the probe and four ranges";

  file.path = "g";
  file.urls = {server.url("/ticket/by-name")};
  auto refused = fetch(file);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "chuyển hướng bị từ chối: " + by_name);
  // The refused redirect never reached cdn, on any attempt.
  EXPECT_EQ(cdn.requests().size(), 5u);
  // The refused file leaves neither a destination nor a part.
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"f"});

  file.https_redirects_only = false;
  // With the flag cleared, the redirect to the host name is followed.
  ASSERT_TRUE(fetch(file)) << "the ordinary rule follows it";
}

}  // namespace
}  // namespace orv
