// The packet side of pinging a Bedrock server: the RakNet unconnected ping,
// the pong read into a `ServerPing`, the host check and the game links that
// join a server or add it to the game's server list.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "orv/net/json_record.h"

namespace orv::bedrock {

// What a server says about itself in its pong; the page's record.
struct ServerPing {
  std::string edition;
  std::string motd;
  std::optional<std::uint32_t> protocol;
  std::string version;
  std::optional<std::int64_t> online;
  std::optional<std::int64_t> max;
  std::string subMotd;
  std::string gameMode;
  std::optional<std::uint16_t> portV4;
  std::uint64_t latencyMs = 0;  // set by the ping command
  std::string address;          // set by the ping command

  bool operator==(const ServerPing&) const = default;
};
const json::Record<ServerPing>& json_record(json::Tag<ServerPing>);

inline constexpr std::size_t kUnconnectedPingSize = 33;
inline constexpr std::array<std::uint8_t, 16> kOfflineMagic = {
    0x00, 0xFF, 0xFF, 0x00, 0xFE, 0xFE, 0xFE, 0xFE, 0xFD, 0xFD, 0xFD, 0xFD, 0x12, 0x34, 0x56, 0x78};

inline constexpr std::string_view kJoinUriPrefix = "minecraft://connect/?serverUrl=";
inline constexpr std::string_view kAddServerUriPrefix = "minecraft://?addExternalServer=";

// Packet id 0x01, the time, the magic and the client id, big-endian.
std::array<std::uint8_t, kUnconnectedPingSize> unconnected_ping(std::int64_t time,
                                                                std::uint64_t client_id);

// Nothing when the datagram is not an unconnected pong.
std::optional<ServerPing> parse_unconnected_pong(std::span<const std::uint8_t> datagram);

// 1 to 253 bytes of ASCII letters, digits and "-.:[]_".
bool valid_host(std::string_view host);

std::optional<std::string> join_uri(std::string_view host, std::uint16_t port);
std::optional<std::string> add_server_uri(std::string_view name, std::string_view host,
                                          std::uint16_t port);

}  // namespace orv::bedrock
