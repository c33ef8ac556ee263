// The RakNet peers of the server ping tests (net_raknet_peer/peer.js under
// Node): a real RakNet server from npm, installed by the first test that needs
// it into the build folder, and relays that answer junk first, answer only the
// second ping, or listen on [::1].
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "support/net_process.h"

namespace orv::app::testnet {

struct RakNetPorts {
  std::string peer;  // "jsp-raknet <version>", or "recorded exchange" without the npm package
  std::uint16_t raknet = 0;
  std::uint16_t junk_first = 0;
  std::uint16_t second_only = 0;
  std::optional<std::uint16_t> v6;
};

// Installs the peer's npm packages (package-lock.json, `npm ci`) into
// "<test program folder>/net-raknet-peer" once, under a file lock; none when
// npm could not install them (no registry).
std::optional<std::string> raknet_node_modules();

class RakNetPeers {
 public:
  RakNetPeers();
  // False when Node could not start the peers.
  bool running() const { return ports_.raknet != 0; }
  const RakNetPorts& ports() const { return ports_; }

 private:
  std::unique_ptr<ChildProcess> node_;
  RakNetPorts ports_;
};

}  // namespace orv::app::testnet
