/*
 * Tests the HTTP client, first through its pure helpers (retry delay, error conversion, status
 * text, URL and origin rules) and then through http_send against a local test server. Route
 * handlers write raw responses to the connection. Each test sends a request, then checks both the
 * result and the requests the server recorded. Transport failures come back as TransportFailure,
 * and net_error turns them into an error whose kind separates Offline (time-out, refused
 * connection) from other Network faults.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "orv/net/net_client.h"
#include "support/http_test_server.h"
#include "support/test_net.h"

namespace orv {
namespace {

using orv::testing::TestConnection;
using orv::testing::TestRequest;
using orv::testing::TestServer;
using namespace std::chrono_literals;

// Only the URL is set; every other request field keeps its default.
HttpRequest get(std::string url) {
  HttpRequest r;
  r.url = std::move(url);
  return r;
}

// The delay is 400 ms × 2^attempt, with the exponent capped at 6. Attempt 3 gives 3200 ms, and
// attempts 6 and 10 both give 400 × 64 = 25600 ms.
TEST(RetryBackoff, DoublesFromTheBaseUpToSixTimes) {
  auto client = orv::testing::test_client(NetConfig{});
  EXPECT_EQ(retry_backoff(client, 0), 400ms);
  EXPECT_EQ(retry_backoff(client, 1), 800ms);
  EXPECT_EQ(retry_backoff(client, 3), 3200ms);
  EXPECT_EQ(retry_backoff(client, 6), 25600ms);
  EXPECT_EQ(retry_backoff(client, 10), 25600ms);
}

// Timeout and Connect map to Offline and Other to Network. The message is the failure text
// followed by each cause, joined with ": ".
TEST(NetError, KindFollowsTheFailureAndCausesAreJoined) {
  TransportFailure timeout{TransportFailure::Class::Timeout, "Timeout was reached", {"a", "b"}};
  auto e = net_error(timeout, "http://x/");
  EXPECT_EQ(e.kind, ErrorKind::Offline);
  EXPECT_EQ(e.message, "Timeout was reached: a: b");
  EXPECT_EQ(e.context, (std::map<std::string, std::string>{{"url", "http://x/"}}));
  EXPECT_EQ(net_error({TransportFailure::Class::Connect, "c", {}}, "u").kind, ErrorKind::Offline);
  EXPECT_EQ(net_error({TransportFailure::Class::Other, "c", {}}, "u").kind, ErrorKind::Network);
}

// Expected is the second argument (10) and actual the third (12). The map orders the three keys
// alphabetically.
TEST(SizeMismatch, NamesUrlAndBothCounts) {
  auto e = size_mismatch("http://x/a", 10, 12);
  EXPECT_EQ(e.kind, ErrorKind::SizeMismatch);
  EXPECT_EQ(e.message, "cỡ tệp không khớp");
  EXPECT_EQ(e.context,
            (std::map<std::string, std::string>{{"actual", "12"}, {"expected", "10"}, {"url", "http://x/a"}}));
}

// Codes without a standard phrase, like 599, get a placeholder. The error prefixes "HTTP" and
// keeps the bare code as a detail.
TEST(HttpStatusText, StandardPhraseOrUnknown) {
  EXPECT_EQ(http_status_text(404), "404 Not Found");
  EXPECT_EQ(http_status_text(503), "503 Service Unavailable");
  EXPECT_EQ(http_status_text(599), "599 <unknown status code>");
  auto e = http_status_error(429, "u");
  EXPECT_EQ(e.message, "HTTP 429 Too Many Requests");
  EXPECT_EQ(e.detail("status"), "429");
}

TEST(RedirectAllowed, StaysOnHttpAndNeverDowngradesToRemotePlainHttp) {
  struct Case {
    const char* from;
    const char* to;
    bool allowed;
  } cases[] = {
      {"https://a.example/x", "https://b.example/y", true},
      {"http://a.example/x", "https://b.example/y", true},
      {"http://a.example/x", "http://b.example/y", true},
      {"https://a.example/x", "http://b.example/y", false},
      {"https://a.example/x", "HTTP://b.example/y", false},
      {"https://a.example/x", "http://127.0.0.1:8080/y", true},
      {"https://a.example/x", "http://localhost/y", true},
      {"https://a.example/x", "http://[::1]/y", true},
      {"https://a.example/x", "http://127.evil.example/y", false},
      {"https://a.example/x", "ftp://a.example/y", false},
      {"http://a.example/x", "file:///etc/passwd", false},
      {"http://a.example/x", "gopher://a.example/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(redirect_allowed(c.from, c.to), c.allowed) << c.from << " -> " << c.to;
}

TEST(HttpsOrLoopbackUrl, ReadsTheAddressNotItsPrefix) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://cdn.example/f.mcpack?sig=1", true},
      {"https://127.0.0.1/x", true},
      {"http://127.0.0.1:8080/files/a.mcpack", true},
      {"http://127.0.0.1/", true},
      {"http://127.0.0.1", true},
      {"http://127.0.0.1.evil.example/", false},
      {"http://127.0.0.10/", false},
      {"http://127.0.0.1@evil.example/", false},
      {"http://localhost:8080/", false},
      {"http://[::1]/", false},
      {"http://cdn.example/", false},
      {"HTTPS://cdn.example/", false},
      {"Http://127.0.0.1/", false},
      {"ftp://127.0.0.1/", false},
      {"https://", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(https_or_loopback_url(c.url), c.allowed) << c.url;
}

// A missing port means 80 for http and 443 for https, and hosts ignore case. Names are never
// resolved, and an unparsable URL matches nothing, not even itself.
TEST(SameOrigin, SchemeHostAndPortWithDefaults) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"http://127.0.0.1:80/a", "http://127.0.0.1/b?q", true},
      {"https://A.example/x", "https://a.example:443/y", true},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8081/", false},
      {"http://a.example/", "https://a.example/", false},
      {"http://a.example/", "http://b.example/", false},
      {"http://127.0.0.1/", "http://localhost/", false},
      {"not a url", "not a url", false},
  };
  for (const auto& c : cases) EXPECT_EQ(same_origin(c.a, c.b), c.same) << c.a << " " << c.b;
}

class HttpSend : public ::testing::Test {
 protected:
  TestServer server;
  NetClient client = orv::testing::test_client();
  // Where the read time-out is what a test checks.
  NetClient short_read_client = orv::testing::test_client(orv::testing::short_read_timeout_config());
};

// The client asks for identity encoding, so a gzip-labelled body is handed back undecoded, byte
// for byte. The response header lookup also accepts a lowercase name.
TEST_F(HttpSend, AsksForIdentityAndKeepsACompressedBodyAsSent) {
  const std::string gz("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xcb\x48\xcd\xc9\xc9\xd7\x51\x48\xaf\xca\x2c"
                       "\xe0\x02\x00\x86\x1f\x82\xa4\x0c\x00\x00\x00",
                       32);
  server.route("/gz", [&](const TestRequest&, TestConnection& conn) {
    conn.send(orv::testing::http_response(200, gz, {{"Content-Encoding", "gzip"}}));
  });
  auto r = http_send(client, get(server.url("/gz")));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, gz);
  EXPECT_EQ(r->header("content-encoding"), "gzip");
  auto seen = server.requests().at(0);
  EXPECT_EQ(seen.header("Accept-Encoding"), "identity");
  EXPECT_EQ(seen.header("User-Agent"), "orvanta-launcher/0.2.4 (support@orvanta.net)");
}

TEST_F(HttpSend, PostsBodyAndHeaders) {
  server.route("/post", orv::testing::serve_status(201, "made"));
  HttpRequest r = get(server.url("/post"));
  r.method = "POST";
  r.body = R"({"a":1})";
  r.headers = {{"Content-Type", "application/json"}};
  auto resp = http_send(client, r);
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->status, 201);
  EXPECT_EQ(resp->body, "made");
  auto seen = server.requests().at(0);
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.body, R"({"a":1})");
  EXPECT_EQ(seen.header("Content-Type"), "application/json");
}

// <prefix>N redirects to <prefix>N-1 with `body` (cut off after its first
// bytes when `cut`); <prefix>0 answers.
void route_hops(TestServer& server, const std::string& prefix, const std::string& body, bool cut) {
  // The hop number is parsed after the prefix, so starting at 10 passes through nine more handlers
  // down to 0, ten redirects in all.
  server.route(prefix, [prefix, body, cut](const TestRequest& req, TestConnection& conn) {
    const int n = std::stoi(req.path.substr(prefix.size()));
    if (n == 0) {
      conn.send(orv::testing::http_response(200, "landed"));
      return;
    }
    const orv::testing::TestHeaders location{{"Location", prefix + std::to_string(n - 1)}};
    // The head announces the full body length, but only five bytes follow before the handler
    // returns.
    if (cut) {
      conn.send(orv::testing::http_head(302, body.size(), location) + body.substr(0, 5));
      return;
    }
    conn.send(orv::testing::http_response(302, body, location));
  });
}

// Redirect answers often carry a short page; a long or broken one does not
// matter, the target is known from the head.
TEST_F(HttpSend, FollowsTenRedirectsInARowButNotElevenWhateverTheirBody) {
  const struct {
    std::string prefix, body;
    bool cut;
  } cases[] = {
      {"/hop/", "", false},
      {"/html/", "<html><body><a href=\"elsewhere\">Found</a></body></html>", false},
      {"/long/", std::string(200 * 1024, 'r'), false},
      {"/cut/", "<html><body>Found</body></html>", true},
  };
  // Starting at 10 lands once on hop 0, while starting at 11 exceeds the transport's redirect
  // limit, which net_error classes as Network.
  for (const auto& c : cases) {
    route_hops(server, c.prefix, c.body, c.cut);
    auto ten = http_send(client, get(server.url(c.prefix + "10")));
    ASSERT_TRUE(ten) << c.prefix << " " << ten.error().text;
    EXPECT_EQ(ten->status, 200) << c.prefix;
    EXPECT_EQ(ten->body, "landed") << c.prefix;
    EXPECT_EQ(server.hits(c.prefix + "0"), 1u) << c.prefix;
    auto eleven = http_send(client, get(server.url(c.prefix + "11")));
    ASSERT_FALSE(eleven) << c.prefix;
    auto e = net_error(eleven.error(), "u");
    EXPECT_EQ(e.kind, ErrorKind::Network);
    EXPECT_NE(e.message.find("Maximum (10) redirects followed"), std::string::npos) << e.message;
  }
}

TEST_F(HttpSend, RefusesARedirectToAnotherProtocol) {
  // Run with and without a body, because a redirect's body must not change the outcome. The file:
  // target is refused before it is followed.
  for (std::string body : {"", "<html>Moved</html>"}) {
    server.route("/to-file", [body](const TestRequest&, TestConnection& conn) {
      conn.send(orv::testing::http_response(301, body, {{"Location", "file:///etc/passwd"}}));
    });
    auto r = http_send(client, get(server.url("/to-file")));
    ASSERT_FALSE(r) << body;
    EXPECT_EQ(r.error().text, "chuyển hướng bị từ chối");
  }
}

TEST_F(HttpSend, SlowBodyWithinThePerPieceTimeOutCompletes) {
  // 8 pieces 300 ms apart: 2.4 s in total against a 1 s read time-out.
  server.route("/trickle", [](const TestRequest&, TestConnection& conn) {
    conn.send(orv::testing::http_head(200, 8));
    for (int i = 0; i < 8; ++i) {
      conn.pause(300ms);
      if (!conn.send("x")) return;
    }
  });
  // The read time-out bounds each gap between bytes, not the whole body. No gap exceeds 300 ms, so
  // 2.4 s in total still completes.
  auto r = http_send(short_read_client, get(server.url("/trickle")));
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->body, "xxxxxxxx");
}

TEST_F(HttpSend, StalledBodyFailsAsATimeOut) {
  server.route("/stall", [](const TestRequest&, TestConnection& conn) {
    // After one of the eight announced bytes, 3 s of silence exceeds the short read time-out.
    conn.send(orv::testing::http_head(200, 8));
    conn.send("x");
    conn.pause(3000ms);
  });
  auto r = http_send(short_read_client, get(server.url("/stall")));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, TransportFailure::Class::Timeout);
  EXPECT_EQ(net_error(r.error(), "u").kind, ErrorKind::Offline);
}

TEST_F(HttpSend, SilentServerTimesOutWaitingForHeaders) {
  server.route("/silent", [](const TestRequest&, TestConnection& conn) { conn.pause(3000ms); });
  auto r = http_send(short_read_client, get(server.url("/silent")));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, TransportFailure::Class::Timeout);
}

// The request's own 500 ms limit counts the whole transfer, and 8 × 200 ms = 1.6 s exceeds it even
// though no single gap is long.
TEST_F(HttpSend, OwnTimeOutLimitsTheWholeRequest) {
  server.route("/trickle", [](const TestRequest&, TestConnection& conn) {
    conn.send(orv::testing::http_head(200, 8));
    for (int i = 0; i < 8; ++i) {
      conn.pause(200ms);
      if (!conn.send("x")) return;
    }
  });
  HttpRequest r = get(server.url("/trickle"));
  r.timeout = 500ms;
  auto resp = http_send(client, r);
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error().kind, TransportFailure::Class::Timeout);
}

TEST_F(HttpSend, ConnectionDroppedMidBodyIsANetworkFailure) {
  server.route("/drop", [](const TestRequest&, TestConnection& conn) {
    // The head promises 1000 bytes but only 100 arrive. A short body is classed Network, unlike a
    // stall.
    conn.send(orv::testing::http_head(200, 1000));
    conn.send(std::string(100, 'a'));
  });
  auto r = http_send(client, get(server.url("/drop")));
  ASSERT_FALSE(r);
  EXPECT_EQ(net_error(r.error(), "u").kind, ErrorKind::Network);
}

TEST(HttpSendOffline, RefusedConnectionIsOffline) {
  auto client = orv::testing::test_client();
  std::string url;
  {
    TestServer gone;
    url = gone.url("/x");
  }
  auto r = http_send(client, get(url));
  ASSERT_FALSE(r);
  auto e = net_error(r.error(), url);
  EXPECT_EQ(e.kind, ErrorKind::Offline);
  EXPECT_EQ(e.detail("url"), url);
}

TEST_F(HttpSend, BodyOverTheLimitFails) {
  server.route("/big", orv::testing::serve_content(std::string(2000, 'b')));
  // The third argument caps the body at 1000 bytes, and a 2000-byte body exceeds it.
  auto r = http_send(client, get(server.url("/big")), 1000);
  ASSERT_FALSE(r);
  EXPECT_EQ(net_error(r.error(), "u").kind, ErrorKind::Network);
}

// The headers a request names, as each server saw them: "name=value" for
// the ones a test sends, in that order, absent ones left out.
std::vector<std::string> seen_headers(const TestRequest& seen) {
  std::vector<std::string> out;
  // This list fixes the order of the output, and an empty value counts as absent.
  for (const char* name : {"X-ORV-Device", "Authorization", "Range", "Content-Type"})
    if (auto v = seen.header(name); !v.empty()) out.push_back(std::string(name) + "=" + v);
  return out;
}

// A caller's headers go only to the origin they were meant for: once a
// redirect leaves its scheme, host or port they stay behind, for the rest of
// the chain, but for those that only shape the transfer.
TEST_F(HttpSend, CallerHeadersStayWithTheirOrigin) {
  // The second server listens on its own port, so it is a different origin on the same host.
  TestServer other;
  const orv::testing::TestHeaders to_other{{"Location", other.url("/land")}};
  server.route("/same", [&](const TestRequest&, TestConnection& conn) {
    conn.send(orv::testing::http_response(302, "", {{"Location", "/land"}}));
  });
  server.route("/away", [&](const TestRequest&, TestConnection& conn) {
    conn.send(orv::testing::http_response(307, "", to_other));
  });
  server.route("/land", orv::testing::serve_status(200, "here"));
  other.route("/land", orv::testing::serve_status(200, "there"));
  other.route("/back", [&](const TestRequest&, TestConnection& conn) {
    conn.send(orv::testing::http_response(302, "", {{"Location", server.url("/land")}}));
  });
  server.route("/round", [&](const TestRequest&, TestConnection& conn) {
    conn.send(orv::testing::http_response(302, "", {{"Location", other.url("/back")}}));
  });

  const std::vector<std::string> all{"X-ORV-Device=orv-0123", "Authorization=Bearer t", "Range=bytes=0-3",
                                     "Content-Type=application/json"};
  const std::vector<std::string> transfer_only{"Range=bytes=0-3", "Content-Type=application/json"};
  HttpRequest r;
  r.headers = {{"X-ORV-Device", "orv-0123"}, {"Authorization", "Bearer t"}, {"Range", "bytes=0-3"},
               {"Content-Type", "application/json"}};

  // /same stays on its origin, /away leaves by 307, and /round leaves and then returns. Once a
  // chain has left the origin, the device and Authorization headers stay dropped for every later
  // hop.
  r.url = server.url("/same");
  ASSERT_TRUE(http_send(client, r));
  r.url = server.url("/away");
  ASSERT_TRUE(http_send(client, r));
  r.url = server.url("/round");
  ASSERT_TRUE(http_send(client, r));

  const auto here = server.requests();
  const auto there = other.requests();
  // The first server records /same, its /land, /away, /round and the final /land; the other server
  // records two requests.
  ASSERT_EQ(here.size(), 5u);
  ASSERT_EQ(there.size(), 2u);
  EXPECT_EQ(seen_headers(here[0]), all);            // /same
  EXPECT_EQ(seen_headers(here[1]), all);            // its /land
  EXPECT_EQ(seen_headers(here[2]), all);            // /away
  EXPECT_EQ(seen_headers(there[0]), transfer_only); // the other port's /land
  EXPECT_EQ(seen_headers(here[3]), all);            // /round
  EXPECT_EQ(seen_headers(there[1]), transfer_only); // the other port's /back
  EXPECT_EQ(seen_headers(here[4]), transfer_only) << "back at the start, the chain has left once";
}

TEST_F(HttpSend, PathGoesOutAsGiven) {
  server.route("/p/", orv::testing::serve_status(200, "ok"));
  // Dot segments, a colon and an encoded dot must arrive exactly as written, without being
  // normalised.
  for (std::string path : {"/p/cf:a/./b", "/p/a/../b", "/p/x/.", "/p/%2E/y"}) {
    ASSERT_TRUE(http_send(client, get(server.url(path)))) << path;
    EXPECT_EQ(server.requests().back().target, path);
  }
}

// Addresses handed out as https ones may only be redirected on to https or
// to 127.0.0.1 itself; the refusal names the target without its query.
TEST_F(HttpSend, HttpsOnlyRedirectsRefuseOtherTargets) {
  TestServer other;
  const std::string local_name = "http://localhost:" + std::to_string(other.port()) + "/land?sig=secret";
  other.route("/land", orv::testing::serve_status(200, "there"));
  server.route("/to-name", [&](const TestRequest&, TestConnection& conn) {
    conn.send(orv::testing::http_response(302, "", {{"Location", local_name}}));
  });
  server.route("/to-address", [&](const TestRequest&, TestConnection& conn) {
    conn.send(orv::testing::http_response(302, "", {{"Location", other.url("/land")}}));
  });

  HttpRequest r = get(server.url("/to-name"));
  ASSERT_TRUE(http_send(client, r)) << "the ordinary rule lets plain http reach the loopback name";
  r.https_redirects_only = true;
  auto refused = http_send(client, r);
  ASSERT_FALSE(refused);
  const auto e = net_error(refused.error(), r.url);
  EXPECT_EQ(e.message, "chuyển hướng bị từ chối: http://localhost:" + std::to_string(other.port()) + "/land");

  r.url = server.url("/to-address");
  auto landed = http_send(client, r);
  ASSERT_TRUE(landed);
  EXPECT_EQ(landed->body, "there");
}

}  // namespace
}  // namespace orv
