#include "orv/bedrock/report.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>
#include <vector>

#include "orv_testing/temp_dir.h"

namespace orv::bedrock {
namespace {

using orv::testing::read_file;
using orv::testing::TempDir;
using orv::testing::write_file;

struct FakePlatform : Platform {
  std::optional<std::string> home, user;
  std::map<std::string, std::string, std::less<>> vars;
  std::optional<std::string> home_folder() const override { return home; }
  std::optional<std::string> user_name() const override { return user; }
  std::optional<std::string> env(std::string_view name) const override {
    auto it = vars.find(name);
    if (it == vars.end() || it->second.empty()) return std::nullopt;
    return it->second;
  }
};

struct RedactCase {
  const char* name;
  std::optional<std::string> home, user;
  std::string input, expected;
};

TEST(Redact, ScrubsPersonalData) {
  const std::optional<std::string> win_home = "C:\\Users\\Ann";
  const std::optional<std::string> linux_home = "/home/annika";
  const RedactCase cases[] = {
      {"windows home, any case", win_home, std::nullopt, "open c:\\users\\ann\\x failed",
       "open <home>\\x failed"},
      {"windows home, forward slashes", win_home, std::nullopt, "at C:/Users/ANN/a.txt",
       "at <home>/a.txt"},
      {"windows home, JSON escaped", win_home, std::nullopt, R"({"p":"C:\\Users\\Ann\\w"})",
       R"({"p":"<home>\\w"})"},
      {"linux home", linux_home, std::nullopt, "read /home/annika/.local/x: denied",
       "read <home>/.local/x: denied"},
      {"linux home with user name", linux_home, std::string("annika"),
       "/home/annika/a and \\home\\annika\\b by Annika",
       "<home>/a and \\home\\<user>\\b by <user>"},
      {"short home kept", std::string("C:\\"), std::nullopt, "C:\\x", "C:\\x"},
      {"two-letter user kept", std::nullopt, std::string("al"), "al wrote Al", "al wrote Al"},
      {"three-letter user inside words", std::nullopt, std::string("bob"), "Bobby saw BOB and bob",
       "<user>by saw <user> and <user>"},
      {"email before full stop", std::nullopt, std::nullopt, "mail ann.lee@example.com.",
       "mail <email>."},
      {"not emails", std::nullopt, std::nullopt, "@handle name@host", "@handle name@host"},
      {"ipv4 with port", std::nullopt, std::nullopt, "connect 10.0.0.1:19132 refused",
       "connect <ip>:19132 refused"},
      {"ipv4 forms", std::nullopt, std::nullopt, "1.21.50.7 10.0.0.256 10.0.0 192.168.001.010",
       "1.21.50.7 10.0.0.256 10.0.0 <ip>"},
      {"secret tokens", std::nullopt, std::nullopt,
       "k=abcdefghij0123456789abcdefghij0123456789 " + std::string(40, 'a') +
           " abc0123456789012345678901234567 " + "abcdefghij0123456789.abcdefghij0123456789",
       "<secret> " + std::string(40, 'a') + " abc0123456789012345678901234567 " +
           "abcdefghij0123456789.abcdefghij0123456789"},
      {"everything at once", win_home, std::string("Ann"),
       "C:\\Users\\Ann\\log: lee@x.org from 8.8.4.4, token "
       "ghp_0123456789abcdefghij0123456789ABCDEF!",
       "<home>\\log: <email> from <ip>, token <secret>!"},
      // The name goes first, so an address made of it keeps only its domain.
      {"user name in an address", std::nullopt, std::string("Ann"), "ann@x.org", "<user>@x.org"},
      {"non-ASCII user, any case", std::nullopt, std::string("\xC3\x89lodie"),
       "by \xC3\xA9LODIE today", "by <user> today"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact(c.input, c.home, c.user), c.expected) << c.name;
}

// Characters whose lower-case form has another byte length ("İ" grows, "ẞ"
// shrinks) anywhere in the text must not switch off matching in other letter
// case for the rest of it.
// IPv6 addresses in every written form become "<ip>" (brackets and port stay,
// as the port of an IPv4 address does); JSON Web Tokens become "<secret>".
// Times, versions, colours and scope operators that look alike stay.
TEST(Redact, Ipv6AddressesAndWebTokens) {
  const std::string jwt =
      "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIiwibmFtZSI6IkFubiJ9."
      "SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_adQssw5c";
  const std::pair<std::string, std::string> cases[] = {
      {"peer 2001:0db8:85a3:0000:0000:8a2e:0370:7334 lost", "peer <ip> lost"},
      {"bind [2001:db8::1]:19132 failed", "bind [<ip>]:19132 failed"},
      {"from fe80::1ff:fe23:4567:890a%eth0.", "from <ip>."},
      {"via ::1, ::ffff:192.168.1.10 and 2001:DB8::A:", "via <ip>, <ip> and <ip>:"},
      {"http://[fe80::1%25en0]:8080/x", "http://[<ip>]:8080/x"},
      {"host:2001:db8::7 gone", "host:<ip> gone"},
      {"bearer " + jwt + ", again", "bearer <secret>, again"},
      {"?id_token=" + jwt + "&state=1", "?<secret>&state=1"},
      // Untouched look-alikes.
      {"game 1.21.50.7 at 12:30:45 and 12:30:45.123 on 2024-01-02", ""},
      {"colours #ff00aa #FFF color:#1e1e1e;", ""},
      {"std::vector Foo::bar a::b::c deadbeef:: 2001:db8::1x 1:2:3:4:5:6:7:8:9", ""},
      {"files a.b.c eyJhbGciOi.x com.mojang.minecraft 1.2.3", ""},
  };
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(redact(input, std::nullopt, std::nullopt), expected.empty() ? input : expected) << input;
}

TEST(Redact, CharactersThatChangeLengthWhenLowered) {
  const std::string I = "\xC4\xB0", sharp = "\xE1\xBA\x9E";  // İ and ẞ
  const std::optional<std::string> home = "C:\\Users\\Annika", user = "annika";
  const std::pair<std::string, std::string> cases[] = {
      {"c:\\users\\annika\\maps\\" + I + "zmir.mcworld failed (ANNIKA)",
       "<home>\\maps\\" + I + "zmir.mcworld failed (<user>)"},
      {I + "zmir: C:/USERS/ANNIKA/x by Annika", I + "zmir: <home>/x by <user>"},
      {"ANNIKA " + sharp + " c:\\Users\\annika " + I + " annika" + sharp, "<user> " + sharp + " <home> " + I + " <user>" + sharp},
      {sharp + I + "Annika" + I + sharp, sharp + I + "<user>" + I + sharp},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(redact(input, home, user), expected) << input;
  // The name itself holding one: "GROẞ" is found as "groß" and "Groß".
  EXPECT_EQ(redact("groß and Groß, " + I + " GROSS", std::nullopt, "GRO" + sharp),
            "<user> and <user>, " + I + " GROSS");
  EXPECT_EQ(redact(I + "LKER and " + "i\xCC\x87lker", std::nullopt, I + "lker"), "<user> and <user>");
}

TEST(Redact, NoPersonalValueSurvives) {
  const std::string home = "/home/zoe.m", user = "zoe.m";
  const std::string text =
      "crash in /home/zoe.m/games (user zoe.m, ZOE.M) mail z.m@mail.example 172.16.4.20 "
      "key AKIA0123456789ABCDEFGHIJKLMNOPQRSTUV";
  auto out = redact(text, home, user);
  for (const char* personal : {"zoe", "ZOE", "mail.example", "172.16.4.20", "AKIA0123456789"})
    EXPECT_EQ(out.find(personal), std::string::npos) << personal << " in " << out;
}

TEST(RedactToken, KeepsEdgePunctuation) {
  EXPECT_EQ(redact_token("..10.0.0.1,"), "..<ip>,");
  EXPECT_EQ(redact_token("..."), "...");
  EXPECT_EQ(redact_token("+10.+1.+25.255"), "<ip>");
  EXPECT_EQ(redact_token("10.0.0.+255"), "10.0.0.+255");
  EXPECT_EQ(redact_token("word"), "word");
}

TEST(ReplaceIgnoreCase, MatchesAnyCaseAndKeepsTheRest) {
  EXPECT_EQ(replace_ignore_case("aXbxc", "x", "_"), "a_b_c");
  EXPECT_EQ(replace_ignore_case("abc", "", "_"), "abc");
  EXPECT_EQ(replace_ignore_case("aaaa", "aa", "<>"), "<><>");
  EXPECT_EQ(replace_ignore_case("Straße STRASSE", "strasse", "#"), "Straße #");
  // "İ" lower-cases to "i" and a combining dot, which the plain "i" does not match.
  EXPECT_EQ(replace_ignore_case("\xC4\xB0stanbul istanbul", "istanbul", "#"), "\xC4\xB0stanbul #");
  // A match next to a character that changes length maps back to whole characters.
  EXPECT_EQ(replace_ignore_case("\xE1\xBA\x9E" "AB" "\xE1\xBA\x9E" "ab", "ab", "#"), "\xE1\xBA\x9E#\xE1\xBA\x9E#");
}

TEST(BuildReport, FillsTheRecord) {
  FakePlatform platform;
  platform.home = "C:\\Users\\Ann";
  platform.user = "Ann";
  auto p = build_report(platform, "install_fail", "failed at C:\\Users\\Ann\\pack", "0.2.0",
                        std::string("1.21.50"), "0123456789abcdef0123456789abcdef");
  Payload expected{1,
                   "0.2.0",
                   "windows",
                   std::nullopt,
                   "x64",
                   "beta",
                   "install_fail",
                   "1.21.50",
                   "failed at <home>\\pack",
                   "0123456789abcdef0123456789abcdef",
                   "once"};
  EXPECT_EQ(p, expected);
  EXPECT_EQ(json::write_compact(p),
            R"({"schema":1,"app_version":"0.2.0","os":"windows","arch":"x64","channel":"beta",)"
            R"("kind":"install_fail","mc":"1.21.50","signature":"failed at <home>\\pack",)"
            R"("install_id":"0123456789abcdef0123456789abcdef","consent":"once"})");
}

TEST(BuildReport, DefaultsInsteadOfRefusing) {
  FakePlatform platform;
  struct Case {
    std::string kind, text;
    std::optional<std::string> game;
    std::string want_kind, want_signature;
    std::optional<std::string> want_mc;
  };
  const Case cases[] = {
      {"crash", "boom", std::nullopt, "launcher_error", "boom", std::nullopt},
      {"import_fail", " \n\t", std::string("1.2"), "import_fail", "import_fail (no details)",
       "1.2"},
      {"update_fail", "", std::string(33, '1'), "update_fail", "update_fail (no details)",
       std::nullopt},
      {"launcher_error", "x", std::string(32, '1'), "launcher_error", "x", std::string(32, '1')},
      {"install_fail", "x", std::string("1.2/3"), "install_fail", "x", std::nullopt},
      {"install_fail", "x", std::string("1.2 beta_3-x"), "install_fail", "x", "1.2 beta_3-x"},
      {"install_fail", "x", std::string("1.\xC3\xA9"), "install_fail", "x", std::nullopt},
      {"install_fail", "x", std::string(""), "install_fail", "x", std::nullopt},
  };
  for (const auto& c : cases) {
    auto p = build_report(platform, c.kind, c.text, "0.2.0", c.game, "id");
    EXPECT_EQ(p.kind, c.want_kind) << c.kind;
    EXPECT_EQ(p.signature, c.want_signature) << c.kind;
    EXPECT_EQ(p.mc, c.want_mc) << c.kind;
  }
}

TEST(BuildReport, CutsLongTextOnACharacterBoundary) {
  FakePlatform platform;
  auto p =
      build_report(platform, "install_fail", std::string(9000, 'a'), "0.2.0", std::nullopt, "id");
  EXPECT_EQ(p.signature->size(), 8000u);

  // "é" is two bytes; one that straddles byte 8000 is dropped whole.
  std::string text = std::string(7999, 'a');
  for (int i = 0; i < 100; ++i) text += "\xC3\xA9";
  p = build_report(platform, "install_fail", text, "0.2.0", std::nullopt, "id");
  EXPECT_EQ(p.signature->size(), 7999u);
}

TEST(Payload, JsonFormsLeaveOutAbsentFields) {
  Payload p{1,      "0.2.0",        "windows",    std::nullopt, "x64",
            "beta", "install_fail", std::nullopt, std::nullopt, "id",
            "once"};
  EXPECT_EQ(json::write_compact(p),
            R"({"schema":1,"app_version":"0.2.0","os":"windows","arch":"x64","channel":"beta",)"
            R"("kind":"install_fail","install_id":"id","consent":"once"})");
  auto back = json::read<Payload>(json::write_pretty(p));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, p);
}

TEST(Payload, ReadingRules) {
  const std::string base =
      R"("schema":1,"app_version":"v","os":"o","arch":"a","channel":"c","kind":"k",)"
      R"("install_id":"i")";
  auto ok =
      json::read<Payload>("{" + base + R"(,"consent":"once","mc":null,"os_version":"10","x":1})");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_FALSE(ok->mc);
  EXPECT_EQ(ok->os_version, "10");
  EXPECT_FALSE(json::read<Payload>("{" + base + "}"));  // no consent
  EXPECT_FALSE(json::read<Payload>("{" + base + R"(,"consent":"once","schema":1})"));
  EXPECT_FALSE(
      json::read<Payload>(R"({"schema":4294967296,"app_version":"v","os":"o","arch":"a",)"
                          R"("channel":"c","kind":"k","install_id":"i","consent":"once"})"));
}

TEST(ReportBaseUrl, EnvironmentOrBuiltIn) {
  FakePlatform platform;
  auto builtin = report_base_url(platform);
  EXPECT_EQ(builtin.rfind("https://", 0), 0u);
  EXPECT_NE(builtin.back(), '/');
  platform.vars["ORVB_REPORT_URL"] = "http://127.0.0.1:9000/r//";
  EXPECT_EQ(report_base_url(platform), "http://127.0.0.1:9000/r");
  platform.vars["ORVB_REPORT_URL"] = "";
  EXPECT_EQ(report_base_url(platform), builtin);
  platform.vars["ORVB_REPORT_URL"] = "///";
  EXPECT_EQ(report_base_url(platform), "");
  platform.vars["ORVB_REPORT_URL"] = " http://x/ ";
  EXPECT_EQ(report_base_url(platform), " http://x/ ");
}

bool is_install_id(const std::string& id) {
  return id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(InstallId, CreatesStoresAndReuses) {
  TempDir dir;
  auto folder = dir / "app" / "data";
  auto first = load_or_create_install_id(folder);
  EXPECT_TRUE(is_install_id(first)) << first;
  EXPECT_EQ(read_file(folder / "install-id"), first);
  EXPECT_EQ(load_or_create_install_id(folder), first);
}

TEST(InstallId, AcceptsUpperCaseWithNewlineAndReplacesBadFiles) {
  TempDir dir;
  write_file(dir / "install-id", "0123456789ABCDEF0123456789ABCDEF\n");
  EXPECT_EQ(load_or_create_install_id(dir.path()), "0123456789abcdef0123456789abcdef");

  for (std::string bad :
       {std::string(31, 'a'), std::string(33, 'a'), std::string(32, 'g'), std::string("")}) {
    write_file(dir / "install-id", bad);
    auto id = load_or_create_install_id(dir.path());
    EXPECT_TRUE(is_install_id(id)) << bad;
    EXPECT_EQ(read_file(dir / "install-id"), id) << bad;
  }
}

TEST(InstallId, FreshIdsDifferAndUnstorableIdIsStillReturned) {
  TempDir dir;
  // A file where the folder should be: nothing can be stored.
  write_file(dir / "blocked", "x");
  auto a = load_or_create_install_id(dir / "blocked");
  auto b = load_or_create_install_id(dir / "blocked");
  EXPECT_TRUE(is_install_id(a));
  EXPECT_TRUE(is_install_id(b));
  EXPECT_NE(a, b);

  // A folder where the file should be is unusable, not fatal.
  std::filesystem::create_directories(dir / "folder" / "install-id");
  EXPECT_TRUE(is_install_id(load_or_create_install_id(dir / "folder")));
}

TEST(InstallId, ConcurrentCallersShareOneId) {
  TempDir dir;
  std::vector<std::string> ids(8);
  std::vector<std::thread> threads;
  for (auto& id : ids)
    threads.emplace_back([&dir, &id] { id = load_or_create_install_id(dir.path()); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 1u);
  EXPECT_EQ(read_file(dir / "install-id"), ids.front());
}

}  // namespace
}  // namespace orv::bedrock
