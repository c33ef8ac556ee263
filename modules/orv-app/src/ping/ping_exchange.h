// The server ping exchange: resolve a host under a time limit, send the
// RakNet unconnected ping over UDP and wait for a pong, twice at most.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "orv/bedrock/server_ping.h"
#include "orv/net/error.h"

namespace orv::app {

using UdpEndpoints = std::vector<asio::ip::udp::endpoint>;

// A blocking name look-up. It may hang, so the exchange runs each one as a
// job of its own and stops waiting for it at the time limit; the job finishes
// on its own and its answer is dropped.
using HostResolver = std::function<Result<UdpEndpoints>(const std::string& host, std::uint16_t port)>;

// Starts a look-up job detached from the ping, on a thread whose owner ends
// it before the process ends (the runtime's blocking pool), so the resolver's
// per-thread state is released; false when it could not be started.
using LookupStarter = std::function<bool(std::move_only_function<void()>)>;

struct PingLimits {
  std::chrono::milliseconds resolve{2500};
  std::chrono::milliseconds reply_window{2500};  // per attempt, from its start
  int attempts = 2;
};

// The system's resolver: Network "can't resolve <host>: <text>", reason `dns`.
Result<UdpEndpoints> system_resolve(const std::string& host, std::uint16_t port);

// "a.b.c.d:port" or "[v6]:port".
std::string endpoint_text(const asio::ip::udp::endpoint& endpoint);

// Pings one server; every wait is asynchronous, so a waiting ping holds no
// thread. A host `valid_host` refuses fails before any traffic (Other "bad
// server address", `host`, reason `badHost`). IP literals are used directly;
// any other text goes to `resolver`, started through `start` and given up
// after `limits.resolve`
// (Network "can't resolve <host>: timeout"; an empty answer "no address";
// both reason `dns`). The first IPv4 address is pinged, else the first one.
// Datagrams that are not pongs are ignored; a failed receive (a refused
// port) ends the attempt at once. No pong in any attempt: Network
// "<host>:<port> did not answer", reason `noPong`. Socket failures: Network
// with the system's text. A look-up that cannot be started throws
// std::bad_alloc, as a blocking job that the pool cannot take does.
asio::awaitable<Result<bedrock::ServerPing>> ping_server(std::string host, std::uint16_t port, LookupStarter start,
                                                         HostResolver resolver = system_resolve,
                                                         PingLimits limits = {});

}  // namespace orv::app
