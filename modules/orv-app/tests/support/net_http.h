// Local HTTP peers for the report and update tests: a cpp-httplib server on
// 127.0.0.1 with a free port, and a TCP port that accepts and closes every
// connection without answering.
#pragma once

#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

namespace orv::app::testnet {

class HttpServer {
 public:
  HttpServer();
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Register routes before the first request.
  httplib::Server& routes() { return server_; }
  std::string url(std::string_view path = "") const;
  std::uint16_t port() const { return port_; }

 private:
  httplib::Server server_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

class ClosingTcpPort {
 public:
  ClosingTcpPort();
  ~ClosingTcpPort();
  std::string url(std::string_view path = "") const;
  int accepted() const { return accepted_.load(); }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

}  // namespace orv::app::testnet
