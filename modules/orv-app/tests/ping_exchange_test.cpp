// The server ping exchange against real peers on the loopback interface: a
// RakNet server from npm (jsp-raknet), relays that answer junk first or only
// the second ping, an IPv6 relay, a silent UDP port and a refused one.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <condition_variable>
#include <iostream>
#include <mutex>

#include "ping/ping_exchange.h"
#include "runtime/blocking_pool.h"
#include "support/net_raknet.h"

namespace orv::app {
namespace {

using bedrock::ServerPing;
using testnet::RakNetPeers;

// One ping to run: the host and port as given, and the resolver used for names, the system one
// unless a test swaps it.
struct Call {
  std::string host;
  std::uint16_t port = 0;
  HostResolver resolver = system_resolve;
};

// Runs the calls side by side on one thread and returns their results in
// order. The look-ups run on `lookups` when given (a test whose look-ups hang
// until it releases them), else on a pool whose threads end before this
// returns.
std::vector<Result<ServerPing>> ping_all(const std::vector<Call>& calls, BlockingPool* lookups = nullptr) {
  BlockingPool own;
  // The starter captures this reference, so whichever pool is chosen must outlive io.run(); when
  // an outside pool is given, own stays idle.
  BlockingPool& pool = lookups ? *lookups : own;
  LookupStarter start = [&pool](std::move_only_function<void()> job) { return pool.submit(job); };
  asio::io_context io;
  // One empty slot per call, filled by that call's completion handler, so results may finish in
  // any order yet come back in call order.
  std::vector<std::optional<Result<ServerPing>>> out(calls.size());
  for (std::size_t i = 0; i < calls.size(); ++i)
    asio::co_spawn(io, ping_server(calls[i].host, calls[i].port, start, calls[i].resolver),
                   [&out, i](std::exception_ptr e, Result<ServerPing> r) {
                     // An exception escaping a ping is rethrown out of io.run(), failing the test
                     // instead of leaving its slot empty.
                     if (e) std::rethrow_exception(e);
                     out[i] = std::move(r);
                   });
  // run() drives every coroutine on this thread and returns only when all have completed, so each
  // slot is filled before the unwrap below.
  io.run();
  std::vector<Result<ServerPing>> results;
  for (auto& r : out) results.push_back(std::move(*r));
  return results;
}

Result<ServerPing> ping_one(const std::string& host, std::uint16_t port, HostResolver resolver = system_resolve) {
  // Runs a list of one call and takes its only result.
  return std::move(ping_all({{host, port, std::move(resolver)}}).front());
}

// A UDP port on 127.0.0.1 that receives and never answers, or (closed) refuses.
class UdpPort {
 public:
  explicit UdpPort(bool keep_open) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Closing frees the port, so nothing listens on the number kept in port_ and datagrams to it
    // are refused.
    if (!keep_open) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~UdpPort() {
    if (fd_ >= 0) close(fd_);
  }
  std::uint16_t port() const { return port_; }

 private:
  // -1 marks a port that was closed at construction, so the destructor does not close it again.
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// Look-ups that hang until released (or 30 s), counting how many hang at once.
struct HangingLookups {
  std::mutex mutex;
  std::condition_variable cv;
  bool released = false;
  // active counts look-ups waiting right now and most is the highest count seen; six look-ups all
  // waiting at once give most 6. All four fields are guarded by mutex.
  int active = 0, most = 0;

  static HostResolver resolver(const std::shared_ptr<HangingLookups>& self) {
    // Every resolver made from one HangingLookups holds a copy of the shared_ptr, so they share
    // one counter, and the state outlives the test while any look-up still waits.
    return [self](const std::string&, std::uint16_t) -> Result<UdpEndpoints> {
      std::unique_lock lock(self->mutex);
      self->most = std::max(self->most, ++self->active);
      // The wait ends on release or after 30 seconds, and either way the look-up then returns an
      // empty endpoint list.
      self->cv.wait_for(lock, std::chrono::seconds(30), [&] { return self->released; });
      --self->active;
      return UdpEndpoints{};
    };
  }
  // Setting released under the lock before notifying means a look-up that starts waiting later
  // still sees it and returns at once.
  void release() {
    std::lock_guard lock(mutex);
    released = true;
    cv.notify_all();
  }
};

// Answers every host with the same endpoints; when asked is given it records each host passed in,
// so a test can prove whether a look-up happened.
HostResolver fixed_resolver(UdpEndpoints endpoints, std::shared_ptr<std::vector<std::string>> asked = nullptr) {
  return [endpoints, asked](const std::string& host, std::uint16_t) -> Result<UdpEndpoints> {
    if (asked) asked->push_back(host);
    return endpoints;
  };
}

asio::ip::udp::endpoint v4(std::uint16_t port) { return {asio::ip::make_address("127.0.0.1"), port}; }
asio::ip::udp::endpoint v6(std::uint16_t port) { return {asio::ip::make_address("::1"), port}; }

class PingPeers : public ::testing::Test {
 protected:
  // One set of peers serves the whole suite: started before the first test, deleted after the
  // last, so every test pings the same ports.
  static void SetUpTestSuite() { peers_ = new RakNetPeers(); }
  static void TearDownTestSuite() {
    delete peers_;
    peers_ = nullptr;
  }
  void SetUp() override {
    // A failed ASSERT here stops the test before its body runs.
    ASSERT_TRUE(peers_->running()) << "node could not start the RakNet peers";
    RecordProperty("raknet_peer", peers_->ports().peer);
  }
  static const testnet::RakNetPorts& ports() { return peers_->ports(); }
  static RakNetPeers* peers_;
};
RakNetPeers* PingPeers::peers_ = nullptr;

void expect_advertisement(const ServerPing& pong) {
  EXPECT_EQ(pong.edition, "MCPE");
  EXPECT_EQ(pong.motd, "Orvanta Test");
  EXPECT_EQ(pong.protocol, 594u);
  EXPECT_EQ(pong.version, "1.20.0");
  EXPECT_EQ(pong.online, 3);
  EXPECT_EQ(pong.max, 10);
  EXPECT_EQ(pong.subMotd, "Lobby");
  EXPECT_EQ(pong.gameMode, "Survival");
  EXPECT_EQ(pong.portV4, 19132);
}

TEST_F(PingPeers, RealRakNetServerAnswersWithItsAdvertisementAndAddress) {
  auto result = ping_one("127.0.0.1", ports().raknet);
  ASSERT_TRUE(result) << result.error().message;
  expect_advertisement(*result);
  EXPECT_EQ(result->address, "127.0.0.1:" + std::to_string(ports().raknet));
  // The latency must stay below the 2500 bound that the second-attempt test also uses.
  EXPECT_LT(result->latencyMs, 2500u);
  // Without the npm registry the peer answers with the recorded exchange instead.
  if (ports().peer.rfind("jsp-raknet", 0) != 0)
    std::cerr << "note: npm could not install jsp-raknet; pinged the recorded exchange instead\n";
}

TEST_F(PingPeers, NamesGoThroughTheSystemResolver) {
  // localhost is a name, not a literal, so it goes through system_resolve, and the reported
  // address is the IPv4 loopback it resolved to.
  auto result = ping_one("localhost", ports().raknet);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->address, "127.0.0.1:" + std::to_string(ports().raknet));
}

TEST_F(PingPeers, DatagramsThatAreNotPongsAreIgnored) {
  auto result = ping_one("127.0.0.1", ports().junk_first);
  ASSERT_TRUE(result) << result.error().message;
  expect_advertisement(*result);
}

TEST_F(PingPeers, AnAnswerToTheSecondPingIsTimedFromTheSecondAttempt) {
  auto result = ping_one("127.0.0.1", ports().second_only);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_LT(result->latencyMs, 2500u);  // from the first attempt it would be 2500 or more
}

TEST_F(PingPeers, Ipv6LiteralsAreUsedDirectlyFromAnIpv6Socket) {
  if (!ports().v6) GTEST_SKIP() << "no IPv6 on the loopback interface";
  // The resolver fails the test if it is ever called, proving that an IPv6 literal is pinged
  // without a look-up.
  auto result = ping_one("::1", *ports().v6, [](const std::string&, std::uint16_t) -> Result<UdpEndpoints> {
    ADD_FAILURE() << "a literal must not be looked up";
    return UdpEndpoints{};
  });
  ASSERT_TRUE(result) << result.error().message;
  // IPv6 addresses are written in brackets before the port.
  EXPECT_EQ(result->address, "[::1]:" + std::to_string(*ports().v6));
}

TEST_F(PingPeers, TheFirstIpv4AddressIsChosenElseTheFirstAddress) {
  // The IPv6 endpoint is listed first and the IPv4 one second, yet the IPv4 one must be chosen.
  auto mixed = ping_one("both.test", ports().raknet, fixed_resolver({v6(ports().raknet), v4(ports().raknet)}));
  ASSERT_TRUE(mixed) << mixed.error().message;
  EXPECT_EQ(mixed->address, "127.0.0.1:" + std::to_string(ports().raknet));
  if (!ports().v6) GTEST_SKIP() << "no IPv6 on the loopback interface";
  // With no IPv4 entry the first address wins; the second entry points at port 1, where nothing
  // answers, so a pong shows it was not the one used.
  auto only6 = ping_one("six.test", *ports().v6, fixed_resolver({v6(*ports().v6), v6(1)}));
  ASSERT_TRUE(only6) << only6.error().message;
  EXPECT_EQ(only6->address, "[::1]:" + std::to_string(*ports().v6));
}

TEST(PingFailures, SilentAndRefusedPortsDoNotAnswer) {
  UdpPort silent(true), refused(false);
  // The silent port keeps its socket and the refused one does not, yet both must end as a Network
  // error with reason noPong.
  auto results = ping_all({{"127.0.0.1", silent.port()}, {"127.0.0.1", refused.port()}});
  for (std::size_t i = 0; i < 2; ++i) {
    ASSERT_FALSE(results[i]);
    EXPECT_EQ(results[i].error().kind, ErrorKind::Network);
    EXPECT_EQ(results[i].error().reason(), "noPong");
  }
  EXPECT_EQ(results[0].error().message, "127.0.0.1:" + std::to_string(silent.port()) + " did not answer");
}

TEST(PingFailures, BadHostsAreRefusedBeforeAnyLookup) {
  auto asked = std::make_shared<std::vector<std::string>>();
  // Hosts that are empty, contain a space, a slash or an @, are 254 characters long, or contain
  // non-ASCII bytes.
  for (std::string host : {std::string(), std::string("a b"), std::string("a/b"), std::string(254, 'a'),
                           std::string("caf\xc3\xa9.test"), std::string("user@host")}) {
    auto result = ping_one(host, 19132, fixed_resolver({v4(1)}, asked));
    ASSERT_FALSE(result) << host;
    EXPECT_EQ(result.error().kind, ErrorKind::Other);
    EXPECT_EQ(result.error().message, "bad server address");
    EXPECT_EQ(result.error().detail("host"), host);
    EXPECT_EQ(result.error().reason(), "badHost");
  }
  // An empty list shows that no bad host ever reached the resolver.
  EXPECT_TRUE(asked->empty());
}

TEST(PingFailures, ResolutionFailuresCarryTheDnsReason) {
  BlockingPool pool;  // ends the hung look-up once it is released
  auto lookups = std::make_shared<HangingLookups>();
  auto failing = [](const std::string& host, std::uint16_t) -> Result<UdpEndpoints> {
    return fail(with_reason(error_new(ErrorKind::Network, "can't resolve " + host + ": Host not found"), "dns"));
  };
  // Four failing look-ups: one that hangs, one that returns no endpoints, one that fails with a
  // dns reason, and the system resolver on a reserved .invalid name.
  auto results = ping_all({{"slow.test", 19132, HangingLookups::resolver(lookups)},
                           {"empty.test", 19132, fixed_resolver({})},
                           {"gone.test", 19132, failing},
                           {"no-such-host.invalid", 19132, system_resolve}},
                          &pool);
  // Release comes only after ping_all has returned, so the slow.test result, with its timeout
  // message, comes from the ping giving up on its own; releasing then lets the pool's thread
  // finish.
  lookups->release();
  const char* messages[] = {"can't resolve slow.test: timeout", "no address",
                            "can't resolve gone.test: Host not found", nullptr};
  for (std::size_t i = 0; i < results.size(); ++i) {
    ASSERT_FALSE(results[i]) << i;
    EXPECT_EQ(results[i].error().kind, ErrorKind::Network);
    EXPECT_EQ(results[i].error().reason(), "dns");
    if (messages[i]) {
      EXPECT_EQ(results[i].error().message, messages[i]);
    }
  }
  EXPECT_EQ(results[3].error().message.rfind("can't resolve no-such-host.invalid: ", 0), 0u);
}

TEST(PingFailures, BracketedIpv6GoesToTheResolver) {
  auto asked = std::make_shared<std::vector<std::string>>();
  UdpPort refused(false);
  // The brackets are not stripped: "[::1]" is treated as a name and reaches the resolver
  // unchanged.
  auto result = ping_one("[::1]", refused.port(), fixed_resolver({v4(refused.port())}, asked));
  ASSERT_EQ(asked->size(), 1u);
  EXPECT_EQ(asked->front(), "[::1]");
}

// Six pings whose look-ups all hang are waited for side by side on one
// thread: every look-up is in flight at the same time, none holds the others.
TEST(PingFailures, HungLookupsHoldNeitherAThreadNorEachOther) {
  BlockingPool pool;  // ends the hung look-ups once they are released
  auto lookups = std::make_shared<HangingLookups>();
  std::vector<Call> calls;
  for (int i = 0; i < 6; ++i) calls.push_back({"hung" + std::to_string(i) + ".test", 19132, HangingLookups::resolver(lookups)});
  auto results = ping_all(calls, &pool);
  int most = 0;
  {
    std::lock_guard lock(lookups->mutex);
    most = lookups->most;
  }
  lookups->release();
  // Six at once means every look-up was in flight together; look-ups run one after another would
  // leave most at 1.
  EXPECT_EQ(most, 6);
  for (const auto& r : results) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().reason(), "dns");
  }
}

}  // namespace
}  // namespace orv::app
