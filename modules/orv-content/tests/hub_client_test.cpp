// The catalogue client: device identity, base URL, queries and ids, and the
// catalogue exchange against a loopback server.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "orv/content/hub_client.h"
#include "orv/content/maker.h"
#include "support/http_test_server.h"
#include "support/test_net.h"

// Queries are spelled with designated initializers, naming only what a case sets.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace orv::content {
namespace {

namespace fs = std::filesystem;
using orv::testing::http_head;
using orv::testing::http_response;
using orv::testing::TestConnection;
using orv::testing::TestRequest;
using orv::testing::TestServer;

// mkdtemp replaces the XXXXXX in place and creates a new private directory.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "orv-content-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    // Owner permissions are restored first so that remove_all can still clear a tree that a test
    // made unwritable. Failures are swallowed through the error_code.
    fs::permissions(path_, fs::perms::owner_all, ec);
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A missing file reads as an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Opening without append truncates, so the file holds exactly these bytes.
void spit(const fs::path& p, std::string_view bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// A drawn id is "orv-" followed by exactly 24 lowercase hex digits.
bool fresh_id(const std::string& id) { return std::regex_match(id, std::regex("orv-[0-9a-f]{24}")); }

TEST(DeviceIdTest, KeepsAGoodFileAndReplacesABadOne) {
  // From these rows, a file is kept when, after trimming spaces, CR and LF, it holds 8 to 64
  // letters, digits, '-' or '_'. Seven characters, 65 characters, a dot, a 0xFF byte and an empty
  // file are all replaced.
  struct Case {
    std::string content;
    bool kept;
  } cases[] = {
      {"my-device_01\n", true},
      {"  ABCDEFGH \r\n", true},
      {std::string(64, 'a'), true},
      {"abcdefg", false},
      {std::string(65, 'a'), false},
      {"abc.defgh", false},
      {"abcdefgh\xFF", false},
      {"", false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    spit(dir.path() / "device-id", c.content);
    const std::string id = load_or_create_device_id(dir.path());
    // A kept file is left byte for byte, including its line end. A replaced one holds only the new
    // id, with no newline.
    if (c.kept) {
      std::string trimmed = c.content;
      std::erase_if(trimmed, [](char ch) { return ch == ' ' || ch == '\r' || ch == '\n'; });
      EXPECT_EQ(id, trimmed);
      EXPECT_EQ(slurp(dir.path() / "device-id"), c.content) << "left untouched";
    } else {
      EXPECT_TRUE(fresh_id(id)) << id;
      EXPECT_EQ(slurp(dir.path() / "device-id"), id) << "overwritten, without a line end";
    }
  }
  // Nor is a file of 100 GiB (a sparse one), which is not read whole.
  TempDir dir;
  spit(dir.path() / "device-id", "");
  // 100ull << 30 is 107374182400 bytes. The loader must reject a file that large without reading
  // it whole.
  fs::resize_file(dir.path() / "device-id", 100ull << 30);
  const std::string id = load_or_create_device_id(dir.path());
  EXPECT_TRUE(fresh_id(id)) << id;
  EXPECT_EQ(slurp(dir.path() / "device-id"), id);
}

// Missing parents a and b are created. A second call reads back the stored id, and deleting the
// file makes the next call draw a different one.
TEST(DeviceIdTest, CreatesTheFolderAndDrawsNewIdsEachTime) {
  TempDir dir;
  const auto data = dir.path() / "a" / "b";
  const std::string first = load_or_create_device_id(data);
  EXPECT_TRUE(fresh_id(first));
  EXPECT_EQ(load_or_create_device_id(data), first);
  fs::remove(data / "device-id");
  const std::string second = load_or_create_device_id(data);
  EXPECT_TRUE(fresh_id(second));
  EXPECT_NE(first, second);
}

// data cannot be created because "file" is a regular file. An id is still returned, nothing is
// written, and the next call draws a different id because none was stored.
TEST(DeviceIdTest, AnUnwritableFolderStillGivesAnIdForThisProcess) {
  TempDir dir;
  spit(dir.path() / "file", "x");
  const auto data = dir.path() / "file" / "data";  // below a plain file: cannot exist
  const std::string a = load_or_create_device_id(data);
  EXPECT_TRUE(fresh_id(a));
  EXPECT_FALSE(fs::exists(data));
  EXPECT_NE(load_or_create_device_id(data), a);
}

// The variable's value at construction is restored on destruction, or unset if it had none. name_
// must outlive the guard, as a string literal does.
class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
  }
  ~EnvGuard() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// An unset, empty, whitespace-only or invalid UTF-8 ORV_HUB_URL falls back to the built-in base.
// Trailing slashes are stripped ("hub///" becomes "hub"), but a value with inner content keeps its
// surrounding spaces.
TEST(HubClientNewTest, BaseUrlFromTheEnvironmentOrBuiltIn) {
  EnvGuard guard("ORV_HUB_URL");
  TempDir dir;
  struct Case {
    std::optional<std::string> env;
    std::string base;
  } cases[] = {
      {std::nullopt, std::string(kBuiltInHubBase)},
      {"", std::string(kBuiltInHubBase)},
      {" \t ", std::string(kBuiltInHubBase)},
      {"\xFF", std::string(kBuiltInHubBase)},
      {"http://127.0.0.1:9/hub///", "http://127.0.0.1:9/hub"},
      {" http://127.0.0.1:9 ", " http://127.0.0.1:9 "},
  };
  for (const auto& c : cases) {
    if (c.env) ::setenv("ORV_HUB_URL", c.env->c_str(), 1);
    else ::unsetenv("ORV_HUB_URL");
    auto client = hub_client_new(dir.path());
    ASSERT_TRUE(client) << client.error().message;
    EXPECT_EQ(client->base, c.base);
    EXPECT_TRUE(fresh_id(client->device));
    EXPECT_EQ(client->net.config->max_parallel, 6u);
    // 33554432 is 32 MiB.
    EXPECT_EQ(client->net.config->segment_threshold, 33554432u);
    EXPECT_EQ(client->net.config->retries, 4u);
    EXPECT_EQ(client->net.config->retry_base, Millis(400));
  }
  EXPECT_EQ(kBuiltInHubBase.find(kMakerDomain), std::string_view("https://hub.").size());
}

// Keys appear in a fixed order: q, type, sub, edition, mc, loader, mc_mode, sort, installable,
// mc_any, page, limit. Page 0 becomes 1, and limit is clamped to 1..50 (0 becomes 1, 1000 becomes
// 50). A no-break space is trimmed like a blank, and each list item is encoded on its own and
// joined with a bare comma ("a,b" becomes a%2Cb). An empty action is omitted, a blank mc_mode is
// kept as %20, booleans are written as 1, and mc_any is sent only with a non-empty mc.
TEST(SearchQueryTest, BuildsTheQueryStringByteForByte) {
  struct Case {
    SearchQuery query;
    std::string expected;
  } cases[] = {
      {{}, "page=1&limit=1"},
      {{.q = "  \xC2\xA0 "}, "page=1&limit=1"},
      {{.q = " red castle ", .page = 2, .limit = 30}, "q=red%20castle&page=2&limit=30"},
      {{.q = "a&b/:~é", .limit = 1000}, "q=a%26b%2F%3A~%C3%A9&page=1&limit=50"},
      {{.type = {"a,b", "c"}, .sub = {"x y"}, .limit = 50}, "type=a%2Cb,c&sub=x%20y&page=1&limit=50"},
      {{.q = "w",
        .type = {"bedrock-pack"},
        .sub = {"marketplace"},
        .action = "",
        .edition = "bedrock",
        .mc = "1.21",
        .loader = "l",
        .mc_mode = " ",
        .sort = "popular",
        .installable = true,
        .mc_any = true,
        .page = 4294967295u,
        .limit = 30},
       "q=w&type=bedrock-pack&sub=marketplace&edition=bedrock&mc=1.21&loader=l&mc_mode=%20&sort=popular&"
       "installable=1&mc_any=1&page=4294967295&limit=30"},
      {{.mc = "", .mc_any = true}, "page=1&limit=1"},
      {{.mc_any = true}, "page=1&limit=1"},
  };
  for (const auto& c : cases) EXPECT_EQ(search_query_string(c.query), c.expected);
}

// Going by the rows, the prefix before the single colon is up to 40 lowercase letters, digits or
// hyphens. The rest is up to 200 characters with no empty, leading or trailing path segment and no
// "..". Valid ids map to themselves as paths, while hub_id_path encodes spaces but leaves ':' and
// '/'.
TEST(HubIdTest, ChecksIdsAndMakesPaths) {
  for (const std::string& id : std::vector<std::string>{"cf:123", "mr:some-pack_2", "cf:a/b.c/d", "x-1:Z", "cf:a/./b",
                         std::string(40, 'a') + ":" + std::string(200, 'b')}) {
    EXPECT_TRUE(validate_hub_id(id)) << id;
    EXPECT_EQ(hub_id_path(id), id);
  }
  for (const std::string& id : std::vector<std::string>{"", "cf", ":1", "cf:", "Cf:1", "c f:1", "cf:1:2", "cf:/a", "cf:a/", "cf:a//b", "cf:a..b",
                         "cf:..", "cf:a b", "cf:é", std::string(41, 'a') + ":1", "cf:" + std::string(201, 'b')}) {
    auto r = validate_hub_id(id);
    ASSERT_FALSE(r) << id;
    EXPECT_EQ(r.error().kind, ErrorKind::Other);
    EXPECT_EQ(r.error().message, "bad Orvanta id");
    EXPECT_EQ(r.error().detail("id"), id);
    EXPECT_EQ(r.error().reason(), "badHubId");
  }
  EXPECT_EQ(hub_id_path("a b:c/d e"), "a%20b:c/d%20e");
}

// Only a folder gets its own message. An empty name, "..", a reserved device name, a backslash, a
// leading slash, a trailing dot or a colon are all refused as UnsafePath.
TEST(HubIdTest, FileNamesMustBeOneSafeComponent) {
  auto ok = check_file_name("pack.mcpack");
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, "pack.mcpack");
  auto folder = check_file_name("maps/x.mcworld");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().kind, ErrorKind::UnsafePath);
  EXPECT_EQ(folder.error().message, "file name has a folder");
  EXPECT_EQ(folder.error().detail("name"), "maps/x.mcworld");
  for (std::string bad : {"", "..", "CON.mcpack", "a\\b.mcpack", "/x.mcpack", "x.mcpack.", "a:b"}) {
    auto r = check_file_name(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().kind, ErrorKind::UnsafePath) << bad;
  }
}

// A listener that answers every connection with a reset.
class ResetServer {
 public:
  // Binding to port 0 on loopback lets the kernel choose a free port, which getsockname then reads
  // back.
  ResetServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 4);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Only one connection is accepted. SO_LINGER with a zero time-out makes close send a reset
    // instead of an orderly end.
    thread_ = std::thread([this] {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      char buf[1024];
      (void)::recv(c, buf, sizeof buf, 0);
      linger l{1, 0};
      ::setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
      ::close(c);
    });
  }
  // On Linux, shutting down the listening socket makes a blocked accept return, so the join cannot
  // hang.
  ~ResetServer() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

// The device id is fixed so that a test can check whether it goes out.
HubClient client_for(std::string base) { return HubClient{std::move(base), "orv-0123456789abcdef01234567", orv::testing::test_client()}; }

// Two hits: the first has no source_url, and the second has its own.
constexpr std::string_view kOneHit =
    R"({"query":"q","total":7,"page":1,"limit":30,"hits":[{"id":"a:1","sub":"s","type":"t","title":"T","url":"https://u"},)"
    R"({"id":"a:2","sub":"s","type":"t","title":"T2","url":"https://u2","source_url":"https://src"}]})";

// The query's page 0 is sent as page=1, and q is trimmed and encoded. A hit without source_url
// takes its url. The bytes counter equals the body length, while the requests counter stays 0.
TEST(HubExchangeTest, SearchesAndFillsTheSourceUrl) {
  TestServer server;
  server.route("/hub/v1/search", [](const TestRequest&, TestConnection& c) { c.send(http_response(200, kOneHit)); });
  const auto client = client_for(server.url("/hub/v1"));
  SearchQuery query{.q = " red castle ", .type = {"bedrock-pack"}, .sub = {"marketplace"}, .page = 0, .limit = 30};
  auto r = hub_get_json(client, query);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->total, 7u);
  ASSERT_EQ(r->hits.size(), 2u);
  EXPECT_EQ(r->hits[0].source_url, "https://u");
  EXPECT_EQ(r->hits[1].source_url, "https://src");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/hub/v1/search?q=red%20castle&type=bedrock-pack&sub=marketplace&page=1&limit=30");
  EXPECT_EQ(requests[0].header("X-ORV-Device"), "") << "the device id goes only with download tickets";
  EXPECT_EQ(client.net.counters->bytes.load(), kOneHit.size());
  EXPECT_EQ(client.net.counters->requests.load(), 0u);
}

TEST(HubExchangeTest, MapsEveryStatus) {
  // long_body is 299 + 2 + 700 = 1001 bytes. The expected snippet is its first 301 bytes, so the
  // body detail is cut just after the whole two-byte character.
  const std::string long_body = std::string(299, 'x') + "\xC3\xA9" + std::string(700, 'y');
  const std::string snippet = std::string(299, 'x') + "\xC3\xA9";
  // The 0xFF byte is expected back as the replacement character, EF BF BD.
  const std::string bad_utf8 = "a\xFF" "b";
  struct Case {
    int status;
    std::string body;
    ErrorKind kind;
    std::string message, reason;
    std::optional<std::string> body_detail;
  } cases[] = {
      {404, "gone", ErrorKind::NotFound, "not in the Orvanta catalog", "hubNotFound", std::nullopt},
      {410, "gone", ErrorKind::Http, "file is no longer available on Orvanta", "hubGone", std::nullopt},
      {429, long_body, ErrorKind::Http, "Orvanta download limit reached — try again later", "hubRateLimited", snippet},
      {403, bad_utf8, ErrorKind::Http, "HTTP 403 Forbidden", "", "a\xEF\xBF\xBD" "b"},
      {418, "", ErrorKind::Http, "HTTP 418 I'm a teapot", "", ""},
      {500, "oops", ErrorKind::Network, "HTTP 500 Internal Server Error", "hubUnreachable", "oops"},
      {503, long_body, ErrorKind::Network, "HTTP 503 Service Unavailable", "hubUnreachable", snippet},
      {599, "x", ErrorKind::Network, "HTTP 599 <unknown status code>", "hubUnreachable", "x"},
      {302, "", ErrorKind::Http, "HTTP 302 Found", "", ""},  // a redirect without a target
  };
  for (const auto& c : cases) {
    TestServer server;
    server.route("/search", [&c](const TestRequest&, TestConnection& conn) {
      conn.send(http_response(c.status, c.body));
    });
    const auto client = client_for(server.url(""));
    auto r = hub_get_json(client, SearchQuery{.page = 3, .limit = 10});
    ASSERT_FALSE(r) << c.status;
    EXPECT_EQ(r.error().kind, c.kind) << c.status;
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_EQ(r.error().reason(), c.reason) << c.status;
    EXPECT_EQ(r.error().detail("url"), server.url("/search?page=3&limit=10"));
    // 404 and 410 carry no body detail. Every other status does, even with an empty body, as the
    // 418 and 302 rows show.
    EXPECT_EQ(r.error().context.contains("body"), c.body_detail.has_value()) << c.status;
    if (c.body_detail) {
      EXPECT_EQ(r.error().detail("body"), *c.body_detail) << c.status;
    }
  }
}

TEST(HubExchangeTest, BadBodiesAreParseErrorsNamingTheUrl) {
  // The rows cover an empty body, a negative total, trailing text after the value, and a leading
  // byte-order mark; each is a Parse error naming the URL, with no reason.
  for (std::string body : {"", "{\"total\":-1}", "{} x", "\xEF\xBB\xBF{}"}) {
    TestServer server;
    server.route("/search", [&body](const TestRequest&, TestConnection& c) { c.send(http_response(200, body)); });
    const auto client = client_for(server.url(""));
    auto r = hub_get_json(client, SearchQuery{});
    ASSERT_FALSE(r) << body;
    EXPECT_EQ(r.error().kind, ErrorKind::Parse);
    EXPECT_EQ(r.error().detail("source"), server.url("/search?page=1&limit=1"));
    EXPECT_EQ(r.error().reason(), "");
  }
}

TEST(HubExchangeTest, TransportFailuresAreUnreachable) {
  TestServer server;
  // The head announces 1000 body bytes, but only 9 are sent.
  server.route("/cut", [](const TestRequest&, TestConnection& c) { c.send(http_head(200, 1000) + "{\"total\""); });
  server.route("/empty", [](const TestRequest&, TestConnection&) {});
  ResetServer reset;
  // The URLs give a truncated body, no answer at all, a connection reset, and port 1, where
  // nothing is expected to listen.
  const std::string urls[] = {server.url("/cut"), server.url("/empty"), reset.base() + "/x", "http://127.0.0.1:1/x"};
  for (const auto& url : urls) {
    const auto client = client_for("unused");
    HttpRequest request;
    request.url = url;
    auto r = hub_send_checked(client, request, std::chrono::seconds(4));
    ASSERT_FALSE(r) << url;
    EXPECT_EQ(r.error().kind, ErrorKind::Network) << url;
    EXPECT_EQ(r.error().reason(), "hubUnreachable") << url;
    EXPECT_EQ(r.error().detail("url"), url);
    EXPECT_FALSE(r.error().message.empty());
    // These failures must not be worded as the time-out.
    EXPECT_FALSE(r.error().message.starts_with("Orvanta catalog did not answer")) << r.error().message;
  }
}

TEST(HubExchangeTest, OneTimeOutCoversTheHeadAndTheBody) {
  TestServer server;
  server.route("/search", [](const TestRequest&, TestConnection& c) {
    // 4.6 s is beyond the 4 s that hub_get_json allows.
    c.pause(std::chrono::milliseconds(4600));
    c.send(http_response(200, "{}"));
  });
  // Every piece arrives well within the read time-out; the whole does not.
  server.route("/trickle", [](const TestRequest&, TestConnection& c) {
    // The body is 10 + 20 + 2 = 32 bytes; at 100 ms per byte it takes about 3.2 s, well past the 1
    // s limit set below.
    const std::string body = R"({"query":")" + std::string(20, 'x') + "\"}";
    if (!c.send(http_head(200, body.size()))) return;
    for (char ch : body) {
      c.pause(std::chrono::milliseconds(100));
      if (!c.send(std::string_view(&ch, 1))) return;
    }
  });
  const auto client = client_for(server.url(""));
  const auto started = std::chrono::steady_clock::now();
  auto slow = hub_get_json(client, SearchQuery{});
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().kind, ErrorKind::Network);
  EXPECT_EQ(slow.error().message, "Orvanta catalog did not answer within 4 s");
  EXPECT_EQ(slow.error().reason(), "hubUnreachable");
  EXPECT_EQ(slow.error().detail("url"), server.url("/search?page=1&limit=1"));
  // This bound checks that the time-out cut the wait short.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));

  HttpRequest request;
  request.url = server.url("/trickle");
  auto trickled = hub_send_checked(client, request, std::chrono::seconds(1));
  ASSERT_FALSE(trickled);
  EXPECT_EQ(trickled.error().message, "Orvanta catalog did not answer within 1 s");
  EXPECT_EQ(trickled.error().detail("url"), request.url);
}

}  // namespace
}  // namespace orv::content
