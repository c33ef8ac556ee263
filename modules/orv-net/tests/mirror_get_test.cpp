/*
 * Tests net_get_bytes, which fetches one body from a list of mirror URLs through a NetClient,
 * against the loopback TestServer. The fixture holds a server and a client with the short test
 * back-off. It also keeps a mutex-guarded list of request arrival times, which route_timed fills
 * and gaps turns into intervals. Cases cover the empty list, byte counting, which statuses are
 * retried, rotation over mirrors, time-outs, the body cap, redirects, dropped bodies and an
 * overall deadline. The client's counters are read after each fetch to check how many requests it
 * made.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "orv/net/mirror_get.h"
#include "support/http_test_server.h"
#include "support/test_net.h"

namespace orv {
namespace {

using orv::testing::TestConnection;
using orv::testing::TestRequest;
using orv::testing::TestServer;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class MirrorGet : public ::testing::Test {
 protected:
  // Answers `status` and notes when each request came.
  void route_timed(const std::string& path, int status) {
    // Handlers run on the server's connection threads, so the arrival is recorded under the same
    // mutex that gaps takes.
    server.route(path, [this, status](const TestRequest&, TestConnection& conn) {
      {
        std::lock_guard lock(mutex);
        arrivals.push_back(Clock::now());
      }
      conn.send(orv::testing::http_response(status, "x"));
    });
  }
  // Interval between each arrival and the one before it, so n arrivals give n-1 gaps, and one or
  // none give an empty list.
  std::vector<Clock::duration> gaps() {
    std::lock_guard lock(mutex);
    std::vector<Clock::duration> out;
    for (std::size_t i = 1; i < arrivals.size(); ++i) out.push_back(arrivals[i] - arrivals[i - 1]);
    return out;
  }

  TestServer server;
  NetClient client = orv::testing::test_client();
  std::mutex mutex;
  std::vector<Clock::time_point> arrivals;
};

TEST_F(MirrorGet, EmptyListFailsAtOnce) {
  // With no URL the call fails before any request, so the counter stays 0 and the error carries no
  // context.
  auto r = net_get_bytes(client, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Other);
  EXPECT_EQ(r.error().message, "không có URL");
  EXPECT_TRUE(r.error().context.empty());
  EXPECT_EQ(client.counters->requests.load(), 0u);
}

TEST_F(MirrorGet, ReturnsTheBodyAndCountsIt) {
  server.route("/doc", orv::testing::serve_content("hello"));
  auto r = net_get_bytes(client, {server.url("/doc")});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "hello");
  // bytes counts body bytes received, 5 for hello.
  EXPECT_EQ(client.counters->bytes.load(), 5u);
  EXPECT_EQ(client.counters->requests.load(), 1u);
}

TEST_F(MirrorGet, EmptyBodyIsASuccess) {
  server.route("/empty", orv::testing::serve_content(""));
  auto r = net_get_bytes(client, {server.url("/empty")});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "");
  EXPECT_EQ(client.counters->bytes.load(), 0u);
}

TEST_F(MirrorGet, SingleUrlClientErrorIsNotRetried) {
  // 404 is not retried, so there is one request, and the error records both status and URL as
  // context.
  route_timed("/missing", 404);
  const auto url = server.url("/missing");
  auto r = net_get_bytes(client, {url});
  ASSERT_FALSE(r);
  EXPECT_EQ(server.hits("/missing"), 1u);
  EXPECT_EQ(r.error().kind, ErrorKind::Http);
  EXPECT_EQ(r.error().message, "HTTP 404 Not Found");
  EXPECT_EQ(r.error().context, (std::map<std::string, std::string>{{"status", "404"}, {"url", url}}));
}

TEST_F(MirrorGet, RetryableStatusesAreTriedFiveTimesWithGrowingWaits) {
  // Each status gets its own path. arrivals is cleared on each pass, so gaps below reflects only
  // the last status, 503.
  for (int status : {408, 429, 503}) {
    const std::string path = "/s" + std::to_string(status);
    route_timed(path, status);
    arrivals.clear();
    auto r = net_get_bytes(client, {server.url(path)});
    ASSERT_FALSE(r);
    EXPECT_EQ(server.hits(path), 5u) << status;
    EXPECT_EQ(r.error().detail("status"), std::to_string(status));
  }
  // 10, 20, 40 and 80 ms with the test client's 10 ms base.
  auto g = gaps();
  ASSERT_EQ(g.size(), 4u);
  // 10 << i gives 10, 20, 40 and 80 ms. Only lower bounds are checked, since scheduling can make
  // waits longer but not shorter.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_GE(g[i], std::chrono::milliseconds(10 << i));
  // Three statuses with five attempts each.
  EXPECT_EQ(client.counters->requests.load(), 15u);
}

TEST_F(MirrorGet, StatusCutBeforeItsBodyIsReportedAsTheStatus) {
  server.route("/cut", [](const TestRequest&, TestConnection& conn) {
    // The head announces 100 bytes but none follow before close; the status alone decides, so no
    // retry happens.
    conn.send(orv::testing::http_head(404, 100));
  });
  auto r = net_get_bytes(client, {server.url("/cut")});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "HTTP 404 Not Found");
  EXPECT_EQ(server.hits("/cut"), 1u);
}

TEST_F(MirrorGet, LastAttemptErrorSurvives503) {
  // serve_status sends its default body. Once every attempt has failed, the error reports the last
  // status.
  server.route("/busy", orv::testing::serve_status(503));
  auto r = net_get_bytes(client, {server.url("/busy")});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "HTTP 503 Service Unavailable");
}

TEST_F(MirrorGet, SecondMirrorAnswersAfterTheFirstFails) {
  route_timed("/a", 404);
  route_timed("/b", 200);
  auto r = net_get_bytes(client, {server.url("/a"), server.url("/b")});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "x");
  // Exactly two arrivals: /a, then /b after at least the 10 ms base, so moving to the next mirror
  // also waits.
  ASSERT_EQ(gaps().size(), 1u);
  EXPECT_GE(gaps()[0], 10ms);
}

TEST_F(MirrorGet, MirrorsRotateAndTheLastErrorNamesItsUrl) {
  // 500 is retried, and five attempts over three mirrors wrap back to m1 and m2.
  for (const char* p : {"/m1", "/m2", "/m3"}) server.route(p, orv::testing::serve_status(500));
  std::vector<std::string> urls{server.url("/m1"), server.url("/m2"), server.url("/m3")};
  auto r = net_get_bytes(client, urls);
  ASSERT_FALSE(r);
  std::vector<std::string> order;
  for (const auto& req : server.requests()) order.push_back(req.path);
  EXPECT_EQ(order, (std::vector<std::string>{"/m1", "/m2", "/m3", "/m1", "/m2"}));
  // The fifth attempt went to /m2, so the error names urls[1].
  EXPECT_EQ(r.error().detail("url"), urls[1]);
}

TEST_F(MirrorGet, TimeOutsAreOfflineWithTheFifthUrl) {
  for (const char* p : {"/t1", "/t2", "/t3"})
    server.route(p, [](const TestRequest&, TestConnection& conn) { conn.pause(1500ms); });
  auto config = orv::testing::fast_config();
  config.read_timeout = 200ms;
  auto quick = orv::testing::test_client(config);
  std::vector<std::string> urls{server.url("/t1"), server.url("/t2"), server.url("/t3")};
  auto r = net_get_bytes(quick, urls);
  ASSERT_FALSE(r);
  // Time-outs are reported as Offline, and five rotating attempts again end on the second URL.
  EXPECT_EQ(r.error().kind, ErrorKind::Offline);
  EXPECT_EQ(r.error().detail("url"), urls[1]);
}

TEST_F(MirrorGet, OversizedBodyFailsWithAClearError) {
  // One byte over kMaxMirrorBody; the message names the limit in bytes.
  server.route("/huge", orv::testing::serve_content(std::string(kMaxMirrorBody + 1, 'z')));
  auto r = net_get_bytes(client, {server.url("/huge")});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Network);
  EXPECT_EQ(r.error().message, "phản hồi quá lớn: vượt quá 8388608 byte");
}

TEST_F(MirrorGet, FollowsRedirectsThatCarryABody) {
  server.route("/feed", orv::testing::serve_content("{\"feed\":1}"));
  server.route("/old", [](const TestRequest&, TestConnection& conn) {
    // The 302 carries its own HTML body. The client follows Location and returns only the target's
    // body, and the counter stays at 1, so a followed redirect counts as one request.
    conn.send(orv::testing::http_response(302, "<html><body>Found</body></html>", {{"Location", "/feed"}}));
  });
  auto r = net_get_bytes(client, {server.url("/old")});
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, "{\"feed\":1}");
  EXPECT_EQ(server.hits("/old"), 1u);
  EXPECT_EQ(client.counters->requests.load(), 1u);
}

TEST_F(MirrorGet, DroppedBodyIsRetried) {
  std::atomic<int> calls{0};
  server.route("/flaky", [&calls](const TestRequest&, TestConnection& conn) {
    // The first call announces 100 bytes, sends 7 and closes; the second answers in full. The
    // short body is retried, and only the 5 bytes of whole are counted.
    if (calls++ == 0) {
      conn.send(orv::testing::http_head(200, 100));
      conn.send("partial");
      return;
    }
    conn.send(orv::testing::http_response(200, "whole"));
  });
  auto r = net_get_bytes(client, {server.url("/flaky")});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "whole");
  EXPECT_EQ(client.counters->bytes.load(), 5u);
}

// The fetch as a whole ends by its deadline, however the server stalls, and
// makes no attempt after it; within it nothing changes.
TEST_F(MirrorGet, ADeadlineBoundsEveryAttemptTogether) {
  // Stop flag for the stalling handlers. Finish sets it on every way out of the test, a failed
  // ASSERT included, so their threads end and the server destructor can join them.
  std::atomic<bool> done{false};
  struct Finish {
    std::atomic<bool>& done;
    ~Finish() { done = true; }
  } finish{done};
  // One byte every 100 ms of 100,000 announced: the read time-out never trips.
  server.route("/trickle", [&done](const TestRequest&, TestConnection& conn) {
    // One byte per 100 ms until done or the client leaves; send turns false once the peer is gone.
    conn.send(orv::testing::http_head(200, 100'000));
    while (!done && conn.send("x")) conn.pause(100ms);
  });
  // No head at all, until the test is over.
  server.route("/silent", [&done](const TestRequest&, TestConnection& conn) {
    // At most 1200 pauses of 100 ms, so the thread ends even if done is never set.
    for (int i = 0; i < 1200 && !done; ++i) conn.pause(100ms);
  });
  server.route("/busy", orv::testing::serve_status(503));
  server.route("/fine", orv::testing::serve_content("fine"));
  std::atomic<int> flaky_calls{0};
  server.route("/flaky", [&flaky_calls](const TestRequest&, TestConnection& conn) {
    // Fails once with 503, then answers, for the case that retries within the deadline.
    conn.send(flaky_calls++ == 0 ? orv::testing::http_response(503, "busy") : orv::testing::http_response(200, "late"));
  });

  auto slow_backoff = orv::testing::fast_config();
  slow_backoff.retry_base = 5000ms;  // the first back-off already ends past the deadline
  // Per case: client config, permits held by others, deadline, expected body or error kind, and
  // the request count that both server and client counter must show.
  struct Case {
    const char* name;
    const char* path;
    NetConfig config;
    std::size_t held_permits;  // taken by others for the whole fetch
    Millis deadline;
    std::optional<std::string> body;
    ErrorKind kind;  // when no body
    std::size_t hits;
  };
  // Six held permits leave the fetch none, so it makes no request and fails as Offline. The slow
  // back-off case ends with the last attempt's Http error.
  const std::vector<Case> cases = {
      {"trickling answer", "/trickle", orv::testing::fast_config(), 0, 1000ms, {}, ErrorKind::Offline, 1},
      {"silent server", "/silent", orv::testing::fast_config(), 0, 1000ms, {}, ErrorKind::Offline, 1},
      {"back-off past the deadline", "/busy", slow_backoff, 0, 1000ms, {}, ErrorKind::Http, 1},
      {"no permit comes", "/fine", orv::testing::fast_config(), 6, 500ms, {}, ErrorKind::Offline, 0},
      {"an answer in time", "/fine", orv::testing::fast_config(), 0, 60'000ms, "fine", ErrorKind::Other, 1},
      {"retries in time", "/flaky", orv::testing::fast_config(), 0, 60'000ms, "late", ErrorKind::Other, 2},
  };
  for (const auto& c : cases) {
    auto own = orv::testing::test_client(c.config);
    std::vector<std::unique_ptr<Permit>> others;
    // Each Permit holds a slot of the client's semaphore until the vector is cleared.
    for (std::size_t i = 0; i < c.held_permits; ++i) others.push_back(std::make_unique<Permit>(*own.semaphore));
    const std::string url = server.url(c.path);
    // A hang guard only: past a minute the slow routes stop and the permits
    // come free, so the fetch ends.
    auto fetch = std::async(std::launch::async, [&] { return net_get_bytes(own, {url}, c.deadline); });
    // On a hang, done stops the stalling routes and clearing others frees the permits, letting the
    // fetch end so get can return.
    if (fetch.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
      ADD_FAILURE() << c.name << ": still running after a minute";
      done = true;
      others.clear();
    }
    auto r = fetch.get();
    others.clear();
    EXPECT_EQ(server.hits(c.path), c.hits) << c.name;
    // The client's own request counter must match the server's hit count.
    EXPECT_EQ(own.counters->requests.load(), c.hits) << c.name;
    if (c.body) {
      ASSERT_TRUE(r) << c.name << ": " << r.error().message;
      EXPECT_EQ(*r, *c.body);
      continue;
    }
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name << ": " << r.error().message;
    // Every failing case names the single URL it tried.
    EXPECT_EQ(r.error().detail("url"), url) << c.name;
  }
}

}  // namespace
}  // namespace orv
