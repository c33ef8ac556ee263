/*
 * Builds the unconnected ping datagram sent to a game server, reads the pong's semicolon-separated
 * status text into a ServerPing, and builds join and add-server URIs from a host and port.
 * unconnected_ping places the id, the big-endian time, the offline magic and the client id at
 * fixed offsets. parse_unconnected_pong checks the pong id and the same magic, then reads a
 * two-byte big-endian length and the text after it. Missing or unreadable status fields become
 * empty strings or empty optionals rather than failing the parse.
 */
#include "orv/bedrock/server_ping.h"

#include <algorithm>
#include <limits>
#include <type_traits>
#include <vector>

#include "orv/bedrock/names.h"
#include "orv/net/text.h"

namespace orv::bedrock {

namespace {

constexpr std::uint8_t kPingId = 0x01;
constexpr std::uint8_t kPongId = 0x1C;
constexpr std::size_t kPongMagicAt = 17;
constexpr std::size_t kPongLengthAt = 33;
constexpr std::size_t kPongTextAt = 35;

// Writes the most significant byte first: 0x0102 becomes 00 00 00 00 00 00 01 02.
void put_u64_be(std::uint8_t* out, std::uint64_t value) {
  for (int i = 7; i >= 0; --i, value >>= 8) out[i] = static_cast<std::uint8_t>(value & 0xFF);
}

// Always yields at least one field and keeps empty ones, so "a;;b" gives "a", "", "b" and the
// field indices stay aligned with their positions.
std::vector<std::string_view> split_fields(std::string_view text) {
  std::vector<std::string_view> fields;
  for (;;) {
    auto semi = text.find(';');
    fields.push_back(text.substr(0, semi));
    if (semi == std::string_view::npos) return fields;
    text.remove_prefix(semi + 1);
  }
}


}  // namespace

const json::Record<ServerPing>& json_record(json::Tag<ServerPing>) {
  static const json::Record<ServerPing> record{
      "ServerPing",
      {json::field("edition", &ServerPing::edition, json::required),
       json::field("motd", &ServerPing::motd, json::required),
       json::field("protocol", &ServerPing::protocol, json::optional),
       json::field("version", &ServerPing::version, json::required),
       json::field("online", &ServerPing::online, json::optional),
       json::field("max", &ServerPing::max, json::optional),
       json::field("subMotd", &ServerPing::subMotd, json::required),
       json::field("gameMode", &ServerPing::gameMode, json::required),
       json::field("portV4", &ServerPing::portV4, json::optional),
       json::field("latencyMs", &ServerPing::latencyMs, json::required),
       json::field("address", &ServerPing::address, json::required)}};
  return record;
}

std::array<std::uint8_t, kUnconnectedPingSize> unconnected_ping(std::int64_t time,
                                                                std::uint64_t client_id) {
  std::array<std::uint8_t, kUnconnectedPingSize> packet{};
  packet[0] = kPingId;
  put_u64_be(packet.data() + 1, static_cast<std::uint64_t>(time));
  std::copy(kOfflineMagic.begin(), kOfflineMagic.end(), packet.begin() + 9);
  put_u64_be(packet.data() + 25, client_id);
  return packet;
}

std::optional<ServerPing> parse_unconnected_pong(std::span<const std::uint8_t> datagram) {
  // Anything shorter than 35 bytes is refused before any fixed offset is read.
  if (datagram.size() < kPongTextAt || datagram[0] != kPongId) return std::nullopt;
  if (!std::equal(kOfflineMagic.begin(), kOfflineMagic.end(), datagram.begin() + kPongMagicAt))
    return std::nullopt;
  // The length is big-endian: bytes 0x00 0x2A declare 42.
  const std::size_t declared =
      (std::size_t{datagram[kPongLengthAt]} << 8) | std::size_t{datagram[kPongLengthAt + 1]};
  // A length that claims more than arrived is read up to the end of the datagram.
  const std::size_t length = std::min(declared, datagram.size() - kPongTextAt);
  const std::string info = text::lossy(
      std::string_view(reinterpret_cast<const char*>(datagram.data() + kPongTextAt), length));

  const auto fields = split_fields(info);
  // An index past the last field reads as empty, so a short status line still parses with blank or
  // empty trailing fields.
  auto field = [&](std::size_t i) { return i < fields.size() ? fields[i] : std::string_view{}; };
  ServerPing ping;
  // Fields 6 and 9 are not read.
  ping.edition = std::string(field(0));
  ping.motd = strip_format_codes(field(1));
  ping.protocol = text::parse_int<std::uint32_t>(field(2));
  ping.version = std::string(field(3));
  ping.online = text::parse_int<std::int64_t>(field(4));
  ping.max = text::parse_int<std::int64_t>(field(5));
  ping.subMotd = strip_format_codes(field(7));
  ping.gameMode = std::string(field(8));
  ping.portV4 = text::parse_int<std::uint16_t>(field(10));
  return ping;
}

// Allows at most 253 characters drawn from letters, digits and "-._:[]", so a bracketed literal
// such as "[::1]" passes and spaces or '&' do not.
bool valid_host(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  return std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == ':' || c == '[' || c == ']' || c == '_';
  });
}

// The host is checked before it is percent-encoded; the port is appended in decimal.
std::optional<std::string> join_uri(std::string_view host, std::uint16_t port) {
  if (!valid_host(host)) return std::nullopt;
  return std::string(kJoinUriPrefix) + percent_encode(host) + "&serverPort=" + std::to_string(port);
}

std::optional<std::string> add_server_uri(std::string_view name, std::string_view host,
                                          std::uint16_t port) {
  // The name is sanitized before the host check. The entry joins name and host:port with '|' and
  // is encoded as a whole: "Hub", "a.b" and 19132 give "Hub|a.b:19132" before encoding.
  const std::string clean_name = sanitize_field(name, 64);
  if (!valid_host(host)) return std::nullopt;
  const std::string entry = clean_name + "|" + std::string(host) + ":" + std::to_string(port);
  return std::string(kAddServerUriPrefix) + percent_encode(entry);
}

}  // namespace orv::bedrock
