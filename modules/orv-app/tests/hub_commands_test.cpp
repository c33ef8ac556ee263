// The catalogue commands through the dispatcher, against a scripted local
// catalogue (ORV_HUB_URL) and a fixture game listing.
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "orv/app/app.h"
#include "orv/bedrock/platform/platform.h"
#include "orv_testing/temp_dir.h"

namespace orv::app {
namespace {

using json = nlohmann::ordered_json;

// One scripted answer of the catalogue.
struct Reply {
  // By default a reply is 200 with an empty body and no delay.
  int status = 200;
  std::string body;
  std::chrono::milliseconds delay{0};
};

// The catalogue on 127.0.0.1: answers each request with the next scripted
// reply (the last one repeats) and records what it was asked.
class Catalogue {
 public:
  // Serves every GET path on a free loopback port from its own thread. It waits until the server
  // is running, so no request is sent before it listens.
  Catalogue() {
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // stop() must come before join(), since the listening thread only returns once the server stops.
  ~Catalogue() {
    server_.stop();
    thread_.join();
  }
  // Replaces the whole script; the next request takes its first reply.
  void script(std::vector<Reply> replies) {
    std::lock_guard hold(lock_);
    replies_.assign(replies.begin(), replies.end());
  }
  // The clients are given this base plus "//", yet the expected targets start with a single
  // "/hub/v1/search".
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/hub/v1"; }
  std::vector<std::string> targets() const {
    std::lock_guard hold(lock_);
    return targets_;
  }
  bool device_header_seen() const { return device_seen_; }

 private:
  // Under the lock, records the target and any X-ORV-Device header and takes the front reply. It
  // pops only while more than one reply remains, so the last one repeats. An empty script gives
  // the default Reply. The delay and the answer happen outside the lock.
  void answer(const httplib::Request& req, httplib::Response& res) {
    Reply reply;
    {
      std::lock_guard hold(lock_);
      targets_.push_back(req.target);
      device_seen_ = device_seen_ || req.has_header("X-ORV-Device");
      if (!replies_.empty()) {
        reply = replies_.front();
        if (replies_.size() > 1) replies_.pop_front();
      }
    }
    std::this_thread::sleep_for(reply.delay);
    res.status = reply.status;
    res.set_content(reply.body, "application/json");
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  // Mutable so that the const targets() can lock it.
  mutable std::mutex lock_;
  std::deque<Reply> replies_;
  std::vector<std::string> targets_;
  bool device_seen_ = false;
};

// A host that drops every event, picks no file and ignores exit requests.
class NoHost : public Host {
 public:
  void emit(std::string_view, std::string) override {}
  std::optional<std::filesystem::path> pick_file(const FileFilter&) override { return std::nullopt; }
  void exit_app(int) override {}
};

// Release 1.21.51 and Preview 1.21.60, as the package listing names them.
constexpr const char* kPackages = R"([
  {"Name":"Microsoft.MinecraftUWP","PackageFamilyName":"Microsoft.MinecraftUWP_8wekyb3d8bbwe",
   "PackageFullName":"Microsoft.MinecraftUWP_1.21.5101.0_x64__8wekyb3d8bbwe","Version":"1.21.5101.0",
   "InstallLocation":"C:\\Games\\Release","SignatureKind":"Store","IsDevelopmentMode":false},
  {"Name":"Microsoft.MinecraftWindowsBeta","PackageFamilyName":"Microsoft.MinecraftWindowsBeta_8wekyb3d8bbwe",
   "PackageFullName":"Microsoft.MinecraftWindowsBeta_1.21.6020.0_x64__8wekyb3d8bbwe","Version":"1.21.6020.0",
   "InstallLocation":"C:\\Games\\Preview","SignatureKind":"Store","IsDevelopmentMode":false}
])";

class HubCommands : public ::testing::Test {
 protected:
  void SetUp() override { start(kPackages); }
  // The app is released before the variables it was created with are removed.
  void TearDown() override {
    app_.reset();
    for (const char* name : {"ORVB_HOME", "ORVB_FIXTURE_PACKAGES", "ORVB_BEDROCK_DATA", "ORVB_BEDROCK_DATA_PREVIEW",
                             "ORV_HUB_URL"})
      ::unsetenv(name);
  }

  // A fresh App (and so a fresh catalogue client) over a game listing.
  void start(std::string_view packages) {
    // The old app goes first, so the new one is created under the new variables. Both data folders
    // point at a "none" path that is never created.
    app_.reset();
    std::ofstream(home_ / "packages.json") << packages;
    ::setenv("ORVB_HOME", (home_ / "data").c_str(), 1);
    ::setenv("ORVB_FIXTURE_PACKAGES", (home_ / "packages.json").c_str(), 1);
    ::setenv("ORVB_BEDROCK_DATA", (home_ / "none").c_str(), 1);
    ::setenv("ORVB_BEDROCK_DATA_PREVIEW", (home_ / "none").c_str(), 1);
    ::setenv("ORV_HUB_URL", (catalogue_.base() + "//").c_str(), 1);
    app_ = App::create(platform_, host_);
  }

  // The promise is shared so that the responder can be copied. A command that gives no answer
  // within 60 s turns into a Plain "(none)" instead of blocking the test.
  Answer call(std::string_view name, const json& args) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    app_->dispatch(name, args.dump(), Responder([promise](Answer a) { promise->set_value(std::move(a)); }));
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return Answer{Answer::Kind::Plain, "(none)"};
    return future.get();
  }
  // Records a failure unless the answer is Ok. Its text is parsed as JSON; any other kind returns
  // null JSON.
  json ok(std::string_view name, const json& args) {
    const Answer a = call(name, args);
    EXPECT_EQ(a.kind, Answer::Kind::Ok) << name << ": " << a.text;
    return a.kind == Answer::Kind::Ok ? json::parse(a.text) : json();
  }
  json error(std::string_view name, const json& args) {
    const Answer a = call(name, args);
    EXPECT_EQ(a.kind, Answer::Kind::Error) << name << ": " << a.text;
    return a.kind == Answer::Kind::Error ? json::parse(a.text) : json();
  }
  // The full catalogue URL of a search, as error contexts report it.
  std::string url(std::string_view query) const { return catalogue_.base() + "/search?" + std::string(query); }

  orv::testing::TempDir home_;
  Catalogue catalogue_;
  orv::bedrock::Platform platform_;
  NoHost host_;
  std::shared_ptr<App> app_;
};

std::string item(std::string_view id, std::string_view more = "") {
  return R"({"id":")" + std::string(id) + R"(","sub":"www","type":"bedrock-pack","title":"T )" + std::string(id) +
         R"(","url":"https://orvanta.net/p/)" + std::string(id) + "\"" + (more.empty() ? "" : ",") + std::string(more) +
         "}";
}

// " castle " is trimmed to q=castle, a null sort is left out, and type and limit=30 are always
// sent.
TEST_F(HubCommands, HubSearchAnswersTheCataloguePage) {
  catalogue_.script({{200, R"({"query":"castle","total":31,"page":2,"limit":30,"took_ms":3,"match":"all","hits":[)" +
                               item("cf:1") + "," + item("cf:2", R"("source_url":"https://src","zzz":[1])") + "]}"}});
  const json page = ok("hub_search", {{"q", " castle "}, {"sub", "marketplace"}, {"sort", nullptr}, {"page", 2}});
  EXPECT_EQ(catalogue_.targets(),
            std::vector<std::string>{"/hub/v1/search?q=castle&type=bedrock-pack&sub=marketplace&page=2&limit=30"});
  EXPECT_FALSE(catalogue_.device_header_seen());
  std::vector<std::string> keys;
  for (const auto& [key, value] : page.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"query", "total", "page", "limit", "took_ms", "match", "hits"}));
  EXPECT_EQ(page["total"], 31);
  ASSERT_EQ(page["hits"].size(), 2u);
  // A hit without source_url takes its url and gets action "open.url". The unknown "zzz" is
  // dropped, and the 29 keys show each hit is rebuilt into a fixed set of fields.
  EXPECT_EQ(page["hits"][0]["source_url"], "https://orvanta.net/p/cf:1");
  EXPECT_EQ(page["hits"][0]["action"], "open.url");
  EXPECT_EQ(page["hits"][1]["source_url"], "https://src");
  EXPECT_FALSE(page["hits"][1].contains("zzz"));
  EXPECT_EQ(page["hits"][1].size(), 29u);
}

// Page 0 is sent as page=1, an empty sub or sort is left out, and a q of only spaces is omitted.
// "&" becomes %26, each UTF-8 byte of "é" is percent-encoded, and the u32 maximum passes
// unchanged.
TEST_F(HubCommands, HubSearchSectionsOrdersAndPages) {
  catalogue_.script({{200, "{}"}});
  struct Case {
    json args;
    std::string query;
  } cases[] = {
      {{{"q", "a&b"}, {"sub", ""}, {"sort", "newest"}, {"page", 0}}, "q=a%26b&type=bedrock-pack&page=1&limit=30"},
      {{{"q", "  "}, {"page", 1}}, "type=bedrock-pack&page=1&limit=30"},
      {{{"q", "x"}, {"sub", "wings"}, {"sort", "title"}, {"page", 4294967295u}},
       "q=x&type=bedrock-pack&sub=wings&sort=title&page=4294967295&limit=30"},
      {{{"q", "\xC3\xA9"}, {"sub", "4d-bedrock-skins"}, {"sort", ""}, {"page", 3}},
       "q=%C3%A9&type=bedrock-pack&sub=4d-bedrock-skins&page=3&limit=30"},
  };
  for (const auto& c : cases) ok("hub_search", c.args);
  std::vector<std::string> expected;
  for (const auto& c : cases) expected.push_back("/hub/v1/search?" + c.query);
  EXPECT_EQ(catalogue_.targets(), expected);

  // Section names are case-sensitive: "Marketplace" is an unsupported error with the sub in its
  // context, and no request is made.
  const json refused = error("hub_search", {{"q", "x"}, {"sub", "Marketplace"}, {"page", 1}});
  EXPECT_EQ(refused, json::parse(R"({"code":"unsupported","message":"unknown catalog section","context":{"sub":"Marketplace"}})"));
  EXPECT_EQ(catalogue_.targets().size(), expected.size()) << "no request for an unknown section";

  // A negative page, a fractional page, a missing q and an integer sub are refused at dispatch as
  // Plain answers.
  for (const json& bad : {json{{"q", "x"}, {"page", -1}}, json{{"q", "x"}, {"page", 1.5}}, json{{"page", 1}},
                          json{{"q", "x"}, {"page", 1}, {"sub", 3}}}) {
    const Answer a = call("hub_search", bad);
    EXPECT_EQ(a.kind, Answer::Kind::Plain) << bad.dump() << " " << a.text;
  }
}

// Maps each status to a code, message and reason. 404 is notFound with no body. 410 and 429 have
// their own messages. 403 and 418 have no reason. 5xx and 599 are network errors with reason
// hubUnreachable. Bodies are cut to 300 characters.
TEST_F(HubCommands, CatalogueFailuresAreErrorRecords) {
  const std::string long_body(1000, 'z');
  struct Case {
    Reply reply;
    std::string code, message, reason;
    std::optional<std::string> body;
  } cases[] = {
      {{404, "nope"}, "notFound", "not in the Orvanta catalog", "hubNotFound", std::nullopt},
      {{410, "gone"}, "http", "file is no longer available on Orvanta", "hubGone", std::nullopt},
      {{429, long_body}, "http", "Orvanta download limit reached — try again later", "hubRateLimited",
       long_body.substr(0, 300)},
      {{403, "no"}, "http", "HTTP 403 Forbidden", "", "no"},
      {{418, "tea"}, "http", "HTTP 418 I'm a teapot", "", "tea"},
      {{500, "boom"}, "network", "HTTP 500 Internal Server Error", "hubUnreachable", "boom"},
      {{503, long_body}, "network", "HTTP 503 Service Unavailable", "hubUnreachable", long_body.substr(0, 300)},
      {{599, "odd"}, "network", "HTTP 599 <unknown status code>", "hubUnreachable", "odd"},
  };
  for (const auto& c : cases) {
    catalogue_.script({c.reply});
    // Both commands map failures the same way; servers_list's URL adds type=bedrock-servers and
    // sort=popular.
    for (std::string_view command : {"hub_search", "servers_list"}) {
      const json e = error(command, command == "hub_search" ? json{{"q", ""}, {"page", 1}} : json{{"page", 1}});
      EXPECT_EQ(e["code"], c.code) << c.reply.status;
      EXPECT_EQ(e["message"], c.message) << c.reply.status;
      const json& context = e["context"];
      EXPECT_EQ(context.value("reason", ""), c.reason) << c.reply.status;
      EXPECT_EQ(context["url"], command == "hub_search" ? url("type=bedrock-pack&page=1&limit=30")
                                                        : url("type=bedrock-servers&sort=popular&page=1&limit=30"));
      EXPECT_EQ(context.contains("body"), c.body.has_value()) << c.reply.status;
      if (c.body) {
        EXPECT_EQ(context["body"], *c.body);
      }
    }
  }
  // One request each: the catalogue search is never retried.
  EXPECT_EQ(catalogue_.targets().size(), std::size(cases) * 2);

  // A 200 whose body cannot be read gives code "parse" with only the source URL as context: an
  // empty body, a hit missing fields, or JSON followed by extra text.
  for (std::string body : {"", "{\"hits\":[{\"id\":\"a\"}]}", "{} x"}) {
    catalogue_.script({{200, body}});
    const json e = error("hub_search", {{"q", ""}, {"page", 1}});
    EXPECT_EQ(e["code"], "parse") << body;
    EXPECT_EQ(e["context"], json({{"source", url("type=bedrock-pack&page=1&limit=30")}})) << body;
  }
}

// The 6 s reply outlasts the 4 s limit. The bounds allow slack below 4 s and require an answer
// before the reply would come.
TEST_F(HubCommands, ASlowCatalogueTimesOutAfterFourSeconds) {
  catalogue_.script({{200, "{}", std::chrono::milliseconds(6000)}});
  const auto started = std::chrono::steady_clock::now();
  const json e = error("servers_list", {{"page", 0}});
  EXPECT_EQ(e["code"], "network");
  EXPECT_EQ(e["message"], "Orvanta catalog did not answer within 4 s");
  EXPECT_EQ(e["context"]["reason"], "hubUnreachable");
  // Answered by the time-out, before the catalogue would have answered.
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, std::chrono::milliseconds(3900));
  EXPECT_LT(took, std::chrono::milliseconds(6000));
}

// Rows are kept only when data is an object whose "host" is a non-empty string without spaces; "_"
// and ":" are accepted. A 254-character host and a "Host" key are dropped. Ports become 19132 when
// missing, negative, fractional, textual or too large for 64 bits, and 70000 comes back as 4464,
// which is 70000 − 65536. A non-string version becomes null.
TEST_F(HubCommands, ServersListKeepsRowsWithAUsableHost) {
  const std::string hits[] = {
      item("s:1", R"("thumb":"th","data":{"host":"play.example.net","port":19133,"version":"1.21"})"),
      item("s:2", R"("data":{"host":"a.b","port":70000,"version":7})"),
      item("s:3", R"("data":{"host":"[::1]","port":-1})"),
      item("s:4", R"("data":{"host":"h","port":19132.5})"),
      item("s:5", R"("data":{"host":"h","port":"19133"})"),
      item("s:6", R"("data":{"host":"h","port":null,"version":null})"),
      item("s:7", R"("data":{"host":"h","port":18446744073709551616})"),
      item("s:8", R"("source_url":"https://src","data":{"host":"h_1:2"})"),
      item("x:1"),
      item("x:2", R"("data":[1])"),
      item("x:3", R"("data":{"host":7})"),
      item("x:4", R"("data":{"host":""})"),
      item("x:5", R"("data":{"host":"a b"})"),
      item("x:6", R"("data":{"host":")" + std::string(254, 'a') + "\"}"),
      item("x:7", R"("data":{"Host":"h"})"),
  };
  std::string body = R"({"total":120,"hits":[)";
  for (const auto& h : hits) body += h + (&h == &hits[std::size(hits) - 1] ? "" : ",");
  catalogue_.script({{200, body + "]}"}});
  const json page = ok("servers_list", {{"page", 3}});
  EXPECT_EQ(catalogue_.targets(), std::vector<std::string>{"/hub/v1/search?type=bedrock-servers&sort=popular&page=3&limit=30"});
  EXPECT_EQ(page["total"], 120);
  ASSERT_EQ(page["rows"].size(), 8u);
  // Each row is written with its keys in this order: id, title, host, port, version, thumb, url.
  EXPECT_EQ(page["rows"][0].dump(),
            R"({"id":"s:1","title":"T s:1","host":"play.example.net","port":19133,"version":"1.21","thumb":"th",)"
            R"("url":"https://orvanta.net/p/s:1"})");
  const int ports[] = {19133, 4464, 19132, 19132, 19132, 19132, 19132, 19132};
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(page["rows"][i]["port"], ports[i]) << i;
  EXPECT_TRUE(page["rows"][1]["version"].is_null());
  EXPECT_EQ(page["rows"][2]["host"], "[::1]");
  // A row's url is the hit's source_url when one is given.
  EXPECT_EQ(page["rows"][7]["url"], "https://src");

  // When no hit is usable, the page still carries the catalogue's total.
  catalogue_.script({{200, R"({"total":4,"hits":[)" + item("x:1") + "]}"}});
  EXPECT_EQ(ok("servers_list", {{"page", 1}}), json::parse(R"({"total":4,"rows":[]})"));
}

// Hits labelled against the game: a first number of 2 or more in minEngine
// reads as 1.<a>.<b>, and a pre-release part is ignored.
constexpr std::pair<const char*, const char*> kLabelled[] = {
    {"", "unknown"},
    {R"("bedrock":null)", "unknown"},
    {R"("bedrock":{},"compat":"ok")", "unknown"},
    {R"("bedrock":{"experimental":true})", "experimental"},
    {R"("bedrock":{"minEngine":"1.21.0"})", "ok"},
    {R"("bedrock":{"min_engine":"1.21.51"})", "ok"},
    {R"("bedrock":{"minEngine":"1.21.52"})", "newer"},
    {R"("bedrock":{"minEngine":"1.21.52","experimental":true})", "newer"},
    {R"("bedrock":{"minEngine":"21.51.9"})", "ok"},
    {R"("bedrock":{"minEngine":"21.52.0"})", "newer"},
    {R"("bedrock":{"minEngine":"1.21.52-beta"})", "newer"},
    {R"("bedrock":{"minEngine":"latest"})", "ok"},
    {R"("bedrock":{"minEngine":"latest","experimental":true})", "experimental"},
    {R"("bedrock":["1.21.60",false])", "newer"},
};

// Builds a reply with hits b:0 to b:13, one per kLabelled entry, in table order.
std::string labelled_reply() {
  std::string body = R"({"total":99,"hits":[)";
  for (std::size_t i = 0; i < std::size(kLabelled); ++i)
    body += (i ? "," : "") + item("b:" + std::to_string(i), kLabelled[i].first);
  return body + "]}";
}

// On Release (1.21.51), engine=1.21.51 is sent, " red castle " becomes q=red%20castle, kind maps
// selects type=bedrock-world, and page 0 is sent as 1. A minEngine of 1.21.52 is newer, and
// 21.51.9 reads as 1.21.51, which is ok.
TEST_F(HubCommands, HubBedrockLabelsHitsForTheSettingsChannel) {
  catalogue_.script({{200, labelled_reply()}});
  const json page = ok("hub_bedrock", {{"q", " red castle "}, {"kind", "maps"}, {"sort", "popular"}, {"page", 0}});
  EXPECT_EQ(catalogue_.targets(),
            std::vector<std::string>{
                "/hub/v1/search?edition=bedrock&type=bedrock-world&sub=www&q=red%20castle&sort=popular&engine=1.21.51&"
                "page=1&limit=30"});
  EXPECT_EQ(page["total"], 99);
  ASSERT_EQ(page["hits"].size(), std::size(kLabelled));
  for (std::size_t i = 0; i < std::size(kLabelled); ++i)
    EXPECT_EQ(page["hits"][i]["compat"], kLabelled[i].second) << kLabelled[i].first;
  EXPECT_EQ(page["hits"][0]["source_url"], "") << "the mirror path leaves source_url alone";
  // A hit given min_engine is answered with it under minEngine.
  EXPECT_EQ(page["hits"][5]["bedrock"]["minEngine"], "1.21.51");
  EXPECT_EQ(page["hits"][0].size(), 31u);

  // The Preview (1.21.60) is new enough for what the release game is not.
  ok("set_settings", {{"patch", {{"channel", "preview"}}}});
  // "Popular" is not sent as a sort, unlike "popular" earlier. kind "all" sends three types, and
  // engine follows the Preview's 1.21.60, which turns the 1.21.52 and array hits into ok.
  const json preview = ok("hub_bedrock", {{"q", ""}, {"kind", "all"}, {"sort", "Popular"}, {"page", 2}});
  EXPECT_EQ(catalogue_.targets().back(),
            "/hub/v1/search?edition=bedrock&type=bedrock-pack,bedrock-world,bedrock-skinpack&sub=www&engine=1.21.60&"
            "page=2&limit=30");
  EXPECT_EQ(preview["hits"][6]["compat"], "ok");
  EXPECT_EQ(preview["hits"][13]["compat"], "ok");
}

// With no install there is no engine parameter. Labels fall back to experimental when flagged and
// unknown otherwise, even for "latest".
TEST_F(HubCommands, HubBedrockWithoutAGameNeverSaysOkOrNewer) {
  start("[]");
  catalogue_.script({{200, labelled_reply()}});
  const json page = ok("hub_bedrock", {{"q", "x"}, {"kind", "seeds"}, {"sort", nullptr}, {"page", 1}});
  EXPECT_EQ(catalogue_.targets(),
            std::vector<std::string>{"/hub/v1/search?edition=bedrock&type=bedrock-seed&sub=www&q=x&page=1&limit=30"})
      << "no engine without a game";
  for (std::size_t i = 0; i < std::size(kLabelled); ++i) {
    const std::string expected = std::string(kLabelled[i].first).contains("experimental\":true") ? "experimental" : "unknown";
    EXPECT_EQ(page["hits"][i]["compat"], expected) << kLabelled[i].first;
  }
}

// Kinds are case-sensitive, and "" and "servers" are not kinds either. Each is refused with the
// kind in its context, before any request.
TEST_F(HubCommands, HubBedrockFailures) {
  catalogue_.script({{200, "{}"}});
  for (std::string kind : {"Maps", "", "servers"}) {
    const json e = error("hub_bedrock", {{"q", ""}, {"kind", kind}, {"sort", nullptr}, {"page", 1}});
    EXPECT_EQ(e, json({{"code", "unsupported"}, {"message", "unknown catalog section"}, {"context", {{"kind", kind}}}}));
  }
  EXPECT_TRUE(catalogue_.targets().empty());

  const std::string addons = url("edition=bedrock&type=bedrock-pack&sub=www&engine=1.21.51&page=1&limit=30");
  const json args = {{"q", ""}, {"kind", "addons"}, {"sort", nullptr}, {"page", 1}};
  // A hit without a title is a parse error whose message names the missing field.
  catalogue_.script({{200, R"({"hits":[{"id":"a","sub":"s","type":"t"}]})"}});
  const json parse = error("hub_bedrock", args);
  EXPECT_EQ(parse["code"], "parse");
  EXPECT_TRUE(parse["message"].get<std::string>().starts_with("missing field `title`")) << parse;
  EXPECT_EQ(parse["context"], json({{"source", addons}}));

  // The mirror GET's own failure and its retries.
  catalogue_.script({{404, "no"}});
  const std::size_t before = catalogue_.targets().size();
  const json missing = error("hub_bedrock", args);
  EXPECT_EQ(missing["context"]["status"], "404");
  EXPECT_EQ(missing["context"]["url"], addons);
  EXPECT_FALSE(missing["context"].contains("reason"));
  EXPECT_EQ(catalogue_.targets().size(), before + 1);

  // A 503 is retried and the following 200 answers. A reply without hits gives an empty list.
  catalogue_.script({{503, "busy"}, {200, R"({"total":1})"}});
  EXPECT_EQ(ok("hub_bedrock", args), json::parse(R"({"total":1,"hits":[]})"));
}

}  // namespace
}  // namespace orv::app
