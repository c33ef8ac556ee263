/*
 * Runs download_files against a local test server and a temporary folder, checking the summary it
 * returns and the events it puts on a progress channel: one FileDone per finished file and one
 * final Progress. It also checks the half-second reports for slow batches, how failures are
 * reported, the limits on jobs and transfers, bytes counted across retries, and jobs that share a
 * destination. The Batch fixture gives each test a server, a folder and a fast config, and each
 * test builds its client from that config after changing it. Several tests run the batch on its
 * own thread while the test thread reads the channel or releases handlers held on a condition
 * variable. In those tests, the order of waiting, releasing and joining is what keeps them from
 * hanging.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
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

// Leaves the digests empty. An empty size means the size is unknown, which the final Progress
// reports as a zero bytes_total for this file.
DownloadFile file(std::string path, std::string url, std::optional<std::uint64_t> size = {}) {
  return DownloadFile{std::move(path), {std::move(url)}, size, {}};
}

// Keeps only the Progress events, in their order, and drops every FileDone.
std::vector<Progress> progress_of(const std::vector<ProgressEvent>& events) {
  std::vector<Progress> out;
  for (const auto& e : events)
    if (const auto* p = std::get_if<Progress>(&e)) out.push_back(*p);
  return out;
}

// A body sent in `pieces` pieces `gap` apart.
orv::testing::TestHandler trickle(std::string body, int pieces, std::chrono::milliseconds gap) {
  return [=](const TestRequest&, TestConnection& conn) {
    conn.send(orv::testing::http_head(200, body.size()));
    // Every piece but the last is body.size() / pieces bytes long: 1000 bytes in 5 pieces gives
    // 200 each.
    const std::size_t step = body.size() / pieces;
    for (int i = 0; i < pieces; ++i) {
      conn.pause(gap);
      const std::size_t from = i * step;
      // The last piece takes the rest, so a 10-byte body in 3 pieces goes out as 3, 3 and 4 bytes.
      const std::size_t n = i == pieces - 1 ? body.size() - from : step;
      // A failed send means the client has hung up, so the remaining pieces are skipped.
      if (!conn.send(std::string_view(body).substr(from, n))) return;
    }
  };
}

class Batch : public ::testing::Test {
 protected:
  TestServer server;
  TempDir dir;
  NetConfig config = orv::testing::fast_config();
};

TEST_F(Batch, EmptyListSucceedsWithOnlyTheFinalEvent) {
  auto client = orv::testing::test_client(config);
  auto [sender, receiver] = progress_channel();
  // The last argument comes back as the first field of every Progress, here 3.
  auto r = download_files(client, dir.path(), {}, sender, 3);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->file_count, 0u);
  EXPECT_EQ(r->byte_count, 0u);
  auto events = receiver.drain();
  ASSERT_EQ(events.size(), 1u);
  // An empty list still yields exactly one event, the final Progress, carrying the passed-in 3 and
  // zero bytes, total and speed.
  EXPECT_EQ(std::get<Progress>(events[0]), (Progress{3, 0, 0, 0}));
}

TEST_F(Batch, ShortBatchSendsFileDoneAndOneFinalProgress) {
  auto client = orv::testing::test_client(config);
  server.route("/a", orv::testing::serve_content("aaaa"));
  server.route("/b", orv::testing::serve_content("bb"));
  auto [sender, receiver] = progress_channel();
  auto r = download_files(client, dir.path(), {file("a", server.url("/a"), 4), file("b", server.url("/b"))},
                          sender, 9);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->file_count, 2u);
  EXPECT_EQ(r->byte_count, 6u);
  auto events = receiver.drain();
  // Both transfers finish in under half a second, so there is no periodic report: two FileDone
  // events and then the final Progress.
  ASSERT_EQ(events.size(), 3u);
  std::vector<std::string> done;
  for (std::size_t i = 0; i < 2; ++i) done.push_back(std::get<FileDone>(events[i]).name);
  // The files download concurrently, so their FileDone events may come in either order.
  std::sort(done.begin(), done.end());
  EXPECT_EQ(done, (std::vector<std::string>{"a", "b"}));
  // bytes_done is 4 + 2 = 6, but bytes_total is 4, because only file "a" declared its size. The
  // final speed is 0.
  EXPECT_EQ(std::get<Progress>(events[2]), (Progress{9, 6, 4, 0}));
  EXPECT_EQ(client.counters->files.load(), 2u);
}

TEST_F(Batch, ResultIsTheSameWithoutASender) {
  auto client = orv::testing::test_client(config);
  server.route("/a", orv::testing::serve_content("aaaa"));
  // With no sender, no events are sent, but the summary is still computed.
  auto r = download_files(client, dir.path(), {file("a", server.url("/a"))}, std::nullopt, 0);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->byte_count, 4u);
}

TEST_F(Batch, SlowBatchReportsEveryHalfSecondWithAverageSpeed) {
  auto client = orv::testing::test_client(config);
  // Five 200-byte pieces 300 ms apart keep the transfer running for at least 1.5 seconds.
  server.route("/slow", trickle(std::string(1000, 's'), 5, 300ms));
  auto [sender, receiver] = progress_channel();
  const auto start = std::chrono::steady_clock::now();
  auto r = download_files(client, dir.path(), {file("slow", server.url("/slow"))}, sender, 1);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(r);
  auto events = progress_of(receiver.drain());
  // At least two periodic reports plus the final one.
  ASSERT_GE(events.size(), 3u);
  const Progress last = events.back();
  EXPECT_EQ(last, (Progress{1, 1000, 0, 0}));
  events.pop_back();
  // At most one periodic report per full half-second that passed: a run of 1.6 s allows 3.
  EXPECT_LE(events.size(), static_cast<std::size_t>(seconds / 0.5));
  std::uint64_t before = 0;
  for (const auto& p : events) {
    EXPECT_EQ(p.bytes_total, 0u);  // the size is unknown
    EXPECT_GE(p.bytes_done, before);
    before = p.bytes_done;
    if (p.bytes_done > 0) {
      EXPECT_GT(p.speed, 0u);
      EXPECT_LT(p.speed, p.bytes_done * 3);  // averaged over at least half a second
    }
  }
  // The last periodic report already counted some bytes, so bytes were reported while the file was
  // still in progress.
  EXPECT_GT(before, 0u);
}

// A reader on its own thread, as the page's progress is read: it waits for
// each event while the batch runs, and the channel closes after the final one.
TEST_F(Batch, LiveReceiverSeesProgressWhileTheBatchRuns) {
  auto client = orv::testing::test_client(config);
  server.route("/slow", trickle(std::string(1000, 's'), 5, 300ms));
  auto [sender, receiver] = progress_channel();
  std::vector<ProgressEvent> seen;
  std::optional<std::chrono::steady_clock::time_point> first_seen;
  // The receiver moves into the thread. recv blocks until an event arrives and returns empty once
  // every sender is gone and the queue is drained.
  std::thread reader([&, rx = std::move(receiver)]() mutable {
    while (auto event = rx.recv()) {
      if (!first_seen) first_seen = std::chrono::steady_clock::now();
      seen.push_back(std::move(*event));
    }
  });
  // The only sender is handed over by move, so no sender stays in this scope. Once download_files
  // lets go of it, the channel closes and the reader's loop ends, letting join return.
  std::optional<ProgressSender> moved(std::move(sender));
  auto r = download_files(client, dir.path(), {file("slow", server.url("/slow"))}, std::move(moved), 4);
  const auto batch_end = std::chrono::steady_clock::now();
  reader.join();
  ASSERT_TRUE(r);
  auto events = progress_of(seen);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.back(), (Progress{4, 1000, 0, 0}));
  // A periodic event, read while the batch still ran.
  ASSERT_TRUE(first_seen);
  // An event seen before download_files returned shows that delivery was live, not buffered until
  // the end.
  EXPECT_LT(*first_seen, batch_end);
}

TEST(ProgressChannel, ReceiverWaitsForSendersAndClosesWhenTheyAreGone) {
  auto [sender, receiver] = progress_channel();
  // With a sender still alive, recv_for returns empty after the timeout, without closing the
  // channel.
  EXPECT_FALSE(receiver.recv_for(50ms));  // nothing yet, but still open
  // This copy keeps the channel open after the thread's sender has been destroyed.
  std::optional<ProgressSender> copy = sender;
  std::thread late([s = std::move(sender)] {
    std::this_thread::sleep_for(100ms);
    s.send(Progress{1, 2, 3, 4});
  });
  // Blocks for about 100 ms until the late thread sends.
  auto first = receiver.recv();
  ASSERT_TRUE(first);
  EXPECT_EQ(std::get<Progress>(*first), (Progress{1, 2, 3, 4}));
  late.join();
  copy->send(FileDone{"a", 1});
  // Dropping the last sender closes the channel, but the queued FileDone is still delivered before
  // recv reports the end.
  copy.reset();
  auto second = receiver.recv();
  ASSERT_TRUE(second);
  EXPECT_EQ(std::get<FileDone>(*second), (FileDone{"a", 1}));
  EXPECT_FALSE(receiver.recv());  // every sender gone, queue empty
}

// The segments are held back until a periodic report has gone out, so the
// test does not depend on how fast a loaded machine runs them.
TEST_F(Batch, SegmentedFileCountsOnlyWhenAllSegmentsAreDone) {
  // A 400-byte file is above this threshold, so it is fetched in ranged segments. The client is
  // built only after this change.
  config.segment_threshold = 64;
  auto client = orv::testing::test_client(config);
  const std::string body(400, 'q');
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  server.route("/seg", [&, body](const TestRequest& req, TestConnection& conn) {
    // The one-byte probe is answered at once. Every segment request waits, for up to 30 s, until
    // the test sets released.
    if (req.header("Range") != "bytes=0-0") {
      std::unique_lock lock(mutex);
      changed.wait_for(lock, 30s, [&] { return released; });
    }
    orv::testing::serve_content(body)(req, conn);
  });
  auto [sender, receiver] = progress_channel();
  std::optional<Result<DownloadSummary>> result;
  std::thread batch([&, tx = std::move(sender)] {
    result = download_files(client, dir.path(), {file("seg", server.url("/seg"), 400)}, tx, 0);
  });
  std::vector<Progress> events;
  // Waits for the first periodic Progress, which can only come while the segments are held, then
  // stops reading so the segments can be released.
  while (auto event = receiver.recv_for(30s)) {
    if (const auto* p = std::get_if<Progress>(&*event)) {
      events.push_back(*p);
      break;
    }
  }
  {
    // released is set under the mutex so that a handler checking its predicate cannot miss the
    // notification.
    std::lock_guard lock(mutex);
    released = true;
  }
  changed.notify_all();
  while (auto event = receiver.recv())
    if (const auto* p = std::get_if<Progress>(&*event)) events.push_back(*p);
  batch.join();
  ASSERT_TRUE(result && *result) << result->error().message;
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front().bytes_done, 0u);  // while the segments were held
  // A segmented file adds its bytes only once all its segments are done, so no partial count such
  // as 100 or 200 may appear.
  for (const auto& p : events) EXPECT_TRUE(p.bytes_done == 0 || p.bytes_done == 400) << p.bytes_done;
  EXPECT_EQ(events.back().bytes_done, 400u);
  EXPECT_EQ(events.back().bytes_total, 400u);
}

TEST_F(Batch, FirstFailureToFinishIsReturnedWithTheFailedCount) {
  auto client = orv::testing::test_client(config);
  server.route("/ok", orv::testing::serve_content("fine"));
  server.route("/fast404", orv::testing::serve_status(404));
  // Late by a second counted from the fast failure's request, however slowly
  // the jobs got going.
  server.route("/slow404", [this](const TestRequest&, TestConnection& conn) {
    // Waits up to 3000 × 10 ms for the fast 404 to be requested, then another second. This makes
    // "slow" fail clearly after "fast".
    for (int i = 0; i < 3000 && server.hits("/fast404") == 0; ++i) conn.pause(10ms);
    conn.pause(1000ms);
    conn.send(orv::testing::http_response(404, "late"));
  });
  auto r = download_files(client, dir.path(),
                          {file("slow", server.url("/slow404")), file("ok", server.url("/ok")),
                           file("fast", server.url("/fast404"))},
                          std::nullopt, 0);
  ASSERT_FALSE(r);
  // Two of the three files failed. The error returned is the one that failed first, with its url
  // and destination path, and the "ok" file is still written.
  EXPECT_EQ(r.error().detail("failed_files"), "2");
  EXPECT_EQ(r.error().detail("url"), server.url("/fast404"));
  EXPECT_EQ(r.error().detail("path"), (dir / "fast").string());
  EXPECT_EQ(orv::testing::read_file(dir / "ok"), "fine");
}

TEST_F(Batch, TwelveJobsStartButOnlySixTransfersRun) {
  auto client = orv::testing::test_client(config);
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
  server.route("/f/", [&](const TestRequest&, TestConnection& conn) {
    std::unique_lock lock(mutex);
    opened.wait(lock, [&] { return open; });
    lock.unlock();
    conn.send(orv::testing::http_response(200, "x"));
  });
  std::vector<DownloadFile> files;
  // Each file gets its own folder d<i>, so counting folders counts the jobs that have started.
  for (int i = 0; i < 20; ++i) files.push_back(file("d" + std::to_string(i) + "/f", server.url("/f/" + std::to_string(i))));
  // A job creates its file's folder first, so the folders show which have started.
  auto started = [&] {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) n += e.is_directory();
    return n;
  };
  std::optional<Result<DownloadSummary>> result;
  std::thread batch([&] { result = download_files(client, dir.path(), files, std::nullopt, 0); });
  // Polls for up to 5 s until 12 jobs and 6 requests are seen, then waits 150 ms more so any
  // excess would show.
  for (int i = 0; i < 500 && (started() < 12 || server.requests().size() < 6); ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(150ms);
  // Exactly 12 of the 20 jobs have started, and 6 transfers are in flight, while every handler is
  // blocked.
  EXPECT_EQ(started(), 12u);
  EXPECT_EQ(server.requests().size(), 6u);
  {
    std::lock_guard lock(mutex);
    open = true;
  }
  opened.notify_all();
  batch.join();
  ASSERT_TRUE(result && *result);
  EXPECT_EQ((*result)->file_count, 20u);
  EXPECT_EQ(started(), 20u);
  // Once released, the server never saw more than 6 requests at the same time.
  EXPECT_LE(server.max_concurrent(), 6);
}

TEST_F(Batch, RetriedBytesStayCounted) {
  auto client = orv::testing::test_client(config);
  std::atomic<int> calls{0};
  server.route("/again", [&](const TestRequest&, TestConnection& conn) {
    // The first answer declares 10 bytes but sends only 5 and ends, so the transfer is retried.
    if (calls++ == 0) {
      conn.send(orv::testing::http_head(200, 10));
      conn.send("12345");
      return;
    }
    conn.send(orv::testing::http_response(200, "1234567890"));
  });
  auto [sender, receiver] = progress_channel();
  auto r = download_files(client, dir.path(), {file("a", server.url("/again"), 10)}, sender, 0);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->byte_count, 10u);
  auto events = progress_of(receiver.drain());
  // bytes_done is 15: 5 from the broken attempt plus 10 from the retry. bytes_total stays 10, and
  // byte_count in the summary is also 10.
  EXPECT_EQ(events.back(), (Progress{0, 15, 10, 0}));
}

// Two jobs for one destination each write their own temporary file, so both
// finish with the right content.
TEST_F(Batch, DuplicateDestinationsDoNotShareATemporaryFile) {
  auto client = orv::testing::test_client(config);
  std::string body(4000, '\0');
  // Each byte is i * 31 reduced to a char, so the 4000-byte content is not uniform.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 31);
  // Eight pieces 50 ms apart keep the three jobs running at the same time.
  server.route("/dup", trickle(body, 8, 50ms));
  // Computes the body's SHA-256 so each of the three jobs checks its own result against it.
  MultiHasher h([] {
    Digests d;
    d.sha256 = "";
    return d;
  }());
  h.update(body.data(), body.size());
  DownloadFile f = file("same.bin", server.url("/dup"), body.size());
  f.digests.sha256 = h.finish().sha256;
  auto r = download_files(client, dir.path(), {f, f, f}, std::nullopt, 0);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->file_count, 3u);
  EXPECT_EQ(orv::testing::read_file(dir / "same.bin"), body);
  // Only same.bin remains, so none of the three temporary files is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace orv
