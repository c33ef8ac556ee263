// `hub_prepare` through the dispatcher: a catalogue on 127.0.0.1 (ORV_HUB_URL)
// that serves projects, download tickets and the files behind them, on the
// fixture game, with reports queued under the "ask" setting.
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "orv/bedrock/report_queue.h"
#include "orv/net/digests.h"
#include "support/fixture_game.h"
#include "support/zip_builder.h"

namespace orv::app {
namespace {

using namespace fixture;
using namespace std::chrono_literals;

// One scripted answer.
struct Reply {
  // HTTP status sent back; left at 200 unless a case sets it.
  int status = 200;
  std::string body;
  // How long answer() holds a project or ticket reply before sending it. File downloads never
  // wait.
  std::chrono::milliseconds delay{0};
};

// What the catalogue was asked.
struct Asked {
  // device is the X-ORV-Device header, or empty when the request did not send one; target keeps
  // any query string.
  std::string method, target, device, body;
};

// The catalogue and its file server: projects by the id's path, tickets by
// the file id asked for, files by name under /files/ (ranges served), and
// /moved/<name>, which sends the file's address on to "localhost".
class Catalogue {
 public:
  Catalogue() {
    // One request per connection: idle kept-alive connections would hold
    // the server's few threads.
    server_.set_keep_alive_max_count(1);
    server_.Get(
        R"(/hub/v1/project/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
          record(req);
          // The key is everything after the prefix, so ids containing "/" or "." reach the table
          // exactly as the client sent them.
          answer(lookup(projects_, req.target.substr(std::string("/hub/v1/project/").size())), res);
        });
    server_.Post("/hub/v1/dl-ticket", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      // Bad JSON does not throw here, because exceptions are off; it gives a value that is not an
      // object. That value, or a body with no "file", looks up the key "" and so gets the 404
      // default.
      const auto asked = nlohmann::json::parse(req.body, nullptr, false);
      answer(lookup(tickets_, asked.is_object() ? asked.value("file", "") : ""), res);
    });
    // httplib matches routes on the path without the query, so "/files/c?sig=abc" serves file "c".
    // The whole body is set here and httplib answers any Range header from it.
    server_.Get(R"(/files/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      std::string body;
      {
        std::lock_guard hold(lock_);
        auto it = files_.find(req.matches[1].str());
        if (it == files_.end()) {
          res.status = 404;
          return;
        }
        // The bytes are copied while the lock is held, so the response is built without holding
        // the lock.
        body = it->second;
      }
      res.set_content(std::move(body), "application/octet-stream");
    });
    server_.Get(R"(/moved/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      // Sends the client on to the host name "localhost" on the same port; the ticket's address
      // itself names 127.0.0.1.
      res.set_redirect("http://localhost:" + std::to_string(port_) + "/files/" +
                       req.matches[1].str());
    });
    // The port is chosen by the system; base() and file_url() are built from it.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  // Sets closing_ and wakes the waiters before stop(). Otherwise a handler inside a 6 s or 12 s
  // delay would keep stop() and join() waiting until its delay ran out.
  ~Catalogue() {
    {
      std::lock_guard hold(lock_);
      closing_ = true;
    }
    released_.notify_all();
    server_.stop();
    thread_.join();
  }

  // The routes above sit under /hub/v1, so a client built on this base adds "/project/<id>" and
  // "/dl-ticket".
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/hub/v1"; }
  std::string file_url(std::string_view name) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/files/" + std::string(name);
  }
  std::uint16_t port() const { return static_cast<std::uint16_t>(port_); }

  // A later call with the same path replaces the earlier reply.
  void project(const std::string& path, Reply reply) { set(projects_, path, std::move(reply)); }
  // Keys are matched exactly, including letter case, against the "file" member of the posted body.
  void ticket(const std::string& file_id, Reply reply) { set(tickets_, file_id, std::move(reply)); }
  void file(const std::string& name, std::string bytes) {
    std::lock_guard hold(lock_);
    files_[name] = std::move(bytes);
  }
  // A copy, in the order the handlers recorded the requests.
  std::vector<Asked> asked() const {
    std::lock_guard hold(lock_);
    return asked_;
  }
  // The match is on the full target, query included, so a prefix such as "/files/good?sig" counts
  // only signed requests for that file.
  std::vector<Asked> asked_for(std::string_view prefix) const {
    std::vector<Asked> out;
    for (auto& a : asked())
      if (a.target.starts_with(prefix)) out.push_back(a);
    return out;
  }
  std::vector<std::string> ranges_of(std::string_view name) const {
    std::lock_guard hold(lock_);
    // operator[] adds an empty list for a name never asked for, which is why ranges_ is mutable.
    // Each entry is one request's Range header, or "" when it had none.
    return ranges_[std::string(name)];
  }

 private:
  void set(std::map<std::string, Reply>& table, const std::string& key, Reply reply) {
    std::lock_guard hold(lock_);
    table[key] = std::move(reply);
  }
  Reply lookup(const std::map<std::string, Reply>& table, const std::string& key) const {
    std::lock_guard hold(lock_);
    auto it = table.find(key);
    // Tables hold only what the test set; any other key gets a 404 with an empty JSON object.
    return it == table.end() ? Reply{404, "{}"} : it->second;
  }
  void record(const httplib::Request& req) {
    std::lock_guard hold(lock_);
    // Every handler calls this first, so a request is counted even when its answer is later
    // delayed or is a 404.
    asked_.push_back({req.method, req.target, req.get_header_value("X-ORV-Device"), req.body});
    if (req.target.starts_with("/files/"))
      ranges_[req.matches[1].str()].push_back(req.get_header_value("Range"));
  }
  // A delayed answer ends early when the server closes.
  void answer(const Reply& reply, httplib::Response& res) {
    // The wait releases the lock and returns at the end of the delay, or sooner once closing_ is
    // set. Status and body are then sent in either case.
    if (reply.delay.count() > 0) {
      std::unique_lock hold(lock_);
      released_.wait_for(hold, reply.delay, [this] { return closing_; });
    }
    res.status = reply.status;
    res.set_content(reply.body, "application/json");
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  // Guards every table, asked_, ranges_ and closing_ against the server's handler threads and the
  // test thread.
  mutable std::mutex lock_;
  std::condition_variable released_;
  bool closing_ = false;
  std::map<std::string, Reply> projects_, tickets_;
  std::map<std::string, std::string> files_;
  std::vector<Asked> asked_;
  mutable std::map<std::string, std::vector<std::string>> ranges_;
};

// Asks the hasher for one digest by setting only that member of the wanted set, then reads the
// same member from the result. Tests use it to compute the md5 and sha1 the catalogue should
// advertise.
std::string hex_digest(const std::string& bytes, bool md5) {
  Digests wanted;
  (md5 ? wanted.md5 : wanted.sha1) = "";
  MultiHasher h(wanted);
  h.update(bytes.data(), bytes.size());
  const auto got = h.finish();
  return *(md5 ? got.md5 : got.sha1);
}
std::string md5_of(const std::string& bytes) {
  return hex_digest(bytes, true);
}
std::string sha1_of(const std::string& bytes) {
  return hex_digest(bytes, false);
}

// A zip holding a stored manifest.json. When filler is non-zero it also holds textures/big.bin of
// that many bytes: for example 40u << 20 gives 41,943,040 bytes.
std::string pack_bytes(std::string_view name, std::string_view uuid, std::size_t filler = 0) {
  std::vector<orv::testing::ZipEntry> entries{
      orv::testing::stored("manifest.json", orv::testing::manifest_json(name, uuid))};
  if (filler) {
    std::string bytes(filler, '\0');
    // The filler comes from xorshift steps (shifts 13, 7, 17) from a fixed seed. Each byte is the
    // low 8 bits of the state, so the same filler size always gives the same archive and md5.
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (auto& b : bytes) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      b = static_cast<char>(x);
    }
    entries.push_back(orv::testing::stored("textures/big.bin", std::move(bytes)));
  }
  return orv::testing::build_zip(entries);
}

// A project body: the item's members and its files.
std::string project_body(std::string_view id, std::string_view title, const json& files) {
  // files is inserted as given, so each case decides which members its file entries carry.
  json body = {{"id", id},
               {"sub", "www"},
               {"type", "bedrock-pack"},
               {"title", title},
               {"url", "https://orvanta.net/p/x"},
               {"files", files}};
  return body.dump();
}

json file_entry(std::string_view name, std::string_view md5, json more = json::object()) {
  json f = {{"md5", md5}, {"name", name}};
  // update() lets `more` add members and also replace name or md5.
  f.update(more);
  return f;
}

json ticket_body(std::string_view url, std::string_view md5, json more = json::object()) {
  json t = {{"url", url}, {"md5", md5}};
  // As in file_entry, `more` can add members or replace url and md5.
  t.update(more);
  return t;
}

// Sets the catalogue's address before the App (and so its catalogue client)
// is made.
struct HubUrl {
  // Overwrites any existing value. In HubPrepare this member is declared after hub and before app:
  // it is set only once the port is known, and unset after app is destroyed.
  explicit HubUrl(const std::string& base) { ::setenv("ORV_HUB_URL", base.c_str(), 1); }
  ~HubUrl() { ::unsetenv("ORV_HUB_URL"); }
};

class HubPrepare : public ::testing::Test {
 protected:
  // Dispatches every call at once and waits for all the answers.
  std::vector<Answer> call_all(const std::vector<std::string>& ids) {
    // Each Responder holds a shared promise so its copies can fulfil the same future.
    std::vector<std::future<Answer>> pending;
    for (const auto& id : ids) {
      auto promise = std::make_shared<std::promise<Answer>>();
      pending.push_back(promise->get_future());
      // All calls are dispatched before any wait, so they run at the same time inside the app.
      app.app->dispatch("hub_prepare", json{{"id", id}}.dump(),
                        Responder([promise](Answer a) { promise->set_value(std::move(a)); }));
    }
    std::vector<Answer> out;
    for (auto& p : pending) {
      // On a timeout the test fails but still pushes an empty Answer, so answers keep the same
      // indexes as ids.
      if (p.wait_for(60s) != std::future_status::ready) {
        ADD_FAILURE() << "no answer";
        out.emplace_back();
        continue;
      }
      out.push_back(p.get());
    }
    return out;
  }
  // Parses the answer's text whatever its kind.
  json prepare(const std::string& id) { return json::parse(call_all({id}).at(0).text); }
  std::vector<bedrock::Pending> reports() const {
    return bedrock::list_pending_reports(game.home() / "reports");
  }
  fs::path library() const { return game.home() / "library"; }

  // A good item: a pack named `title` under `file_name`, its ticket pointing
  // at the file server.
  std::string serve_item(const std::string& id, const std::string& title,
                         const std::string& file_name, const std::string& bytes) {
    // The ticket is keyed by the lowercase md5, which is also the file entry's id. The file is
    // stored as "<file_name>.<md5>", so two items sharing a file name stay apart on the server.
    const std::string md5 = md5_of(bytes);
    hub.project(
        id,
        {200, project_body(id, title,
                           json::array({file_entry(file_name, md5, {{"size", bytes.size()}})}))});
    hub.ticket(
        md5,
        {200,
         ticket_body(hub.file_url(file_name + "." + md5), md5, {{"sha1", sha1_of(bytes)}}).dump()});
    hub.file(file_name + "." + md5, bytes);
    return md5;
  }

  // Declaration order matters: the server exists before the environment variable, and both exist
  // before the app that reads them.
  FixtureGame game;
  Catalogue hub;
  HubUrl url{hub.base()};
  FixtureApp app;
};

TEST_F(HubPrepare, AGoodItemIsDownloadedIntoItsFolderAndChecked) {
  const std::string bytes = pack_bytes("Castle Pack", kRpUuid);
  const std::string md5 = md5_of(bytes);
  // The expected folder below shows the folder-name rule: ':' , '/' and '.' each become '_'. So
  // "cf:castles/./red.v2" becomes "cf_castles___red_v2".
  const std::string id = "cf:castles/./red.v2";
  // The file id in mixed case; the ticket's own md5 in the other case, a
  // sha512 that does not match (never checked) and a name that must not be used.
  std::string mixed = md5;
  // Upper-cases the characters at even indexes; toupper leaves digits as they are.
  for (std::size_t i = 0; i < mixed.size(); i += 2)
    mixed[i] = static_cast<char>(std::toupper(mixed[i]));
  // Swaps the case of every letter, so it differs from both md5 and mixed.
  std::string flipped = md5;
  for (auto& c : flipped)
    c = static_cast<char>(std::islower(c) ? std::toupper(c) : std::tolower(c));
  // The first entry is marked primary but is a .zip with a made-up md5. The expected path shows
  // the .MCPACK entry is the one chosen.
  hub.project(
      id,
      {200, project_body(
                id, "Red Castle",
                json::array({file_entry("castle.zip", std::string(32, 'a'), {{"primary", true}}),
                             file_entry("Castle.MCPACK", mixed, {{"size", bytes.size()}})}))});
  // Keyed by `mixed` because the ticket request must send the file id exactly as the project
  // listed it.
  hub.ticket(mixed, {200, ticket_body(hub.file_url("c?sig=abc"), flipped,
                                      {{"sha1", sha1_of(bytes)},
                                       {"sha512", std::string(128, '0')},
                                       {"name", "../../evil.mcpack"},
                                       {"expires_in", 60}})
                              .dump()});
  // The ticket's address carries a query, but the files route matches on the path alone, so "c" is
  // what gets served.
  hub.file("c", bytes);

  const json check = prepare(id);
  const fs::path expected = library() / "cf_castles___red_v2" / "Castle.MCPACK";
  EXPECT_EQ(check["path"], expected.string()) << check;
  EXPECT_EQ(check["title"], "Red Castle");
  EXPECT_EQ(check["source"], "hub:" + id);
  EXPECT_EQ(check["report"]["installable"], true);
  EXPECT_EQ(check["report"]["packs"][0]["name"], "Castle Pack");
  EXPECT_EQ(check["canInstall"], true);
  EXPECT_EQ(tree(library()), std::vector<std::string>{"cf_castles___red_v2/Castle.MCPACK"});

  const auto asked = hub.asked();
  // Exactly one request each for the project, the ticket and the file; the probe and range
  // requests seen in the large-file test do not happen here.
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].method, "GET");
  EXPECT_EQ(asked[0].target, "/hub/v1/project/cf:castles/./red.v2")
      << "the id reaches the catalogue as given";
  EXPECT_EQ(asked[0].device, "");
  EXPECT_EQ(asked[1].method, "POST");
  EXPECT_EQ(asked[1].target, "/hub/v1/dl-ticket");
  EXPECT_EQ(asked[1].body, R"({"file":")" + mixed + R"("})");
  // Of the three requests, only the ticket request carries the device header.
  EXPECT_TRUE(asked[1].device.starts_with("orv-")) << asked[1].device;
  EXPECT_EQ(asked[2].target, "/files/c?sig=abc");
  EXPECT_EQ(asked[2].device, "");
  EXPECT_TRUE(reports().empty());

  // The page installs what it was shown, with the check's source.
  const json installed =
      ok_json(app.call("install_package", {{"path", check["path"]}, {"source", check["source"]}}));
  EXPECT_EQ(installed["items"].size(), 1u) << installed;
}

TEST_F(HubPrepare, ALargeFileComesInFourRanges) {
  // 40 MiB of filler, enough to make the download split into ranges.
  const std::string bytes = pack_bytes("Big Pack", kBpUuid, 40u << 20);
  serve_item("cf:big", "Big", "big.mcpack", bytes);
  const json check = prepare("cf:big");
  EXPECT_EQ(check["report"]["packs"][0]["name"], "Big Pack") << check.dump().substr(0, 500);
  const fs::path file = library() / "cf_big" / "big.mcpack";
  EXPECT_EQ(fs::file_size(file), bytes.size());
  auto ranges = hub.ranges_of("big.mcpack." + md5_of(bytes));
  std::sort(ranges.begin(), ranges.end());
  // chunk is n/4 rounded up. For example n = 10 gives chunk 3 and the ranges 0-2, 3-5, 6-8 and
  // 9-9; min() clamps the last range to the end of the file.
  const std::uint64_t n = bytes.size(), chunk = n / 4 + (n % 4 != 0);
  // One probe request for the first byte comes before the four ranges.
  std::vector<std::string> expected{"bytes=0-0"};
  for (std::uint64_t i = 0; i < 4; ++i)
    expected.push_back("bytes=" + std::to_string(i * chunk) + "-" +
                       std::to_string(std::min((i + 1) * chunk, n) - 1));
  // Both lists are sorted, because the range requests arrive in no fixed order.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ranges, expected);
}

// The same item twice, and two ids that give one folder name, all at once:
// every answer checks the file its own call downloaded, and each folder ends
// with one whole file.
TEST_F(HubPrepare, PreparationsIntoOneFolderTakeTurns) {
  // The two packs differ in content and size, so the final file shows which preparation wrote
  // last.
  const std::string a = pack_bytes("Pack A", kRpUuid, 300'000),
                    b = pack_bytes("Pack B", kBpUuid, 200'000);
  serve_item("cf:a.b", "A", "pack.mcpack", a);
  // "cf:a.b" and "cf:a/b" both map to the folder cf_a_b and use the same file name. The server
  // keeps them apart through the md5 suffix.
  serve_item("cf:a/b", "B", "pack.mcpack", b);
  const auto answers = call_all({"cf:a.b", "cf:a/b", "cf:a.b", "cf:a/b"});
  for (std::size_t i = 0; i < answers.size(); ++i) {
    ASSERT_EQ(answers[i].kind, Answer::Kind::Ok) << answers[i].text;
    const json check = json::parse(answers[i].text);
    // Even indexes asked for "cf:a.b" and odd ones for "cf:a/b", so each answer must name its own
    // pack.
    EXPECT_EQ(check["report"]["packs"][0]["name"], i % 2 ? "Pack B" : "Pack A") << i;
  }
  EXPECT_EQ(tree(library()), std::vector<std::string>{"cf_a_b/pack.mcpack"});
  const auto size = fs::file_size(library() / "cf_a_b" / "pack.mcpack");
  // Whichever call finished last wins; the file must be exactly one of the two, never a mix.
  EXPECT_TRUE(size == a.size() || size == b.size()) << size;
}

// Every failure, all at once: its error record, whether it filed a report,
// and what the catalogue was asked.
TEST_F(HubPrepare, FailuresAnswerErrorsAndReportAsTheirKindSays) {
  const std::string good = pack_bytes("Good", kRpUuid);
  const std::string md5 = md5_of(good), sha1 = sha1_of(good);
  const std::string other_md5(32, 'e');
  const auto size = static_cast<std::uint64_t>(good.size());
  hub.file("good", good);
  hub.file("junk", "not a package at all");

  // An empty code or message means that member is not checked. reason is always compared, with ""
  // meaning the context has no reason.
  struct Case {
    std::string id;
    std::string code, message, reason;
    bool reported;
    json context_has = json::object();  // members the error's context must hold
  };
  std::vector<Case> cases;
  // A project with `files`, and the answer to a ticket request for
  // `file_id` (the good md5 by default) when one is given.
  auto item = [&](const std::string& id, const json& files, std::optional<Reply> ticket_reply = {},
                  std::optional<std::string> file_id = {}) {
    hub.project(id, {200, project_body(id, "T " + id, files)});
    // Without a ticket reply, the ticket table is left unchanged for this item.
    if (ticket_reply) hub.ticket(file_id.value_or(md5), *ticket_reply);
  };
  // An empty id_md5 means the good file's md5.
  auto one_file = [&](const std::string& name, const std::string& id_md5 = "",
                      json more = json::object()) {
    return json::array({file_entry(name, id_md5.empty() ? md5 : id_md5, std::move(more))});
  };
  // Each ticket case asks with its own file id: a copy of the good md5 whose
  // letters differ only in case, so the file still verifies.
  int variant = 0;
  // Bit k of variant decides whether the k-th letter among the first six is upper-cased. For
  // example variant 1 changes the first letter and variant 5 the first and third. So each call
  // sends a distinct file id, and the case-sensitive ticket table keeps one reply per case.
  auto ticketed = [&](const std::string& id, Reply ticket, json file_more = json::object()) {
    std::string fid = md5;
    ++variant;
    // flips++ is evaluated only for letters, because && stops at non-letters; digits never use up
    // a bit.
    for (std::size_t i = 0, flips = 0; i < fid.size() && flips < 6; ++i)
      if (std::isalpha(static_cast<unsigned char>(fid[i])) && ((variant >> flips++) & 1))
        fid[i] = static_cast<char>(std::toupper(fid[i]));
    item(id, one_file("p.mcpack", fid, std::move(file_more)), std::move(ticket), fid);
  };

  // Upper-case "CF" is refused before any request; the checks at the end look for this.
  cases.push_back({"CF:1", "other", "bad Orvanta id", "badHubId", true, {{"id", "CF:1"}}});
  hub.project("cf:p404", {404, "nope"});
  cases.push_back({"cf:p404",
                   "notFound",
                   "not in the Orvanta catalog",
                   "hubNotFound",
                   true,
                   {{"url", hub.base() + "/project/cf:p404"}}});
  hub.project("cf:p503", {503, "busy"});
  cases.push_back({"cf:p503",
                   "network",
                   "HTTP 503 Service Unavailable",
                   "hubUnreachable",
                   false,
                   {{"body", "busy"}}});
  // A 6 s delay outlasts the 4 s limit on project requests.
  hub.project("cf:pslow", {200, "{}", 6s});
  cases.push_back({"cf:pslow", "network", "Orvanta catalog did not answer within 4 s",
                   "hubUnreachable", false});
  // The body lacks title, url and files.
  hub.project("cf:pbad", {200, R"({"id":"x","sub":"s","type":"t"})"});
  cases.push_back(
      {"cf:pbad", "parse", "", "", true, {{"source", hub.base() + "/project/cf:pbad"}}});
  // Neither entry is a Bedrock package file, so no ticket is asked for.
  item("cf:nofile", json::array({file_entry("a.jar", md5), file_entry("b.txt", md5)}));
  cases.push_back({"cf:nofile",
                   "notFound",
                   "this item has no Bedrock package file in the Orvanta catalog",
                   "hubNoFile",
                   true,
                   {{"id", "cf:nofile"}}});
  for (const char* name : {"maps/x.mcworld", "a\\b.mcpack"}) {
    // The first character picks the suffix: "m" gives folder1 and the backslash name gives
    // folder2.
    const std::string id = std::string("cf:folder") + (name[0] == 'm' ? "1" : "2");
    item(id, one_file(name));
    cases.push_back({id, "unsafePath", "file name has a folder", "", true, {{"name", name}}});
  }
  // A parent-directory step and a name that is a reserved device name on Windows; only the code is
  // checked.
  for (const char* name : {"../x.mcpack", "CON.mcpack"}) {
    const std::string id = std::string("cf:unsafe") + (name[0] == 'C' ? "1" : "2");
    item(id, one_file(name));
    cases.push_back({id, "unsafePath", "", "", true});
  }
  // 32 characters, but the last one is not a hex digit.
  item("cf:badid", one_file("p.mcpack", std::string(31, 'a') + "g"));
  cases.push_back(
      {"cf:badid", "other", "bad file id", "", true, {{"id", std::string(31, 'a') + "g"}}});

  // The 500-character body comes back in the context cut to its first 300 characters.
  ticketed("cf:t429", {429, std::string(500, 'w')});
  cases.push_back({"cf:t429",
                   "http",
                   "Orvanta download limit reached — try again later",
                   "hubRateLimited",
                   true,
                   {{"body", std::string(300, 'w')}, {"url", hub.base() + "/dl-ticket"}}});
  ticketed("cf:t410", {410, "gone"});
  cases.push_back({"cf:t410", "http", "file is no longer available on Orvanta", "hubGone", true});
  // A 12 s delay outlasts the 10 s limit on ticket requests.
  ticketed("cf:tslow", {200, "{}", 12s});
  cases.push_back({"cf:tslow", "network", "Orvanta catalog did not answer within 10 s",
                   "hubUnreachable", false});
  // The ticket names an md5 that differs from the file id that was asked for.
  ticketed("cf:tother", Reply{200, ticket_body(hub.file_url("good"), other_md5).dump()});
  cases.push_back({"cf:tother",
                   "parse",
                   "download ticket is for a different file",
                   "",
                   true,
                   {{"got", other_md5}}});
  const std::string by_name = "http://localhost:" + std::to_string(hub.port()) + "/files/good";
  for (const auto& [id, address] : std::vector<std::pair<std::string, std::string>>{
           {"cf:thost", by_name},
           {"cf:tcaps", "HTTPS://cdn.example/good"},
           {"cf:tprefix", "http://127.0.0.1.evil.example/good"},
           {"cf:tuser", "http://127.0.0.1@evil.example/good"}}) {
    ticketed(id, Reply{200, ticket_body(address, md5).dump()});
    cases.push_back({id, "unsupported", "download ticket URL is not https", "", true});
  }
  // The address itself is accepted, but the server redirects it to localhost. The answer is a
  // network error, with no report and no file left behind.
  ticketed(
      "cf:tmoved",
      Reply{200, ticket_body("http://127.0.0.1:" + std::to_string(hub.port()) + "/moved/good", md5)
                     .dump()});
  cases.push_back({"cf:tmoved", "network", "", "", false});
  // A wrong md5 (the file id names other bytes), a wrong sha1, a wrong size;
  // the signed address's query must not reach the report.
  item("cf:dmd5", one_file("p.mcpack", other_md5),
       Reply{200, ticket_body(hub.file_url("good?sig=SECRET"), other_md5).dump()}, other_md5);
  cases.push_back({"cf:dmd5", "hashMismatch", "", "", true, {{"failed_files", "1"}}});
  // The project's sha1 is correct and the ticket's is all zeros.
  ticketed(
      "cf:dsha1",
      Reply{200, ticket_body(hub.file_url("good?sig=SECRET"), md5, {{"sha1", std::string(40, '0')}})
                     .dump()},
      {{"sha1", sha1}});
  cases.push_back({"cf:dsha1", "hashMismatch", "", "", true, {{"failed_files", "1"}}});
  // The ticket claims one byte more than the project and the file hold.
  ticketed("cf:dsize",
           Reply{200, ticket_body(hub.file_url("good"), md5, {{"size", size + 1}}).dump()},
           {{"size", size}});
  cases.push_back({"cf:dsize", "sizeMismatch", "", "", true, {{"failed_files", "1"}}});
  // A file the check cannot read: its failure is the answer, unreported.
  const std::string junk_md5 = md5_of("not a package at all");
  item("cf:junk", one_file("junk.mcpack", junk_md5),
       Reply{200, ticket_body(hub.file_url("junk"), junk_md5).dump()}, junk_md5);
  cases.push_back({"cf:junk", "parse", "", "notZip", false});

  std::vector<std::string> ids;
  for (const auto& c : cases) ids.push_back(c.id);
  // Every case runs at the same time, which also checks that concurrent failures do not disturb
  // each other's answers.
  const auto answers = call_all(ids);

  std::size_t reported = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.id);
    // ASSERT stops only this iteration's checks, under the SCOPED_TRACE of its id.
    ASSERT_EQ(answers[i].kind, Answer::Kind::Error) << answers[i].text;
    const json e = json::parse(answers[i].text);
    if (!c.code.empty()) {
      EXPECT_EQ(e["code"], c.code) << e;
    }
    if (!c.message.empty()) {
      EXPECT_EQ(e["message"], c.message) << e;
    }
    EXPECT_EQ(e["context"].value("reason", ""), c.reason) << e;
    for (const auto& [key, value] : c.context_has.items()) EXPECT_EQ(e["context"][key], value) << e;
    // Counts the cases expected to file a report.
    reported += c.reported;
  }
  // The four refused addresses give reports that read alike (the file id
  // is redacted), which the queue may keep once.
  const auto filed = reports();
  std::set<std::string> texts;
  for (const auto& r : filed) texts.insert(r.payload.signature.value_or(""));
  // The four refused-address cases give one shared signature, so there are three fewer distinct
  // texts than reported cases. Every other report must read differently.
  EXPECT_EQ(texts.size(), reported - 3);
  // The device id is read whole from the game home; it and the signed query must appear in no
  // report.
  std::ifstream device_file(game.home() / "device-id");
  const std::string device_id((std::istreambuf_iterator<char>(device_file)),
                              std::istreambuf_iterator<char>());
  ASSERT_FALSE(device_id.empty());
  for (const auto& r : filed) {
    EXPECT_EQ(r.payload.kind, "install_fail");
    const std::string text = r.payload.signature.value_or("");
    EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
    EXPECT_EQ(text.find(device_id), std::string::npos) << text;
  }

  // Nothing asked of the catalogue for a bad id; no ticket for a file that
  // cannot be named or has a bad id; no download for a refused ticket.
  for (const auto& a : hub.asked()) EXPECT_EQ(a.target.find("CF:1"), std::string::npos);
  EXPECT_EQ(hub.asked_for("/files/good?sig").size(), 10u) << "five attempts each for md5 and sha1";
  // Only the ticketed cases send a changed-case id. A body carrying the lowercase good md5 would
  // therefore come from nofile, the folder cases or the unsafe cases, which must stop before
  // asking for a ticket.
  for (const auto& a : hub.asked_for("/hub/v1/dl-ticket")) {
    EXPECT_NE(a.body, R"({"file":")" + md5 + R"("})");
    EXPECT_NE(a.body, R"({"file":")" + std::string(31, 'a') + R"(g"})");
  }
  // Only the good and junk files are ever fetched; none of the refused addresses reached the
  // server.
  for (const auto& a : hub.asked_for("/files/"))
    EXPECT_TRUE(a.target.starts_with("/files/good") || a.target == "/files/junk") << a.target;
  // Failed downloads leave no temporary file, only their created folders.
  for (const char* folder : {"cf_dmd5", "cf_dsha1", "cf_dsize", "cf_tmoved"}) {
    // These calls got as far as downloading, so each made its folder and left it empty.
    EXPECT_TRUE(fs::is_directory(library() / folder)) << folder;
    EXPECT_TRUE(tree(library() / folder).empty()) << folder;
  }
  // These failed before any download, at the ticket or at the project, so no folder was created.
  for (const char* folder : {"cf_t429", "cf_tother", "cf_folder1", "cf_nofile"})
    EXPECT_FALSE(fs::exists(library() / folder)) << folder;
}

}  // namespace
}  // namespace orv::app
