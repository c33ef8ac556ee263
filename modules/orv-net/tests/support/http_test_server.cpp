#include "support/http_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace orv::testing {

namespace {

// ASCII-only lowercasing, used for case-insensitive header names.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Reason phrases for the statuses the tests use; any other code gets a generic phrase.
const char* phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// Reads until the blank line that ends the head, parses the request line and headers, then reads
// exactly Content-Length body bytes. Returns false if the request line lacks two spaces, or if the
// peer closes or the receive time-out expires first.
bool read_request(int fd, TestRequest& req) {
  std::string data;
  char buf[4096];
  std::size_t head_end;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    data.append(buf, static_cast<std::size_t>(n));
  }
  std::string_view head(data.data(), head_end);
  auto line_end = head.find("\r\n");
  std::string_view first = head.substr(0, line_end);
  auto sp1 = first.find(' ');
  auto sp2 = first.find(' ', sp1 + 1);
  if (sp1 == std::string_view::npos || sp2 == std::string_view::npos) return false;
  req.method = std::string(first.substr(0, sp1));
  req.target = std::string(first.substr(sp1 + 1, sp2 - sp1 - 1));
  // The query is dropped, so routes and hits match on the bare path.
  req.path = req.target.substr(0, req.target.find('?'));
  std::size_t pos = line_end == std::string_view::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    auto end = head.find("\r\n", pos);
    if (end == std::string_view::npos) end = head.size();
    std::string_view line = head.substr(pos, end - pos);
    if (auto colon = line.find(':'); colon != std::string_view::npos) {
      // Leading spaces after the colon are dropped; lines without a colon are ignored.
      auto value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      req.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    pos = end + 2;
  }
  // Bytes already read past the head belong to the body. With no Content-Length, strtoull of the
  // empty value gives 0, so nothing more is read.
  req.body = data.substr(head_end + 4);
  const auto length = std::strtoull(req.header("Content-Length").c_str(), nullptr, 10);
  while (req.body.size() < length) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    req.body.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

// Parses bytes=a-b or the open form bytes=a- and clamps end to the last byte: for size 10,
// bytes=4- gives 4..9 and bytes=8-20 gives 8..9. Returns false for other units, a missing dash, a
// start past the end or a start beyond end.
bool parse_range(std::string_view header, std::uint64_t size, std::uint64_t& start, std::uint64_t& end) {
  if (!header.starts_with("bytes=")) return false;
  header.remove_prefix(6);
  auto dash = header.find('-');
  if (dash == std::string_view::npos) return false;
  start = std::strtoull(std::string(header.substr(0, dash)).c_str(), nullptr, 10);
  auto last = header.substr(dash + 1);
  end = last.empty() ? size - 1 : std::strtoull(std::string(last).c_str(), nullptr, 10);
  if (end >= size) end = size - 1;
  return start <= end && start < size;
}

}  // namespace

std::string TestRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (lower(k) == lower(name)) return v;
  return {};
}

bool TestConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE; the loop resends
    // until every byte is written.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string http_head(int status, std::uint64_t length, const TestHeaders& headers) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + phrase(status) + "\r\n";
  // Every response closes the connection, matching one request per connection.
  out += "Content-Length: " + std::to_string(length) + "\r\nConnection: close\r\n";
  for (const auto& [k, v] : headers) out += k + ": " + v + "\r\n";
  return out + "\r\n";
}

std::string http_response(int status, std::string_view body, const TestHeaders& headers) {
  return http_head(status, body.size(), headers) + std::string(body);
}

TestHandler serve_content(std::string content) {
  return [content = std::move(content)](const TestRequest& req, TestConnection& conn) {
    std::uint64_t start = 0, end = 0;
    const auto range = req.header("Range");
    if (!range.empty() && parse_range(range, content.size(), start, end)) {
      const std::string cr =
          "bytes " + std::to_string(start) + "-" + std::to_string(end) + "/" + std::to_string(content.size());
      conn.send(http_response(206, std::string_view(content).substr(start, end - start + 1),
                              {{"Content-Range", cr}}));
      return;
    }
    conn.send(http_response(200, content));
  };
}

TestHandler serve_ignoring_range(std::string content) {
  return [content = std::move(content)](const TestRequest&, TestConnection& conn) {
    conn.send(http_response(200, content));
  };
}

TestHandler serve_status(int status, std::string body) {
  return [status, body = std::move(body)](const TestRequest&, TestConnection& conn) {
    conn.send(http_response(status, body));
  };
}

TestServer::TestServer() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) std::abort();
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port, read back by getsockname below.
  addr.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) std::abort();
  if (::listen(listen_fd_, 128) != 0) std::abort();
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // The acceptor starts only after the socket listens and port_ is set.
  acceptor_ = std::thread([this] { accept_loop(); });
}

TestServer::~TestServer() {
  // The acceptor is joined first, so no thread is added while connections_ is swapped out. Joining
  // waits for each handler to return, so stalling handlers must be told to stop before the server
  // is destroyed.
  stopping_ = true;
  acceptor_.join();
  ::close(listen_fd_);
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mutex_);
    connections.swap(connections_);
  }
  // Joined outside the lock, because serving threads take the same mutex to log requests and find
  // handlers.
  for (auto& t : connections) t.join();
}

void TestServer::route(const std::string& path, TestHandler handler) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(handler);
}

std::string TestServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::size_t TestServer::hits(const std::string& path) const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& r : log_) n += r.path == path;
  return n;
}

std::vector<TestRequest> TestServer::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

// An exact match wins. Otherwise the longest route ending in / that prefixes the path is used, so
// /a/b/c picks /a/b/ over /a/. An empty handler means no route matched.
TestHandler TestServer::find(const std::string& path) const {
  std::lock_guard lock(mutex_);
  if (auto it = routes_.find(path); it != routes_.end()) return it->second;
  TestHandler best;
  std::size_t best_len = 0;
  for (const auto& [prefix, handler] : routes_) {
    if (prefix.ends_with('/') && path.starts_with(prefix) && prefix.size() > best_len) {
      best = handler;
      best_len = prefix.size();
    }
  }
  return best;
}

void TestServer::accept_loop() {
  while (!stopping_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The 50 ms poll lets the loop check stopping_ regularly instead of blocking in accept.
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

void TestServer::serve(int fd) {
  // A 5 s receive time-out stops a silent client from holding the thread for ever.
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  TestRequest req;
  // A request that cannot be read is neither logged nor counted as active.
  if (read_request(fd, req)) {
    {
      std::lock_guard lock(mutex_);
      log_.push_back(req);
    }
    // The CAS loop raises max_active_ to now unless another thread has already stored a higher
    // value. A failed exchange refreshes seen, and the loop tries again.
    const int now = ++active_;
    for (int seen = max_active_.load(); now > seen && !max_active_.compare_exchange_weak(seen, now);) {
    }
    TestConnection conn(fd);
    if (auto handler = find(req.path)) {
      handler(req, conn);
    } else {
      conn.send(http_response(404, "not found"));
    }
    --active_;
  }
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

}  // namespace orv::testing
