// `server_ping` through the dispatcher against the RakNet peer: the record the
// page gets, the error records, and six silent servers pinged side by side.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "orv_testing/temp_dir.h"
#include "support/net_app.h"
#include "support/net_raknet.h"

namespace orv::app {
namespace {

using nlohmann::json;
using namespace testnet;

// UDP ports on 127.0.0.1 that receive and never answer.
class SilentPorts {
 public:
  // Binding to port zero lets the kernel pick a free port, and getsockname reads back the chosen
  // one, turned from network to host byte order. The socket stays bound, so datagrams sent to it
  // are queued and never answered rather than refused.
  explicit SilentPorts(int count) {
    for (int i = 0; i < count; ++i) {
      const int fd = socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      socklen_t len = sizeof addr;
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
      fds_.push_back(fd);
      ports_.push_back(ntohs(addr.sin_port));
    }
  }
  // The ports live until this object goes, so each ping must finish while its port is still bound
  // and silent.
  ~SilentPorts() {
    for (int fd : fds_) close(fd);
  }
  const std::vector<std::uint16_t>& ports() const { return ports_; }

 private:
  std::vector<int> fds_;
  std::vector<std::uint16_t> ports_;
};

class PingCommand : public ::testing::Test {
 protected:
  // Each test gets a fresh app over a data folder inside its own temporary directory, built on
  // this fixture's platform_ and host_.
  void SetUp() override { app_ = make_net_app(temp_.path() / "data", platform_, host_); }
  // Members are destroyed in reverse order, so app_ is released before host_, platform_ and the
  // temporary directory it was built over.
  testing::TempDir temp_;
  NetPlatform platform_;
  NetHost host_;
  std::shared_ptr<App> app_;
};

TEST_F(PingCommand, AnswersThePongRecordWithEveryKey) {
  RakNetPeers peers;
  ASSERT_TRUE(peers.running());
  // The port goes in as a JSON number; an Ok answer carries the record as JSON text.
  const auto answer = dispatch_call(*app_, "server_ping", {{"host", "127.0.0.1"}, {"port", peers.ports().raknet}});
  ASSERT_EQ(answer.kind, Answer::Kind::Ok) << answer.text;
  // ordered_json keeps keys in the order they were written, so the comparison below checks the
  // record's field order as well as its contents.
  auto record = nlohmann::ordered_json::parse(answer.text);
  std::vector<std::string> keys;
  for (auto& [key, value] : record.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"edition", "motd", "protocol", "version", "online", "max", "subMotd",
                                            "gameMode", "portV4", "latencyMs", "address"}));
  EXPECT_EQ(record["motd"], "Orvanta Test");
  EXPECT_EQ(record["address"], "127.0.0.1:" + std::to_string(peers.ports().raknet));
}

// Arguments that are missing or out of range give a Plain answer naming the argument; a
// well-formed but unusable host gives a structured Error record.
TEST_F(PingCommand, RefusesBadArgumentsAndHosts) {
  auto missing = dispatch_call(*app_, "server_ping", {{"port", 1}});
  EXPECT_EQ(missing.kind, Answer::Kind::Plain);
  EXPECT_NE(missing.text.find("host"), std::string::npos) << missing.text;
  // 70000 is above the 16-bit port range of 0 to 65535, and the answer must name the port even
  // though the host is also bad.
  auto too_big = dispatch_call(*app_, "server_ping", {{"host", "a b"}, {"port", 70000}});
  EXPECT_EQ(too_big.kind, Answer::Kind::Plain);
  EXPECT_NE(too_big.text.find("port"), std::string::npos) << too_big.text;
  // With a valid port the space in the host is what fails, and the record carries the host and the
  // badHost reason in its context.
  auto bad = dispatch_call(*app_, "server_ping", {{"host", "a b"}, {"port", 19132}});
  ASSERT_EQ(bad.kind, Answer::Kind::Error);
  EXPECT_EQ(answer_json(bad), json::parse(R"({"code":"other","message":"bad server address",
                                              "context":{"host":"a b","reason":"badHost"}})"));
}

// The servers screen pings up to six rows at once: silent servers answer
// side by side, each after its own two attempts, none waiting for another.
TEST_F(PingCommand, SixSilentServersAtOnce) {
  SilentPorts silent(6);
  std::vector<std::future<Answer>> answers;
  for (auto port : silent.ports())
    answers.push_back(std::async(std::launch::async, [this, port] {
      return dispatch_call(*app_, "server_ping", {{"host", "127.0.0.1"}, {"port", port}});
    }));
  for (std::size_t i = 0; i < answers.size(); ++i) {
    // get() waits for the futures in the order they were started, which is the order of ports(),
    // so index i names the port each answer belongs to.
    auto answer = answers[i].get();
    ASSERT_EQ(answer.kind, Answer::Kind::Error) << answer.text;
    EXPECT_EQ(answer_json(answer)["context"]["reason"], "noPong");
    EXPECT_EQ(answer_json(answer)["message"], "127.0.0.1:" + std::to_string(silent.ports()[i]) + " did not answer");
  }
}

}  // namespace
}  // namespace orv::app
