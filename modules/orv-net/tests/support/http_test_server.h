// A small HTTP/1.1 server on 127.0.0.1 for tests: each route writes its
// answer by hand, so it can misbehave on purpose (wrong ranges, dropped
// connections, slow bodies). One request per connection.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace orv::testing {

using TestHeaders = std::vector<std::pair<std::string, std::string>>;

struct TestRequest {
  std::string method;
  std::string target;  // as sent, query included
  std::string path;    // without the query
  TestHeaders headers;
  std::string body;
  std::string header(std::string_view name) const;  // any case; empty when absent
};

class TestConnection {
 public:
  explicit TestConnection(int fd) : fd_(fd) {}
  // False once the peer has gone.
  bool send(std::string_view bytes);
  void pause(std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); }

 private:
  int fd_;
};

using TestHandler = std::function<void(const TestRequest&, TestConnection&)>;

// A whole response with Content-Length and "Connection: close".
std::string http_response(int status, std::string_view body, const TestHeaders& headers = {});
// Only the head, announcing `length` body bytes.
std::string http_head(int status, std::uint64_t length, const TestHeaders& headers = {});

// Serves `content`, answering a single "bytes=a-b" range with 206.
TestHandler serve_content(std::string content);
// Always the whole `content` with 200, whatever the request's Range says.
TestHandler serve_ignoring_range(std::string content);
TestHandler serve_status(int status, std::string body = "error");

class TestServer {
 public:
  TestServer();
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // A path ending in "/" also serves every path below it.
  void route(const std::string& path, TestHandler handler);
  std::string url(std::string_view path) const;
  std::uint16_t port() const { return port_; }

  std::size_t hits(const std::string& path) const;
  std::vector<TestRequest> requests() const;
  // The most requests ever handled at the same time.
  int max_concurrent() const { return max_active_.load(); }

 private:
  void accept_loop();
  void serve(int fd);
  TestHandler find(const std::string& path) const;

  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> active_{0};
  std::atomic<int> max_active_{0};
  mutable std::mutex mutex_;
  std::map<std::string, TestHandler> routes_;
  std::vector<TestRequest> log_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace orv::testing
