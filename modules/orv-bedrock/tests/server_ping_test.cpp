#include "orv/bedrock/server_ping.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "orv_testing/source_dir.h"
#include "orv_testing/temp_dir.h"

namespace orv::bedrock {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes from_hex(std::string_view hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

// A pong around `info`, with `declared` as its length field.
Bytes pong_with(std::string_view info, std::size_t declared) {
  Bytes out = {0x1C, 0, 0, 0, 0, 0, 0, 0, 1, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x11, 0x22};
  out.insert(out.end(), kOfflineMagic.begin(), kOfflineMagic.end());
  out.push_back(static_cast<std::uint8_t>(declared >> 8));
  out.push_back(static_cast<std::uint8_t>(declared & 0xFF));
  out.insert(out.end(), info.begin(), info.end());
  return out;
}
Bytes pong_with(std::string_view info) {
  return pong_with(info, info.size());
}

const nlohmann::json& exchange() {
  static const nlohmann::json recorded =
      nlohmann::json::parse(orv::testing::read_file(orv::testing::source_dir(__FILE__) /
                                                    "fixtures" / "ping" / "raknet-exchange.json"));
  return recorded;
}

TEST(UnconnectedPing, LaysOutIdTimeMagicAndClientId) {
  Bytes expected = {0x01, 0, 0, 0, 0, 0, 0, 0, 1};
  expected.insert(expected.end(), kOfflineMagic.begin(), kOfflineMagic.end());
  expected.insert(expected.end(), 8, 0);
  auto ping = unconnected_ping(1, 0);
  EXPECT_EQ(Bytes(ping.begin(), ping.end()), expected);
  EXPECT_EQ(ping.size(), 33u);
}

TEST(UnconnectedPing, MatchesIndependentPeerBytes) {
  const auto& ex = exchange();
  auto ping = unconnected_ping(std::stoll(ex["time"].get<std::string>()),
                               std::stoull(ex["clientId"].get<std::string>()));
  EXPECT_EQ(Bytes(ping.begin(), ping.end()), from_hex(ex["ping"].get<std::string>()));
}

TEST(UnconnectedPong, ReadsIndependentPeerPong) {
  auto pong = from_hex(exchange()["pong"].get<std::string>());
  auto parsed = parse_unconnected_pong(pong);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->edition, "MCPE");
  EXPECT_EQ(parsed->motd, "Orvanta Test");
  EXPECT_EQ(parsed->protocol, 594u);
  EXPECT_EQ(parsed->version, "1.20.0");
  EXPECT_EQ(parsed->online, 3);
  EXPECT_EQ(parsed->max, 10);
  EXPECT_EQ(parsed->subMotd, "Lobby");
  EXPECT_EQ(parsed->gameMode, "Survival");
  EXPECT_EQ(parsed->portV4, 19132);
  EXPECT_EQ(parsed->latencyMs, 0u);
  EXPECT_EQ(parsed->address, "");
}

TEST(UnconnectedPong, RefusesWhatIsNotAPong) {
  Bytes good = pong_with("");
  ASSERT_EQ(good.size(), 35u);
  EXPECT_TRUE(parse_unconnected_pong(good));

  Bytes short_one(good.begin(), good.end() - 1);  // 34 bytes
  EXPECT_FALSE(parse_unconnected_pong(short_one));
  EXPECT_FALSE(parse_unconnected_pong(Bytes{}));
  EXPECT_FALSE(parse_unconnected_pong(Bytes{0x1C}));

  Bytes wrong_id = good;
  wrong_id[0] = 0x1D;
  EXPECT_FALSE(parse_unconnected_pong(wrong_id));

  for (std::size_t i = 17; i < 33; ++i) {
    Bytes wrong_magic = good;
    wrong_magic[i] ^= 0x01;
    EXPECT_FALSE(parse_unconnected_pong(wrong_magic)) << "magic byte " << i;
  }
}

TEST(UnconnectedPong, LengthBeyondDatagramReadsToTheEnd) {
  auto parsed = parse_unconnected_pong(pong_with("MCPE;Hi", 0xFFFF));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->edition, "MCPE");
  EXPECT_EQ(parsed->motd, "Hi");

  // A shorter length cuts the text; the rest of the datagram is ignored.
  parsed = parse_unconnected_pong(pong_with("MCPE;Hi", 4));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->edition, "MCPE");
  EXPECT_EQ(parsed->motd, "");
}

TEST(UnconnectedPong, EmptyTextGivesEmptyRecord) {
  auto parsed = parse_unconnected_pong(pong_with("", 0));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, ServerPing{});
}

TEST(UnconnectedPong, ReadsTheFields) {
  auto parsed = parse_unconnected_pong(pong_with(
      "MCPE;\u00a7aHello \u00a7lWorld;594;1.20.0;3;10;1234;\u00a77Sub;Survival;1;19132;19133;"));
  ASSERT_TRUE(parsed);
  ServerPing expected{"MCPE",     "Hello World",        594u, "1.20.0", 3, 10, "Sub",
                      "Survival", std::uint16_t{19132}, 0,    ""};
  EXPECT_EQ(*parsed, expected);
  EXPECT_EQ(
      json::write_compact(*parsed),
      R"({"edition":"MCPE","motd":"Hello World","protocol":594,"version":"1.20.0","online":3,)"
      R"("max":10,"subMotd":"Sub","gameMode":"Survival","portV4":19132,"latencyMs":0,"address":""})");
}

TEST(UnconnectedPong, InvalidUtf8IsReplaced) {
  auto parsed = parse_unconnected_pong(pong_with("MC\xFFPE;x"));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->edition, "MC\xEF\xBF\xBDPE");
}

TEST(UnconnectedPong, NumbersAreReadIndependently) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> protocol;
    std::optional<std::int64_t> online, max;
    std::optional<std::uint16_t> port;
  };
  const Case cases[] = {
      {"E;M;+7;v;-1;+5;x;s;g;y;+19132", 7u, -1, 5, std::uint16_t{19132}},
      {"E;M;-5;v;x;;x;s;g;y;70000", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"E;M; 5;v;1 ;-;x;s;g;y;-1", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"E;M;4294967295;v;9223372036854775807;-9223372036854775808;x;s;g;y;65535", 4294967295u,
       INT64_MAX, INT64_MIN, std::uint16_t{65535}},
      {"E;M;4294967296;v;9223372036854775808;-9223372036854775809;x;s;g;y;65536", std::nullopt,
       std::nullopt, std::nullopt, std::nullopt},
      {"E;M;+;v;--1;+-1;x;s;g;y;0x10", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = parse_unconnected_pong(pong_with(c.text));
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(parsed->protocol, c.protocol) << c.text;
    EXPECT_EQ(parsed->online, c.online) << c.text;
    EXPECT_EQ(parsed->max, c.max) << c.text;
    EXPECT_EQ(parsed->portV4, c.port) << c.text;
  }
}

TEST(UnconnectedPong, MissingFieldsAreEmptyOrNull) {
  auto parsed = parse_unconnected_pong(pong_with("MCPE;Hello;594"));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->edition, "MCPE");
  EXPECT_EQ(parsed->motd, "Hello");
  EXPECT_EQ(parsed->protocol, 594u);
  EXPECT_EQ(parsed->version, "");
  EXPECT_EQ(parsed->subMotd, "");
  EXPECT_EQ(parsed->gameMode, "");
  EXPECT_FALSE(parsed->online);
  EXPECT_FALSE(parsed->max);
  EXPECT_FALSE(parsed->portV4);
  EXPECT_EQ(
      json::write_compact(*parsed),
      R"({"edition":"MCPE","motd":"Hello","protocol":594,"version":"","online":null,"max":null,)"
      R"("subMotd":"","gameMode":"","portV4":null,"latencyMs":0,"address":""})");
}

TEST(ValidHost, AcceptsNamesAndAddressesOnly) {
  const std::pair<std::string, bool> cases[] = {
      {"", false},
      {std::string(253, 'a'), true},
      {std::string(254, 'a'), false},
      {"play.example.net", true},
      {"127.0.0.1", true},
      {"[::1]", true},
      {"fe80::1", true},
      {"under_score-host", true},
      {"with space", false},
      {"a/b", false},
      {"user@host", false},
      {"caf\u00e9.net", false},
      {"host\n", false},
  };
  for (const auto& [host, ok] : cases) EXPECT_EQ(valid_host(host), ok) << host;
}

TEST(GameLinks, JoinUri) {
  EXPECT_EQ(join_uri("play.example.net", 19132),
            "minecraft://connect/?serverUrl=play.example.net&serverPort=19132");
  EXPECT_EQ(join_uri("[::1]", 1), "minecraft://connect/?serverUrl=%5B%3A%3A1%5D&serverPort=1");
  EXPECT_FALSE(join_uri("bad host", 19132));
  EXPECT_FALSE(join_uri("", 19132));
}

TEST(GameLinks, AddServerUri) {
  EXPECT_EQ(add_server_uri("My Server", "mc.example.net", 19132),
            "minecraft://?addExternalServer=My%20Server%7Cmc.example.net%3A19132");
  std::string name = "A|B\n" + std::string(80, 'x');
  // "AB" plus 62 of the letters make the 64 characters that remain.
  EXPECT_EQ(add_server_uri(name, "h", 0),
            "minecraft://?addExternalServer=AB" + std::string(62, 'x') + "%7Ch%3A0");
  EXPECT_FALSE(add_server_uri("ok", "a@b", 19132));
}

}  // namespace
}  // namespace orv::bedrock
