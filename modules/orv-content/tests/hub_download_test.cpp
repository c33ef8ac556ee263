// The pieces of a catalogue download: the file choice, folder names, file
// ids, the ticket checks and download order, and the project and ticket
// requests against a loopback catalogue.
#include "orv/content/hub_download.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/http_test_server.h"
#include "support/test_net.h"

namespace orv::content {
namespace {

using orv::testing::http_response;
using orv::testing::TestConnection;
using orv::testing::TestRequest;
using orv::testing::TestServer;

// Every file built here gets the same mixed-case 32-hex-digit md5, so each passes `is_file_id`;
// `primary` and `install` stay off unless asked for. `TicketDownload` relies on that upper-case
// tail to show the md5 being lower-cased.
HubFile file(std::string name, bool primary = false, bool install = false) {
  HubFile f;
  f.md5 = "0123456789abcdef0123456789ABCDEF";
  f.name = std::move(name);
  f.primary = primary;
  f.install = install;
  return f;
}

// The cases trace the ranking. A plain `b.mcpack` beats a primary `a.zip`, so a non-zip ranks
// above any zip. A primary `b.mcaddon` beats an install-only `a.mcpack`, so primary outranks
// install. Among equals the last file wins (`b.mcworld`). Extensions match in any case
// (`PACK.MCWORLD`). `.jar` files and names such as `pack.mcpack.txt`, `pack` or `pack.mcpack ` are
// never chosen, and an empty list gives nothing.
TEST(PickDownloadFile, RanksPackagesByZipThenPrimaryThenInstallAndTakesTheLast) {
  struct Case {
    std::vector<HubFile> files;
    std::optional<std::string> chosen;
  } cases[] = {
      {{file("a.zip", true), file("b.mcpack")}, "b.mcpack"},
      {{file("a.mcpack", false, true), file("b.mcaddon", true)}, "b.mcaddon"},
      {{file("a.mcpack"), file("b.mcworld")}, "b.mcworld"},
      {{file("a.mcpack", true), file("b.mctemplate"), file("c.zip", true, true)}, "a.mcpack"},
      {{file("PACK.MCWORLD"), file("x.jar", true)}, "PACK.MCWORLD"},
      {{file("a.zip"), file("b.zip", false, true), file("c.zip")}, "b.zip"},
      {{file("pack.mcpack.txt"), file("pack"), file("pack.mcpack "), file("x.jar", true)},
       std::nullopt},
      {{}, std::nullopt},
  };
  // Both sides are compared as optional names, so "nothing chosen" compares equal to
  // `std::nullopt`. The message names the expected file.
  for (const auto& c : cases) {
    const auto chosen = pick_download_file(c.files);
    EXPECT_EQ(chosen ? std::optional(chosen->name) : std::nullopt, c.chosen)
        << (c.chosen ? *c.chosen : "none");
  }
}

// Each character other than a letter, digit or dash becomes one underscore. The two UTF-8 bytes of
// `é` give a single `_`, so `r\xC3\xA9` becomes `r_`. Different ids can collapse to the same name,
// as `cf:a.b` and `cf:a/b` both do.
TEST(FileSafeName, KeepsLettersDigitsAndDashesOnePerCharacter) {
  EXPECT_EQ(file_safe_name("cf:123/abc.def"), "cf_123_abc_def");
  EXPECT_EQ(file_safe_name("r\xC3\xA9"), "r_");
  EXPECT_EQ(file_safe_name("mr:A-b_c"), "mr_A-b_c");
  EXPECT_EQ(file_safe_name("cf:a.b"), file_safe_name("cf:a/b"));
  EXPECT_EQ(file_safe_name(""), "");
}

// Only exactly 32 characters, each a hex digit in either case, count as a file id. So 31 or 33
// characters, one `g`, or the empty string are all refused.
TEST(IsFileId, ThirtyTwoHexDigitsInEitherCase) {
  EXPECT_TRUE(is_file_id("0123456789abcdef0123456789ABCDEF"));
  EXPECT_FALSE(is_file_id(std::string(31, 'a')));
  EXPECT_FALSE(is_file_id(std::string(33, 'a')));
  EXPECT_FALSE(is_file_id(std::string(31, 'a') + "g"));
  EXPECT_FALSE(is_file_id(""));
}

TEST(CheckTicket, SameFileAndAnHttpsOrLoopbackAddress) {
  const std::string id = "0123456789abcdef0123456789abcdef";
  struct Case {
    std::string url, md5;
    std::string error;  // empty when accepted
  } cases[] = {
      {"https://cdn.example/f?sig=x", id, ""},
      {"https://cdn.example/f", "0123456789ABCDEF0123456789ABCDEF", ""},
      {"http://127.0.0.1:8123/files/f.mcpack", id, ""},
      {"https://cdn.example/f", "ffffffffffffffffffffffffffffffff",
       "download ticket is for a different file"},
      {"HTTPS://cdn.example/f", id, "download ticket URL is not https"},
      {"http://cdn.example/f", id, "download ticket URL is not https"},
      {"http://127.0.0.1.evil.example/f", id, "download ticket URL is not https"},
      {"http://127.0.0.10/f", id, "download ticket URL is not https"},
      {"http://127.0.0.1@evil.example/f", id, "download ticket URL is not https"},
      {"ftp://127.0.0.1/f", id, "download ticket URL is not https"},
  };
  for (const auto& c : cases) {
    Ticket t;
    t.url = c.url;
    t.md5 = c.md5;
    const auto checked = check_ticket(t, id);
    EXPECT_EQ(checked ? "" : checked.error().message, c.error) << c.url;
    // Accepted tickets have no error to inspect. The upper-case md5 case is accepted, so it never
    // reaches the md5 branch below.
    if (checked) continue;
    const auto& context = checked.error().context;
    // A wrong md5 is a Parse error carrying `got`/`want`. A refused URL is Unsupported and carries
    // only the md5, keeping the signed address out of logs and messages.
    if (c.md5 != id) {
      EXPECT_EQ(checked.error().kind, ErrorKind::Parse);
      EXPECT_EQ(context, (std::map<std::string, std::string>{{"got", c.md5}, {"want", id}}));
    } else {
      EXPECT_EQ(checked.error().kind, ErrorKind::Unsupported);
      EXPECT_EQ(context, (std::map<std::string, std::string>{{"md5", id}}))
          << "never the address itself";
    }
  }
}

// `ticket_download` fills each value from the ticket first and from the file otherwise. Here the
// ticket has no size, so the file's 10 is used. The md5 comes out lower-cased. The URL list holds
// only the ticket URL.
TEST(TicketDownload, TicketValuesFirstThenTheFilesAndNeverSha512) {
  HubFile f = file("p.mcpack");
  f.size = 10;
  f.sha1 = "filesha1";
  f.sha512 = "filesha512";
  Ticket t;
  t.url = "https://cdn.example/p";
  t.md5 = f.md5;
  t.sha512 = "ticketsha512";
  auto d = ticket_download(t, f, "p.mcpack");
  EXPECT_EQ(d.path, "p.mcpack");
  EXPECT_EQ(d.urls, std::vector<std::string>{"https://cdn.example/p"});
  EXPECT_EQ(d.size, 10u);
  EXPECT_EQ(d.digests.sha1, "filesha1");
  EXPECT_EQ(d.digests.md5, "0123456789abcdef0123456789abcdef");
  // Neither the file's nor the ticket's sha512 is carried over, although both are set.
  EXPECT_FALSE(d.digests.sha512);
  EXPECT_FALSE(d.digests.sha256);
  EXPECT_TRUE(d.https_redirects_only);

  // Once the ticket has its own size (12) and sha1, they replace the file's 10 and `filesha1`.
  t.size = 12;
  t.sha1 = "ticketsha1";
  d = ticket_download(t, f, "p.mcpack");
  EXPECT_EQ(d.size, 12u);
  EXPECT_EQ(d.digests.sha1, "ticketsha1");

  // With neither side holding a size or sha1, the download has none, so no size or sha1 check is
  // asked for.
  f.size.reset();
  f.sha1.reset();
  t.size.reset();
  t.sha1.reset();
  d = ticket_download(t, f, "p.mcpack");
  EXPECT_FALSE(d.size);
  EXPECT_FALSE(d.digests.sha1);
}

// Each test gets a fresh loopback catalogue. The client's base is `/hub/v1` on that server, and it
// carries the device string that only ticket requests should send.
class HubRequests : public ::testing::Test {
 protected:
  TestServer server;
  HubClient client{server.url("/hub/v1"), "orv-0123456789abcdef01234567",
                   orv::testing::test_client()};
};

// The project id goes into the path exactly as given; `./` is not collapsed.
TEST_F(HubRequests, ProjectIsAskedForByItsIdAsGiven) {
  server.route("/hub/v1/project/", [](const TestRequest&, TestConnection& conn) {
    conn.send(
        http_response(200, R"({"id":"cf:a/./b","sub":"s","type":"t","title":"T","url":"https://u",)"
                           R"("files":[{"md5":"m","name":"n.mcpack"}]})"));
  });
  auto project = fetch_hub_project(client, "cf:a/./b");
  ASSERT_TRUE(project) << project.error().message;
  EXPECT_EQ(project->item.title, "T");
  EXPECT_EQ(project->item.source_url, "https://u");
  ASSERT_EQ(project->files.size(), 1u);
  const auto seen = server.requests().at(0);
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.target, "/hub/v1/project/cf:a/./b");
  // A project GET carries no device header.
  EXPECT_EQ(seen.header("X-ORV-Device"), "");

  // An id with a `..` segment is refused as `badHubId` before anything is sent, which is why the
  // request count stays at one.
  auto bad = fetch_hub_project(client, "cf:a/../b");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().reason(), "badHubId");
  EXPECT_EQ(server.requests().size(), 1u);

  // A body with only `id` lacks the required item fields. The Parse error names the full request
  // URL as its `source`.
  server.route("/hub/v1/project/", [](const TestRequest&, TestConnection& conn) {
    conn.send(http_response(200, R"({"id":"x"})"));
  });
  auto unreadable = fetch_hub_project(client, "cf:1");
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().kind, ErrorKind::Parse);
  EXPECT_EQ(unreadable.error().detail("source"), server.url("/hub/v1/project/cf:1"));
}

// The ticket request is a JSON POST whose body holds only the file id, sent with the device
// header.
TEST_F(HubRequests, TicketIsAPostWithTheFileIdAndTheDeviceOnly) {
  server.route("/hub/v1/dl-ticket", [](const TestRequest&, TestConnection& conn) {
    conn.send(http_response(
        200, R"({"url":"https://cdn/f","md5":"0123456789abcdef0123456789ABCDEF","size":5})"));
  });
  auto ticket = fetch_ticket(client, "0123456789abcdef0123456789ABCDEF");
  ASSERT_TRUE(ticket) << ticket.error().message;
  EXPECT_EQ(ticket->size, 5u);
  const auto seen = server.requests().at(0);
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.body, R"({"file":"0123456789abcdef0123456789ABCDEF"})");
  EXPECT_EQ(seen.header("Content-Type"), "application/json");
  EXPECT_EQ(seen.header("X-ORV-Device"), "orv-0123456789abcdef01234567");

  // A ticket body without `md5` fails as Parse, and `source` is the only context entry.
  server.route("/hub/v1/dl-ticket", [](const TestRequest&, TestConnection& conn) {
    conn.send(http_response(200, R"({"url":"https://cdn/f"})"));
  });
  auto unreadable = fetch_ticket(client, "0123456789abcdef0123456789ABCDEF");
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().kind, ErrorKind::Parse);
  EXPECT_EQ(unreadable.error().context,
            (std::map<std::string, std::string>{{"source", server.url("/hub/v1/dl-ticket")}}));
}

// A catalogue that moves the ticket request to another host must not learn
// the device identity there.
TEST_F(HubRequests, DeviceIdentityStaysWithTheCatalogue) {
  TestServer elsewhere;
  elsewhere.route("/t", orv::testing::serve_status(200, R"({"url":"https://cdn/f","md5":"m"})"));
  // A 307 keeps the method and body, so the second host gets the same POST. The checks below show
  // the device header is dropped there.
  server.route("/hub/v1/dl-ticket", [&](const TestRequest&, TestConnection& conn) {
    conn.send(http_response(307, "", {{"Location", elsewhere.url("/t")}}));
  });
  ASSERT_TRUE(fetch_ticket(client, "0123456789abcdef0123456789abcdef"));
  const auto seen = elsewhere.requests().at(0);
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.header("X-ORV-Device"), "");
  EXPECT_EQ(seen.body, R"({"file":"0123456789abcdef0123456789abcdef"})");
}

}  // namespace
}  // namespace orv::content
