/*
 * Runs two loopback peers on background threads that their destructors stop: an httplib server on
 * a port the system picks, and a raw socket that accepts each connection, counts it and closes it
 * at once.
 */
#include "support/net_http.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace orv::app::testnet {

// The constructor returns only once the listen thread is running, so url() is usable straight
// away; a failed bind leaves port 0.
HttpServer::HttpServer() {
  const int port = server_.bind_to_any_port("127.0.0.1");
  port_ = port > 0 ? static_cast<std::uint16_t>(port) : 0;
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpServer::~HttpServer() {
  // stop() makes listen_after_bind return, without which the join would block forever.
  server_.stop();
  thread_.join();
}

std::string HttpServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

ClosingTcpPort::ClosingTcpPort() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port zero in the zeroed address lets the kernel pick a free port, which getsockname reads
  // back.
  bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  listen(fd_, 16);
  thread_ = std::thread([this] {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const int conn = accept(fd_, nullptr, nullptr);
      if (conn < 0) continue;
      ++accepted_;
      close(conn);
    }
  });
}

ClosingTcpPort::~ClosingTcpPort() {
  stop_ = true;
  thread_.join();
  close(fd_);
}

std::string ClosingTcpPort::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

}  // namespace orv::app::testnet
